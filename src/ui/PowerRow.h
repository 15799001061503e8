#pragma once

#include <QWidget>

class QPushButton;

namespace zf {

// A camera card's "Power on" / "Power off" buttons, left-aligned in one row.
class PowerRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PowerRow)
public:
    explicit PowerRow(QWidget* parent = nullptr);

    QPushButton* on() const { return m_on; }
    QPushButton* off() const { return m_off; }

private:
    QPushButton* m_on;
    QPushButton* m_off;
};

} // namespace zf
