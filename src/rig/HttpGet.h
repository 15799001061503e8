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

// The process's camera HTTP access.
HttpGet defaultHttpGet();

} // namespace zf
