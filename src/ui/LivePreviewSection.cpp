/*
 * Shows one camera's live state in a column and brings it up to date when the rig or the live
 * manager reports a change. A click on "Watch live" only asks the manager to start; the view
 * appears once refresh() finds a session for the camera ID. Stopping takes the same route back:
 * the view's callback calls the manager, and refresh() drops the view when the session is gone.
 */
#include "ui/LivePreviewSection.h"

#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "ui/LiveSessionView.h"
#include "ui/OutputRow.h"
#include "style/Symbols.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace zf {

LivePreviewSection::LivePreviewSection(Rig& rig, LiveManager& live, const QString& camID,
                                       QWidget* parent)
    : QWidget(parent), m_rig(&rig), m_live(&live), m_camID(camID), m_column(new QVBoxLayout(this)),
      m_watch(new QPushButton(tr("Watch live"), this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_column->addWidget(divider);

    m_watch->setObjectName(QStringLiteral("watchLive"));
    m_watch->setIcon(Symbols::icon(QStringLiteral("play.rectangle")));
    m_watch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_column->addWidget(m_watch);
    connect(m_watch, &QPushButton::clicked, this, [this] {
        const auto config = m_rig ? m_rig->config(m_camID) : std::nullopt;
        if (config && m_live)
            m_live->start(*config);
    });

    connect(&live, &LiveManager::changed, this, &LivePreviewSection::refresh);
    connect(&rig, &Rig::changed, this, &LivePreviewSection::refresh);
    refresh();
}

void LivePreviewSection::refresh()
{
    if (!m_rig || !m_live)
        return;
    LiveSession* session = m_live->session(m_camID);
    const auto config = m_rig->config(m_camID);

    // A view stays bound to the session it was built with, so a different session for the same
    // camera retires it too; the next block then builds the replacement in the same pass.
    if (m_sessionView && (!session || m_sessionView->session() != session)) {
        // Runs inside the Stop button's own click: the old view goes once that returns.
        m_sessionView->hide();
        m_sessionView->deleteLater();
        m_sessionView = nullptr;
    }
    if (session && !m_sessionView) {
        m_sessionView = new LiveSessionView(
            *session,
            [live = m_live, id = m_camID] {
                if (live)
                    live->stop(id);
            },
            this);
        m_sessionView->setObjectName(QStringLiteral("liveSession"));
        // Index 0 is the divider, so the view lands right below it, above the button and the
        // output row.
        m_column->insertWidget(1, m_sessionView);
    }
    m_watch->setVisible(!session && config.has_value());

    // Built the first time the camera has a configuration, then hidden and shown rather than
    // rebuilt.
    if (config && !m_output) {
        m_output = new OutputRow(*m_rig, m_camID, this);
        m_output->setObjectName(QStringLiteral("outputRow"));
        m_column->addWidget(m_output);
    }
    if (m_output)
        m_output->setVisible(config.has_value());
}

} // namespace zf
