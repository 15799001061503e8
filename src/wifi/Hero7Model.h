#pragma once

#include "platform/Scheduler.h"
#include "catalog/GoProModels.h"
#include "catalog/Hero3Modes.h"
#include "wifi/Hero7Requests.h"
#include "wifi/Hero7Setting.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace zf {

class SecretStore;
class Store;
class WifiJoiner;

// Where the camera is reached. Production always uses the defaults (the camera's own access point);
// tests may shorten the time-out.
struct Hero7Endpoint {
    QString host = QStringLiteral("10.5.5.9");
    int port = 80;            // legacy and gpControl requests
    int openGoProPort = 8080; // Open GoPro requests
    double timeout = 2.5;     // seconds without progress before a request is given up
    bool operator==(const Hero7Endpoint&) const = default;
};

// Controller of one camera on the computer's own Wi-Fi, in the command family of its model.
// All state lives on the GUI thread; every operation is a coroutine there. The model may be
// destroyed at any moment, also from a slot of its own changed() signal: operations in flight
// then close their connections and end without touching it.
class Hero7Model final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hero7Model)
public:
    static constexpr double pollInterval = 3.0;
    static constexpr double sequencePause = 0.7;

    Hero7Model(const QString& id, const QString& defaultName, const QString& modelID, Store& store,
               SecretStore& secrets, WifiJoiner& wifi, Scheduler& scheduler,
               Hero7Endpoint endpoint = {}, QObject* parent = nullptr);
    ~Hero7Model() override;

    // Published fields.
    bool reachable() const { return m_reachable; }
    bool recording() const { return m_recording; }
    const QString& mode() const { return m_mode; }
    const QString& lastResult() const { return m_lastResult; }
    const QString& displayName() const { return m_displayName; }
    const QString& ssid() const { return m_ssid; }
    const QString& modelID() const { return m_modelID; }
    const std::vector<Hero7SettingGroup>& groups() const { return m_groups; }
    const std::map<qint64, qint64>& current() const { return m_current; }
    const QString& settingsMessage() const { return m_settingsMessage; }
    const QMap<QString, QString>& legacyValues() const { return m_legacyValues; }
    const QString& id() const { return m_id; }

    // Stored at once under "name.<id>" / "wifi.<id>.ssid".
    void setDisplayName(const QString& name);
    void setSsid(const QString& ssid);
    // A change to another command family forgets the settings list, the values and reachability.
    void setModelID(const QString& modelID);

    // Lives only in the secret store ("wifi.<id>.password"), read afresh each time; "" when
    // nothing is stored. Setting it announces a change once the store has taken it.
    QCoro::Task<QString> password() const;
    QCoro::Task<> setPassword(QString password);

    // Command family of the current model.
    GoProAPI api() const;
    bool canLocate() const { return api() == GoProAPI::gpControl; }
    bool canPowerOn() const { return api() == GoProAPI::legacy; }
    bool canPowerOff() const { return api() != GoProAPI::openGoPro; }

    // Status poll every 3 s plus one at once; restarting replaces the running timer.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_timer != 0; }

    // One status poll (quiet). A poll that reaches the camera clears a `lastResult` saying it
    // can't be reached; it sets no result of its own.
    QCoro::Task<> refreshStatus();
    // GET http://<host>:<port><path>. The body of a 200 answer, else absent with `reachable` and
    // (unless quiet) `lastResult` telling why.
    QCoro::Task<std::optional<QByteArray>> get(QString path, int port, bool quiet);

    // User commands; each reports in `lastResult`.
    QCoro::Task<> shutter(bool on);
    QCoro::Task<> mode(int index); // 0 video, 1 photo, 2 multi-shot / time-lapse
    QCoro::Task<> power(bool on);
    QCoro::Task<> set(qint64 settingID, qint64 value);
    QCoro::Task<bool> setLegacy(QString code, QString hex);
    QCoro::Task<> setLegacySequence(std::vector<Hero3Command> commands);
    // Fills `groups` and `settingsMessage`.
    QCoro::Task<> loadSettings();
    // Joins the camera's Wi-Fi and looks for the camera; the text is for the sheet.
    QCoro::Task<QString> joinWifi();

signals:
    void changed();

private:
    QCoro::Task<std::optional<QByteArray>> request(Hero7Request request, bool quiet);
    QCoro::Task<QString> legacyPassword(GoProAPI family) const;
    void applyStatus(GoProAPI api, const QByteArray& body);
    // After a poll's request: clears an unreachable verdict once the camera answers. False when
    // a slot destroyed the model meanwhile.
    bool pollReached();
    QString unreachableText() const;

    // Field setters only record a change; publish() announces them with one changed() signal.
    // False when a slot destroyed the model meanwhile: the caller must not touch it again.
    bool publish();

    void setReachable(bool value);
    void setRecording(bool value);
    void setModeText(const QString& value);
    void setLastResult(const QString& value);
    void setGroups(std::vector<Hero7SettingGroup> value);
    void setCurrent(std::map<qint64, qint64> value);
    void setSettingsMessage(const QString& value);
    void setLegacyValue(const QString& code, const QString& hex);
    QString passwordAccount() const;

    Store& m_store;
    SecretStore& m_secrets;
    WifiJoiner& m_wifi;
    Scheduler& m_scheduler;
    const Hero7Endpoint m_endpoint;
    const QString m_id;

    bool m_reachable = false;
    bool m_recording = false;
    QString m_mode = QStringLiteral("?");
    QString m_lastResult;
    QString m_displayName;
    QString m_ssid;
    QString m_modelID;
    std::vector<Hero7SettingGroup> m_groups;
    std::map<qint64, qint64> m_current;
    QString m_settingsMessage;
    QMap<QString, QString> m_legacyValues;
    Scheduler::TimerId m_timer = 0; // 0 while not polling
    bool m_dirty = false;           // a field changed since the last changed()
};

} // namespace zf
