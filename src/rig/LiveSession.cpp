#include "rig/LiveSession.h"

#include "platform/Clock.h"
#include "rig/HLSReceiver.h"
#include "rig/Hero7Receiver.h"
#include "video/TSVideoPipeline.h"

namespace zf {

LiveSession::LiveSession(const QString& camID, CameraKind kind, const Clock& clock, QObject* parent)
    : QObject(parent), m_camID(camID), m_kind(kind), m_pipeline(TSVideoPipeline::create(clock)),
      m_startedAt(clock.monotonic())
{}

LiveSession::~LiveSession()
{
    // Normally done by the manager's stop already; repeated here so that no source or release
    // thread outlives a session dropped any other way.
    stopSources();
    m_pipeline->reset();
    m_pipeline->stop();
}

void LiveSession::stopSources()
{
    if (receiver) {
        receiver->stop();
        receiver.reset();
    }
    if (hls) {
        hls->cancel();
        hls.reset();
    }
}

void LiveSession::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
}

void LiveSession::addBadChunks(int count)
{
    if (count == 0)
        return;
    m_badChunks += count;
    emit changed();
}

void LiveSession::addRestart()
{
    ++m_restarts;
    emit changed();
}

void LiveSession::liveOnSent(double at)
{
    if (!m_firstLiveOn)
        m_firstLiveOn = at;
}

double LiveSession::videoAskedAt() const
{
    return m_firstLiveOn.value_or(m_startedAt);
}

void LiveSession::refreshStatus()
{
    const auto counts = m_pipeline->takeFrameCounts();
    // The tick runs four times a second.
    const int fps = counts.frameCount * 4;
    if (fps != m_fps) {
        m_fps = fps;
        emit changed();
    }
    const bool waiting = m_message.startsWith(QLatin1String("Starting")) ||
                         m_message.startsWith(QLatin1String("Waiting"));
    if (counts.totalFrames >= 1 && (waiting || m_message == QLatin1String("Board disconnected")))
        setMessage(QStringLiteral("Live"));
    // Video arrives but can never be shown: say why where "Live" would have come. The stream
    // output goes on regardless.
    if (waiting && counts.totalFrames == 0) {
        if (const QString problem = m_pipeline->decoderProblem(); !problem.isEmpty())
            setMessage(problem);
    }
}

} // namespace zf
