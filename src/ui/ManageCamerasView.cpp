/*
 * Shows the cameras as a list with CameraRow widgets laid over the items of a CameraListModel. A
 * model reset builds the widgets anew, a data change refreshes them in place, and a selection
 * change recolours them. The add menu only calls the Rig and leaves the list alone; the rows
 * follow the model's signals. Accepting or rejecting the dialog goes through done(), which runs
 * the dismiss callback.
 */
#include "ui/ManageCamerasView.h"

#include "catalog/CameraConfig.h"
#include "catalog/GoProModels.h"
#include "platform/PlatformWords.h"
#include "rig/Rig.h"
#include "style/Symbols.h"
#include "style/ViewStyle.h"
#include "ui/CameraListModel.h"
#include "ui/CameraRow.h"
#include "ui/ConnectionLabel.h"
#include "ui/SheetHeader.h"
#include "ui/WrapLabel.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zf {

namespace {

QString kindTitle(CameraKind kind)
{
    // There is no default case, so a compiler can warn when CameraKind gains a value; a value
    // outside the enum gets an empty title.
    switch (kind) {
    case CameraKind::uno:
        return QStringLiteral("Through the Uno R4 (ESP32-S3 relay)");
    case CameraKind::cyd:
        return QStringLiteral("Through the CYD (USB)");
    case CameraKind::board:
        return QStringLiteral("Through any ESP relay board (USB)");
    case CameraKind::hero7:
        return PlatformWords::overWifiTitle();
    }
    return {};
}

} // namespace

ManageCamerasView::ManageCamerasView(Rig& rig, std::function<void()> dismiss, QWidget* parent)
    : QDialog(parent), m_rig(&rig), m_dismiss(std::move(dismiss)),
      m_model(new CameraListModel(rig, this)), m_list(new QListView(this)),
      m_add(new QPushButton(tr("Add camera"), this)), m_addMenu(nullptr)
{
    setObjectName(QStringLiteral("manageCameras"));
    setWindowTitle(tr("Cameras"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(500, 460);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SheetHeader(
        tr("Cameras"), tr("Add as many as you like, or hide the ones you're not using"),
        [this] { accept(); }, this));

    m_list->setObjectName(QStringLiteral("cameraList"));
    // Has to come before the connections below. The view connects its own reset handling here,
    // which drops the old row widgets and must run before buildRows() places new ones. It also
    // creates the selection model that highlightRows() is connected to.
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setDragEnabled(true);
    m_list->setDropIndicatorShown(true);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(m_list, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    m_add->setObjectName(QStringLiteral("addCamera"));
    m_add->setIcon(Symbols::icon(QStringLiteral("plus")));
    m_addMenu = buildAddMenu();
    m_add->setMenu(m_addMenu);
    bottom->addWidget(m_add, 0);
    bottom->addStretch(1);
    auto* note =
        new WrapLabel(tr("Unchecked cameras stay saved but are hidden and disconnected."), this);
    note->setObjectName(QStringLiteral("note"));
    style::setFont(note, style::Text::caption);
    style::setSecondary(note);
    bottom->addWidget(note, 1);
    column->addLayout(bottom);

    // The rows' height comes from a row widget as built.
    {
        // The probe is destroyed at the end of this block; only its size hint is kept, and all
        // rows share that one height.
        CameraRow probe(rig, 0);
        m_model->setRowHeight(probe.sizeHint().height());
    }
    connect(m_model, &QAbstractItemModel::modelReset, this, &ManageCamerasView::buildRows);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ManageCamerasView::refreshRows);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ManageCamerasView::highlightRows);
    buildRows();
}

CameraRow* ManageCamerasView::row(int position) const
{
    // A position out of range gives an invalid index, which has no widget, and the cast of null
    // stays null. Callers can therefore loop over the model's rows and just test the result.
    return qobject_cast<CameraRow*>(m_list->indexWidget(m_model->index(position)));
}

void ManageCamerasView::buildRows()
{
    QScrollBar* bar = m_list->verticalScrollBar();
    const int scrolled = bar->value();
    const int rows = m_model->rowCount();
    for (int i = 0; i < rows; ++i) {
        auto* made = new CameraRow(*m_rig, i);
        made->setObjectName(QStringLiteral("cameraRow%1").arg(i));
        m_list->setIndexWidget(m_model->index(i), made);
    }
    // A camera just added is the last row: bring it into view.
    if (rows > m_rows && m_rows > 0)
        m_list->scrollToBottom();
    else
        bar->setValue(scrolled);
    // Kept for the comparison in the next build. Going from 0 to 5 rows (the first build) keeps
    // the scroll position, 5 to 6 scrolls to the end, and 6 to 6 or 6 to 5 puts the old position
    // back.
    m_rows = rows;
    // The row widgets are new and have not been told about the selection yet.
    highlightRows();
}

void ManageCamerasView::highlightRows()
{
    const QItemSelectionModel* selection = m_list->selectionModel();
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (CameraRow* shown = row(i))
            shown->setHighlighted(selection && selection->isRowSelected(i, {}));
    }
}

void ManageCamerasView::refreshRows()
{
    // The range given by dataChanged is not used: all rows that have a widget are refreshed, and
    // the widgets themselves stay, unlike in buildRows().
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (CameraRow* shown = row(i))
            shown->refresh();
    }
}

QMenu* ManageCamerasView::buildAddMenu()
{
    auto* menu = new QMenu(m_add);
    menu->setObjectName(QStringLiteral("addCameraMenu"));
    for (const CameraKind kind : allCameraKinds()) {
        QMenu* submenu = menu->addMenu(kindTitle(kind));
        submenu->setObjectName(QStringLiteral("add.") + rawValue(kind));
        for (const GoProAPI api : allGoProAPIs()) {
            submenu->addSection(familyTitle(api));
            for (const GoProModel& model : GoProModels::models(api)) {
                QAction* action = submenu->addAction(model.name);
                action->setObjectName(QStringLiteral("add.%1.%2").arg(rawValue(kind), model.id));
                // The action outlives this loop, so the kind and id are captured by value. The Rig
                // is tested at the click because it may be gone by then.
                connect(action, &QAction::triggered, this, [this, kind, id = model.id] {
                    if (m_rig)
                        m_rig->add(kind, id);
                });
            }
        }
    }
    return menu;
}

void ManageCamerasView::done(int result)
{
    // accept() and reject(), and with them Escape and the window's close button, end up here, so
    // one override covers them. The callback comes last, once the dialog is hidden and its result
    // set, and nothing here touches the dialog afterwards.
    QDialog::done(result);
    if (m_dismiss)
        m_dismiss();
}

} // namespace zf
