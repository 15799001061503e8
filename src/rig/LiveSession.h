#pragma once

#include "catalog/CameraConfig.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zf {

class Clock;
class HLSReceiver;
class Hero7Receiver;
class TSVideoPipeline;

// One camera's running live view: its pipeline, its video source and what the view shows.
// GUI thread only, except the pipeline, which is fed from its source's thread.
class LiveSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveSession)
public:
    LiveSession(const QString& camID, CameraKind kind, const Clock& clock,
                QObject* parent = nullptr);
    ~LiveSession() override;

    const QString& camID() const { return m_camID; }
    CameraKind kind() const { return m_kind; }
    const std::shared_ptr<TSVideoPipeline>& pipeline() const { return m_pipeline; }

    // Published fields.
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    int fps() const { return m_fps; }
    int badChunks() const { return m_badChunks; }
    void addBadChunks(int count);
    int restarts() const { return m_restarts; }
    void addRestart();

    // Frame counts taken from the pipeline: fps and the "Live" text, or the line saying why
    // video cannot be decoded here.
    void refreshStatus();

    // Stops and drops the Wi-Fi video sources, if any.
    void stopSources();

    // Records a "LIVE ON" sent to the camera's board at Clock::monotonic() `at`.
    void liveOnSent(double at);
    // Since when video has been wanted: the first "LIVE ON" of this session, else its start.
    double videoAskedAt() const;

    // Video sources of a Wi-Fi camera; absent for board cameras.
    std::shared_ptr<Hero7Receiver> receiver;
    std::unique_ptr<HLSReceiver> hls;

signals:
    void changed();

private:
    const QString m_camID;
    const CameraKind m_kind;
    const std::shared_ptr<TSVideoPipeline> m_pipeline;
    QString m_message;
    int m_fps = 0;
    int m_badChunks = 0;
    int m_restarts = 0;
    const double m_startedAt;
    std::optional<double> m_firstLiveOn;
};

} // namespace zf
