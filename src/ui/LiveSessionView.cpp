/*
 * Shows one session's video layer with a status line and a Stop button. The constructor hooks up
 * the layer, and each LiveSession::changed then rewrites just the status text through refresh()
 * and statusText(). Stop ends nothing by itself: it runs the callback handed in by the creator,
 * which decides what becomes of the session.
 */
#include "ui/LiveSessionView.h"

#include "rig/LiveSession.h"
#include "ui/VideoView.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"
#include "video/TSVideoPipeline.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zf {

LiveSessionView::LiveSessionView(LiveSession& session, std::function<void()> stop, QWidget* parent)
    : QWidget(parent), m_session(&session), m_stop(std::move(stop)), m_video(new VideoView(this)),
      m_status(new WrapLabel(QString(), this)), m_stopButton(new QPushButton(tr("Stop"), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_video->setObjectName(QStringLiteral("video"));
    m_video->setAspect(16.0 / 9.0);
    m_video->setCornerRadius(6);
    // Taken once: refresh() does not look at the pipeline again, so a session that has none at
    // this point leaves the view without a layer.
    m_video->setLayer(session.pipeline() ? session.pipeline()->layer() : nullptr);
    column->addWidget(m_video);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_status->setObjectName(QStringLiteral("liveStatus"));
    style::setFont(m_status, style::Text::caption);
    style::setSecondary(m_status);
    row->addWidget(m_status, 1, Qt::AlignTop);
    m_stopButton->setObjectName(QStringLiteral("stop"));
    style::setSmall(m_stopButton);
    style::setCompact(m_stopButton);
    row->addWidget(m_stopButton, 0, Qt::AlignTop);
    column->addLayout(row);

    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        if (m_stop)
            m_stop();
    });
    connect(&session, &LiveSession::changed, this, &LiveSessionView::refresh);
    refresh();
}

QString LiveSessionView::statusText(const QString& message, int fps, int restarts, int badChunks)
{
    // Only the exact text "Live" gets the figures; other messages pass through unchanged. With 30
    // fps, 2 restarts and 0 damaged chunks the line reads "Live · 30 fps · restarted 2×".
    if (message != QStringLiteral("Live"))
        return message;
    QString text = QStringLiteral("Live \u00b7 %1 fps").arg(fps);
    if (restarts > 0)
        text += QStringLiteral(" \u00b7 restarted %1\u00d7").arg(restarts);
    if (badChunks > 0)
        text += QStringLiteral(" \u00b7 %1 damaged chunks \u2014 if this keeps climbing, lower "
                               "\u2699\ufe0e \u2192 USB speed")
                    .arg(badChunks);
    return text;
}

void LiveSessionView::refresh()
{
    // Once the session is destroyed the last status text stays.
    if (!m_session)
        return;
    m_status->setText(statusText(m_session->message(), m_session->fps(), m_session->restarts(),
                                 m_session->badChunks()));
}

} // namespace zf
