#include "rig/LiveManager.h"

#include "board/BoardModel.h"
#include "platform/Clock.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"
#include "video/TSVideoPipeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zf {

namespace {

const QString boardDisconnected = QStringLiteral("Board disconnected");
const QString connectTheBoard = QStringLiteral("Connect the board to start live view.");
const QString starting = QStringLiteral("Starting the camera's preview…");

// Stored ports are 64-bit; anything outside the UDP range must stay off rather than wrap.
int outputPort(qint64 port)
{
    return int(std::clamp<qint64>(port, -1, 65536));
}

} // namespace

LiveManager::LiveManager(Rig& rig, CameraGet http, QObject* parent)
    : QObject(parent), m_clock(rig.services().clock), m_scheduler(rig.services().scheduler),
      m_camera(rig.services().camera), m_streamPort(rig.services().streamPort), m_rig(&rig),
      m_http(std::move(http))
{
    m_timer = m_scheduler.every(tickSeconds, this, [this] { tick(); });
}

LiveManager::~LiveManager()
{
    m_scheduler.cancel(m_timer);
    // Sessions still open end quietly: sources and release threads stop, boards stop feeding
    // them, and nothing is sent anywhere.
    while (!m_sessions.empty())
        take(m_sessions.begin()->first);
}

void LiveManager::start(const CameraConfig& config)
{
    if (!m_rig || m_sessions.count(config.id))
        return;
    auto made = std::make_unique<LiveSession>(config.id, config.kind, m_clock);
    LiveSession& session = *made;
    m_sessions.emplace(config.id, std::move(made));

    const auto& pipeline = session.pipeline();
    pipeline->setOutput(config.outputEnabled, config.outputHost, outputPort(config.outputPort));
    pipeline->setDelay(config.smoothing);

    if (config.kind == CameraKind::hero7) {
        startHero7(&session);
        emit changed();
        return;
    }
    if (BoardModel* board = m_rig->board(config.id)) {
        // Runs on the serial reader thread; the pipeline is kept alive by the handler itself.
        board->port().setOnBinary([pipeline](QByteArrayView block) {
            pipeline->feed(reinterpret_cast<const std::uint8_t*>(block.data()),
                           std::size_t(block.size()));
        });
        if (board->connected())
            sendLiveOn(session, *board);
        else
            session.setMessage(connectTheBoard);
        followConnection(session, *board);
    }
    emit changed();
}

std::unique_ptr<LiveSession> LiveManager::take(QString id)
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return nullptr;
    std::unique_ptr<LiveSession> session = std::move(it->second);
    m_sessions.erase(it);
    session->stopSources();
    m_pictureFrames.erase(id);
    session->pipeline()->reset();
    session->pipeline()->stop();
    if (m_rig) {
        if (BoardModel* board = m_rig->board(id))
            board->port().setOnBinary({});
    }
    return session;
}

void LiveManager::stop(const QString& camID)
{
    // A copy: the caller's text may belong to the session that ends here.
    const QString id = camID;
    std::unique_ptr<LiveSession> session = take(id);
    if (!session)
        return;
    if (m_rig) {
        if (Hero7Model* camera = m_rig->hero7(id)) {
            const GoProAPI family = camera->api();
            if (family != GoProAPI::gpControl)
                sendStreamStop(camera, family);
        }
        if (BoardModel* board = m_rig->board(id))
            board->send(QStringLiteral("LIVE OFF"));
    }
    session.reset();
    emit changed();
}

void LiveManager::sendLiveOn(LiveSession& session, BoardModel& board)
{
    const double now = m_clock.monotonic();
    board.send(QStringLiteral("LIVE ON"));
    m_lastLiveOn.insert(session.camID(), now);
    session.liveOnSent(now);
    session.setMessage(starting);
}

void LiveManager::followConnection(LiveSession& session, BoardModel& board)
{
    // The view shows the board's connection as it changes: a board that has just connected is
    // being started (its "LIVE ON" follows the board's own start-up lines), one that went away
    // says so without waiting for a tick. Ends with the session or the board.
    QObject::connect(&board, &BoardModel::changed, &session,
                     [&session, &board, wasConnected = board.connected()]() mutable {
                         if (board.connected() == wasConnected)
                             return;
                         wasConnected = board.connected();
                         if (!wasConnected)
                             session.setMessage(boardDisconnected);
                         else if (session.message() == connectTheBoard ||
                                  session.message() == boardDisconnected)
                             session.setMessage(starting);
                     });
}

void LiveManager::boardConnected(const QString& id)
{
    LiveSession* live = session(id);
    if (!live || !m_rig)
        return;
    if (BoardModel* board = m_rig->board(id))
        sendLiveOn(*live, *board);
}

void LiveManager::applyOutput(const CameraConfig& config)
{
    LiveSession* live = session(config.id);
    if (!live || !m_rig)
        return;
    const auto& pipeline = live->pipeline();
    pipeline->setOutput(config.outputEnabled, config.outputHost, outputPort(config.outputPort));
    pipeline->setDelay(config.smoothing);
}

LiveSession* LiveManager::session(const QString& id) const
{
    const auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

QStringList LiveManager::sessionIDs() const
{
    QStringList ids;
    for (const auto& entry : m_sessions)
        ids.append(entry.first);
    return ids;
}

void LiveManager::tick()
{
    if (!m_rig)
        return;
    // Log lines and pictures may reach code that stops a live view; walk a copy of the ids.
    for (const QString& id : sessionIDs()) {
        LiveSession* live = session(id);
        if (!live || !m_rig)
            continue;
        live->refreshStatus();
        if (BoardModel* board = m_rig->board(id))
            watch(*live, *board);
    }
    if (m_rig)
        sendPictures();
}

void LiveManager::watch(LiveSession& session, BoardModel& board)
{
    const QString& id = session.camID();
    const double now = m_clock.monotonic();
    const double sinceOn = now - m_lastLiveOn.value(id, -std::numeric_limits<double>::infinity());
    session.addBadChunks(board.takeBadChunks());

    if (!board.connected()) {
        session.setMessage(boardDisconnected);
        return;
    }
    const auto rawLiveOn = [&] {
        board.port().send(QByteArrayLiteral("LIVE ON\n"));
        m_lastLiveOn.insert(id, now);
        session.liveOnSent(now);
    };
    if (!board.status().live) {
        if (sinceOn > liveOnResend)
            rawLiveOn();
        return;
    }
    if (!board.status().wifi || sinceOn <= restartSpacing)
        return;
    // Before the first byte of this session the wait counts from when video was first asked for,
    // not from the pipeline's distant past.
    const double sinceBytes = session.pipeline()->lastFeed().msecsTo(m_clock.now()) / 1000.0;
    const double sinceFeed = std::min(sinceBytes, now - session.videoAskedAt());
    if (sinceFeed <= stallSeconds)
        return;
    const QString name = board.displayName();
    rawLiveOn();
    session.addRestart();
    if (m_rig)
        m_rig->addLog(QStringLiteral("%1: no video for %2 s — restarting live view")
                          .arg(name, QString::number(qint64(std::floor(sinceFeed)))));
}

} // namespace zf
