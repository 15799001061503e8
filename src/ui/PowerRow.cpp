/*
 * Builds two small buttons side by side; what a click does is left to the code that connects to
 * them through the accessors.
 */
#include "ui/PowerRow.h"

#include "style/ViewStyle.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace zf {

PowerRow::PowerRow(QWidget* parent) : QWidget(parent)
{
    auto* power = new QHBoxLayout(this);
    power->setContentsMargins(0, 0, 0, 0);
    m_on = new QPushButton(tr("Power on"), this);
    m_on->setObjectName(QStringLiteral("powerOn"));
    m_off = new QPushButton(tr("Power off"), this);
    m_off->setObjectName(QStringLiteral("powerOff"));
    for (QPushButton* button : {m_on, m_off}) {
        style::setSmall(button);
        style::setCompact(button);
        power->addWidget(button);
    }
    // Takes the spare width, so both buttons keep to the left.
    power->addStretch(1);
}

} // namespace zf
