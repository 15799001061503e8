#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include <functional>

namespace zf {

// One camera GET, sent at most once. `status` is 0 when no HTTP answer came (error, time-out).
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

using HttpGet = std::function<QCoro::Task<HttpAnswer>(QUrl url, double timeoutSeconds)>;

// The process's camera HTTP access: no proxy, no redirects followed, the time-out for silence
// (the whole request at most four times as long), bodies over 4 MiB refused. Call it from a thread
// with a running Qt event loop.
HttpGet defaultHttpGet();

} // namespace zf
