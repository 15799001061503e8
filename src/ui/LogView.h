#pragma once

#include <QListView>

namespace zf {

// The activity log's list: rows can be selected one by one or in ranges, and Copy (the keys or
// the context menu) puts every selected line on the clipboard, one per line, in log order.
class LogView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogView)
public:
    explicit LogView(QWidget* parent = nullptr);

    // The selected lines, oldest first, joined by line feeds.
    QString selectedText() const;
    void copy();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace zf
