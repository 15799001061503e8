#include "rig/CameraGet.h"

#include "wifi/HttpGet.h"

#include <algorithm>
#include <cmath>

namespace zf {

namespace {

// Far above any playlist or preview segment; a bigger answer is cut off instead of filling memory.
constexpr qint64 maxBody = 4 * 1024 * 1024;
// The time-out only notices silence; a peer that keeps trickling bytes is stopped by this bound
// on the whole request.
constexpr double wholeRequestFactor = 4.0;

QCoro::Task<CameraAnswer> get(QUrl url, double timeoutSeconds)
{
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != QLatin1String("http"))
        co_return CameraAnswer{};
    // Never 0, which would mean no time-out at all.
    const double seconds = std::clamp(timeoutSeconds, 0.001, 3600.0);
    HttpGet::Limits limits;
    limits.idleMs = int(std::lround(seconds * 1000.0));
    limits.totalMs = int(std::lround(seconds * 1000.0 * wholeRequestFactor));
    limits.maxBody = maxBody;
    HttpGet::Result result = co_await HttpGet::get(std::move(url), limits, nullptr);
    if (result.outcome != HttpGet::Result::Outcome::answered || result.status <= 0)
        co_return CameraAnswer{};
    co_return CameraAnswer{result.status, std::move(result.body)};
}

} // namespace

CameraGet defaultCameraGet()
{
    return [](QUrl url, double timeoutSeconds) { return get(std::move(url), timeoutSeconds); };
}

} // namespace zf
