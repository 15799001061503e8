/*
 * Joins a Wi-Fi network by running a command-line tool and turning its exit and output into an
 * answer: absent for success, otherwise a text saying what went wrong. join() moves the blocking
 * work to its own thread, where joinNow() lists the devices, picks the Wi-Fi one and connects
 * through it. Tool runs go through run(), which feeds the output piece by piece into an
 * OutputTail, so memory stays bounded however much is printed. The two tools differ in how a
 * listing is parsed and in how success is recognised.
 */
#include "platform/MacWiFi.h"

#include "platform/PlatformWords.h"
#include "platform/ToolProcess.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace zf {

namespace {

const QString noDevice = PlatformWords::noWifiInterface();

QString toolName(MacWiFi::Tool tool)
{
    return tool == MacWiFi::Tool::Networksetup ? QStringLiteral("networksetup")
                                               : QStringLiteral("nmcli");
}

// nmcli's terse output separates fields with ':' and escapes ':' and '\' inside values.
QStringList terseFields(const QString& line)
{
    // Starts with one empty field, so even an empty line yields one. For example, `a\:b:wifi`
    // gives "a:b" and "wifi".
    QStringList fields{QString()};
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A backslash at the very end has nothing to escape and is kept as text.
        if (c == u'\\' && i + 1 < line.size()) {
            fields.last().append(line.at(++i));
        } else if (c == u':') {
            fields.append(QString());
        } else {
            fields.last().append(c);
        }
    }
    return fields;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The last bytes of a tool's output, and a count of the lines before them that were let go
// (lines of blanks only are not counted, as the user is never shown them).
class OutputTail {
public:
    explicit OutputTail(qsizetype limit) : m_limit(limit) {}

    void append(QByteArrayView piece)
    {
        m_bytes.append(piece);
        // Trimming waits for twice the limit, so the kept bytes are not moved for every small
        // piece. With a limit of 64 KiB, nothing goes until more than 128 KiB are held.
        if (m_bytes.size() > 2 * m_limit)
            drop(m_bytes.size() - m_limit);
    }

    // At most the limit, starting where a line begins, or at least a character when the kept
    // end holds no line break.
    QByteArray finish()
    {
        if (m_bytes.size() > m_limit)
            drop(m_bytes.size() - m_limit);
        // The cut fell inside a line, so the rest of that line goes too. Going through drop() lets
        // it be counted as left out.
        if (m_cut && !m_atLineStart) {
            const qsizetype newline = m_bytes.indexOf('\n');
            if (newline >= 0) {
                drop(newline + 1);
            } else {
                // Skips UTF-8 continuation bytes whose lead byte was cut off; left in, they would
                // fail the strict decoding in run() and lose the whole output.
                qsizetype start = 0;
                while (start < m_bytes.size() &&
                       (static_cast<unsigned char>(m_bytes[start]) & 0xC0) == 0x80)
                    ++start;
                m_bytes.remove(0, start);
            }
        }
        return m_bytes;
    }

    qsizetype linesLeftOut() const { return m_linesLeftOut; }

private:
    // Removes the first `count` bytes, at most the size held, and counts the lines that end within
    // them. With a limit of 4, "ab\ncd\nef\n" is cut to "\nef\n": "ab" is counted now, "cd" only
    // when finish() drops its line feed, leaving "ef\n" and a count of 2.
    void drop(qsizetype count)
    {
        if (count <= 0)
            return;
        const char* at = m_bytes.constData();
        const char* const end = at + count;
        while (at < end) {
            if (!m_lineHasText) {
                while (at < end && *at != '\n' && isBlank(*at))
                    ++at;
                if (at < end && *at != '\n')
                    m_lineHasText = true;
            }
            const auto* newline = static_cast<const char*>(std::memchr(at, '\n', end - at));
            // The line continues in the kept bytes; m_lineHasText carries over, so it is counted
            // once, when its end is dropped.
            if (!newline)
                break;
            if (m_lineHasText)
                ++m_linesLeftOut;
            m_lineHasText = false;
            at = newline + 1;
        }
        // Must be read before the removal shifts the bytes.
        m_atLineStart = m_bytes.at(count - 1) == '\n';
        m_bytes.remove(0, count);
        m_cut = true;
    }

    const qsizetype m_limit;
    QByteArray m_bytes;
    qsizetype m_linesLeftOut = 0;
    // Whether the part of a line let go so far holds more than blanks.
    bool m_lineHasText = false;
    bool m_cut = false;
    bool m_atLineStart = true;
};

} // namespace

MacWiFi::Tool MacWiFi::nativeTool()
{
#ifdef Q_OS_MACOS
    return Tool::Networksetup;
#else
    return Tool::Nmcli;
#endif
}

QString MacWiFi::defaultProgram(Tool tool)
{
    return tool == Tool::Networksetup ? QStringLiteral("/usr/sbin/networksetup")
                                      : QStringLiteral("nmcli");
}

MacWiFi::MacWiFi(Tool tool, QString program, double timeLimit)
    : m_tool(tool), m_program(program.isEmpty() ? defaultProgram(tool) : std::move(program)),
      m_timeLimit(timeLimit)
{}

QString MacWiFi::timeOutText() const
{
    return QStringLiteral("%1 did not finish within %2; it was stopped.")
        .arg(toolName(m_tool), ToolProcess::durationText(m_timeLimit));
}

QCoro::Task<std::optional<QString>> MacWiFi::join(const QString& ssid, const QString& password)
{
    // The worker gets copies only, so neither this object nor the caller's texts need to outlive
    // the tool runs.
    QPromise<std::optional<QString>> promise;
    // Taken before the promise is moved into the thread.
    QFuture<std::optional<QString>> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), joiner = MacWiFi(m_tool, m_program, m_timeLimit),
                 ssid, password]() mutable {
        promise.addResult(joiner.joinNow(ssid, password));
        promise.finish();
    }).detach();
    co_return co_await future;
}

std::optional<QString> MacWiFi::joinNow(const QString& ssid, const QString& password) const
{
    // One time limit for the whole join, listing included.
    QElapsedTimer started;
    started.start();
    // With 60 seconds allowed and 12.5 spent on listing, connecting gets 47.5. Once the time is
    // used up, the floor still passes a positive limit.
    auto left = [&] { return std::max(0.001, m_timeLimit - started.elapsed() / 1000.0); };

    const Run listing = listDevices(left());
    // Checked before the device is looked up, since a listing cut short would otherwise read as a
    // missing interface.
    if (listing.timedOut)
        return timeOutText();
    const std::optional<QString> dev = deviceIn(listing);
    if (!dev)
        return noDevice;

    if (m_tool == Tool::Networksetup) {
        const Run out =
            run({QStringLiteral("-setairportnetwork"), *dev, ssid, password}, {}, left());
        if (out.timedOut)
            return timeOutText();
        // Success is judged by silence here; the exit status is not consulted.
        if (out.output.isEmpty())
            return std::nullopt;
        return out.output;
    }

    // The password goes to nmcli's prompt on standard input: on the command line every local
    // user could read it.
    const Run out = run({QStringLiteral("--ask"), QStringLiteral("device"), QStringLiteral("wifi"),
                         QStringLiteral("connect"), ssid, QStringLiteral("ifname"), *dev},
                        password.toUtf8() + '\n', left());
    if (out.timedOut)
        return timeOutText();
    // nmcli is judged by its exit status, so what it prints on success is ignored.
    if (out.started && out.exitCode == 0)
        return std::nullopt;
    // A failed launch also ends here, with its error text as the output.
    if (!out.output.isEmpty())
        return out.output;
    // A silent failure must not read as success.
    return out.exitCode >= 0 ? QStringLiteral("nmcli failed (exit status %1)").arg(out.exitCode)
                             : QStringLiteral("nmcli stopped unexpectedly");
}

MacWiFi::Run MacWiFi::listDevices(double seconds) const
{
    if (m_tool == Tool::Networksetup)
        return run({QStringLiteral("-listallhardwareports")}, {}, seconds);
    // nmcliDevice() relies on this field order: name first, type second.
    return run({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("DEVICE,TYPE"),
                QStringLiteral("device")},
               {}, seconds);
}

std::optional<QString> MacWiFi::deviceIn(const Run& listing) const
{
    if (m_tool == Tool::Networksetup)
        return networksetupDevice(listing.output);
    // The output then holds the launch error, not a listing.
    if (!listing.started)
        return std::nullopt;
    return nmcliDevice(listing.output);
}

std::optional<QString> MacWiFi::device() const
{
    return deviceIn(listDevices(m_timeLimit));
}

MacWiFi::Run MacWiFi::run(const QStringList& arguments, const QByteArray& input,
                          double seconds) const
{
    Run result;
    OutputTail tail(outputLimit);
    ToolProcess::Options options;
    options.timeLimit = seconds;
    options.input = input;
    options.output = [&tail](QByteArrayView piece) { tail.append(piece); };
    const ToolProcess::Result ran = ToolProcess::run(m_program, arguments, options);
    if (ran.end == ToolProcess::End::notStarted) {
        result.output = QStringLiteral("Couldn't run %1: %2").arg(toolName(m_tool), ran.error);
        return result;
    }
    result.started = true;
    result.timedOut = ran.end == ToolProcess::End::timedOut;
    // A crash or timeout keeps -1, which joinNow() tells apart from a real exit status.
    if (ran.end == ToolProcess::End::exited)
        result.exitCode = ran.exitCode;

    // Must precede linesLeftOut(), as finishing can drop further lines.
    const QByteArray bytes = tail.finish();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Output that is not UTF-8 says nothing, however long it was.
    if (decoder.hasError())
        return result;
    result.output = text.trimmed();
    // The count goes on a line of its own before the text, or stands alone when only blanks were
    // kept.
    if (tail.linesLeftOut() > 0) {
        const QString count = leftOutLine(tail.linesLeftOut());
        result.output = result.output.isEmpty() ? count : count + u'\n' + result.output;
    }
    return result;
}

std::optional<QString> MacWiFi::networksetupDevice(const QString& listing)
{
    const QStringList lines = listing.split(u'\n');
    // Stops one line early because each match looks at the line after it. "Hardware Port: Wi-Fi"
    // followed by "Device: en0" gives "en0".
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const bool wifi =
            line.contains(QLatin1String("Wi-Fi")) || line.contains(QLatin1String("AirPort"));
        if (wifi && lines.at(i + 1).startsWith(QLatin1String("Device:"))) {
            QString dev = lines.at(i + 1);
            return dev.remove(QLatin1String("Device:")).trimmed();
        }
    }
    return std::nullopt;
}

std::optional<QString> MacWiFi::nmcliDevice(const QString& listing)
{
    for (const QString& line : listing.split(u'\n')) {
        const QStringList fields = terseFields(line.trimmed());
        // The size check covers empty lines, which have one field. The type must match exactly:
        // "wlan0:wifi" gives "wlan0", while a type of "wifi-p2p" is passed over.
        if (fields.size() >= 2 && fields.at(1) == QLatin1String("wifi") && !fields.at(0).isEmpty())
            return fields.at(0);
    }
    return std::nullopt;
}

} // namespace zf
