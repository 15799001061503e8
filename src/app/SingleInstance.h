#pragma once

#include "app/LaunchNotice.h"

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>

namespace zf {

// One running copy per stored settings: the first start over a settings file owns a name on the
// session bus made from that file; a later start over the same file has the owner open a window
// and ends. The bus drops a dead owner's name, so nothing is left behind for the next start to
// trip over. Starts over other settings (another user, HOME or XDG_CONFIG_HOME) have other names
// and run side by side.
//
// A later start first asks the owner where it shows its windows, and only with that answer in
// time asks for the window: an owner that answers late opens nothing for a start that has left.
class SingleInstance final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zanfrey.Zanfrey.Instance")
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    enum class Start {
        // This process owns the name: it runs, and opens a window on each activated().
        first,
        // The running copy opens the window: this process ends.
        handedOver,
        // No session bus: this process runs on its own.
        alone,
        // The running copy cannot open the window where this start's person sees it: it does not
        // answer, or shows its windows on another display. This process ends; refusal() says why.
        refused,
    };

    static constexpr auto objectPath = "/org/zanfrey/Zanfrey";
    static constexpr auto interfaceName = "org.zanfrey.Zanfrey.Instance";
    // As long as the bus's own default for a call.
    static constexpr std::chrono::milliseconds defaultAnswerTime{25000};

    // The bus name of the copy running over `settingsFile`.
    static QString busName(const QString& settingsFile);
    // How long a start waits for the running copy's answer: ZANFREY_ANSWER_TIME_MS where set (a
    // copy that is slow to start on a loaded machine), the default otherwise.
    static std::chrono::milliseconds answerTime();

    // `display`: where this process shows its windows.
    SingleInstance(const QString& settingsFile, const DisplayId& display,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    const QString& name() const { return m_name; }

    // Takes the name, or hands this start, with the launcher's `notice`, over to the copy that
    // holds it. Blocks; processes no events.
    Start start(const LaunchNotice& notice = {},
                std::chrono::milliseconds answerTime = defaultAnswerTime);
    // Why the last start() was refused, for the person who started it.
    const QString& refusal() const { return m_refusal; }
    // Gives the name up, so that a start from now on runs on its own instead of waiting for this
    // copy to finish quitting.
    void release();

public slots:
    // Called over the bus by a later start of the same user: where this copy shows its windows.
    Q_SCRIPTABLE QVariantMap Where();
    // Called by a later start that had this copy's answer to Where in time: opens its window,
    // even when that start has ended since.
    Q_SCRIPTABLE void Open(const QVariantMap& platform_data);

signals:
    void activated(const zf::LaunchNotice& notice);

private:
    // Whether the call being answered comes from this user; refuses it otherwise.
    bool fromThisUser();

    QString m_name;
    DisplayId m_display;
    QString m_refusal;
    // The starts of this user that asked Where, by their names on the bus, latest last.
    QStringList m_asked;
    bool m_registered = false;
    bool m_owner = false;
};

} // namespace zf
