#pragma once

#include <QLayout>
#include <QList>

namespace zf {

// The card grid: as many columns as fit with at least `minColumn` pixels each, sharing the width
// equally; items fill their column, rows are as tall as their tallest item, items sit at the top
// of their row.
class FlowLayout final : public QLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlowLayout)
public:
    explicit FlowLayout(QWidget* parent = nullptr, int minColumn = 240, int spacing = 16);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    // Puts the items of these widgets in this order (others keep their relative order after them).
    void setOrder(const QList<QWidget*>& widgets);

    int columns(int width) const;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_minColumn;
    int m_gap;
};

} // namespace zf
