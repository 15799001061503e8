#include "video/TSVideoPipeline.h"

#include "platform/Clock.h"
#include "video/H264Decoder.h"
#include "video/TSDemuxer.h"
#include "video/VideoLayer.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace zf {

namespace {

// Packets per output datagram: 7 × 188 = 1,316 bytes fits an Ethernet frame.
constexpr std::size_t kPacketsPerDatagram = 7;

// Sends wait for room in the socket's buffer, so a slow link slows the release rather than losing
// datagrams. A link that takes no datagram for this long is stalled: the rest of the batch is
// dropped so that the release (and the preview) goes on.
constexpr timeval kSendTimeout{0, 250'000};

// stop() shuts the socket to end a waiting send; a send after that must fail, not raise SIGPIPE.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

static_assert(sizeof(TSPacket) == kTSPacketSize, "packets must lie back to back in a vector");

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// Best effort, for the calling thread: the release thread paces video, so it should win over
// ordinary work; the decoder (and the slice threads it starts) comes next, so a busy machine costs
// the preview as few pictures as it can.
constexpr int kReleaseNice = -10;
constexpr int kDecodeNice = -5;

void raiseThreadPriority(int nice)
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, nice);
}

} // namespace

TSVideoPipeline::TSVideoPipeline(const Clock& clock)
    : m_clock(clock), m_layer(std::make_shared<VideoLayer>()), m_schedule(clock),
      m_pacer(m_schedule), m_lastFeed(distantPast())
{
    m_decoder = std::make_unique<H264Decoder>([this](const VideoFrame& frame) { decoded(frame); });
    m_demuxer = std::make_unique<TSDemuxer>(
        [this](const TSDemuxer::AccessUnit& unit) { m_units.push(unit); });
    m_cut.reserve(64);
    m_taken.reserve(64);
}

std::shared_ptr<TSVideoPipeline> TSVideoPipeline::create(const Clock& clock)
{
    std::shared_ptr<TSVideoPipeline> pipeline(new TSVideoPipeline(clock));
    std::weak_ptr<TSVideoPipeline> weak = pipeline;
    pipeline->m_thread = std::thread([weak] { runReleaseThread(weak); });
    // Holds no reference: the destructor ends and joins it.
    pipeline->m_decodeThread = std::thread([raw = pipeline.get()] { raw->decodeLoop(); });
    return pipeline;
}

void TSVideoPipeline::runReleaseThread(const std::weak_ptr<TSVideoPipeline>& weak)
{
    // Weak until the loop starts, strong while it runs.
    std::shared_ptr<TSVideoPipeline> self = weak.lock();
    if (!self)
        return;
    raiseThreadPriority(kReleaseNice);
    self->releaseLoop();
}

TSVideoPipeline::~TSVideoPipeline()
{
    m_units.close();
    if (m_decodeThread.joinable())
        m_decodeThread.join();
    if (m_thread.joinable()) {
        // The release thread may hold the last reference; it cannot join itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    if (m_outSock >= 0)
        ::close(m_outSock);
}

void TSVideoPipeline::feed(const QByteArray& bytes)
{
    feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

void TSVideoPipeline::feed(const std::uint8_t* data, std::size_t size)
{
    const QDateTime now = m_clock.now();
    {
        std::lock_guard guard(m_lock);
        m_lastFeed = now;
    }
    m_cut.clear();
    m_sync.feed(data, size, m_cut);
    m_schedule.beginHold();
    for (const std::uint8_t* packet : m_cut)
        m_pacer.ingest(packet, m_clock.monotonic());
    m_schedule.endHold();
}

void TSVideoPipeline::reset()
{
    {
        std::lock_guard guard(m_lock);
        m_latest = VideoFrame();
        m_latestIsNew = false;
    }
    m_schedule.clear();
    m_units.clear();
    m_pacer.clearBase();
    m_layer->clear();
}

void TSVideoPipeline::setDelay(double smoothing)
{
    m_schedule.setDelay(smoothing);
    m_pacer.clearBase();
}

void TSVideoPipeline::stop()
{
    m_stopping.store(true, std::memory_order_relaxed);
    m_schedule.stop();
    m_units.close();
    int sock;
    {
        std::lock_guard guard(m_lock);
        sock = m_outSock;
    }
    // Ends a send that waits for a slow link at once; nothing is sent after a stop.
    if (sock >= 0)
        ::shutdown(sock, SHUT_WR);
}

void TSVideoPipeline::setOutput(bool enabled, const QString& host, int port)
{
    const QByteArray address = (host.isEmpty() ? QStringLiteral("127.0.0.1") : host).toUtf8();
    std::lock_guard guard(m_lock);
    m_outEnabled = enabled && port >= 1 && port <= 65535;
    if (m_outSock < 0) {
        m_outSock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (m_outSock >= 0) {
            ::setsockopt(m_outSock, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
#ifdef SO_NOSIGPIPE
            const int on = 1;
            ::setsockopt(m_outSock, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
        }
    }
    m_outAddr = sockaddr_in{};
    m_outAddr.sin_family = AF_INET;
    m_outAddr.sin_port = htons(static_cast<std::uint16_t>(std::clamp(port, 0, 65535)));
    // Dotted decimal only: a name yields the all-ones address, to which sends fail.
    m_outAddr.sin_addr.s_addr = ::inet_addr(address.constData());
}

void TSVideoPipeline::forward(const std::vector<TSPacket>& packets)
{
    int sock;
    bool enabled;
    sockaddr_in addr;
    {
        std::lock_guard guard(m_lock);
        sock = m_outSock;
        enabled = m_outEnabled;
        addr = m_outAddr;
    }
    if (sock < 0 || !enabled || packets.empty())
        return;
    const auto* bytes = packets.front().data();
    for (std::size_t first = 0; first < packets.size(); first += kPacketsPerDatagram) {
        const std::size_t n = std::min(kPacketsPerDatagram, packets.size() - first);
        ssize_t sent;
        do {
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            sent = ::sendto(sock, bytes + first * kTSPacketSize, n * kTSPacketSize, kSendFlags,
                            reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        } while (sent < 0 && errno == EINTR);
        // Other failures (no route, a refused address) lose just this datagram.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
    }
}

void TSVideoPipeline::releaseLoop()
{
    while (m_schedule.waitBatch(m_taken)) {
        forward(m_taken);
        for (const TSPacket& packet : m_taken)
            handlePacket(packet);
        m_released.fetch_add(m_taken.size(), std::memory_order_release);
        m_taken.clear();
    }
}

void TSVideoPipeline::handlePacket(const TSPacket& packet)
{
    // A complete PES goes to the hand-off queue.
    m_demuxer->push(packet.data());
}

void TSVideoPipeline::decodeLoop()
{
    raiseThreadPriority(kDecodeNice);
    AccessUnitQueue::Unit unit;
    bool problemKnown = false;
    while (m_units.pop(unit)) {
        m_decoder->decode(unit.view());
        if (!problemKnown && !m_decoder->problem().isEmpty()) {
            problemKnown = true;
            std::lock_guard guard(m_lock);
            m_decoderProblem = m_decoder->problem();
        }
        m_units.done();
    }
}

void TSVideoPipeline::decoded(const VideoFrame& frame)
{
    {
        std::lock_guard guard(m_lock);
        m_latest = frame;
        m_latestIsNew = true;
        ++m_frameCount;
        ++m_totalFrames;
    }
    m_layer->present(frame);
}

TSVideoPipeline::FrameCounts TSVideoPipeline::takeFrameCounts()
{
    std::lock_guard guard(m_lock);
    FrameCounts counts{m_frameCount, m_totalFrames};
    m_frameCount = 0;
    return counts;
}

int TSVideoPipeline::totalFrames() const
{
    std::lock_guard guard(m_lock);
    return m_totalFrames;
}

std::optional<VideoFrame> TSVideoPipeline::takeLatest()
{
    std::lock_guard guard(m_lock);
    if (!m_latestIsNew)
        return std::nullopt;
    m_latestIsNew = false;
    return m_latest;
}

QString TSVideoPipeline::decoderProblem() const
{
    std::lock_guard guard(m_lock);
    return m_decoderProblem;
}

QDateTime TSVideoPipeline::lastFeed() const
{
    std::lock_guard guard(m_lock);
    return m_lastFeed;
}

} // namespace zf
