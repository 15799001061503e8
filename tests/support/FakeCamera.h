#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace zf::test {

// A camera's HTTP interface on real sockets: answers GET requests from a table of routes and
// records every request it gets. Listens on the camera address 10.5.5.9, ports 80 and 8080 by
// default, so it only works inside the test network namespace (scripts/ns).
class FakeCamera final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeCamera)
public:
    struct Reply {
        enum class Kind {
            answer,  // a normal HTTP answer
            silent,  // reads the request, never answers
            close,   // closes the connection without a word
            garbage, // writes something that is not HTTP, then closes
            trickle, // starts an endless body, then sends two bytes every 50 ms
            flood,   // starts an endless body and keeps it coming as fast as it is taken
        };
        Kind kind = Kind::answer;
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;

        static Reply ok(QByteArray body = {}) { return {Kind::answer, 200, std::move(body), {}}; }
        static Reply code(int status) { return {Kind::answer, status, {}, {}}; }
        static Reply of(Kind kind) { return {kind, 200, {}, {}}; }
        static Reply redirect(const QByteArray& location)
        {
            return {Kind::answer, 302, {}, {{"Location", location}}};
        }
    };

    struct Request {
        quint16 port = 0;
        QString path;
        bool operator==(const Request&) const = default;
    };

    explicit FakeCamera(const QHostAddress& address = QHostAddress(QStringLiteral("10.5.5.9")),
                        const QList<quint16>& ports = {80, 8080}, QObject* parent = nullptr);
    ~FakeCamera() override;

    // True when every port is bound.
    bool isListening() const;
    // Answer for one path on one port (the path with its query, exactly as received).
    void route(quint16 port, const QString& path, Reply reply);
    // Answer for everything without a route; initially 200 with an empty body.
    void setFallback(Reply reply);

    const std::vector<Request>& requests() const { return m_requests; }
    // Connections accepted, whether or not a request came over them.
    std::size_t connections() const { return m_connections; }
    // Connections the client closed while the camera still had them open.
    std::size_t closedByClient() const { return m_closedByClient; }
    // Bytes of answers handed to the sockets.
    qint64 bytesSent() const { return m_bytesSent; }
    // Paths received, in order.
    QStringList paths() const;
    void clear()
    {
        m_requests.clear();
        m_connections = m_closedByClient = 0;
        m_bytesSent = 0;
    }
    // Spins the event loop until `count` requests have arrived (bounded real wait).
    bool waitForRequests(std::size_t count, int timeoutMs = 5000) const;

private:
    void accept(QTcpServer* server, quint16 port);
    void serve(QTcpSocket* socket, quint16 port);
    void answer(QTcpSocket* socket, const Reply& reply);
    void write(QTcpSocket* socket, const QByteArray& bytes);

    std::vector<QTcpServer*> m_servers;
    std::map<std::pair<quint16, QString>, Reply> m_routes;
    Reply m_fallback = Reply::ok();
    std::vector<Request> m_requests;
    std::size_t m_connections = 0;
    std::size_t m_closedByClient = 0;
    qint64 m_bytesSent = 0;
};

} // namespace zf::test
