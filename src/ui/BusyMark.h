#pragma once

#include <QWidget>

class QVariantAnimation;

namespace zf {

// A small turning arc beside a control whose choice is on its way to a camera. It keeps its
// size whether busy or not, so the row around it never moves.
class BusyMark final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyMark)
public:
    explicit BusyMark(QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_busy = false;
    QVariantAnimation* m_turn;
};

} // namespace zf
