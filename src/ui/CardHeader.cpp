/*
 * Builds one row: a column of two eliding labels, then a tool button and a dot. Both labels start
 * empty, to be filled through the accessors. A click on the button only switches the SheetState
 * on; nothing here puts up a sheet, which is left to whatever watches that state.
 */
#include "ui/CardHeader.h"

#include "ui/ElidedLabel.h"
#include "ui/RecordDot.h"
#include "ui/SheetState.h"
#include "style/Symbols.h"
#include "style/ViewStyle.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zf {

CardHeader::CardHeader(QWidget* parent) : QWidget(parent), m_sheet(new SheetState(this))
{
    auto* header = new QHBoxLayout(this);
    header->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_name = new ElidedLabel(QString(), this);
    m_name->setObjectName(QStringLiteral("name"));
    style::setFont(m_name, style::Text::headline);
    m_subtitle = new ElidedLabel(QString(), this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    style::setFont(m_subtitle, style::Text::caption);
    style::setSecondary(m_subtitle);
    titles->addWidget(m_name);
    titles->addWidget(m_subtitle);
    // Stretch 1 against 0 for the button and the dot: the titles take the spare width, so the
    // other two stay together at the end of the row.
    header->addLayout(titles, 1);
    m_configure = new QToolButton(this);
    m_configure->setObjectName(QStringLiteral("configure"));
    m_configure->setIcon(Symbols::icon(QStringLiteral("gearshape")));
    m_configure->setToolTip(tr("Configure this camera"));
    m_configure->setAccessibleName(tr("Configure this camera"));
    m_configure->setAutoRaise(true);
    header->addWidget(m_configure, 0, Qt::AlignVCenter);
    connect(m_configure, &QToolButton::clicked, m_sheet, [this] { m_sheet->setConfiguring(true); });
    m_dot = new RecordDot(this);
    m_dot->setObjectName(QStringLiteral("recordingDot"));
    header->addWidget(m_dot, 0, Qt::AlignVCenter);
}

} // namespace zf
