#pragma once

#include "video/TSDemuxer.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zf {

// libavcodec's H.264 decoder fed one access unit at a time, with BGRA output. Tuned for latency:
// no frame threading and low-delay output, so a frame normally comes out of the same decode()
// call that carried it. Runs on one thread; not thread-safe.
class H264Decoder {
public:
    // Called from decode() for every decoded frame, converted to Format_ARGB32 (BGRA bytes). The
    // image may be kept (copies are cheap); the decoder reuses its storage only once nobody holds
    // it.
    using FrameHandler = std::function<void(const QImage&)>;

    // `threads`: slice threads, 0 picks one per core.
    explicit H264Decoder(FrameHandler onFrame, int threads = 0);
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // One access unit = one packet to the decoder. Nothing happens until both parameter sets are
    // known; a changed SPS or PPS rebuilds the decoder first, after delivering the pictures the old
    // one still held. Returns the frames delivered by this call. Damaged input only loses pictures.
    int decode(const TSDemuxer::AccessUnit& accessUnit);

    // Decoders built so far (one more after every parameter-set change).
    int builds() const { return m_builds; }

private:
    bool rebuild(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps);
    void release();
    int drain();
    QImage convert(const AVFrame& frame);
    QImage& buffer(int width, int height);

    FrameHandler m_onFrame;
    int m_threads;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<std::uint8_t> m_sps;
    std::vector<std::uint8_t> m_pps;
    std::array<QImage, 4> m_pool;
    std::size_t m_nextSlot = 0;
    int m_builds = 0;
};

} // namespace zf
