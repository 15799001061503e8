/*
 * Runs the dialog that edits a CYD's screen layout: a canvas, a parts list and an inspector, all
 * working on one LayoutEditorModel. User actions call the model, and its changed signal, like the
 * rig's, leads to refresh(), which writes the state back into the widgets. That loop doesn't feed
 * itself, because the handlers listen to signals raised by user input or the signals are blocked
 * during the write. The dialog asks the model to store the layout in save(), while Cancel just
 * rejects. m_rig is tested before use, since editing goes on without it.
 */
#include "editor/CYDLayoutEditor.h"

#include "board/BoardModel.h"
#include "editor/LayoutCanvas.h"
#include "editor/LayoutEditorModel.h"
#include "rig/Rig.h"
#include "style/ChoicePicker.h"
#include "style/Symbols.h"
#include "style/ViewStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zf {

namespace {

using Kind = LayoutPart::Kind;
using Field = LayoutEditorModel::Field;

// Used by both the Add part menu and the parts list. refreshList() splits its rows at the first
// line break, so a label must not contain one.
QString kindLabel(Kind kind)
{
    switch (kind) {
    case Kind::header:
        return QStringLiteral("Header bar");
    case Kind::frame:
        return QStringLiteral("Frame");
    case Kind::name:
        return QStringLiteral("Camera name");
    case Kind::picture:
        return QStringLiteral("Live picture");
    case Kind::dot:
        return QStringLiteral("REC dot");
    case Kind::status:
        return QStringLiteral("Status");
    case Kind::text:
        return QStringLiteral("Text label");
    case Kind::signal:
        return QStringLiteral("Wi-Fi signal");
    }
    return {};
}

// Wraps by default; a caller that needs a single line turns wrapping off again.
QLabel* caption(const QString& text, style::Text size, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    style::setFont(label, size);
    style::setSecondary(label);
    return label;
}

// A row of the parts list: the kind's label, then the detail (camera or text) on the right in the
// secondary colour, cut short with an ellipsis so a long text never pushes the label away.
class PartRowDelegate final : public QStyledItemDelegate {
public:
    // refreshList() stores the detail under this role and paint() reads it, which leaves the
    // item's display text to the kind label alone.
    static constexpr int detailRole = Qt::UserRole + 1;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // A copy, since initStyleOption() fills in the text and the text is then emptied: the
        // style draws background and selection, and both strings are drawn by hand below.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString label = item.text;
        item.text.clear();
        // The option may come without a widget, in which case the application's style draws.
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);

        const bool selected = option.state & QStyle::State_Selected;
        // Picks the palette group by hand, so that a disabled list or an inactive window gets its
        // own highlight colours.
        const QPalette::ColorGroup group =
            !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active) ? QPalette::Active
                                                    : QPalette::Inactive;
        QPalette palette = option.palette;
        palette.setCurrentColorGroup(group);
        const QColor back = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const QColor text = style::readable(
            palette.color(selected ? QPalette::HighlightedText : QPalette::Text), back);
        // The secondary colour is meant for the plain background; on a selected row the
        // highlighted text colour replaces it.
        QColor detailColor = style::secondary(palette);
        if (selected)
            detailColor = style::readable(palette.color(QPalette::HighlightedText), back);

        const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetrics metrics(option.font);
        // Rounded up: a width rounded down would cut the label's last letter off.
        const int labelWidth = std::min(
            static_cast<int>(std::ceil(QFontMetricsF(option.font).horizontalAdvance(label))) + 1,
            area.width());
        // The view uses the same painter for other rows, so font and pen are put back at the end.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(text);
        painter->drawText(QRect(area.left(), area.top(), labelWidth, area.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(label, Qt::ElideRight, labelWidth));
        // What the label and the gap leave over. In a row 300 wide the area is 292, and a label of
        // 80 leaves 200. A label that fills the area gives -12, and the detail is not drawn.
        const int room = area.width() - labelWidth - gap;
        const QString detail = index.data(detailRole).toString();
        if (room > 0 && !detail.isEmpty()) {
            painter->setPen(detailColor);
            // QRect::right() is the last pixel inside, hence the + 1. With an area from 4 to 295
            // and a room of 200, the rectangle starts at 96 and ends at 295.
            painter->drawText(QRect(area.right() + 1 - room, area.top(), room, area.height()),
                              Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(detail, Qt::ElideRight, room));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Width 0 keeps a long detail from widening the list; paint() uses the width the view
        // gives it. The height depends on the font alone, as the list's uniform item sizes
        // require.
        return {0, QFontMetrics(option.font).height() + 2};
    }

private:
    static constexpr int margin = 4;
    static constexpr int gap = 12;
};

} // namespace

// The parameter is moved from, so load() is given m_cydID. This needs m_cydID to be declared
// before m_model in the class, because members are initialised in declaration order.
CYDLayoutEditor::CYDLayoutEditor(Rig& rig, QString cydID, QWidget* parent)
    : QDialog(parent), m_rig(&rig), m_cydID(std::move(cydID)),
      m_model(LayoutEditorModel::load(rig, m_cydID))
{
    setObjectName(QStringLiteral("cydLayoutEditor"));
    setWindowTitle(tr("CYD screen layout"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(1000, 690);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildScreenRow());

    auto* work = new QHBoxLayout;
    work->setContentsMargins(12, 0, 12, 12);
    work->setSpacing(16);
    // As wide as the widest (landscape) screen, so the sidebar keeps its place when the screen
    // turns.
    auto* canvasArea = new QWidget(this);
    canvasArea->setObjectName(QStringLiteral("canvasColumn"));
    // A default layout is landscape, so this is 320 * 2 = 640. With the margins of 12, the spacing
    // of 16 and the sidebar's 300 it takes 980 of the 1000 pixels.
    canvasArea->setFixedWidth(static_cast<int>(CYDLayout{}.screenWidth() * 2));
    auto* canvasColumn = new QVBoxLayout(canvasArea);
    canvasColumn->setContentsMargins(0, 0, 0, 0);
    canvasColumn->setSpacing(6);
    // The canvas gets a name lookup instead of the rig, so names are fetched when it asks for
    // them.
    m_canvas = new LayoutCanvas(
        *m_model, [this](const QString& id) { return nameOf(id); }, canvasArea);
    canvasColumn->addWidget(m_canvas, 0, Qt::AlignLeft);
    m_canvasCaption = caption({}, style::Text::caption2, canvasArea);
    m_canvasCaption->setWordWrap(false);
    m_canvasCaption->setObjectName(QStringLiteral("canvasCaption"));
    canvasColumn->addWidget(m_canvasCaption, 0, Qt::AlignLeft);
    canvasColumn->addStretch(1);
    work->addWidget(canvasArea, 0);
    work->addWidget(buildSidebar(), 0, Qt::AlignTop);
    work->addStretch(1);
    column->addLayout(work, 1);

    // The model reports edits; the rig's signal matters because camera names, the camera choices
    // and the board's connection are shown here too.
    connect(m_model.get(), &LayoutEditorModel::changed, this, &CYDLayoutEditor::refresh);
    connect(&rig, &Rig::changed, this, &CYDLayoutEditor::refresh);
    // The first fill has to come last: refresh() uses the save button, the screen buttons, the
    // canvas, the list and the inspector without checking that they exist.
    refresh();
}

CYDLayoutEditor::~CYDLayoutEditor() = default;

// Gives "?" once the rig is gone, so callers can always show something.
QString CYDLayoutEditor::nameOf(const QString& cameraID) const
{
    return m_rig ? m_rig->displayName(cameraID) : QStringLiteral("?");
}

QWidget* CYDLayoutEditor::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(tr("CYD screen layout — %1").arg(nameOf(m_cydID)), header);
    title->setObjectName(QStringLiteral("title"));
    style::setFont(title, style::Text::title3);
    // Taken from the label after style::setFont(), so that bold is added to the title size instead
    // of replacing it.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titles->addWidget(title);
    titles->addWidget(caption(tr("Drag parts to move them, drag the corner handle to resize. "
                                 "Parts lower in the list are drawn on top."),
                              style::Text::caption, header));
    row->addLayout(titles, 1);

    auto* cancel = new QPushButton(tr("Cancel"), header);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default, and a focused one would take Return away from
    // Save. The other push buttons here are switched off the same way.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    // Created without text, because the wording depends on the board's connection and refresh()
    // sets it.
    m_save = new QPushButton(header);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &CYDLayoutEditor::save);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    return header;
}

QWidget* CYDLayoutEditor::buildScreenRow()
{
    auto* screen = new QWidget(this);
    auto* row = new QHBoxLayout(screen);
    row->setContentsMargins(12, 0, 12, 8);
    row->addWidget(new QLabel(tr("Screen"), screen));
    // A button group is exclusive by default, so checking one segment unchecks the other.
    m_screen = new QButtonGroup(screen);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    const QString titles[] = {tr("Landscape"), tr("Portrait")};
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QPushButton(titles[i], screen);
        segment->setObjectName(i == 0 ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        segment->setCheckable(true);
        style::setSegment(segment);
        segment->setAutoDefault(false);
        segment->setFixedWidth(130);
        // The id carries the meaning: 0 is landscape and 1 portrait, both in the handler below and
        // in refresh().
        m_screen->addButton(segment, i);
        segments->addWidget(segment);
    }
    // idClicked is raised by clicks and not by setChecked(), so refresh() can set the segment
    // without calling back into the model.
    connect(m_screen, &QButtonGroup::idClicked, this,
            [this](int id) { m_model->setPortrait(id == 1); });
    row->addLayout(segments);
    row->addSpacing(8);
    row->addWidget(caption(tr("The CYD uses whichever matches its Screen setting (settings menu → "
                              "Screen). Both are saved."),
                           style::Text::caption, screen),
                   1);
    return screen;
}

QWidget* CYDLayoutEditor::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(300);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* menus = new QHBoxLayout;
    auto* presets = new QPushButton(tr("Presets"), sidebar);
    presets->setObjectName(QStringLiteral("presets"));
    presets->setAutoDefault(false);
    auto* presetMenu = new QMenu(presets);
    presetMenu->setObjectName(QStringLiteral("presetMenu"));
    for (const CYDLayout::Preset preset : CYDLayout::allPresets()) {
        QAction* action = presetMenu->addAction(CYDLayout::rawValue(preset));
        // Named by enum position, for example "preset.0" for the first, so reordering the enum
        // changes the names.
        action->setObjectName(QStringLiteral("preset.%1").arg(static_cast<int>(preset)));
        connect(action, &QAction::triggered, this, [this, preset] {
            // The cameras are asked for when the preset is chosen, not when the menu is built, so
            // cameras added while the dialog is open count too.
            if (m_rig)
                m_model->applyPreset(preset, LayoutEditorModel::cameraChoices(*m_rig, m_cydID),
                                     m_cydID);
        });
    }
    presets->setMenu(presetMenu);
    menus->addWidget(presets);

    m_add = new QPushButton(tr("Add part"), sidebar);
    m_add->setObjectName(QStringLiteral("addPart"));
    m_add->setAutoDefault(false);
    auto* addMenu = new QMenu(m_add);
    addMenu->setObjectName(QStringLiteral("addPartMenu"));
    for (const Kind kind : LayoutPart::allKinds()) {
        QAction* action = addMenu->addAction(kindLabel(kind));
        // Named by the stored letter, for example "add.H" for the header bar.
        action->setObjectName(QStringLiteral("add.") + LayoutPart::rawValue(kind));
        connect(action, &QAction::triggered, this, [this, kind] {
            // A new part starts with the selected part's camera, which makes it quick to build up
            // one camera's tile. With no selection, or with a part that has no camera, this CYD's
            // own id is used.
            const auto selected = m_model->selectedPart();
            m_model->add(kind, selected && selected->cameraID ? *selected->cameraID : m_cydID);
        });
    }
    m_add->setMenu(addMenu);
    menus->addWidget(m_add);
    menus->addStretch(1);
    column->addLayout(menus);

    column->addWidget(caption(tr("Presets use your cameras in order, starting with this CYD's "
                                 "own. You can change any part afterwards."),
                              style::Text::caption2, sidebar));

    m_list = new QListWidget(sidebar);
    m_list->setObjectName(QStringLiteral("parts"));
    m_list->setFixedHeight(170);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list doesn't take ownership of a delegate, so the list is also made its parent.
    m_list->setItemDelegate(new PartRowDelegate(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    // Lets eventFilter() catch the delete keys while the list has focus.
    m_list->installEventFilter(this);
    // Row numbers equal positions in the layout's parts. The range check also covers row -1, which
    // the list reports when no row is current.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto& parts = m_model->layout().parts;
        if (row >= 0 && static_cast<size_t>(row) < parts.size())
            m_model->setSelected(parts[static_cast<size_t>(row)].id);
    });
    column->addWidget(m_list);

    column->addWidget(buildInspector());
    m_noSelection = new QLabel(tr("Select a part to change it."), sidebar);
    m_noSelection->setObjectName(QStringLiteral("noSelection"));
    style::setSecondary(m_noSelection);
    column->addWidget(m_noSelection);
    column->addStretch(1);

    // The 8 has to stay equal to CYDLayout::maxCameras.
    m_cameraWarning = new QLabel(tr("The CYD can follow up to %1 cameras.").arg(8), sidebar);
    m_cameraWarning->setObjectName(QStringLiteral("cameraWarning"));
    style::setFont(m_cameraWarning, style::Text::caption);
    style::setTextColor(m_cameraWarning, style::orange());
    column->addWidget(m_cameraWarning);
    m_count = caption({}, style::Text::caption, sidebar);
    m_count->setObjectName(QStringLiteral("count"));
    column->addWidget(m_count);
    return sidebar;
}

QWidget* CYDLayoutEditor::buildInspector()
{
    m_inspector = new QGroupBox(this);
    m_inspector->setObjectName(QStringLiteral("inspector"));
    // Rows are hidden according to the kind of part; the fixed height keeps the box from changing
    // size as the selection moves.
    m_inspector->setFixedHeight(230);
    m_form = new QFormLayout(m_inspector);

    m_camera = new ChoicePicker(m_inspector);
    m_camera->setObjectName(QStringLiteral("camera"));
    // activated is raised by the user's choice only, so refilling the box doesn't change the part.
    // The id travels as item data, because the visible text is only a display name.
    connect(m_camera, &QComboBox::activated, this, [this](int index) {
        if (const auto part = m_model->selectedPart())
            m_model->setCamera(part->id, m_camera->itemData(index).toString());
    });
    m_form->addRow(tr("Camera"), m_camera);

    m_text = new QLineEdit(m_inspector);
    m_text->setObjectName(QStringLiteral("text"));
    // textEdited, unlike textChanged, is not raised by setText(), so refreshInspector() can write
    // the field.
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto part = m_model->selectedPart())
            m_model->setText(part->id, text);
    });
    m_form->addRow(tr("Text"), m_text);

    const QString labels[] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("W"),
                              QStringLiteral("H")};
    QHBoxLayout* rows[2] = {new QHBoxLayout, new QHBoxLayout};
    // The index means X, Y, W, H in that order, and it is shared by m_numbers, the Field cast in
    // commitNumber() and the value arrays. i / 2 puts X and Y in the first row, W and H in the
    // second.
    for (int i = 0; i < 4; ++i) {
        auto* spin = new QSpinBox(m_inspector);
        spin->setObjectName(labels[i]);
        // Far wider than the screen, so the field accepts such a number and leaves it to the model
        // what gets stored.
        spin->setRange(-99999, 99999);
        spin->setFixedWidth(100);
        spin->setKeyboardTracking(false);
        m_numbers[i] = spin;
        spin->installEventFilter(this);
        // Raised when the field loses focus, not for each digit: typing 120 commits 120 once,
        // without 1 and 12 before it.
        connect(spin, &QSpinBox::editingFinished, this, [this, i] { commitNumber(i); });
        auto* label = new QLabel(labels[i], m_inspector);
        rows[i / 2]->addWidget(label);
        rows[i / 2]->addWidget(spin);
        if (i % 2 == 0)
            rows[i / 2]->addSpacing(8);
    }
    for (QHBoxLayout* row : rows) {
        row->addStretch(1);
        m_form->addRow(row);
    }

    auto* buttons = new QHBoxLayout;
    // Adds one button whose action gets the id of the part selected at the time of the click, and
    // does nothing without a selection. The helper captures locals by reference and must stay
    // inside this function; the slot keeps its own copy of `action`.
    const auto tool = [&](const char* symbol, const QString& tip, const QString& name,
                          auto action) {
        auto* button = new QToolButton(m_inspector);
        button->setObjectName(name);
        button->setIcon(Symbols::icon(QString::fromLatin1(symbol)));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, action] {
            if (const auto part = m_model->selectedPart())
                action(part->id);
        });
        buttons->addWidget(button);
    };
    // The sign follows the drawing order, in which a later part covers an earlier one: 1 goes
    // towards the top and -1 towards the bottom.
    tool("square.2.layers.3d.top.filled", tr("Bring forward"), QStringLiteral("bringForward"),
         [this](const QUuid& id) { m_model->reorder(id, 1); });
    tool("square.2.layers.3d.bottom.filled", tr("Send backward"), QStringLiteral("sendBackward"),
         [this](const QUuid& id) { m_model->reorder(id, -1); });
    tool("plus.square.on.square", tr("Duplicate"), QStringLiteral("duplicate"),
         [this](const QUuid& id) { m_model->duplicate(id); });
    // Sets Delete apart at the right edge, away from the buttons that keep the part.
    buttons->addStretch(1);
    tool("trash", tr("Delete"), QStringLiteral("delete"),
         [this](const QUuid& id) { m_model->remove(id); });
    m_form->addRow(buttons);
    return m_inspector;
}

void CYDLayoutEditor::refresh()
{
    // Null when the rig is gone or has no board for this id; the button then simply says "Save".
    const BoardModel* board = m_rig ? m_rig->board(m_cydID) : nullptr;
    m_save->setText(board && board->connected() ? tr("Save and send to CYD") : tr("Save"));
    m_screen->button(m_model->portrait() ? 1 : 0)->setChecked(true);

    m_canvas->refresh();
    // The factors in the text have to match the canvas. At 2 the landscape screen measures 640 ×
    // 480, at 1.6 the portrait one 384 × 512.
    m_canvasCaption->setText(
        tr("%1 × %2 pixels, shown at %3×. Positions snap to 2 px.")
            .arg(m_model->screenWidth())
            .arg(m_model->screenHeight())
            .arg(m_model->portrait() ? QStringLiteral("1.6") : QStringLiteral("2")));
    m_add->setEnabled(!m_model->atPartLimit());
    refreshList();
    refreshInspector();
    const CYDLayout& layout = m_model->layout();
    m_cameraWarning->setVisible(m_model->atCameraLimit());
    // The 32 in the text stands for CYDLayout::maxParts and changes with it. The camera number
    // counts distinct cameras, so three parts on one camera count as 1.
    m_count->setText(tr("%1 of 32 parts · %2 camera(s)")
                         .arg(layout.parts.size())
                         .arg(layout.cameraSlots().size()));
}

void CYDLayoutEditor::refreshList()
{
    // Each row is first built as one string, label and detail joined by a line break, to compare
    // it with what the list already shows.
    QStringList rows;
    for (const LayoutPart& part : m_model->layout().parts) {
        QString detail;
        // The camera name goes first; the text is used only for a part without a camera, and an
        // empty text leaves the detail empty.
        if (part.cameraID)
            detail = nameOf(*part.cameraID);
        else if (!part.text.isEmpty())
            detail = QStringLiteral("“%1”").arg(part.text);
        rows.append(kindLabel(part.kind) + QLatin1Char('\n') + detail);
    }
    // clear() and setCurrentRow() both raise currentRowChanged, which would select some other part
    // in the model halfway through the refill.
    const QSignalBlocker blocker(m_list);
    // Moving or resizing a part changes no row text, so the items survive a drag and only the
    // current row is set again.
    if (rows != m_rows) {
        m_list->clear();
        for (const QString& row : rows) {
            auto* item = new QListWidgetItem(row.section(QLatin1Char('\n'), 0, 0), m_list);
            // Everything after the first line break, so a part text that has line breaks of its
            // own stays whole.
            const QString detail = row.section(QLatin1Char('\n'), 1);
            item->setData(PartRowDelegate::detailRole, detail);
            // The row may cut the detail short; the tooltip shows up to 200 characters of it.
            item->setToolTip(detail.left(200));
        }
        m_rows = rows;
    }
    const auto index = m_model->index(m_model->selected());
    // The model owns the selection and the list follows. Without a selected part, -1 clears the
    // current row and the highlight is removed as well.
    m_list->setCurrentRow(index ? static_cast<int>(*index) : -1);
    if (!index)
        m_list->clearSelection();
}

void CYDLayoutEditor::refreshInspector()
{
    const auto part = m_model->selectedPart();
    // The form and the hint take turns: exactly one of them is shown.
    m_inspector->setVisible(part.has_value());
    m_noSelection->setVisible(!part);
    if (!part)
        return;

    const bool follows = LayoutPart::followsCamera(part->kind);
    m_form->setRowVisible(m_camera, follows);
    if (follows && m_rig) {
        // Clearing and refilling moves the current index several times; none of that should be
        // reported as a change.
        const QSignalBlocker blocker(m_camera);
        m_camera->clear();
        for (const QString& id : LayoutEditorModel::cameraChoices(*m_rig, m_cydID))
            m_camera->addItem(nameOf(id), id);
        // findData() gives -1 for a camera that is no longer among the choices, so the box shows
        // no entry instead of a wrong one.
        m_camera->setCurrentIndex(part->cameraID ? m_camera->findData(*part->cameraID) : -1);
    }
    const bool labelled = LayoutPart::hasText(part->kind);
    m_form->setRowVisible(m_text, labelled);
    // setText() moves the cursor to the end. Skipping it when the text already matches lets the
    // user type in the middle of a word, since each keystroke comes back here through the model.
    if (labelled && m_text->text() != part->text) {
        const QSignalBlocker blocker(m_text);
        m_text->setText(part->text);
    }
    const qint64 values[] = {part->x, part->y, part->w, part->h};
    for (int i = 0; i < 4; ++i) {
        QSpinBox* spin = m_numbers[i];
        // Leave a number being typed alone; a committed one is shown as stored.
        if (spin->hasFocus())
            continue;
        const QSignalBlocker blocker(spin);
        // Clamped as 64-bit before the cast, so a huge stored value can't wrap around in an int.
        spin->setValue(static_cast<int>(std::clamp<qint64>(values[i], -99999, 99999)));
    }
}

// Sends one field to the model and shows what was stored, which may differ from what was typed.
// refreshInspector() skips a focused field, so without this the typed number would stay visible.
void CYDLayoutEditor::commitNumber(int i)
{
    const auto part = m_model->selectedPart();
    if (!part)
        return;
    QSpinBox* spin = m_numbers[i];
    // The cast needs Field to list x, y, w and h in the same order as m_numbers.
    m_model->setNumber(part->id, static_cast<Field>(i), spin->value());
    if (const auto stored = m_model->selectedPart()) {
        const qint64 values[] = {stored->x, stored->y, stored->w, stored->h};
        const QSignalBlocker blocker(spin);
        spin->setValue(static_cast<int>(values[i]));
    }
}

bool CYDLayoutEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Return in a number field enters the number; it does not save and close the sheet.
    if (event->type() == QEvent::KeyPress) {
        // The cast is valid because the event type has just been checked.
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // In the parts list Delete and Backspace delete the selected part (the arrows move
        // through the list).
        if (watched == m_list && (key == Qt::Key_Delete || key == Qt::Key_Backspace) &&
            !(press->modifiers() & ~Qt::KeypadModifier)) {
            // Other modifiers fall through, so Ctrl+Delete isn't taken, while Delete on the number
            // pad is. The key counts as handled even with no part selected.
            if (const auto selected = m_model->selected())
                m_model->remove(*selected);
            return true;
        }
        for (int i = 0; i < 4; ++i) {
            if (watched == m_numbers[i] && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                // Parses the typed text first, because commitNumber() reads value() and the field
                // has not finished editing yet.
                m_numbers[i]->interpretText();
                commitNumber(i);
                // The field keeps the focus, and the next number typed replaces this one.
                m_numbers[i]->selectAll();
                return true;
            }
        }
    }
    // Keys not handled above, and all other events, take the normal path.
    return QDialog::eventFilter(watched, event);
}

// Stores through the model if the rig is still there, then closes the dialog as accepted in either
// case.
void CYDLayoutEditor::save()
{
    if (m_rig)
        m_model->save(*m_rig, m_cydID);
    accept();
}

} // namespace zf
