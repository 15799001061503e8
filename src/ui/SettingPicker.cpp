/*
 * Rebuilds a combo box from a fixed set of rows so that it shows the value last accepted.
 * setAccepted() stores a new value and redraws. A user's pick goes through activate(), which first
 * redraws the accepted value and then emits chosen(), so the shown row moves only with the next
 * setAccepted(). A flag in Qt::UserRole + 1 tells the dash row from rows that carry a value.
 */
#include "ui/SettingPicker.h"

namespace zf {

namespace {

const QString dash = QStringLiteral("\u2014");

} // namespace

SettingPicker::SettingPicker(const QString& name, std::vector<Row> rows, bool alwaysDash,
                             QWidget* parent)
    : ChoicePicker(parent), m_rows(std::move(rows)), m_alwaysDash(alwaysDash)
{
    setAccessibleName(name);
    // The width hint comes from the ten characters set below, not from the longest row, so a long
    // label cannot widen the form.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QComboBox::activated, this, &SettingPicker::activate);
    redraw();
}

void SettingPicker::setAccepted(const std::optional<QVariant>& value)
{
    if (m_drawn && value == m_accepted)
        return;
    m_accepted = value;
    redraw();
}

bool SettingPicker::hasDashRow() const
{
    return count() > 0 && itemData(0, Qt::UserRole + 1).toBool();
}

void SettingPicker::redraw()
{
    m_drawn = true;
    // Rebuilt only when the accepted value changes, so an open list is not disturbed by redraws.
    const QSignalBlocker quiet(this);
    clear();
    if (m_alwaysDash || !m_accepted) {
        addItem(dash);
        setItemData(0, true, Qt::UserRole + 1);
    }
    for (const Row& row : m_rows)
        addItem(row.label, row.value);
    if (!m_accepted) {
        setCurrentIndex(0);
        return;
    }
    // -1 selects nothing, which is the result for a value outside the rows.
    int shown = -1;
    for (int i = 0; i < count(); ++i) {
        if (!itemData(i, Qt::UserRole + 1).toBool() && itemData(i) == *m_accepted) {
            shown = i;
            break;
        }
    }
    setCurrentIndex(shown);
}

void SettingPicker::activate(int index)
{
    const bool isDash = itemData(index, Qt::UserRole + 1).toBool();
    const QVariant value = itemData(index);
    const bool same = m_accepted && *m_accepted == value;
    // The control follows what the camera accepts, never the choice on its way.
    redraw();
    if (!isDash && !same && index >= 0)
        emit chosen(value);
}

} // namespace zf
