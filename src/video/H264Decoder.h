#pragma once

#include "video/TSDemuxer.h"
#include "video/VideoFrame.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zf {

struct FFmpeg;

// libavcodec's H.264 decoder fed one access unit at a time. Tuned for latency: no frame threading
// and low-delay output, so a frame normally comes out of the same decode() call that carried it.
// Frames are handed on as the decoder made them; nothing is converted here. FFmpeg is loaded at
// the first access unit. Runs on one thread; not thread-safe.
class H264Decoder {
public:
    // Called from decode() for every decoded frame.
    using FrameHandler = std::function<void(const VideoFrame&)>;

    // `threads`: slice threads, 0 picks one per core. One by default: camera streams mostly carry
    // one slice per picture, where more cannot help, and with several live views each decoder's
    // own thread pool costs wake-ups on every picture for little gain; a 1080p picture decodes in
    // a few milliseconds on one core, well inside a frame's time.
    explicit H264Decoder(FrameHandler onFrame, int threads = 1);
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // One access unit = one packet to the decoder. Nothing happens until both parameter sets are
    // known; a changed SPS or PPS rebuilds the decoder first, after delivering the pictures the old
    // one still held. Returns the frames delivered by this call. Damaged input only loses pictures.
    int decode(const TSDemuxer::AccessUnit& accessUnit);

    // Decoders built so far (one more after every parameter-set change).
    int builds() const { return m_builds; }
    // Why nothing can be decoded at all (FFmpeg missing), as one line for the user; empty when
    // FFmpeg loaded or has not been needed yet.
    const QString& problem() const { return m_problem; }

private:
    bool load();
    bool rebuild(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps);
    void release();
    int drain();

    FrameHandler m_onFrame;
    int m_threads;
    const FFmpeg* m_ffmpeg = nullptr;
    QString m_problem;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<std::uint8_t> m_sps;
    std::vector<std::uint8_t> m_pps;
    int m_builds = 0;
};

} // namespace zf
