#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace zf {

// The display a start shows its windows on, as its environment names it: the X display without
// its screen number (":0" and ":0.0" are one) and the Wayland display.
struct DisplayId {
    QString x11;
    QString wayland;

    static DisplayId of(const QProcessEnvironment& environment);
    // This process's, from its environment.
    static DisplayId current();

    QVariantMap toMap() const;
    static DisplayId fromMap(const QVariantMap& map);

    bool isEmpty() const { return x11.isEmpty() && wayland.isEmpty(); }
    // As a person reads it: "wayland-0", ":0", or both.
    QString text() const;

    bool operator==(const DisplayId&) const = default;
};

// What a launcher hands a start so that it can end its busy pointer and let the new window take
// the focus: X11's start-up id or Wayland's activation token. It serves the one window opened for
// that start and is then dropped; it never stays in this process's environment, where every tool
// the application starts would inherit it.
class LaunchNotice {
public:
    // How the running windowing system takes a notice.
    struct Windowing {
        // QGuiApplication::platformName().
        QString platform;
        // X11: the start-up id that the next window shown ends.
        std::function<void(const QByteArray&)> setStartupId;

        // The application's, through Qt's platform plugin.
        static Windowing current();
    };

    LaunchNotice() = default;
    // Values a launcher would not make (blanks, quotes, control bytes, a flood) are dropped.
    LaunchNotice(const QByteArray& startupId, const QByteArray& activationToken);

    // Takes the notice out of this process's environment. Called before QApplication is made, or
    // Qt's X11 plugin keeps the start-up id for whichever window it shows first.
    static LaunchNotice take();

    QVariantMap toMap() const;
    static LaunchNotice fromMap(const QVariantMap& platformData);

    const QByteArray& startupId() const { return m_startupId; }
    const QByteArray& activationToken() const { return m_activationToken; }

    // Runs `show`, which shows and activates the window opened for this start, with the notice
    // where the windowing system reads it; afterwards it is gone from the environment.
    void spend(const Windowing& windowing, const std::function<void()>& show) const;

private:
    QByteArray m_startupId;
    QByteArray m_activationToken;
};

} // namespace zf
