/*
 * Lays out widgets in equal columns, row by row, with a fixed gap between them. Height queries and
 * setGeometry() share place(), which walks the non-empty items and either just measures or also
 * moves them, so the reported height and the real rows agree. The order of m_items is the order on
 * screen, and the layout owns those items until takeAt() hands one out.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace zf {

FlowLayout::FlowLayout(QWidget* parent, int minColumn, int spacing)
    : QLayout(parent), m_minColumn(minColumn), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop; the widgets themselves
    // are not deleted here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::setOrder(const QList<QWidget*>& widgets)
{
    const QList<QLayoutItem*> before = m_items;
    QList<QLayoutItem*> ordered;
    ordered.reserve(m_items.size());
    for (QWidget* widget : widgets) {
        const auto found = std::find_if(m_items.begin(), m_items.end(), [&](QLayoutItem* item) {
            return item->widget() == widget;
        });
        // A found item leaves m_items, so a widget named twice is placed once, an unknown one is
        // skipped, and what remains keeps its order for the append below.
        if (found != m_items.end()) {
            ordered.append(*found);
            m_items.erase(found);
        }
    }
    ordered.append(m_items);
    m_items = ordered;
    // Compared element by element: QList's own comparison hands empty lists' null data to
    // memcmp.
    if (!std::equal(ordered.cbegin(), ordered.cend(), before.cbegin(), before.cend()))
        invalidate();
}

int FlowLayout::columns(int width) const
{
    // n columns need n widths but n - 1 gaps, so one gap is added first: with 240 and 16, a width
    // of 1000 gives 1016 / 256 = 3 columns, and place() makes each (1000 - 32) / 3 = 322 wide.
    return std::max(1, (width + m_gap) / (m_minColumn + m_gap));
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return place(QRect(0, 0, width, 0).marginsRemoved(margins), false) + margins.top() +
           margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    return {m_minColumn, heightForWidth(m_minColumn)};
}

QSize FlowLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    return {m_minColumn + margins.left() + margins.right(), 0};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect.marginsRemoved(contentsMargins()), true);
}

int FlowLayout::place(const QRect& rect, bool apply) const
{
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items) {
        // Hidden widgets make their item empty, so they leave no hole in the grid.
        if (!item->isEmpty())
            shown.append(item);
    }
    if (shown.isEmpty())
        return 0;
    const int columnCount = columns(rect.width());
    const int columnWidth = std::max(1, (rect.width() - (columnCount - 1) * m_gap) / columnCount);
    int y = rect.y();
    for (int start = 0; start < shown.size(); start += columnCount) {
        int rowHeight = 0;
        const int end = std::min<int>(start + columnCount, static_cast<int>(shown.size()));
        for (int i = start; i < end; ++i) {
            QLayoutItem* item = shown.at(i);
            const int height = item->hasHeightForWidth() ? item->heightForWidth(columnWidth)
                                                         : item->sizeHint().height();
            rowHeight = std::max(rowHeight, std::max(height, item->minimumSize().height()));
            if (apply) {
                const int x = rect.x() + (i - start) * (columnWidth + m_gap);
                item->setGeometry(
                    QRect(x, y, columnWidth, std::max(height, item->minimumSize().height())));
            }
        }
        y += rowHeight;
        if (end < shown.size())
            y += m_gap;
    }
    return y - rect.y();
}

} // namespace zf
