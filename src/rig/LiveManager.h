#pragma once

#include "catalog/CameraConfig.h"
#include "catalog/GoProModels.h"
#include "platform/Scheduler.h"
#include "rig/CameraGet.h"
#include "video/VideoFrame.h"
#include "wifi/Hero7Model.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace zf {

class BoardModel;
class Clock;
class LiveSession;
class Rig;

// The live views of one window: one session per camera, their sources, output settings, the
// 0.25 s status/watchdog/CYD-picture tick. GUI thread only. Holds its Rig weakly.
class LiveManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveManager)
public:
    static constexpr double tickSeconds = 0.25;
    static constexpr double liveOnResend = 6.0;    // LIVE ON again while no video is reported
    static constexpr double stallSeconds = 8.0;    // no bytes for this long counts as stalled
    static constexpr double restartSpacing = 10.0; // at most one restart this often
    static constexpr double requestTimeout = 3.0;
    static constexpr int jpegQuality = 50;
    // The longer side of a CYD screen: no picture part can be larger.
    static constexpr int largestPicture = 320;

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
    // The frame stretched to width × height, as sRGB JPEG at quality 50; absent for empty sizes
    // and sizes larger than any CYD screen. Converted straight from the decoded planes at that
    // size: the full-size picture is never made.
    static std::optional<QByteArray> smallJPEG(const VideoFrame& frame, int width, int height);

    // CYD pictures encoded so far (one per distinct part size and new frame).
    quint64 encodedPictures() const { return m_encodedPictures; }

signals:
    // A session was added or removed.
    void changed();

private:
    void tick();
    void watch(LiveSession& session, BoardModel& board);
    // CYD pictures of every live camera; at most one per board and tick, parts taking turns.
    void sendPictures();
    void sendLiveOn(LiveSession& session, BoardModel& board);
    void followConnection(LiveSession& session, BoardModel& board);
    // Stops a session's sources and pipeline and forgets it; no camera or board is told. The id
    // is a copy: callers may pass the key of the entry being removed.
    std::unique_ptr<LiveSession> take(QString id);

    // Wi-Fi cameras.
    QCoro::Task<> startHero7(QPointer<LiveSession> session);
    void startReceiver(LiveSession& session);
    QCoro::Task<> sendStreamStop(QPointer<Hero7Model> camera, GoProAPI family);
    static QCoro::Task<QString> cameraPassword(QPointer<Hero7Model> camera);
    QUrl cameraURL(int port, const QString& path) const;
    bool isCurrent(const LiveSession* session) const;

    // Process-wide services and the Rig's fixed settings, kept so nothing needs the Rig after
    // an await or at teardown.
    const Clock& m_clock;
    Scheduler& m_scheduler;
    const Hero7Endpoint m_camera;
    const int m_streamPort;
    QPointer<Rig> m_rig;
    CameraGet m_http;
    std::map<QString, std::unique_ptr<LiveSession>> m_sessions;
    QMap<QString, double> m_lastLiveOn; // Clock::monotonic() of the last LIVE ON per camera
    Scheduler::TimerId m_timer = 0;

    // CYD pictures. The newest frame taken from each camera that a CYD shows, numbered across
    // all cameras, with its encodings by part size.
    struct PictureFrame {
        VideoFrame frame;
        quint64 number = 0;
        std::map<std::pair<int, int>, QByteArray> jpegs;
    };
    // One picture part of one board's layout showing one camera.
    struct PartKey {
        QString board;
        int index = 0;
        QString camera;
        bool operator<(const PartKey& other) const;
    };
    struct PartState {
        quint64 frame = 0; // number of the frame it got last
        quint64 turn = 0;  // when it got it; 0: never
    };
    std::map<QString, PictureFrame> m_pictureFrames;
    std::map<PartKey, PartState> m_parts;
    QMap<QString, double> m_pictureSentAt; // Clock::monotonic() of the last picture per board
    quint64 m_frameNumber = 0;
    quint64 m_turn = 0;
    quint64 m_encodedPictures = 0;
};

} // namespace zf
