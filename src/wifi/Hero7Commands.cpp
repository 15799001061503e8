// The user commands of Hero7Model: recording, modes, power, settings, the settings list and
// joining the camera's Wi-Fi.
#include "catalog/NumSettings.h"
#include "platform/PlatformWords.h"
#include "platform/WifiJoiner.h"
#include "wifi/Hero7Model.h"
#include "wifi/Hero7SettingsList.h"

#include <QPointer>

#include <algorithm>

namespace zf {

QCoro::Task<QString> Hero7Model::legacyPassword(GoProAPI family) const
{
    // Only legacy paths carry the password; the others need no secret store read.
    if (family != GoProAPI::legacy)
        co_return QString();
    co_return co_await password();
}

QCoro::Task<> Hero7Model::shutter(bool on)
{
    QPointer<Hero7Model> self(this);
    // The family is read once, before the first wait. If the model ID changes while the password
    // is fetched, the password and the request still belong to the same family.
    const GoProAPI family = api();
    const QString password = co_await legacyPassword(family);
    if (!self)
        co_return;
    const auto body = co_await request(Hero7Requests::shutter(family, on, password), false);
    // Without a body the command didn't succeed, and get has already dealt with the result text
    // because quiet is false. The recording state stays as it was.
    if (!self || !body)
        co_return;
    // Legacy polls don't read the recording state from the answer, so for that family this is
    // where a started or stopped recording becomes visible.
    setRecording(on);
    setLastResult(on ? QStringLiteral("Recording") : QStringLiteral("Stopped"));
    publish();
}

QCoro::Task<> Hero7Model::mode(int index)
{
    QPointer<Hero7Model> self(this);
    const GoProAPI family = api();
    const QString password = co_await legacyPassword(family);
    if (!self)
        co_return;
    const auto body = co_await request(Hero7Requests::mode(family, index, password), false);
    if (!self || !body)
        co_return;
    // Keeps the index inside the table below: 5 is shown as TIMELAPSE and -1 as VIDEO. The request
    // above was given the index unchanged.
    const int shown = std::clamp(index, 0, 2);
    static const char* const modes[] = {"VIDEO", "PHOTO", "TIMELAPSE"};
    setModeText(QString::fromLatin1(modes[shown]));
    if (shown == 0)
        setLastResult(QStringLiteral("Video mode"));
    else if (shown == 1)
        setLastResult(QStringLiteral("Photo mode"));
    else if (family == GoProAPI::gpControl)
        setLastResult(QStringLiteral("Multi-shot mode"));
    else
        setLastResult(QStringLiteral("Time-lapse mode"));
    publish();
}

QCoro::Task<> Hero7Model::power(bool on)
{
    QPointer<Hero7Model> self(this);
    const GoProAPI family = api();
    // Asked first with an empty password just to learn whether this family has such a command. If
    // it has none, the method ends before reading the secret store or contacting the camera.
    if (!Hero7Requests::power(family, on, QString()))
        co_return;
    const QString password = co_await legacyPassword(family);
    if (!self)
        co_return;
    const auto body = co_await request(*Hero7Requests::power(family, on, password), false);
    if (!self || !body)
        co_return;
    // A camera that was switched off is no longer recording. Switching on leaves the flag alone.
    if (!on)
        setRecording(false);
    setLastResult(on ? QStringLiteral("Camera turning on…") : QStringLiteral("Camera turned off"));
    publish();
}

QCoro::Task<> Hero7Model::set(qint64 settingID, qint64 value)
{
    QPointer<Hero7Model> self(this);
    const auto body = co_await request(Hero7Requests::set(api(), settingID, value), false);
    if (!self)
        co_return;
    // When the camera answered with an error such as 500, get has already set a text with that
    // number; the refusal text replaces it. When it couldn't be reached, the text from get stays.
    if (!body) {
        // An answer other than 200 leaves the camera reachable: it turned the value down.
        if (m_reachable)
            setLastResult(QStringLiteral("The camera refused that value"));
        publish();
        co_return;
    }
    // Works on a copy because setCurrent compares old and new values to decide whether there is a
    // change to announce.
    auto values = m_current;
    values[settingID] = value;
    setCurrent(std::move(values));
    setLastResult(QStringLiteral("Setting changed"));
    publish();
}

QCoro::Task<bool> Hero7Model::setLegacy(QString code, QString hex)
{
    QPointer<Hero7Model> self(this);
    // The local variable hides the method of the same name, hence the explicit this.
    const QString password = co_await this->password();
    if (!self)
        co_return false;
    const auto body = co_await request(Hero7Requests::setLegacy(code, hex, password), false);
    if (!self || !body)
        co_return false;
    setLegacyValue(code, hex);
    setLastResult(QStringLiteral("Camera accepted it"));
    // A slot may destroy the model here. That is harmless to the return below, which uses no
    // member, but callers must check their own pointer before going on.
    publish();
    co_return true;
}

QCoro::Task<> Hero7Model::setLegacySequence(std::vector<Hero3Command> commands)
{
    QPointer<Hero7Model> self(this);
    Scheduler& scheduler = m_scheduler;
    // Commands go out strictly one after another, and the pause follows the last one too: three
    // commands add 3 × 0.7 = 2.1 s. The list is taken by value so that it lives through these
    // waits.
    for (const auto& [code, hex] : commands) {
        const bool accepted = co_await setLegacy(code, hex);
        if (!self)
            co_return;
        // Commands accepted before this one stay in effect on the camera. The text names the code
        // that failed, replacing the one set by the request.
        if (!accepted) {
            setLastResult(QStringLiteral("The camera didn't take ") + code +
                          QStringLiteral(" — stopped there"));
            publish();
            co_return;
        }
        // The camera needs a moment between mode changes.
        co_await scheduler.sleep(sequencePause);
        if (!self)
            co_return;
    }
    setLastResult(QStringLiteral("Video mode set"));
    publish();
}

QCoro::Task<> Hero7Model::loadSettings()
{
    QPointer<Hero7Model> self(this);
    setSettingsMessage(QStringLiteral("Loading…"));
    if (!publish())
        co_return;
    switch (api()) {
    // This family gets no settings list, so only the loading text is taken away again.
    case GoProAPI::legacy:
        setSettingsMessage(QString());
        publish();
        co_return;
    // The list comes from a built-in table without asking the camera; the status poll afterwards
    // supplies the current values.
    case GoProAPI::openGoPro:
        setGroups(Hero7SettingsList::fromTable(NumSettings::openGoPro()));
        setSettingsMessage(QString());
        if (!publish())
            co_return;
        co_await refreshStatus();
        co_return;
    case GoProAPI::gpControl:
        break;
    }
    // Quiet, because a failure is reported in the settings message and not in the last result.
    const auto body = co_await request(Hero7Requests::settingsList(), true);
    if (!self)
        co_return;
    auto groups = body ? Hero7SettingsList::fromGpControl(*body) : std::nullopt;
    // Covers both a failed request and a body that can't be read as a list. Groups loaded earlier
    // are kept.
    if (!groups) {
        setSettingsMessage(PlatformWords::cantReadSettings());
        publish();
        co_return;
    }
    // Must be read before the groups are moved away on the next line.
    const bool empty = groups->empty();
    setGroups(std::move(*groups));
    setSettingsMessage(empty ? QStringLiteral("The camera didn't list any settings") : QString());
    if (!publish())
        co_return;
    co_await refreshStatus();
}

QCoro::Task<QString> Hero7Model::joinWifi()
{
    QPointer<Hero7Model> self(this);
    if (m_ssid.isEmpty())
        co_return QStringLiteral("Enter the camera's Wi-Fi name first");
    // Copies: the joiner keeps them while it works, and the model may be gone by then.
    const QString ssid = m_ssid;
    WifiJoiner& wifi = m_wifi;
    Scheduler& scheduler = m_scheduler;
    const QString password = co_await this->password();
    if (!self)
        co_return QString();
    const std::optional<QString> failure = co_await wifi.join(ssid, password);
    // The failure text is a local value, so it can be returned even if the model is gone by now.
    if (failure)
        co_return *failure;
    if (!self)
        co_return QString();
    // Give the camera time to hand out an address; HERO3-era cameras are slower.
    co_await scheduler.sleep(api() == GoProAPI::legacy ? 12.0 : 3.0);
    if (!self)
        co_return QString();
    // The poll is quiet and returns nothing; its outcome is read from m_reachable below.
    co_await refreshStatus();
    if (!self)
        co_return QString();
    co_return m_reachable ? QStringLiteral("Joined — camera found")
                          : QStringLiteral("Joined the Wi-Fi, but the camera isn't answering yet");
}

} // namespace zf
