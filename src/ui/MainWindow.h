#pragma once

#include "rig/Rig.h"

#include <QMainWindow>

namespace zf {

class ContentView;
class GoProBLE;

// A main window titled "Zanfrey" around one ContentView with a Rig of its own; "New Window"
// (Ctrl+N) opens another one over the same stored entries and single instances.
class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    MainWindow(const RigServices& services, GoProBLE& ble, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView* content() const { return m_content; }
    // Opens a further window like this one; it deletes itself when closed.
    MainWindow* newWindow();

private:
    RigServices m_services;
    // Handed to the cards' configuration sheets.
    GoProBLE& m_ble;
    ContentView* m_content;
};

} // namespace zf
