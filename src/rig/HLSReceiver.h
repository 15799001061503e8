#pragma once

#include "rig/HttpGet.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace zf {

class Scheduler;
class TSVideoPipeline;

// The HLS preview of a legacy camera: polls its playlist every 0.5 s and feeds each new
// transport-stream segment whole. Stops at its next check once cancelled.
class HLSReceiver final {
public:
    static constexpr double pollSeconds = 0.5;

    HLSReceiver(std::shared_ptr<TSVideoPipeline> pipeline, HttpGet http, Scheduler& scheduler,
                QString cameraHost = QStringLiteral("10.5.5.9"), int port = 8080);
    ~HLSReceiver();
    HLSReceiver(const HLSReceiver&) = delete;
    HLSReceiver& operator=(const HLSReceiver&) = delete;

    void start();
    void cancel();

    // The playlist's segment lines in order: split at every line break, trimmed, without blanks
    // and comments.
    static QStringList playlistLines(const QString& text);
};

} // namespace zf
