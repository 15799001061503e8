// Live views of cameras on the computer's own Wi-Fi: asking the camera to stream, starting the UDP
// receiver or the HLS poller, and the stop requests.
#include "platform/PlatformWords.h"
#include "rig/HLSReceiver.h"
#include "rig/Hero7Receiver.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "wifi/Hero7Requests.h"

namespace zf {

namespace {

const QString waitingForVideo = QStringLiteral("Waiting for video…");

QString previewPath(const QString& password, bool on)
{
    return QStringLiteral("/camera/PV?t=") + Hero7Requests::encodePassword(password) +
           (on ? QStringLiteral("&p=%02") : QStringLiteral("&p=%00"));
}

} // namespace

QCoro::Task<bool> LiveManager::httpOK(QUrl url)
{
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return false;
    // A copy: the request may outlive the manager.
    const CameraGet http = m_http;
    if (!http)
        co_return false;
    const CameraAnswer answer = co_await http(std::move(url), requestTimeout);
    co_return answer.status == 200;
}

QUrl LiveManager::cameraURL(int port, const QString& path) const
{
    const QUrl url(QStringLiteral("http://") + m_camera.host + QLatin1Char(':') +
                       QString::number(port) + path,
                   QUrl::StrictMode);
    // A path that would change the host or port is no request to this camera.
    if (!url.isValid() || url.port() != port || url.host() != m_camera.host)
        return {};
    return url;
}

QCoro::Task<QString> LiveManager::cameraPassword(QPointer<Hero7Model> camera)
{
    if (!camera)
        co_return QString();
    co_return co_await camera->password();
}

bool LiveManager::isCurrent(const LiveSession* session) const
{
    return session && this->session(session->camID()) == session;
}

QCoro::Task<> LiveManager::startHero7(QPointer<LiveSession> session)
{
    const QPointer<LiveManager> self(this);
    if (!m_rig || !session)
        co_return;
    const QPointer<Hero7Model> camera = m_rig->hero7(session->camID());
    if (!camera)
        co_return;
    session->setMessage(QStringLiteral("Starting the camera's stream…"));
    const GoProAPI family = camera->api();
    // Each step waits on the network; a session stopped or replaced meanwhile is left alone and
    // the camera is asked for nothing further.
    const auto stillCurrent = [&] { return self && isCurrent(session); };

    bool ok = false;
    switch (family) {
    case GoProAPI::legacy: {
        const QString password = co_await cameraPassword(camera);
        if (!stillCurrent())
            co_return;
        ok = co_await httpOK(cameraURL(m_camera.port, previewPath(password, true)));
        if (!stillCurrent())
            co_return;
        if (ok) {
            session->hls = std::make_unique<HLSReceiver>(session->pipeline(), m_http, m_scheduler,
                                                         m_camera.host, m_camera.openGoProPort);
            session->hls->start();
            session->setMessage(waitingForVideo);
        }
        break;
    }
    case GoProAPI::gpControl:
        ok = co_await httpOK(cameraURL(
            m_camera.port, QStringLiteral("/gp/gpControl/execute?p1=gpStream&c1=restart")));
        if (!stillCurrent())
            co_return;
        if (!ok) {
            ok = co_await httpOK(cameraURL(
                m_camera.port,
                QStringLiteral("/gp/gpControl/execute?p1=gpStream&a1=proto_v2&c1=restart")));
            if (!stillCurrent())
                co_return;
        }
        if (ok)
            startReceiver(*session);
        break;
    case GoProAPI::openGoPro:
        // A stream left running by an earlier view would refuse the start; the answer to the
        // stop does not matter.
        co_await httpOK(
            cameraURL(m_camera.openGoProPort, QStringLiteral("/gopro/camera/stream/stop")));
        if (!stillCurrent())
            co_return;
        ok = co_await httpOK(
            cameraURL(m_camera.openGoProPort,
                      QStringLiteral("/gopro/camera/stream/start?port=%1").arg(m_streamPort)));
        if (!stillCurrent())
            co_return;
        if (ok)
            startReceiver(*session);
        break;
    }
    if (!ok)
        session->setMessage(PlatformWords::cantReachCameraLive());
}

void LiveManager::startReceiver(LiveSession& session)
{
    auto receiver =
        std::make_shared<Hero7Receiver>(session.pipeline(), m_camera.host, m_streamPort);
    if (const std::optional<QString> failure = receiver->start()) {
        session.setMessage(*failure);
        return;
    }
    session.receiver = std::move(receiver);
    session.setMessage(waitingForVideo);
}

QCoro::Task<> LiveManager::sendStreamStop(QPointer<Hero7Model> camera, GoProAPI family)
{
    const QPointer<LiveManager> self(this);
    QUrl url;
    if (family == GoProAPI::legacy) {
        const QString password = co_await cameraPassword(camera);
        if (!self)
            co_return;
        url = cameraURL(m_camera.port, previewPath(password, false));
    } else {
        url = cameraURL(m_camera.openGoProPort, QStringLiteral("/gopro/camera/stream/stop"));
    }
    co_await httpOK(std::move(url));
}

} // namespace zf
