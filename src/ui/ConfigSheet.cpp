#include "ui/ConfigSheet.h"

#include "ui/FormState.h"
#include "ui/SheetHeader.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zf {

ConfigSheet::ConfigSheet(const QString& title, const QString& subtitle, QWidget* parent)
    : QDialog(parent), m_header(new SheetHeader(title, subtitle, [this] { accept(); }, this)),
      m_form(new FormState(this)), m_scroll(new QScrollArea(this)), m_sections(nullptr)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    resize(sheetWidth, sheetHeight);
    // Narrower, the form's rows would be cut off on the right.
    setMinimumWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);

    // Sections are as wide as the sheet; long texts wrap instead of widening the form.
    m_scroll->setObjectName(QStringLiteral("form"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("sections"));
    m_sections = new QVBoxLayout(content);
    m_sections->setSpacing(14);
    m_sections->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
    qApp->installEventFilter(this);
}

ConfigSheet::~ConfigSheet() = default;

void ConfigSheet::setTitle(const QString& title)
{
    m_header->setTitle(title);
    setWindowTitle(title);
}

QGroupBox* ConfigSheet::addSection(const QString& objectName, const QString& title)
{
    auto* section = new QGroupBox(title);
    section->setObjectName(objectName);
    addSection(section);
    return section;
}

void ConfigSheet::addSection(QWidget* section)
{
    // Before the closing stretch, so the sections stay at the top of a short form.
    m_sections->insertWidget(m_sections->count() - 1, section);
}

void ConfigSheet::setReturnAction(QWidget* field, std::function<void()> action)
{
    m_returnActions.emplace_back(field, std::move(action));
}

bool ConfigSheet::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            for (const auto& [field, action] : m_returnActions) {
                if (field && field.data() == watched) {
                    // Kept from the dialog, whose default button would close the sheet.
                    const std::function<void()> run = action;
                    run();
                    return true;
                }
            }
        }
    }
    if (type != QEvent::Wheel && type != QEvent::Show)
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool combo = qobject_cast<QComboBox*>(widget) != nullptr;
    const bool picker = combo || qobject_cast<QAbstractSpinBox*>(widget);
    if (picker && m_scroll->isAncestorOf(widget)) {
        // A wheel turn would otherwise give the picker the focus before it reaches us.
        if (type == QEvent::Show && widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        // A number field the user is typing in may take the wheel; a pop-up picker never does.
        if (type == QEvent::Wheel && (combo || !widget->hasFocus())) {
            QCoreApplication::sendEvent(m_scroll->verticalScrollBar(), event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ConfigSheet::lineUpLabels()
{
    QWidget* content = m_scroll->widget();
    const char* own = "zfOwnLabelWidth";
    const auto shown = [content](const QWidget* widget) {
        return widget && widget->isVisibleTo(content);
    };
    // The widest label of a shown row, or the room a section keeps for a label of its own.
    int width = 0;
    // Grids whose first column holds labels; others (buttons, notes across the row) stay as
    // they are.
    std::vector<QGridLayout*> grids;
    for (QGridLayout* grid : content->findChildren<QGridLayout*>()) {
        // Remembered before the first line-up changes it.
        if (!grid->property(own).isValid())
            grid->setProperty(own, grid->columnMinimumWidth(0));
        bool labelled = grid->property(own).toInt() > 0;
        int widest = 0;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            QWidget* item = grid->itemAt(i)->widget();
            if (column != 0 || columns != 1 || !item)
                continue;
            const bool named = item->inherits("QLabel") || item->inherits("zf::ElidedLabel");
            labelled = labelled || named;
            if (named && shown(item))
                widest = std::max(widest, std::min(item->sizeHint().width(), item->maximumWidth()));
        }
        if (!labelled)
            continue;
        grids.push_back(grid);
        if (shown(grid->parentWidget()))
            width = std::max({width, widest, grid->property(own).toInt()});
    }
    const QList<QFormLayout*> forms = content->findChildren<QFormLayout*>();
    for (const QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
            auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
            if (shown(label))
                width = std::max(width, label->sizeHint().width());
        }
    }
    for (QGridLayout* grid : grids) {
        if (grid->columnMinimumWidth(0) != width)
            grid->setColumnMinimumWidth(0, width);
    }
    for (const QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
            if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr)
                label->setMinimumWidth(width);
        }
    }
}

void ConfigSheet::reveal(QWidget* widget)
{
    m_scroll->ensureWidgetVisible(widget);
}

} // namespace zf
