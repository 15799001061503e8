#pragma once

#include "rig/CameraGet.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace zf {

class Scheduler;
class TSVideoPipeline;

// The HLS preview of a legacy camera: polls its playlist every 0.5 s and feeds each new
// transport-stream segment whole. Stops at its next check once cancelled.
//
// Runs as a task on the scheduler's (GUI) thread: the requests are awaited without blocking it
// and feeding a segment is quick. Only segments of the camera's preview are fetched: relative
// and absolute lines alike must lie below "/live/" on the playlist's own scheme, host and port.
// start(), cancel() and the destructor belong on that thread; destroying the receiver cancels it,
// and a request under way then ends without feeding anything.
class HLSReceiver final {
public:
    static constexpr double pollSeconds = 0.5;
    static constexpr double requestSeconds = 3.0;
    // A live playlist lists a handful of segments; these bound the work of one pass on a
    // playlist that lists far more.
    static constexpr qsizetype maxLines = 1000;
    static constexpr qsizetype maxSegmentsPerPass = 8;

    HLSReceiver(std::shared_ptr<TSVideoPipeline> pipeline, CameraGet http, Scheduler& scheduler,
                QString cameraHost = QStringLiteral("10.5.5.9"), int port = 8080);
    ~HLSReceiver();
    HLSReceiver(const HLSReceiver&) = delete;
    HLSReceiver& operator=(const HLSReceiver&) = delete;

    void start();
    void cancel();

    // The playlist's segment lines in order: split at every line break, trimmed, without blanks
    // and comments.
    static QStringList playlistLines(const QString& text);
    // The same, only the last `limit` of them.
    static QStringList playlistLines(const QString& text, qsizetype limit);
    // Where a playlist line is fetched from; empty when the line is refused (an address that
    // cannot be formed, another scheme, host or port, or a path that would leave "/live/").
    static QUrl segmentUrl(const QString& line, const QString& cameraHost, int port);

private:
    struct State;
    struct Pause;
    static QCoro::Task<> run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace zf
