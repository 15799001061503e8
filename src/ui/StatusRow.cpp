/*
 * Shows a fixed label at the left and a state at the right, whose text and colour are set together
 * in setOk().
 */
#include "ui/StatusRow.h"

#include "style/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zf {

StatusRow::StatusRow(const QString& label, bool ok, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_value(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_label);
    row->addStretch(1);
    row->addWidget(m_value);
    style::setSecondary(m_label);
    m_value->setObjectName(QStringLiteral("value"));
    // Starts from the opposite state, because setOk() returns early when nothing changes and would
    // leave the value label empty.
    m_ok = !ok;
    setOk(ok);
}

QString StatusRow::label() const
{
    return m_label->text();
}

QString StatusRow::valueText() const
{
    return m_value->text();
}

void StatusRow::setOk(bool ok)
{
    if (ok == m_ok)
        return;
    m_ok = ok;
    m_value->setText(ok ? QStringLiteral("OK") : QStringLiteral("\u2014"));
    style::setTextColor(m_value, ok ? style::green() : style::orange());
}

} // namespace zf
