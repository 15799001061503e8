/*
 * Builds a window around one ContentView, sized to the screen, with a File menu that opens a
 * further window, closes this one or closes them all. A new window is given the same services and
 * the same GoProBLE reference, so that object has to outlive the windows holding it.
 */
#include "ui/MainWindow.h"

#include "ui/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>

namespace zf {

MainWindow::MainWindow(const RigServices& services, GoProBLE& ble, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_ble(ble),
      m_content(new ContentView(services, ble, this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zanfrey"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(m_content);
    // Room for three columns of cards where the screen allows it.
    QSize size(1180, 860);
    // With 1440 by 900 available, the 90 percent limit is 1296 by 810, so the window becomes 1180
    // by 810. The minimum size hint below wins over this limit.
    if (const QScreen* shown = screen())
        size = size.boundedTo(shown->availableSize() * 0.9);
    resize(size.expandedTo(minimumSizeHint()));

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("New Window"));
    open->setObjectName(QStringLiteral("newWindow"));
    open->setShortcut(QKeySequence::New);
    connect(open, &QAction::triggered, this, [this] { newWindow(); });
    QAction* close = file->addAction(tr("Close Window"));
    close->setObjectName(QStringLiteral("closeWindow"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    file->addSeparator();
    QAction* quit = file->addAction(tr("Quit Zanfrey"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::newWindow()
{
    // Without a parent the new window stays open when this one closes; WA_DeleteOnClose from the
    // constructor frees it.
    auto* window = new MainWindow(m_services, m_ble);
    window->show();
    return window;
}

} // namespace zf
