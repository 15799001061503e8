#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace zf {

class ElidedLabel;
class WrapLabel;

// The title bar of a sheet: title and subtitle, then "Done", which is also the Return key.
class SheetHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetHeader)
public:
    SheetHeader(const QString& title, const QString& subtitle, std::function<void()> dismiss,
                QWidget* parent = nullptr);

    QPushButton* doneButton() const { return m_done; }
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);

private:
    std::function<void()> m_dismiss;
    ElidedLabel* m_title;
    WrapLabel* m_subtitle;
    QPushButton* m_done;
};

} // namespace zf
