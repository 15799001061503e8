#pragma once

#include "platform/BleCentral.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zf {

// Switches an Open GoPro camera's Wi-Fi access point on over Bluetooth LE and reads its SSID and
// password. One instance per process, made by the application entry and handed to its users.
class GoProBLE final : public QObject, private BleCentral::Delegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoProBLE)
public:
    // Receives the SSID and password read from the camera, each absent when not read.
    using Done = std::function<void(std::optional<QString> ssid, std::optional<QString> password)>;

    static constexpr double timeoutSeconds = 25.0;

    // The camera's Open GoPro Bluetooth identifiers.
    static QBluetoothUuid controlService();
    static QBluetoothUuid commandChar();
    static QBluetoothUuid wifiService();
    static QBluetoothUuid ssidChar();
    static QBluetoothUuid passChar();
    // Access point on, written to commandChar.
    static QByteArray apOnCommand();

    // Whether a Wi-Fi name or password read from a camera can be handed on: no control
    // characters (tabs, line breaks, NUL) and no Unicode line or paragraph separators.
    static bool usableCredential(const QString& text);
    // The message of a wake whose camera reported such a name or password.
    static QString unusableText();
    // The message of a wake whose camera reported an empty Wi-Fi name.
    static QString emptyNameText();

    // `makeCentral` is called on the first wake; the central is kept from then on.
    GoProBLE(Scheduler& scheduler, BleCentral::Factory makeCentral, QObject* parent = nullptr);
    ~GoProBLE() override;

    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }

    // Starts a wake; ignored while one is under way (`done` is then never called). `done` is
    // called at most once, when the wake ends.
    void wakeWifi(Done done);

signals:
    void changed();

private:
    void finish(const QString& message);
    void checkDone();
    void startScan();

    void centralStateUpdated(BleCentral::State state) override;
    void peripheralDiscovered(const BleCentral::Peripheral& peripheral) override;
    void peripheralConnected(const QString& id) override;
    void peripheralConnectFailed(const QString& id, const std::optional<QString>& error) override;
    void servicesDiscovered(const QString& id, const QList<QBluetoothUuid>& services) override;
    void characteristicsDiscovered(const QString& id, const QBluetoothUuid& service,
                                   const QList<QBluetoothUuid>& characteristics) override;
    void writeCompleted(const QString& id, const QBluetoothUuid& service,
                        const QBluetoothUuid& characteristic,
                        const std::optional<QString>& error) override;
    void valueUpdated(const QString& id, const QBluetoothUuid& service,
                      const QBluetoothUuid& characteristic,
                      const std::optional<QByteArray>& value) override;

    Scheduler& m_scheduler;
    BleCentral::Factory m_makeCentral;

    bool m_busy = false;
    QString m_message;
    std::unique_ptr<BleCentral> m_central;
    std::optional<QString> m_target;
    Done m_completion;
    std::optional<QString> m_ssid;
    std::optional<QString> m_password;
    bool m_wroteAP = false;
    std::optional<Scheduler::TimerId> m_timeout;
};

} // namespace zf
