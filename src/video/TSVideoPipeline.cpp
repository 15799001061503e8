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
#include <cmath>
#include <cstring>
#include <limits>
#include <netinet/udp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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

// Messages handed to the kernel per call at most (its own limit for one call).
constexpr std::size_t kMaxDatagramsPerCall = UIO_MAXIOV;
// Datagrams the kernel cuts from one segmented send: 48 × 1,316 bytes stays below the 64 KiB a
// UDP send may carry, and below the kernel's limit of segments.
constexpr std::size_t kDatagramsPerSegmentedSend = 48;
constexpr std::size_t kBatchGivenUp = std::numeric_limits<std::size_t>::max();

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
      m_pacer(m_schedule)
{
    m_decoder = std::make_unique<H264Decoder>([this](const VideoFrame& frame) { decoded(frame); });
    // Released when its batch was taken: the release thread reads the clock only under the
    // schedule's lock, so once stop() has returned the owner's clock is no longer used.
    m_demuxer = std::make_unique<TSDemuxer>([this](const TSDemuxer::AccessUnit& unit) {
        m_units.push(unit, m_schedule.batchTime());
    });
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
    // Wake-ups from its sleeps as close to the deadline as the system manages.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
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
    // A monotonic stamp, no lock and no date: this runs for every chunk a source delivers.
    m_lastFeed.store(m_clock.monotonic(), std::memory_order_relaxed);
    // Nothing releases packets any more: whatever came now would only pile up.
    if (m_stopping.load(std::memory_order_relaxed))
        return;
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
    // Another route may take segmented sends again.
    m_noSegmentation.store(false, std::memory_order_relaxed);
    m_outAddr = sockaddr_in{};
    m_outAddr.sin_family = AF_INET;
    m_outAddr.sin_port = htons(static_cast<std::uint16_t>(std::clamp(port, 0, 65535)));
    // Dotted decimal only: a name yields the all-ones address, to which sends fail.
    m_outAddr.sin_addr.s_addr = ::inet_addr(address.constData());
}

void TSVideoPipeline::forward(const std::vector<ReleaseSchedule::Entry>& packets)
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
    if (m_pieces.size() < packets.size())
        m_pieces.resize(packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i)
        m_pieces[i] = iovec{const_cast<std::uint8_t*>(packets[i].packet.data()), kTSPacketSize};
    const std::size_t count = (packets.size() + kPacketsPerDatagram - 1) / kPacketsPerDatagram;
    // A burst due at one instant leaves in a few system calls instead of one per datagram:
    // segmented by the kernel where it can, else as a list of datagrams.
    std::size_t next = 0;
    if (!m_noSegmentation.load(std::memory_order_relaxed)) {
        next = sendSegmented(sock, addr, packets.size(), count);
        if (next == kBatchGivenUp)
            return;
    }
    if (next < count)
        sendEach(sock, addr, packets.size(), next, count);
}

std::size_t TSVideoPipeline::sendSegmented(int sock, sockaddr_in& addr, std::size_t packets,
                                           std::size_t count)
{
    const std::size_t messages = (count + kDatagramsPerSegmentedSend - 1) /
                                 kDatagramsPerSegmentedSend;
    if (m_datagrams.size() < messages)
        m_datagrams.resize(messages);
    if (m_segmentControls.size() < messages)
        m_segmentControls.resize(messages);
    constexpr std::uint16_t segment = kPacketsPerDatagram * kTSPacketSize;
    for (std::size_t k = 0; k < messages; ++k) {
        const std::size_t firstPacket = k * kDatagramsPerSegmentedSend * kPacketsPerDatagram;
        msghdr& header = m_datagrams[k].msg_hdr;
        header = msghdr{};
        header.msg_name = &addr;
        header.msg_namelen = sizeof addr;
        header.msg_iov = &m_pieces[firstPacket];
        header.msg_iovlen =
            std::min(kDatagramsPerSegmentedSend * kPacketsPerDatagram, packets - firstPacket);
        auto& control = m_segmentControls[k];
        control.fill(0);
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* option = CMSG_FIRSTHDR(&header);
        option->cmsg_level = SOL_UDP;
        option->cmsg_type = UDP_SEGMENT;
        option->cmsg_len = CMSG_LEN(sizeof segment);
        std::memcpy(CMSG_DATA(option), &segment, sizeof segment);
    }
    std::size_t next = 0;
    switch (sendRun(sock, next, messages)) {
    case SendEnd::stopping:
    case SendEnd::linkFull:
        return kBatchGivenUp;
    case SendEnd::failed:
        // The route does not take segmentation (an old kernel, no checksum offload, a path MTU
        // below a whole datagram, a tunnel): datagrams one by one from here on, until the
        // destination changes.
        m_noSegmentation.store(true, std::memory_order_relaxed);
        break;
    case SendEnd::done:
        break;
    }
    return std::min(next * kDatagramsPerSegmentedSend, count);
}

void TSVideoPipeline::sendEach(int sock, sockaddr_in& addr, std::size_t packets,
                               std::size_t first, std::size_t count)
{
    if (m_datagrams.size() < count)
        m_datagrams.resize(count);
    for (std::size_t d = first; d < count; ++d) {
        const std::size_t firstPacket = d * kPacketsPerDatagram;
        msghdr& header = m_datagrams[d].msg_hdr;
        header = msghdr{};
        header.msg_name = &addr;
        header.msg_namelen = sizeof addr;
        header.msg_iov = &m_pieces[firstPacket];
        header.msg_iovlen = std::min(kPacketsPerDatagram, packets - firstPacket);
    }
    std::size_t next = first;
    // A link that stays full past the send time-out drops the rest of the batch; other failures
    // (no route, a refused address) lose just this datagram.
    while (sendRun(sock, next, count) == SendEnd::failed)
        ++next;
}

TSVideoPipeline::SendEnd TSVideoPipeline::sendRun(int sock, std::size_t& next, std::size_t end)
{
    while (next < end) {
        if (m_stopping.load(std::memory_order_relaxed))
            return SendEnd::stopping;
        const auto chunk = static_cast<unsigned>(std::min(end - next, kMaxDatagramsPerCall));
        const int sent = ::sendmmsg(sock, m_datagrams.data() + next, chunk, kSendFlags);
        if (sent > 0) {
            next += std::size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return SendEnd::linkFull;
        return SendEnd::failed;
    }
    return SendEnd::done;
}

void TSVideoPipeline::releaseLoop()
{
    while (m_schedule.waitBatch(m_taken)) {
        forward(m_taken);
        for (const ReleaseSchedule::Entry& entry : m_taken)
            handlePacket(entry.packet);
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
    const double fed = m_lastFeed.load(std::memory_order_relaxed);
    if (std::isnan(fed))
        return distantPast();
    const double ago = std::max(0.0, m_clock.monotonic() - fed);
    return m_clock.now().addMSecs(-static_cast<qint64>(std::llround(ago * 1000.0)));
}

std::size_t TSVideoPipeline::heldPackets() const
{
    return m_schedule.pendingCount() + m_pacer.waitingCount();
}

} // namespace zf
