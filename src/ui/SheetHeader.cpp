/*
 * Puts a title above a subtitle, with the button at their right. A click on the button runs the
 * callback given at construction, and the setters change only the texts.
 */
#include "ui/SheetHeader.h"

#include "ui/ElidedLabel.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zf {

SheetHeader::SheetHeader(const QString& title, const QString& subtitle,
                         std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_dismiss(std::move(dismiss)), m_done(new QPushButton(tr("Done"), this))
{
    auto* row = new QHBoxLayout(this);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new ElidedLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    style::setFont(m_title, style::Text::title3);
    m_subtitle = new WrapLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    style::setFont(m_subtitle, style::Text::caption);
    style::setSecondary(m_subtitle);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // Stretch 1 hands the titles all the width the button does not need.
    row->addLayout(titles, 1);
    m_done->setObjectName(QStringLiteral("done"));
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    row->addWidget(m_done, 0, Qt::AlignVCenter);
    // Calling an empty std::function throws, so the check lets a header without a callback ignore
    // the click.
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
}

void SheetHeader::setTitle(const QString& title)
{
    m_title->setText(title);
}

void SheetHeader::setSubtitle(const QString& subtitle)
{
    // Setting the same text again is skipped, so repeated calls cause no new layout.
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
}

} // namespace zf
