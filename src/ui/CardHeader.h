#pragma once

#include <QWidget>

class QToolButton;

namespace zf {

class ElidedLabel;
class RecordDot;
class SheetState;

// The top of a camera card: the camera's name over its subtitle, then the gear that opens the
// camera's configuration sheet and the recording dot.
class CardHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardHeader)
public:
    explicit CardHeader(QWidget* parent = nullptr);

    ElidedLabel* name() const { return m_name; }
    ElidedLabel* subtitle() const { return m_subtitle; }
    RecordDot* dot() const { return m_dot; }
    QToolButton* configure() const { return m_configure; }
    // Whether the card's configuration sheet is shown; the gear turns it on.
    SheetState* sheet() const { return m_sheet; }

private:
    ElidedLabel* m_name;
    ElidedLabel* m_subtitle;
    RecordDot* m_dot;
    QToolButton* m_configure;
    SheetState* m_sheet;
};

} // namespace zf
