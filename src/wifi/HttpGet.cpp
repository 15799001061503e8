/*
 * Sends one GET over a fresh socket and hands the outcome to a coroutine. The constructor arms two
 * timers and starts connecting; from then on socket signals drive the request, feeding what
 * arrives to `m_answer`. Parser verdicts, timeouts, socket errors and loss of the owner all end in
 * `finish`, which settles the result once and wakes the waiting coroutine through the event loop.
 */
#include "wifi/HttpGet.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <memory>
#include <utility>

namespace zf {

namespace {

// Bounds the socket's own buffer too, so a fast peer cannot fill memory ahead of the parser.
constexpr qint64 readChunk = 64 * 1024;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(80);
    if (port != 80)
        host += ':' + QByteArray::number(port);
    return host;
}

} // namespace

QByteArray HttpGet::target(const QUrl& url)
{
    QUrl copy = url;
    if (copy.path().isEmpty())
        copy.setPath(QStringLiteral("/"));
    return copy.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveUserInfo |
                          QUrl::RemoveFragment | QUrl::FullyEncoded);
}

QCoro::Task<HttpGet::Result> HttpGet::get(QUrl url, Limits limits, QObject* owner)
{
    // Deleted from the event loop: the resumption below runs inside one of its posted calls.
    const std::unique_ptr<HttpGet, DeleteLater> request(new HttpGet(url, limits, owner));
    co_await Done{request.get()};
    co_return std::move(request->m_result);
}

HttpGet::HttpGet(const QUrl& url, const Limits& limits, QObject* owner)
    : m_socket(new QTcpSocket(this)), m_answer(limits.maxBody)
{
    m_request = "GET " + target(url) + " HTTP/1.1\r\nHost: " + hostHeader(url) +
                "\r\nConnection: close\r\n\r\n";
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { finish(Result::Outcome::cancelled); });

    m_idle.setSingleShot(true);
    m_idle.setInterval(limits.idleMs);
    m_total.setSingleShot(true);
    m_total.setInterval(limits.totalMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { finish(Result::Outcome::noAnswer); });
    connect(&m_total, &QTimer::timeout, this, [this] { finish(Result::Outcome::noAnswer); });

    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(readChunk);
    connect(m_socket, &QTcpSocket::connected, this, &HttpGet::send);
    // Sending counts as progress too, so the idle limit runs from the last bytes moved either way,
    // while `m_total` is never restarted.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { m_idle.start(); });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpGet::readAnswer);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpGet::closed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpGet::closed);
    m_idle.start();
    m_total.start();
    m_socket->connectToHost(url.host(), quint16(url.port(80)));
}

void HttpGet::send()
{
    m_idle.start();
    m_socket->write(m_request);
}

void HttpGet::readAnswer()
{
    m_idle.start();
    // `finish` aborts the socket inside this loop, so `m_finished` is checked before each read.
    while (!m_finished && m_socket->bytesAvailable() > 0) {
        switch (m_answer.feed(m_socket->read(readChunk))) {
        case HttpAnswer::State::reading:
            break;
        case HttpAnswer::State::complete:
        case HttpAnswer::State::notHttp:
            finish(Result::Outcome::answered);
            break;
        case HttpAnswer::State::tooLarge:
            finish(Result::Outcome::tooLarge);
            break;
        case HttpAnswer::State::broken:
            finish(Result::Outcome::noAnswer);
            break;
        }
    }
}

void HttpGet::closed()
{
    // Bytes may still be buffered when the connection ends, so they are parsed before the parser
    // is told that no more will come.
    readAnswer();
    if (m_finished)
        return;
    finish(m_answer.close() == HttpAnswer::State::complete ? Result::Outcome::answered
                                                           : Result::Outcome::noAnswer);
}

void HttpGet::finish(Result::Outcome outcome)
{
    // The first outcome wins; later calls change nothing.
    if (m_finished)
        return;
    m_finished = true;
    m_idle.stop();
    m_total.stop();
    m_result.outcome = outcome;
    m_result.status = m_answer.status();
    if (outcome == Result::Outcome::answered)
        m_result.body = m_answer.body();
    // Closed at once: nothing more is read, and the peer sees the end of the connection.
    m_socket->disconnect(this);
    // Signals are disconnected first, so that aborting cannot call back into `closed`.
    m_socket->abort();
    // No handle is set if the request finished before it was awaited; `await_ready` then returns
    // true and the coroutine never suspends.
    if (m_waiting) {
        QMetaObject::invokeMethod(
            this, [this] { std::exchange(m_waiting, {}).resume(); }, Qt::QueuedConnection);
    }
}

} // namespace zf
