/*
 * Mirrors the state of a GoProBLE object on a button and a message line. Its changed signal runs
 * refresh(), which rereads the busy flag and the message; a click runs the caller's action, and
 * only while no wake is in progress.
 */
#include "ui/WakeWifiButton.h"

#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"
#include "wifi/GoProBLE.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace zf {

WakeWifiButton::WakeWifiButton(GoProBLE& ble, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_ble(&ble), m_action(std::move(action)), m_button(new QPushButton(this)),
      m_message(new WrapLabel(QString(), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_button->setObjectName(QStringLiteral("wakeWifi"));
    column->addWidget(m_button, 0, Qt::AlignLeft);
    m_message->setObjectName(QStringLiteral("message"));
    style::setFont(m_message, style::Text::caption);
    style::setSecondary(m_message);
    column->addWidget(m_message);

    connect(m_button, &QPushButton::clicked, this, [this] {
        // A wake already running ignores a second start; the button is off then anyway.
        if (m_ble && !m_ble->busy() && m_action)
            m_action();
    });
    connect(&ble, &GoProBLE::changed, this, &WakeWifiButton::refresh);
    refresh();
}

void WakeWifiButton::refresh()
{
    // Without the BLE object this shows the idle text and no message, and the check in the click
    // handler keeps the action from running.
    const bool busy = m_ble && m_ble->busy();
    const QString message = m_ble ? m_ble->message() : QString();
    m_button->setText(busy ? tr("Waking\u2026") : tr("Wake camera Wi-Fi (Bluetooth)"));
    m_button->setEnabled(!busy);
    m_message->setText(message);
    // Hidden while empty, so the layout spends no height or spacing on it.
    m_message->setVisible(!message.isEmpty());
}

} // namespace zf
