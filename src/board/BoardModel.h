#pragma once

#include "board/CamStatus.h"
#include "catalog/GoProModels.h"
#include "platform/Scheduler.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zf {

class Clock;
class SerialPort;
class Store;

// Controller of one camera behind a USB relay board: owns the board's serial port, speaks the
// board line protocol, keeps the camera's stored name and accepted settings, delivers settings
// and recording changes with bounded retries, and reconnects a lost board on its 1-second tick.
// GUI thread only.
class BoardModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoardModel)
public:
    // A HERO3-style setting sent and not yet confirmed.
    struct PendingSetting {
        QString hex;
        int tries = 0;
        double sentAt = 0; // Clock::monotonic()
        bool operator==(const PendingSetting&) const = default;
    };
    using SettingItem = std::pair<QString, QString>; // (code, hex)

    // Timing and retry bounds.
    static constexpr double tickSeconds = 1.0;
    static constexpr double connectFollowUpSeconds = 2.5;
    static constexpr double settingResendAge = 6.0;
    static constexpr int settingSends = 3;
    static constexpr double refusalShortcut = 4.5;
    static constexpr double recordingRetryAge = 4.0;
    static constexpr int recordingSends = 3;
    static constexpr double frameGateSeconds = 1.5;
    // A send time far enough back that any age test passes.
    static constexpr double distantPast = -1e12;

    // `portHint`: substrings marking this board's likely device paths. Starts the 1-second tick.
    BoardModel(const QString& id, const QString& defaultName, const QStringList& portHint, int baud,
               Clock& clock, Scheduler& scheduler, Store& store, QObject* parent = nullptr);
    ~BoardModel() override;

    // Callbacks, always made on the GUI thread. Owners capture themselves weakly.
    std::function<void(const QString&)> onLog;
    std::function<void()> onStatus;
    std::function<void()> onConnected;

    // --- fields
    const QString& id() const { return m_id; }
    const QStringList& portHint() const { return m_portHint; }
    int baud() const { return m_baud; }
    void setBaud(int baud) { m_baud = baud; }
    const QString& selectedPort() const { return m_selectedPort; }
    void setSelectedPort(const QString& path);
    bool connected() const { return m_connected; }
    const CamStatus& status() const { return m_status; }
    const std::optional<QString>& error() const { return m_error; }
    void clearError() { setError(std::nullopt); }
    const std::optional<QString>& boardSSID() const { return m_boardSSID; }
    const QString& lastSettingResult() const { return m_lastSettingResult; }
    const QString& chip() const { return m_chip; }
    const QString& boardGen() const { return m_boardGen; }
    bool boardHasBLE() const { return m_boardHasBLE; }
    bool screenPortrait() const { return m_screenPortrait; }
    GoProAPI api() const { return m_api; }
    void setApi(GoProAPI api) { m_api = api; }
    const QString& displayName() const { return m_displayName; }
    // Stored under "name.<id>" on every assignment, tabs and line breaks as blanks.
    void setDisplayName(const QString& name);
    const QMap<QString, QString>& settingValues() const { return m_settingValues; }
    const QMap<QString, qint64>& numValues() const { return m_numValues; }
    SerialPort& port() { return *m_port; }
    bool userDisconnected() const { return m_userDisconnected; }
    // Set before closing the port by request so the tick leaves it closed.
    void setUserDisconnected(bool value) { m_userDisconnected = value; }
    const QMap<QString, PendingSetting>& pendingSettings() const { return m_pendingSettings; }
    const std::vector<SettingItem>& settingQueue() const { return m_settingQueue; }
    std::optional<bool> desiredRec() const { return m_desiredRec; }
    int recTries() const { return m_recTries; }
    double recSentAt() const { return m_recSentAt; }
    bool frameInFlight() const { return m_frameInFlight; }

    // --- connection
    // Opens `selectedPort` at `baud`; a failure sets `error` unless quiet.
    void connect(bool quietly);
    // Keeps the current port when still listed, else the first free hinted path, else the first
    // free path, else none.
    void pickDefaultPort(const QStringList& ports, const QSet<QString>& taken);
    // The port's damaged-chunk count, taken and reset; 0 (count untouched) while not connected.
    int takeBadChunks();
    // The 1-second tick: quiet reconnect, setting resends, recording retries.
    void everySecond();

    // --- line protocol
    // Writes the command and a line feed while connected; logs it unless quiet.
    void send(const QString& command, bool quiet = false);
    // "WIFI<tab>ssid<tab>password"; refused when either text holds a tab or line break. The
    // password never reaches the log.
    void setWifi(const QString& ssid, const QString& password);
    // "GEN <word>" for the camera's command family, while connected.
    void sendGen();
    // One JPEG for a CYD picture part; dropped while the previous one is unacknowledged for
    // less than 1.5 s.
    void sendFrame(int slot, const QByteArray& jpeg);
    // Every line the board sends (trimmed, never empty).
    void handle(const QString& line);

    // --- setting delivery and recording
    void setCamera(QString code, QString hex);
    void setCameraSequence(std::vector<SettingItem> items);
    void setNumeric(qint64 settingId, qint64 value);
    // Marks `on` as wanted (first try, sent now) and sends "REC" or "STOP".
    void setRecording(bool on);
    // Marks `on` as wanted (first try, sent now) without sending; for callers that send the
    // command themselves.
    void wantRecording(bool on);

signals:
    // Any published field changed.
    void changed();

private:
    void portClosed();
    void afterConnect();
    void writeRaw(const QString& line);
    void log(const QString& text);
    double now() const;

    void setConnected(bool value);
    void setStatus(const CamStatus& value);
    void setError(const std::optional<QString>& value);
    void setLastSettingResult(const QString& value);
    // One accepted value, set in place (a notice only when it changed); the maps reach the store
    // on the next turn of the event loop, or when the controller goes.
    void storeSettingValue(const QString& code, const QString& hex);
    void storeNumValue(qint64 settingId, qint64 value);
    void storeLater();
    void writeUnstored();
    template <typename T> void publish(T& field, const T& value);

    void handleStatus(const QString& line);
    void handleScreen(const QString& line);
    void handleConfig(const QString& line);
    void handleNumericReply(const QString& line);
    void handleCameraReply(const QString& line);
    void handleBoot(const QString& line);

    void confirmSetting(const QString& code, const QString& hex);
    void refuseSetting(const QString& code);
    void sendNextQueued();
    void resendSetting(QString code, QString hex, int tries);
    void resendDueSettings();
    void checkRecording();

    Clock& m_clock;
    Scheduler& m_scheduler;
    Store& m_store;

    QString m_id;
    QStringList m_portHint;
    int m_baud = 0;
    QString m_selectedPort;
    bool m_connected = false;
    CamStatus m_status;
    std::optional<QString> m_error;
    std::optional<QString> m_boardSSID;
    QString m_lastSettingResult;
    QString m_chip;
    QString m_boardGen;
    bool m_boardHasBLE = false;
    bool m_screenPortrait = false;
    GoProAPI m_api = GoProAPI::legacy;
    QString m_displayName;
    QMap<QString, QString> m_settingValues;
    QMap<QString, qint64> m_numValues;
    bool m_settingValuesUnstored = false;
    bool m_numValuesUnstored = false;
    bool m_storeScheduled = false;
    std::unique_ptr<SerialPort> m_port;
    bool m_userDisconnected = true;
    Scheduler::TimerId m_timer = 0;
    QMap<QString, PendingSetting> m_pendingSettings;
    // Numeric settings sent and not yet answered.
    QSet<qint64> m_askedNumeric;
    std::optional<bool> m_desiredRec;
    int m_recTries = 0;
    double m_recSentAt;
    std::vector<SettingItem> m_settingQueue;
    bool m_frameInFlight = false;
    double m_frameSentAt;
};

template <typename T> void BoardModel::publish(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

} // namespace zf
