#pragma once

#include "wifi/HttpAnswer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <coroutine>

class QTcpSocket;

namespace zf {

// One HTTP/1.1 GET on a connection of its own ("Connection: close"), sent exactly once: camera
// commands such as the shutter must never reach the camera twice, and Qt's network access manager
// silently repeats a request whose connection closes early. No proxy, no redirects followed, no
// headers beyond Host and Connection.
class HttpGet final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpGet)
public:
    struct Limits {
        int idleMs = 2500;                // without any progress
        int totalMs = 10000;              // the whole request, against peers that trickle
        qint64 maxBody = 4 * 1024 * 1024; // larger answers are cut off
    };

    struct Result {
        enum class Outcome {
            answered,  // `status` and `body`; status 0 when the answer was not HTTP
            noAnswer,  // refused, unreachable, timed out, or closed before the answer was whole
            tooLarge,  // the peer answered with `status`, but the answer is over the limit
            cancelled, // the owner went away first
        };
        Outcome outcome = Outcome::noAnswer;
        int status = 0;
        QByteArray body;
    };

    // The request target sent for `url`: path and query fully percent-encoded, fragment dropped,
    // "/" for an empty path.
    static QByteArray target(const QUrl& url);

    // GETs `url` (plain HTTP). When `owner` is destroyed first the connection is closed at once and
    // the result is `cancelled`. The caller resumes from the event loop, never from inside a
    // socket's signal, so it may destroy anything, its owner included.
    static QCoro::Task<Result> get(QUrl url, Limits limits, QObject* owner);

private:
    HttpGet(const QUrl& url, const Limits& limits, QObject* owner);

    struct Done {
        HttpGet* request;
        bool await_ready() const noexcept { return request->m_finished; }
        void await_suspend(std::coroutine_handle<> handle) { request->m_waiting = handle; }
        void await_resume() const noexcept {}
    };

    void send();
    void readAnswer();
    void closed();
    void finish(Result::Outcome outcome);

    QTcpSocket* m_socket;
    QTimer m_idle;
    QTimer m_total;
    QByteArray m_request;
    HttpAnswer m_answer;
    Result m_result;
    bool m_finished = false;
    std::coroutine_handle<> m_waiting;
};

} // namespace zf
