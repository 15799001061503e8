#pragma once

#include <QComboBox>

namespace zf {

// A pop-up picker that changes only when the user chooses a row of its open list. The wheel over
// a closed picker scrolls whatever is around it, focused or not, and the keys that would step a
// closed picker from value to value (arrows, page keys, Home, End, Space, a typed letter) open
// its list instead, as pop-up buttons do. Return or a click in the open list chooses; Escape
// closes it without a choice. Every picker that sends to a camera or a board, or that stores,
// is one of these, so a scroll or a stray key never reaches a camera.
class ChoicePicker : public QComboBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChoicePicker)
public:
    explicit ChoicePicker(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace zf
