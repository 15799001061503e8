/*
 * Plays scripted HTTP answers on real sockets, with one server per port. accept() takes a
 * connection, serve() collects bytes until the request head is complete and records it, and
 * answer() plays the matching route or the fallback. The progress of a connection is kept in
 * dynamic properties on its socket: "buffer", "served" and "closing". Everything is driven by
 * signals, so the event loop has to run for a request to be seen.
 */
#include "FakeCamera.h"

#include "TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zf::test {

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        // An unlisted code still gets a phrase, so the status line keeps its three parts.
        return "Status";
    }
}

} // namespace

FakeCamera::FakeCamera(const QHostAddress& address, const QList<quint16>& ports, QObject* parent)
    : QObject(parent)
{
    for (const quint16 port : ports) {
        auto* server = new QTcpServer(this);
        // A failed bind only warns; the server is kept all the same, so isListening() turns false.
        if (!server->listen(address, port))
            qWarning("FakeCamera: cannot listen on %s:%u: %s", qPrintable(address.toString()),
                     unsigned(port), qPrintable(server->errorString()));
        connect(server, &QTcpServer::newConnection, this,
                [this, server, port] { accept(server, port); });
        m_servers.push_back(server);
    }
}

FakeCamera::~FakeCamera() = default;

bool FakeCamera::isListening() const
{
    for (const QTcpServer* server : m_servers) {
        if (!server->isListening())
            return false;
    }
    // With no servers the loop finds nothing wrong, so an empty port list is ruled out here.
    return !m_servers.empty();
}

void FakeCamera::route(quint16 port, const QString& path, Reply reply)
{
    // Assignment replaces an earlier reply for the same port and path, so a test can change an
    // answer between requests.
    m_routes[{port, path}] = std::move(reply);
}

void FakeCamera::setFallback(Reply reply)
{
    m_fallback = std::move(reply);
}

QStringList FakeCamera::paths() const
{
    QStringList out;
    for (const Request& request : m_requests)
        out << request.path;
    return out;
}

bool FakeCamera::waitForRequests(std::size_t count, int timeoutMs) const
{
    // Counts from construction or the last clear(), not from this call: with two requests already
    // recorded, waiting for two succeeds without a new one.
    return waitUntil([&] { return m_requests.size() >= count; }, timeoutMs);
}

void FakeCamera::accept(QTcpServer* server, quint16 port)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        ++m_connections;
        // The server owns the sockets it hands out; the camera takes over that ownership.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, port] { serve(socket, port); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Replies that end the connection themselves set "closing" first, so a disconnect
            // without it came from the client, for example one that gave up on a silent or
            // trickling reply.
            if (!socket->property("closing").toBool())
                ++m_closedByClient;
            socket->deleteLater();
        });
    }
}

void FakeCamera::serve(QTcpSocket* socket, quint16 port)
{
    // One request per connection: the answer closes it.
    if (socket->property("served").toBool()) {
        socket->readAll();
        return;
    }
    // A request head may arrive in several pieces, so the bytes kept from earlier calls go in
    // front of the new ones.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("served", true);
    // "GET /a?b=1 HTTP/1.1" splits into three parts, the second being the path with its query. A
    // line without a space is still recorded, with an empty path.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    m_requests.push_back({port, path});
    const auto it = m_routes.find({port, path});
    answer(socket, it != m_routes.end() ? it->second : m_fallback);
}

void FakeCamera::answer(QTcpSocket* socket, const Reply& reply)
{
    switch (reply.kind) {
    case Reply::Kind::silent:
        return;
    case Reply::Kind::close:
        // abort() can emit disconnected before it returns, so the mark must be set first or the
        // close would count as the client's.
        socket->setProperty("closing", true);
        socket->abort();
        socket->deleteLater();
        return;
    case Reply::Kind::garbage:
        write(socket, "SSH-2.0-not-a-camera\r\n\r\n");
        socket->setProperty("closing", true);
        socket->disconnectFromHost();
        return;
    case Reply::Kind::trickle: {
        // No length: the body would run until the connection closes.
        write(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\n\r\n[");
        // As a child of the socket, the timer ends when the socket is deleted.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] { write(socket, "0,"); });
        timer->start(50);
        return;
    }
    case Reply::Kind::flood: {
        write(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\n\r\n[");
        // Topped up whenever the socket has sent what it held, so the client is never kept
        // waiting while the camera's own buffer stays small.
        const QByteArray block(256 * 1024, ' ');
        // An empty buffer takes about four 256 KiB blocks before the 1 MiB limit stops the loop.
        // The state check matters too: once the connection is gone, writes no longer fill the
        // buffer and the limit alone would not end the loop.
        auto topUp = [this, socket, block] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 1024 * 1024)
                write(socket, block);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
        return;
    }
    case Reply::Kind::answer:
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n";
    // Scripted headers are added after the fixed ones and do not replace them.
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    write(socket, head + "\r\n" + reply.body);
    socket->setProperty("closing", true);
    // Unlike abort(), this closes only after the buffered answer has been written.
    socket->disconnectFromHost();
}

void FakeCamera::write(QTcpSocket* socket, const QByteArray& bytes)
{
    m_bytesSent += bytes.size();
    socket->write(bytes);
}

} // namespace zf::test
