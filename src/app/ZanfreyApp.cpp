/*
 * Puts one application object over the process-wide instances and the windows that use them. The
 * static steps need no such object: name() sets what the desktop shows, and tell() reports to a
 * person whose start ends without a window. Windows are not kept in a member, so the destructor
 * asks windows() for them and deletes them before the instances go.
 */
#include "app/ZanfreyApp.h"

#include "firmware/Paths.h"
#include "platform/QtBleCentral.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

namespace zf {

void ZanfreyApp::name()
{
    QApplication::setApplicationName(QStringLiteral("Zanfrey"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zanfrey"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zanfrey"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("zanfrey"), QIcon(QStringLiteral(":/app/zanfrey.svg"))));
}

void ZanfreyApp::tell(const QString& why)
{
    std::fprintf(stderr, "zanfrey: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    // A message box blocks until it is dismissed, and on these platforms nobody could see it to do
    // so.
    if (platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal")))
        return;
    QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), why);
}

// Members are built in the header's declaration order: m_clock and m_scheduler must stay above
// m_firmware and m_ble, which take them here.
ZanfreyApp::ZanfreyApp()
    : m_firmware(Paths::system(), m_clock, m_scheduler),
      m_ble(m_scheduler, QtBleCentral::factory()), m_services{m_clock,   m_scheduler, m_store,
                                                              m_secrets, m_wifi,      m_firmware}
{}

ZanfreyApp::~ZanfreyApp()
{
    // Windows still open hold Rigs over the instances: they go first.
    QList<QPointer<MainWindow>> open;
    // QPointer turns null if deleting one window takes another with it, and deleting null does
    // nothing.
    for (MainWindow* window : windows())
        open.append(window);
    for (const QPointer<MainWindow>& window : open)
        delete window.data();
}

MainWindow* ZanfreyApp::openWindow(const LaunchNotice& notice)
{
    auto* window = new MainWindow(m_services, m_ble);
    notice.spend(LaunchNotice::Windowing::current(), [window] {
        window->show();
        window->raise();
        window->activateWindow();
    });
    return window;
}

QList<MainWindow*> ZanfreyApp::windows() const
{
    QList<MainWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget))
            found.append(window);
    }
    return found;
}

} // namespace zf
