#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace zf {

class GoProBLE;
class WrapLabel;

// Wakes a camera's Wi-Fi over Bluetooth: the button runs the sheet's action and follows the
// shared wake's progress. Disabling the widget disables the button; the progress line stays.
class WakeWifiButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WakeWifiButton)
public:
    WakeWifiButton(GoProBLE& ble, std::function<void()> action, QWidget* parent = nullptr);

    void refresh();

private:
    QPointer<GoProBLE> m_ble;
    std::function<void()> m_action;
    QPushButton* m_button;
    WrapLabel* m_message;
};

} // namespace zf
