#include "rig/HttpGet.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

namespace zf {

namespace {

// Far above any playlist or preview segment; a bigger answer is cut off instead of filling memory.
constexpr qint64 maxBody = 4 * 1024 * 1024;
// The transfer time-out only notices silence; a peer that keeps trickling bytes is stopped by
// this bound on the whole request.
constexpr double wholeRequestFactor = 4.0;

// Resumes the awaiting coroutine when the reply finishes, or when it is destroyed unfinished, so
// no coroutine is left waiting for ever.
class ReplyDone {
public:
    explicit ReplyDone(QNetworkReply* reply) : m_reply(reply) {}

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [handle, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            handle.resume();
        };
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        QObject::connect(m_reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
};

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection, time-out, abort and proxy failures; content and server errors are answers.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QCoro::Task<HttpAnswer> get(QUrl url, double timeoutSeconds)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return HttpAnswer{};

    // One manager per request, on the caller's thread: no connection is kept and reused, so a
    // camera that dropped an idle connection never gets the request a second time, and nothing
    // outlives the call.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> manager(
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); });
    manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest request(url);
    // Never 0, which would mean no time-out at all.
    const double seconds = timeoutSeconds > 0.001 ? std::min(timeoutSeconds, 3600.0) : 0.001;
    const int timeoutMs = int(std::lround(seconds * 1000.0));
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = manager->get(request);

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBody)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxBody)
            reply->abort();
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(int(std::lround(timeoutMs * wholeRequestFactor)));

    QPointer<QNetworkReply> guard(reply);
    co_await ReplyDone(reply);
    if (!guard)
        co_return HttpAnswer{};

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    if (isTransportError(reply->error()) || code <= 0 || reply->bytesAvailable() > maxBody)
        co_return HttpAnswer{};
    co_return HttpAnswer{code, reply->readAll()};
}

} // namespace

HttpGet defaultHttpGet()
{
    return [](QUrl url, double timeoutSeconds) { return get(std::move(url), timeoutSeconds); };
}

} // namespace zf
