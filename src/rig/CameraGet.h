#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include <functional>

namespace zf {

// One camera GET, sent at most once (never repeated on a dropped connection). `status` is 0 when no HTTP answer came (error, time-out).
struct CameraAnswer {
    int status = 0;
    QByteArray body;
};

using CameraGet = std::function<QCoro::Task<CameraAnswer>(QUrl url, double timeoutSeconds)>;

// The process's camera HTTP access: no proxy, no redirects followed, the time-out for silence
// (the whole request at most four times as long), bodies over 4 MiB refused. Call it from a thread
// with a running Qt event loop.
CameraGet defaultCameraGet();

} // namespace zf
