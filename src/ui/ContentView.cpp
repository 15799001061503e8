/*
 * Builds the window's widgets around a Rig of its own and keeps them in step with it. Rig::changed
 * leads to refresh(), which switches between grid and empty state and has syncCards() match the
 * cards to the visible cameras. Both manage buttons only set m_manage, whose change signal leads
 * to presentManager(). The Rig's background work is held back until the first paint or a timer
 * asks for it. Cards, manager and log model refer to the Rig, so the destructor removes them
 * before it.
 */
#include "ui/ContentView.h"

#include "board/BoardModel.h"
#include "rig/Rig.h"
#include "style/Symbols.h"
#include "style/ViewStyle.h"
#include "ui/BoardCard.h"
#include "ui/FlowLayout.h"
#include "ui/Hero7Card.h"
#include "ui/LogListModel.h"
#include "ui/LogView.h"
#include "ui/ManageCamerasView.h"
#include "ui/SheetState.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zf {

namespace {

// Counted from the end of the constructor, in milliseconds.
constexpr int backgroundFallbackMs = 1000;

} // namespace

ContentView::ContentView(const RigServices& services, GoProBLE& ble, QWidget* parent)
    : QWidget(parent), m_rig(std::make_unique<Rig>(services)), m_ble(ble),
      m_manage(new SheetState(this))
{
    setObjectName(QStringLiteral("contentView"));
    // Comes before the widgets, since the log model and the first refresh() already read the Rig.
    m_rig->init(Rig::Background::later);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Cameras"), this);
    title->setObjectName(QStringLiteral("title"));
    style::setFont(title, style::Text::title2);
    header->addWidget(title, 0, Qt::AlignBaseline);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("shownCount"));
    style::setSecondary(m_count);
    header->addWidget(m_count, 0, Qt::AlignBaseline);
    header->addStretch(1);
    auto* manage = new QPushButton(Symbols::icon(QStringLiteral("slider.horizontal.3")),
                                   tr("Manage cameras"), this);
    manage->setObjectName(QStringLiteral("manageCameras"));
    header->addWidget(manage);
    column->addLayout(header);

    // Card grid.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("cardScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(200);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("cardGrid"));
    m_flow = new FlowLayout(m_grid, 240, 16);
    m_scroll->setWidget(m_grid);
    column->addWidget(m_scroll, 1);

    // Empty state.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_empty->setMinimumHeight(240);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    m_symbol = new QLabel(m_empty);
    m_symbol->setObjectName(QStringLiteral("emptySymbol"));
    paintSymbol();
    empty->addWidget(m_symbol, 0, Qt::AlignHCenter);
    auto* none = new QLabel(tr("No cameras shown"), m_empty);
    none->setObjectName(QStringLiteral("noCamerasShown"));
    empty->addWidget(none, 0, Qt::AlignHCenter);
    auto* addOrShow = new QPushButton(tr("Add or show cameras"), m_empty);
    addOrShow->setObjectName(QStringLiteral("addOrShowCameras"));
    empty->addWidget(addOrShow, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    // Same stretch as the scroll area. refresh() shows exactly one of the two, and that one fills
    // the space between header and recording row.
    column->addWidget(m_empty, 1);

    // Recording row.
    auto* recording = new QHBoxLayout;
    m_recordAll = new QPushButton(Symbols::icon(QStringLiteral("record.circle"), Qt::white),
                                  tr("Record all"), this);
    m_recordAll->setObjectName(QStringLiteral("recordAll"));
    style::setProminent(m_recordAll, style::red());
    m_stopAll = new QPushButton(Symbols::icon(QStringLiteral("stop.circle"), Qt::white),
                                tr("Stop all"), this);
    m_stopAll->setObjectName(QStringLiteral("stopAll"));
    style::setProminent(m_stopAll);
    for (QPushButton* button : {m_recordAll, m_stopAll}) {
        style::setLarge(button);
        recording->addWidget(button);
    }
    recording->addStretch(1);
    column->addLayout(recording);

    // Activity log.
    auto* logBox = new QGroupBox(tr("Log"), this);
    logBox->setObjectName(QStringLiteral("log"));
    logBox->setFixedHeight(150);
    auto* logLayout = new QVBoxLayout(logBox);
    m_log = new LogView(logBox);
    m_log->setObjectName(QStringLiteral("logList"));
    m_logModel = new LogListModel(*m_rig, this);
    m_log->setModel(m_logModel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(style::font(this, style::Text::caption).pointSizeF());
    m_log->setFont(mono);
    m_log->setSpacing(1);
    // The view may then measure one row and reuse its size, which holds only while rows are
    // equally high; word wrap would break that.
    m_log->setUniformItemSizes(true);
    m_log->setWordWrap(false);
    m_log->setFrameShape(QFrame::NoFrame);
    logLayout->addWidget(m_log);
    column->addWidget(logBox);

    connect(manage, &QPushButton::clicked, this, [this] { m_manage->setConfiguring(true); });
    connect(addOrShow, &QPushButton::clicked, this, [this] { m_manage->setConfiguring(true); });
    connect(m_recordAll, &QPushButton::clicked, this, [this] { m_rig->recAll(true); });
    connect(m_stopAll, &QPushButton::clicked, this, [this] { m_rig->recAll(false); });
    // Keeps the end of the log in view: a count of 5 scrolls to row 4.
    connect(m_logModel, &LogListModel::countChanged, this,
            [this](int count) { m_log->scrollTo(m_logModel->index(count - 1)); });
    connect(m_manage, &SheetState::changed, this, &ContentView::presentManager);
    connect(m_rig.get(), &Rig::changed, this, &ContentView::refresh);

    setMinimumSize(760, 560);
    // The connections above report later changes only, and init() ran before them, so the first
    // state is fetched by hand.
    refresh();
    // Rows the model already had sent no countChanged to the connection above. An empty log has no
    // last row to scroll to.
    if (m_logModel->rowCount() > 0)
        m_log->scrollTo(m_logModel->index(m_logModel->rowCount() - 1));
    // A window that is not painted soon (started minimised, say) starts its Rig's work anyway.
    QTimer::singleShot(backgroundFallbackMs, this, &ContentView::startBackground);
}

void ContentView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_backgroundAsked) {
        // Set before the call is queued, so that further paints in the meantime do not queue it
        // again.
        m_backgroundAsked = true;
        // After this paint has reached the screen.
        QMetaObject::invokeMethod(this, &ContentView::startBackground, Qt::QueuedConnection);
    }
}

// Can run twice for one window, after the first paint and from the timer, which does not look at
// m_backgroundAsked. Rig::startBackground() therefore has to bear a second call.
void ContentView::startBackground()
{
    m_rig->startBackground();
}

// C++ destroys members before the QWidget base, which would otherwise delete the children only
// after m_rig had gone. The views and the log model are deleted by hand for that reason, and the
// Rig is reset last.
ContentView::~ContentView()
{
    // The views go before the models they watch, and hear nothing of the Rig's teardown.
    m_rig->disconnect(this);
    if (m_manager)
        delete m_manager;
    // Direct children only: each takes its own descendants with it, and a list that held those too
    // would delete them twice.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    // A QObject child but no widget, so the search above did not find it.
    delete m_logModel;
    m_rig.reset();
}

void ContentView::paintSymbol()
{
    // Drawn in the secondary colour of the palette in use, at the screen's pixel density.
    const int side = QFontMetrics(style::font(this, style::Text::largeTitle)).height();
    // The pixmap is a snapshot of colour, font and density, which is why changeEvent() draws it
    // anew. With a line height of 30 and a pixel ratio of 2, the icon is asked for 60 by 60 device
    // pixels.
    m_symbol->setPixmap(Symbols::icon(QStringLiteral("video.slash"), style::secondary(this))
                            .pixmap(QSize(side, side), devicePixelRatioF()));
}

void ContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // m_symbol is null until the constructor has made the label, and a change event may come
    // before that.
    if (m_symbol && (event->type() == QEvent::PaletteChange ||
                     event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
        paintSymbol();
}

ManageCamerasView* ContentView::manager() const
{
    return m_manager;
}

// Read from the layout rather than from m_cells. A card that syncCards() has taken out is missing
// here at once, even while its deletion is still pending.
QList<QWidget*> ContentView::cards() const
{
    QList<QWidget*> shown;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (QWidget* widget = m_flow->itemAt(i)->widget())
            shown.append(widget);
    }
    return shown;
}

void ContentView::refresh()
{
    const std::vector<CameraConfig> visible = m_rig->visibleCameras();
    m_count->setText(tr("%1 shown").arg(visible.size()));
    m_scroll->setVisible(!visible.empty());
    m_empty->setVisible(visible.empty());
    m_recordAll->setEnabled(!visible.empty());
    m_stopAll->setEnabled(!visible.empty());
    syncCards();
}

QWidget* ContentView::card(const QString& id, QObject*& model)
{
    // Looks for the controller in the same order as syncCards(). The model stored in the cell is
    // then the one compared next time; a different order could rebuild the card at each refresh.
    if (Hero7Model* hero7 = m_rig->hero7(id)) {
        model = hero7;
        return new Hero7Card(*m_rig, *hero7, id, m_ble, m_grid);
    }
    if (BoardModel* board = m_rig->board(id)) {
        model = board;
        return new BoardCard(*m_rig, *board, id, m_ble, m_grid);
    }
    model = nullptr;
    return nullptr;
}

// Moves the cells still wanted from m_cells to a new list, so whatever remains in m_cells is to be
// removed. With cards A, B, C and visible cameras C, A, D, the cells of C and A move over, D gets
// a new card, B is left and goes, and the grid is ordered C, A, D.
void ContentView::syncCards()
{
    const std::vector<CameraConfig> visible = m_rig->visibleCameras();
    std::vector<Cell> cells;
    QList<QWidget*> order;
    for (const CameraConfig& config : visible) {
        QObject* controller = m_rig->hero7(config.id);
        if (!controller)
            controller = m_rig->board(config.id);
        if (!controller)
            continue;
        // Keep the card made for this camera's current controller.
        const auto kept = std::find_if(m_cells.begin(), m_cells.end(), [&](const Cell& cell) {
            // The id alone is not enough: a card refers to the controller it was made for. Both
            // pointers are guarded, so a destroyed controller reads as null and cannot match a new
            // one at the same address, and a card deleted elsewhere is made again.
            return cell.id == config.id && cell.model == controller && cell.card;
        });
        if (kept != m_cells.end()) {
            // Copied first, as erase() invalidates the iterator.
            cells.push_back(*kept);
            m_cells.erase(kept);
        } else {
            QObject* model = nullptr;
            QWidget* made = card(config.id, model);
            if (!made)
                continue;
            m_flow->addWidget(made);
            // A child added to a parent that is already visible stays hidden until it is shown.
            made->show();
            cells.push_back({config.id, model, made});
        }
        // Both branches have just appended a cell with a non-null card, so back() is this
        // camera's.
        order.append(cells.back().card);
    }
    // Cards of hidden and removed cameras: they may be inside one of their own signals.
    for (const Cell& gone : m_cells) {
        if (!gone.card)
            continue;
        m_flow->removeWidget(gone.card);
        gone.card->hide();
        gone.card->deleteLater();
    }
    // Only after the loop above, which still needs the old list for the leftover cards.
    m_cells = std::move(cells);
    m_flow->setOrder(order);
}

// Runs on each change of m_manage, whether it was switched on or off.
void ContentView::presentManager()
{
    present(*m_manage, m_manager, [this] {
        return new ManageCamerasView(
            *m_rig,
            [manage = QPointer<SheetState>(m_manage)] {
                if (manage)
                    manage->setConfiguring(false);
            },
            this);
    });
}

} // namespace zf
