#include "board/BoardModel.h"

namespace zf {

void BoardModel::setCamera(QString code, QString hex)
{
    // Taken by value: the caller may hand over a queued part, which the next line drops. A single
    // setting drops what is left of a sequence; parts already sent stay pending.
    m_settingQueue.clear();
    setLastSettingResult(QStringLiteral("Sending…"));
    m_pendingSettings.insert(code, PendingSetting{hex, 1, now()});
    send(QStringLiteral("CAM ") + code + QLatin1Char(' ') + hex, false);
}

// Taken by value: the caller may hand over the remaining queue itself.
void BoardModel::setCameraSequence(std::vector<SettingItem> items)
{
    if (items.empty())
        return;
    m_settingQueue.assign(items.begin() + 1, items.end());
    setLastSettingResult(QStringLiteral("Sending…"));
    const auto& [code, hex] = items.front();
    m_pendingSettings.insert(code, PendingSetting{hex, 1, now()});
    send(QStringLiteral("CAM ") + code + QLatin1Char(' ') + hex, false);
}

void BoardModel::confirmSetting(const QString& code, const QString& hex)
{
    storeSettingValue(code, hex);
    m_pendingSettings.remove(code);
    setLastSettingResult(m_settingQueue.empty()
                             ? QStringLiteral("Camera accepted it")
                             : QStringLiteral("Accepted — sending the next part…"));
    log(m_displayName + QStringLiteral(": setting ") + code + QLatin1Char('=') + hex +
        QStringLiteral(" ok"));
    sendNextQueued();
}

void BoardModel::refuseSetting(const QString& code)
{
    const auto it = m_pendingSettings.find(code);
    if (it == m_pendingSettings.end())
        return;
    // Brings the resend forward: the tick finds it due 1.5 to 2.5 s from now.
    it->sentAt = now() - refusalShortcut;
    setLastSettingResult(QStringLiteral("Camera didn't take it — retrying…"));
}

void BoardModel::sendNextQueued()
{
    if (m_settingQueue.empty())
        return;
    const SettingItem next = m_settingQueue.front();
    m_settingQueue.erase(m_settingQueue.begin());
    m_pendingSettings.insert(next.first, PendingSetting{next.second, 1, now()});
    if (m_connected)
        writeRaw(QStringLiteral("CAM ") + next.first + QLatin1Char(' ') + next.second);
}

void BoardModel::resendDueSettings()
{
    const double current = now();
    const QStringList codes = m_pendingSettings.keys();
    for (const QString& code : codes) {
        const auto it = m_pendingSettings.constFind(code);
        if (it == m_pendingSettings.cend() || current - it->sentAt <= settingResendAge)
            continue;
        resendSetting(code, it->hex, it->tries);
    }
}

// Taken by value: `hex` usually comes from the pending entry that a give-up removes.
void BoardModel::resendSetting(QString code, QString hex, int tries)
{
    if (tries >= settingSends) {
        m_pendingSettings.remove(code);
        m_settingQueue.clear();
        setLastSettingResult(
            QStringLiteral("The camera didn't take it after 3 tries — is it connected?"));
        log(m_displayName + QStringLiteral(": setting ") + code + QLatin1Char('=') + hex +
            QStringLiteral(" failed after 3 tries"));
        return;
    }
    m_pendingSettings.insert(code, PendingSetting{hex, tries + 1, now()});
    setLastSettingResult(QStringLiteral("Trying again (%1 of 3)…").arg(tries + 1));
    if (m_connected)
        writeRaw(QStringLiteral("CAM ") + code + QLatin1Char(' ') + hex);
}

void BoardModel::setNumeric(qint64 settingId, qint64 value)
{
    setLastSettingResult(QStringLiteral("Sending…"));
    // Its reply is kept even when the camera's settings table lacks the id.
    if (m_connected)
        m_askedNumeric.insert(settingId);
    send(QStringLiteral("SET ") + QString::number(settingId) + QLatin1Char(' ') +
             QString::number(value),
         false);
}

void BoardModel::wantRecording(bool on)
{
    m_desiredRec = on;
    m_recTries = 1;
    m_recSentAt = now();
}

void BoardModel::setRecording(bool on)
{
    wantRecording(on);
    send(on ? QStringLiteral("REC") : QStringLiteral("STOP"), false);
}

void BoardModel::checkRecording()
{
    if (!m_desiredRec)
        return;
    const double current = now();
    if (current - m_recSentAt <= recordingRetryAge)
        return;
    const bool wanted = *m_desiredRec;
    if (m_status.rec == wanted) {
        m_desiredRec.reset();
        return;
    }
    if (m_recTries < recordingSends) {
        ++m_recTries;
        m_recSentAt = current;
        send(wanted ? QStringLiteral("REC") : QStringLiteral("STOP"), false);
        return;
    }
    log(m_displayName + QStringLiteral(": camera didn't ") +
        (wanted ? QStringLiteral("start") : QStringLiteral("stop")) +
        QStringLiteral(" recording after 3 tries"));
    m_desiredRec.reset();
}

} // namespace zf
