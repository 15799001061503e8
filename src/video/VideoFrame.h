#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>

struct AVFrame;

namespace zf {

struct FFmpeg;

// One decoded picture as the decoder left it: a reference to its planes (usually YUV), shared by
// every holder and never written again. Converting costs nothing until someone takes the picture,
// and then only at the size wanted. Copies are cheap; any thread may convert.
class VideoFrame {
public:
    VideoFrame() = default;
    // Takes over `frame` (a filled, reference-counted AVFrame) and frees it with `ffmpeg`.
    VideoFrame(AVFrame* frame, const FFmpeg& ffmpeg);
    // A frame holding `image` (converted to sRGB first); null when FFmpeg cannot be loaded.
    static VideoFrame fromImage(const QImage& image);

    bool isNull() const { return !m_frame; }
    QSize size() const;

    // The picture as Format_ARGB32 (BGRA bytes, opaque) stretched to `size`, converted straight
    // from the planes; null when the frame is null, the size is empty or too large, or the
    // conversion fails. Each thread keeps its own conversion contexts.
    QImage toImage(QSize size) const;
    QImage toImage() const { return toImage(size()); }

    // Pictures converted so far in this process, on any thread (for benchmarks and tests).
    static std::uint64_t conversions();

    // The same picture (not merely equal pixels).
    bool operator==(const VideoFrame& other) const { return m_frame == other.m_frame; }

    // Wider or taller pictures are not converted: no view or part is near this size.
    static constexpr int largestSide = 8192;

private:
    std::shared_ptr<const AVFrame> m_frame;
    const FFmpeg* m_ffmpeg = nullptr;
};

} // namespace zf
