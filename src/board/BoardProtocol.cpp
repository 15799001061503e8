/*
 * Turns requests into lines on the board's serial port and lines from the board into controller
 * state. Text commands go out through writeRaw, which ends each with a line feed; a picture goes
 * straight to the port because its bytes are not text. Incoming lines enter at handle, which
 * classifies them and picks the handler that publishes fields, settles a setting or writes to the
 * log. The two directions share state: sendFrame raises a flag that an image acknowledgement
 * lowers, and a status line clears the wanted recording state once the camera reports it.
 */
#include "board/BoardLine.h"
#include "board/BoardModel.h"
#include "catalog/NumSettings.h"
#include "platform/Clock.h"
#include "serial/SerialPort.h"

#include <algorithm>

namespace zf {

namespace {

// The answer depends on the command family, so an id can stop being offered after setApi.
bool offersNumeric(GoProAPI api, qint64 settingId)
{
    const std::vector<NumSetting>& table = NumSettings::forAPI(api);
    return std::any_of(table.cbegin(), table.cend(),
                       [settingId](const NumSetting& setting) { return setting.id == settingId; });
}

} // namespace

// Does not test the connection itself; send, setWifi and sendGen each do so before calling.
void BoardModel::writeRaw(const QString& line)
{
    m_port->send(line.toUtf8() + '\n');
}

void BoardModel::send(const QString& command, bool quiet)
{
    // Without a connection the command is dropped, neither queued nor logged.
    if (!m_connected)
        return;
    writeRaw(command);
    if (!quiet)
        log(QStringLiteral("→ ") + m_displayName + QStringLiteral(": ") + command);
}

void BoardModel::setWifi(const QString& ssid, const QString& password)
{
    if (!m_connected)
        return;
    // A tab inside a text would add a field to the command, and a line break would end it early
    // and start a second one.
    auto breaksLine = [](const QString& text) {
        return text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\r')) ||
               text.contains(QLatin1Char('\n'));
    };
    if (breaksLine(ssid) || breaksLine(password))
        return;
    // Goes around send, which would log the whole command with the password in it.
    writeRaw(QStringLiteral("WIFI\t") + ssid + QLatin1Char('\t') + password);
    log(QStringLiteral("→ ") + m_displayName + QStringLiteral(": new Wi-Fi ") + ssid);
}

void BoardModel::sendGen()
{
    if (m_connected)
        writeRaw(QStringLiteral("GEN ") + BoardLine::genWord(m_api));
}

void BoardModel::sendFrame(int slot, const QByteArray& jpeg)
{
    if (!m_connected)
        return;
    // With a picture sent at 10.0 s and no acknowledgement, a call at 11.4 s is dropped and one at
    // 11.5 s goes out, so a lost acknowledgement can't stop the pictures for good.
    if (m_frameInFlight && now() - m_frameSentAt < frameGateSeconds)
        return;
    m_frameInFlight = true;
    m_frameSentAt = now();
    // Header and picture in one write so no other line can come between them.
    QByteArray bytes = QByteArrayLiteral("IMG ") + QByteArray::number(slot) + ' ' +
                       QByteArray::number(jpeg.size()) + '\n';
    // A 5000-byte picture for slot 1 goes out as "IMG 1 5000", a line feed and then the 5000
    // bytes, with nothing after them to mark the end.
    bytes += jpeg;
    m_port->send(bytes);
}

void BoardModel::handle(const QString& line)
{
    switch (BoardLine::classify(line)) {
    case BoardLine::Kind::status:
        handleStatus(line);
        break;
    case BoardLine::Kind::ackImage:
        // Lets the next sendFrame through at once instead of after the 1.5 s gate.
        m_frameInFlight = false;
        break;
    case BoardLine::Kind::screen:
        handleScreen(line);
        break;
    case BoardLine::Kind::layoutEcho:
        // Recognised only to be ignored; as `other` it would reach the log.
        break;
    case BoardLine::Kind::ssid:
        publish(m_boardSSID, std::optional<QString>(BoardLine::ssid(line)));
        break;
    case BoardLine::Kind::config:
        handleConfig(line);
        break;
    case BoardLine::Kind::numericReply:
        handleNumericReply(line);
        break;
    case BoardLine::Kind::cameraReply:
        handleCameraReply(line);
        break;
    case BoardLine::Kind::boot:
        handleBoot(line);
        break;
    case BoardLine::Kind::log:
        log(m_displayName + QStringLiteral(": ") + BoardLine::logText(line));
        break;
    case BoardLine::Kind::other:
        log(m_displayName + QStringLiteral(": ") + line);
        break;
    }
}

void BoardModel::handleStatus(const QString& line)
{
    const QHash<QString, QString> fields = BoardLine::fields(line);
    const auto gen = fields.constFind(QStringLiteral("GEN"));
    if (gen != fields.cend())
        publish(m_boardGen, gen.value());
    setStatus(CamStatus::fromFields(fields));
    // Must follow setStatus, as it compares the wanted state with the status just received.
    if (m_desiredRec && *m_desiredRec == m_status.rec)
        m_desiredRec.reset();
    // Runs for each status line, even one that changes nothing. The test is needed because calling
    // an empty std::function throws.
    if (onStatus)
        onStatus();
}

void BoardModel::handleScreen(const QString& line)
{
    // Only the exact text "SCREEN P" means portrait; any other screen line counts as landscape.
    const bool portrait = line == QLatin1String("SCREEN P");
    // publish would skip an equal value anyway; returning here also keeps a repeated report out of
    // the log.
    if (portrait == m_screenPortrait)
        return;
    publish(m_screenPortrait, portrait);
    log(m_displayName + QStringLiteral(": screen is now ") +
        (portrait ? QStringLiteral("portrait") : QStringLiteral("landscape")));
}

void BoardModel::handleConfig(const QString& line)
{
    // A key missing from the line leaves its field as it was, unlike a status line, where a
    // missing flag becomes false.
    const QHash<QString, QString> fields = BoardLine::fields(line);
    if (const auto it = fields.constFind(QStringLiteral("GEN")); it != fields.cend())
        publish(m_boardGen, it.value());
    if (const auto it = fields.constFind(QStringLiteral("CHIP")); it != fields.cend())
        publish(m_chip, it.value());
    if (const auto it = fields.constFind(QStringLiteral("BLE")); it != fields.cend())
        publish(m_boardHasBLE, it.value() == QLatin1String("1"));
    // Bring the board over to the camera's command family unless it picks one itself.
    if (!m_boardGen.isEmpty() && m_boardGen != BoardLine::genWord(m_api) &&
        m_boardGen != QLatin1String("AUTO"))
        sendGen();
}

void BoardModel::handleNumericReply(const QString& line)
{
    const auto reply = BoardLine::numericReply(line);
    if (!reply)
        return;
    // Removed before the result is looked at, so a refusal also ends the wait for this id.
    const bool asked = m_askedNumeric.remove(reply->id);
    if (!reply->ok) {
        setLastSettingResult(QStringLiteral("The camera refused that value (this model may not "
                                            "have it, or not with the other settings)"));
        return;
    }
    // Only ids the camera's settings offer or that were asked for are kept, so a board can't
    // make the stored map grow without bound.
    if (asked || offersNumeric(m_api, reply->id))
        storeNumValue(reply->id, reply->value);
    setLastSettingResult(QStringLiteral("Camera accepted it"));
}

void BoardModel::handleCameraReply(const QString& line)
{
    const auto reply = BoardLine::cameraReply(line);
    if (!reply)
        return;
    if (reply->ok)
        confirmSetting(reply->code, reply->hex);
    else
        refuseSetting(reply->code);
}

void BoardModel::handleBoot(const QString& line)
{
    log(BoardLine::bootLogText(m_displayName, BoardLine::bootReason(line)));
    // Makes each pending setting look overdue, so the resend age test passes without waiting out
    // the 6 seconds. The try counts stay, so a restart grants no extra sends.
    for (PendingSetting& entry : m_pendingSettings)
        entry.sentAt = distantPast;
}

} // namespace zf
