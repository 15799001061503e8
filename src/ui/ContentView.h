#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zf {

class FlowLayout;
class GoProBLE;
class LogListModel;
class LogView;
class ManageCamerasView;
class Rig;
class SheetState;
struct RigServices;

// The content of a main window: its own Rig, the header, one card per visible camera (or the
// empty state), "Record all" / "Stop all" and the activity log; presents the camera manager.
class ContentView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)
public:
    // Makes the window's Rig over `services` and starts it; what the first sight of the window
    // does not need (firmware checks and builds, the first camera polls) starts right after its
    // first paint.
    ContentView(const RigServices& services, GoProBLE& ble, QWidget* parent = nullptr);
    ~ContentView() override;

    Rig& rig() const { return *m_rig; }
    SheetState& manage() const { return *m_manage; }
    ManageCamerasView* manager() const;
    // The cards shown, in grid order.
    QList<QWidget*> cards() const;

    void refresh();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintSymbol();
    void startBackground();
    // The card of a visible camera, or null when the camera has no controller.
    QWidget* card(const QString& id, QObject*& model);
    void syncCards();
    void presentManager();

    std::unique_ptr<Rig> m_rig;
    GoProBLE& m_ble;
    SheetState* m_manage;
    QPointer<ManageCamerasView> m_manager;

    QLabel* m_count;
    QScrollArea* m_scroll;
    QWidget* m_grid;
    FlowLayout* m_flow;
    QWidget* m_empty;
    QLabel* m_symbol = nullptr;
    QPushButton* m_recordAll;
    QPushButton* m_stopAll;
    LogView* m_log;
    LogListModel* m_logModel;

    // The widgets in the grid, by camera id, with the controller each was made for.
    struct Cell {
        QString id;
        QPointer<QObject> model;
        QPointer<QWidget> card;
    };
    std::vector<Cell> m_cells;
    bool m_backgroundAsked = false;
};

} // namespace zf
