#pragma once

#include "catalog/CameraConfig.h"
#include "platform/Scheduler.h"
#include "rig/CameraGet.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace zf {

class LiveSession;
class Rig;

// The live views of one window: one session per camera, their sources, output settings, the
// 0.25 s status/watchdog/CYD-picture tick. GUI thread only. Holds its Rig weakly.
class LiveManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveManager)
public:
    static constexpr double tickSeconds = 0.25;
    static constexpr double liveOnResend = 6.0;     // LIVE ON again while no video is reported
    static constexpr double stallSeconds = 8.0;     // no bytes for this long counts as stalled
    static constexpr double restartSpacing = 10.0;  // at most one restart this often
    static constexpr double requestTimeout = 3.0;
    static constexpr int jpegQuality = 50;

    LiveManager(Rig& rig, CameraGet http, QObject* parent = nullptr);
    ~LiveManager() override;

    void start(const CameraConfig& config);
    void stop(const QString& id);
    void boardConnected(const QString& id);
    void applyOutput(const CameraConfig& config);
    LiveSession* session(const QString& id) const;
    bool isLive(const QString& id) const { return session(id) != nullptr; }
    QStringList sessionIDs() const;

    // A camera GET that is true only for a 200 answer.
    QCoro::Task<bool> httpOK(QUrl url);
    // The frame stretched to width × height, as sRGB JPEG at quality 50; absent for empty sizes.
    static std::optional<QByteArray> smallJPEG(const QImage& frame, int width, int height);

signals:
    // A session was added or removed.
    void changed();

private:
    void tick();

    QPointer<Rig> m_rig;
    CameraGet m_http;
    std::map<QString, std::unique_ptr<LiveSession>> m_sessions;
    QMap<QString, double> m_lastLiveOn; // Clock::monotonic() of the last LIVE ON per camera
    Scheduler::TimerId m_timer = 0;
};

} // namespace zf
