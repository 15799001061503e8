#include "rig/HLSReceiver.h"

#include "catalog/CameraName.h"
#include "platform/Scheduler.h"
#include "video/TSVideoPipeline.h"

#include <QSet>
#include <QStringDecoder>

#include <coroutine>
#include <deque>
#include <optional>
#include <utility>

namespace zf {

namespace {

QStringView trimmed(QStringView piece)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!piece.isEmpty() && blank(piece.front()))
        piece = piece.mid(1);
    while (!piece.isEmpty() && blank(piece.back()))
        piece.chop(1);
    return piece;
}

std::optional<QString> utf8Text(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A segment lies below "/live/": every path segment of the address as it will be sent must be a
// plain name, also once percent-decoded, so nothing can climb out of the folder or reach another
// one (a playlist is the camera's text, and the camera answers commands on other paths too).
bool underLive(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1String("/live/")))
        return false;
    const QStringList segments = path.mid(1).split(u'/');
    for (const QString& segment : segments) {
        const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
        if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') ||
            name.contains(u'\\'))
            return false;
    }
    return segments.size() >= 2;
}

// A line is a complete address only when it opens with a scheme and a colon, as address
// resolution reads it: a letter, then letters, digits, "+", "-" or "."; a segment name that
// merely begins with "http" is a name.
bool hasScheme(QStringView line)
{
    const auto letter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    if (line.isEmpty() || !letter(line.front()))
        return false;
    for (const QChar c : line.mid(1)) {
        if (c == u':')
            return true;
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

} // namespace

struct HLSReceiver::State : std::enable_shared_from_this<State> {
    State(std::shared_ptr<TSVideoPipeline> pipeline_, CameraGet http_, Scheduler& scheduler_,
          QString host_, int port_)
        : pipeline(std::move(pipeline_)), http(std::move(http_)), scheduler(scheduler_),
          host(std::move(host_)), port(port_)
    {}

    // Resumes the task paused between passes.
    void wake()
    {
        timer = 0;
        if (auto handle = std::exchange(sleeper, {}))
            handle.resume();
    }

    const std::shared_ptr<TSVideoPipeline> pipeline;
    const CameraGet http;
    Scheduler& scheduler;
    const QString host;
    const int port;

    bool started = false;
    bool cancelled = false;
    std::coroutine_handle<> sleeper;
    Scheduler::TimerId timer = 0;
};

// The pause between passes. Cancelling wakes it at once, so the task ends then instead of
// waiting for a timer that may never fire.
struct HLSReceiver::Pause {
    State* state; // the task's own state, alive while it waits here
    double seconds;

    bool await_ready() const noexcept { return state->cancelled; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        state->sleeper = handle;
        std::weak_ptr<State> weak = state->weak_from_this();
        state->timer = state->scheduler.after(seconds, nullptr, [weak] {
            if (const auto alive = weak.lock())
                alive->wake();
        });
    }
    void await_resume() const noexcept {}
};

HLSReceiver::HLSReceiver(std::shared_ptr<TSVideoPipeline> pipeline, CameraGet http,
                         Scheduler& scheduler, QString cameraHost, int port)
    : m_state(std::make_shared<State>(std::move(pipeline), std::move(http), scheduler,
                                      std::move(cameraHost), port))
{}

HLSReceiver::~HLSReceiver()
{
    cancel();
}

void HLSReceiver::start()
{
    if (m_state->started || m_state->cancelled || !m_state->http || !m_state->pipeline)
        return;
    m_state->started = true;
    // The task owns what it uses; it finishes on its own once cancelled.
    auto task = run(m_state);
    Q_UNUSED(task);
}

void HLSReceiver::cancel()
{
    m_state->cancelled = true;
    if (m_state->sleeper) {
        m_state->scheduler.cancel(m_state->timer);
        m_state->wake();
    }
}

QStringList HLSReceiver::playlistLines(const QString& text)
{
    return playlistLines(text, -1);
}

QStringList HLSReceiver::playlistLines(const QString& text, qsizetype limit)
{
    std::deque<QStringView> kept;
    const auto keep = [&](QStringView piece) {
        piece = trimmed(piece);
        if (piece.isEmpty() || piece.front() == u'#')
            return;
        kept.push_back(piece);
        if (limit >= 0 && qsizetype(kept.size()) > limit)
            kept.pop_front();
    };

    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!isLineBreak(all[i]))
            continue;
        keep(all.mid(start, i - start));
        if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    keep(all.mid(start));

    QStringList lines;
    lines.reserve(qsizetype(kept.size()));
    for (const QStringView line : kept)
        lines << line.toString();
    return lines;
}

QUrl HLSReceiver::segmentUrl(const QString& line, const QString& cameraHost, int port)
{
    // A complete address is fetched as it stands, a name from the playlist's folder; either way
    // only from the playlist's own scheme, host and port, and only below "/live/".
    const QUrl url = hasScheme(line)
                         ? QUrl(line, QUrl::StrictMode)
                         : QUrl(QStringLiteral("http://") + cameraHost + u':' +
                                    QString::number(port) + QStringLiteral("/live/") + line,
                                QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty() ||
        url.host().compare(cameraHost, Qt::CaseInsensitive) != 0 || url.port(80) != port ||
        !underLive(url))
        return {};
    return url;
}

QCoro::Task<> HLSReceiver::run(std::shared_ptr<State> state)
{
    const QUrl playlistUrl(QStringLiteral("http://") + state->host + u':' +
                           QString::number(state->port) + QStringLiteral("/live/amba.m3u8"));
    bool firstPass = true;
    QSet<QString> seen;

    while (!state->cancelled) {
        auto playlistRequest = state->http(playlistUrl, requestSeconds);
        const CameraAnswer playlist = co_await playlistRequest;
        if (state->cancelled)
            co_return;
        const std::optional<QString> text =
            playlist.status == 200 ? utf8Text(playlist.body) : std::nullopt;
        if (text) {
            const QStringList lines = playlistLines(*text, maxLines);
            QStringList fresh;
            QSet<QString> taken;
            for (const QString& line : lines) {
                if (!seen.contains(line) && !taken.contains(line)) {
                    fresh << line;
                    taken.insert(line);
                }
            }
            // The stream starts at the newest segment; after a long gap only the newest few
            // are still worth showing.
            const qsizetype wanted = firstPass ? 1 : maxSegmentsPerPass;
            if (fresh.size() > wanted)
                fresh = fresh.mid(fresh.size() - wanted);

            for (const QString& line : std::as_const(fresh)) {
                const QUrl url = segmentUrl(line, state->host, state->port);
                if (url.isEmpty())
                    continue;
                auto segmentRequest = state->http(url, requestSeconds);
                const CameraAnswer segment = co_await segmentRequest;
                if (state->cancelled)
                    co_return;
                if (segment.status == 200)
                    state->pipeline->feed(segment.body);
            }
            // A segment that failed stays seen: it is not fetched again.
            seen = QSet<QString>(lines.begin(), lines.end());
            firstPass = false;
        }
        // Awaiters are named objects here: GCC 12 miscompiled a temporary aggregate awaited in
        // this loop.
        Pause pause{state.get(), pollSeconds};
        co_await pause;
    }
}

} // namespace zf
