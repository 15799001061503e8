#pragma once

#include "video/AccessUnitQueue.h"
#include "video/PacketPacer.h"
#include "video/ReleaseSchedule.h"
#include "video/TSPacket.h"
#include "video/TSPacketSync.h"
#include "video/VideoFrame.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <optional>
#include <thread>
#include <vector>

namespace zf {

class Clock;
class H264Decoder;
class TSDemuxer;
class VideoLayer;

// One live session's video path: cuts the incoming transport stream into packets, releases them
// on its own thread at the camera's program-clock pace plus the smoothing delay, re-sends each
// released batch over UDP and decodes the H.264 video into the newest frame.
//
// Threads: one source calls feed() (never overlapping); the release thread plays packets out,
// re-sends and demultiplexes them; the decode thread decodes the access units in release order, so
// a slow picture never delays the release; everything else is for the owner on the main thread.
// Locks: the schedule's condition variable (schedule, delay, running), `lock` (frames, lastFeed,
// output) and the hand-off queue's own, never two of them held together.
class TSVideoPipeline final {
public:
    struct FrameCounts {
        int frameCount = 0;  // frames since the previous take
        int totalFrames = 0; // frames since the pipeline was made
        bool operator==(const FrameCounts&) const = default;
    };

    // Makes the pipeline and starts its release and decode threads. The release thread keeps the
    // pipeline alive while its loop runs, so the owner must call stop() when done. `clock` must
    // outlive it.
    static std::shared_ptr<TSVideoPipeline> create(const Clock& clock);
    ~TSVideoPipeline();
    TSVideoPipeline(const TSVideoPipeline&) = delete;
    TSVideoPipeline& operator=(const TSVideoPipeline&) = delete;

    // Source thread: raw transport-stream bytes in chunks of any size.
    void feed(const std::uint8_t* data, std::size_t size);
    void feed(const QByteArray& bytes);

    // Main thread: drops the schedule, the access units not yet decoded, the latest frame and the
    // clock base. Decoding resumes at the next keyframe when undecoded units were dropped.
    void reset();
    // Owner's delay step: smoothing seconds (negative or not a number gives 0); forces a new
    // clock base.
    void setDelay(double smoothing);
    double delay() const { return m_schedule.delay(); }
    // Owner's stop step: the release thread ends at its next check, also when it is waiting to send
    // on a slow link, and the decode thread after the picture in hand. Nothing is sent after it,
    // and what is fed afterwards is dropped.
    void stop();
    bool isRunning() const { return m_schedule.isRunning(); }

    // Stream re-send: datagrams of up to 7 packets to host:port (IPv4 dotted decimal, empty
    // means 127.0.0.1, no name lookup) while enabled and 1 <= port <= 65535. Sends wait for a slow
    // link, which slows the release; a link that stalls loses datagrams.
    void setOutput(bool enabled, const QString& host, int port);

    // Frame fields, read by the live manager.
    FrameCounts takeFrameCounts();
    int totalFrames() const;
    // The newest frame when it has not been taken yet; it then counts as taken.
    std::optional<VideoFrame> takeLatest();
    // Why no video can be decoded at all (FFmpeg missing), one line for the user; empty otherwise.
    QString decoderProblem() const;
    // When bytes were last handed to feed(); the distant past before the first call.
    QDateTime lastFeed() const;
    // Packets fed but not released yet (scheduled, or waiting for a program clock reference).
    // Feeding thread, or once feeding has ended.
    std::size_t heldPackets() const;

    // The surface the decoded frames are shown on; views share it.
    const std::shared_ptr<VideoLayer>& layer() const { return m_layer; }

    bool hasBase() const { return m_pacer.hasBase(); }
    // Packets handed on by the release thread so far (re-sent and demultiplexed).
    std::uint64_t releasedPackets() const { return m_released.load(std::memory_order_acquire); }
    // Access units released but not decoded yet (queued or in the decoder).
    std::size_t decodeBacklog() const { return m_units.backlog(); }
    // Access units released but dropped undecoded: the decoder had fallen far behind, or they
    // depended on a unit dropped that way or by reset().
    std::uint64_t droppedUnits() const { return m_units.dropped(); }

private:
    explicit TSVideoPipeline(const Clock& clock);
    static void runReleaseThread(const std::weak_ptr<TSVideoPipeline>& weak);
    void releaseLoop();
    void decodeLoop();
    void forward(const std::vector<ReleaseSchedule::Entry>& packets);
    // Sends the batch's datagrams as segmented sends; returns how many datagrams are done (the
    // rest go one by one), or the largest size_t when the batch is given up.
    std::size_t sendSegmented(int sock, sockaddr_in& addr, std::size_t packets,
                              std::size_t count);
    void sendEach(int sock, sockaddr_in& addr, std::size_t packets, std::size_t first,
                  std::size_t count);
    // How a run of send calls ended.
    enum class SendEnd { done, stopping, linkFull, failed };
    // Sends m_datagrams from `next` up to `end` in as few calls as the kernel takes; `next` is
    // left at the first message not sent.
    SendEnd sendRun(int sock, std::size_t& next, std::size_t end);
    void handlePacket(const TSPacket& packet);
    void decoded(const VideoFrame& frame);

    const Clock& m_clock;
    const std::shared_ptr<VideoLayer> m_layer;

    // Schedule side (guarded inside ReleaseSchedule by its condition variable).
    ReleaseSchedule m_schedule;
    // Feeding thread.
    PacketPacer m_pacer;
    TSPacketSync m_sync;
    std::vector<const std::uint8_t*> m_cut; // packets of the current chunk, not copied

    // Guarded by m_lock.
    mutable std::mutex m_lock;
    VideoFrame m_latest;
    bool m_latestIsNew = false;
    QString m_decoderProblem;
    int m_frameCount = 0;
    int m_totalFrames = 0;
    int m_outSock = -1;
    sockaddr_in m_outAddr{};
    bool m_outEnabled = false;

    // Monotonic time of the last feed(), NaN before the first; read from any thread.
    std::atomic<double> m_lastFeed{std::numeric_limits<double>::quiet_NaN()};

    // Release thread.
    std::unique_ptr<TSDemuxer> m_demuxer;
    std::vector<ReleaseSchedule::Entry> m_taken;
    std::vector<mmsghdr> m_datagrams; // one send call's datagrams, storage kept between batches
    std::vector<iovec> m_pieces; // one a packet
    std::vector<std::array<char, CMSG_SPACE(sizeof(std::uint16_t))>> m_segmentControls;
    // The destination's route refused a segmented send; cleared when the destination is set.
    std::atomic<bool> m_noSegmentation{false};
    std::atomic<std::uint64_t> m_released{0};
    // Set by stop(): a send in progress gives up.
    std::atomic<bool> m_stopping{false};

    // From the release thread to the decode thread (guarded inside by a lock of its own).
    AccessUnitQueue m_units;
    // Decode thread.
    std::unique_ptr<H264Decoder> m_decoder;

    std::thread m_thread;
    std::thread m_decodeThread;
};

} // namespace zf
