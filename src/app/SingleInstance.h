#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace zf {

// One running copy per stored settings: the first start over a settings file owns a name on the
// session bus made from that file; a later start over the same file asks the owner to open a
// window (freedesktop's org.freedesktop.Application.Activate) and ends. The bus drops a dead
// owner's name, so nothing is left behind for the next start to trip over. Starts over other
// settings (another user, HOME or XDG_CONFIG_HOME) have other names and run side by side.
class SingleInstance final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    enum class Start {
        // This process owns the name: it runs, and opens a window on each activated().
        first,
        // The running copy opened a window: this process ends.
        handedOver,
        // No session bus, or the owner does not answer: this process runs on its own.
        alone,
    };

    static constexpr auto objectPath = "/org/zanfrey/Zanfrey";
    static constexpr auto interfaceName = "org.freedesktop.Application";

    // The bus name of the copy running over `settingsFile`.
    static QString busName(const QString& settingsFile);
    // What this start hands over: its activation token and start-up id, where the launcher set
    // them. Read before QApplication is made: Qt's X11 plugin takes DESKTOP_STARTUP_ID out of
    // the environment.
    static QVariantMap platformData();

    explicit SingleInstance(const QString& settingsFile, QObject* parent = nullptr);
    ~SingleInstance() override;

    const QString& name() const { return m_name; }

    // Takes the name, or hands this start over to the copy that holds it. Blocks; processes no
    // events.
    Start start(const QVariantMap& platformData);
    // Gives the name up, so that a start from now on runs on its own instead of waiting for this
    // copy to finish quitting.
    void release();

public slots:
    // Called over the bus by a later start of the same user.
    Q_SCRIPTABLE void Activate(const QVariantMap& platform_data);

signals:
    void activated();

private:
    QString m_name;
    bool m_registered = false;
    bool m_owner = false;
};

} // namespace zf
