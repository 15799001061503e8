#include "video/VideoFrame.h"

#include "video/FFmpeg.h"

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zf {

namespace {

// QImage's Format_ARGB32 in FFmpeg's terms, on either byte order.
constexpr AVPixelFormat kImageFormat = AV_PIX_FMT_RGB32;

// swscale's vector code wants rows on 16-byte boundaries; QImage's own rows are 4-byte ones.
constexpr qsizetype kRowAlignment = 64;

QImage alignedImage(QSize size)
{
    const qsizetype stride =
        (qsizetype(size.width()) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    void* bits =
        std::aligned_alloc(kRowAlignment, std::size_t(stride) * std::size_t(size.height()));
    if (!bits)
        return {};
    return QImage(
        static_cast<uchar*>(bits), size.width(), size.height(), stride, QImage::Format_ARGB32,
        [](void* data) { std::free(data); }, bits);
}

// One conversion: from a picture of one size and pixel format to another.
struct Conversion {
    int srcWidth, srcHeight, srcFormat, width, height, format, flags;
    bool operator==(const Conversion&) const = default;
};

// The conversion contexts of one thread, newest use last. A view, a CYD part size and a full-size
// conversion each keep theirs, so switching between them rebuilds nothing.
class Scalers {
public:
    Scalers() = default;
    Scalers(const Scalers&) = delete;
    Scalers& operator=(const Scalers&) = delete;
    ~Scalers()
    {
        for (const Entry& entry : m_entries)
            entry.ffmpeg->sws_freeContext(entry.context);
    }

    SwsContext* get(const FFmpeg& ffmpeg, const Conversion& conversion)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->conversion == conversion && it->ffmpeg == &ffmpeg) {
                // Most recent last.
                Entry found = *it;
                m_entries.erase(it);
                m_entries.push_back(found);
                return found.context;
            }
        }
        SwsContext* context = ffmpeg.sws_getCachedContext(
            nullptr, conversion.srcWidth, conversion.srcHeight,
            static_cast<AVPixelFormat>(conversion.srcFormat), conversion.width, conversion.height,
            static_cast<AVPixelFormat>(conversion.format), conversion.flags, nullptr, nullptr,
            nullptr);
        if (!context)
            return nullptr;
        if (m_entries.size() >= kKept) {
            m_entries.front().ffmpeg->sws_freeContext(m_entries.front().context);
            m_entries.erase(m_entries.begin());
        }
        m_entries.push_back({conversion, &ffmpeg, context});
        return context;
    }

    // Room for a small planar picture between the two steps of a conversion.
    std::uint8_t* scratch(std::size_t size)
    {
        if (size > m_scratchSize) {
            m_scratch.reset(static_cast<std::uint8_t*>(std::aligned_alloc(
                kRowAlignment, (size + kRowAlignment - 1) / kRowAlignment * kRowAlignment)));
            m_scratchSize = m_scratch ? size : 0;
        }
        return m_scratch.get();
    }

private:
    struct Entry {
        Conversion conversion;
        const FFmpeg* ffmpeg;
        SwsContext* context;
    };
    struct Free {
        void operator()(std::uint8_t* data) const { std::free(data); }
    };
    static constexpr std::size_t kKept = 12;
    std::vector<Entry> m_entries;
    std::unique_ptr<std::uint8_t, Free> m_scratch;
    std::size_t m_scratchSize = 0;
};

thread_local Scalers scalers;

qsizetype aligned(qsizetype bytes)
{
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

std::atomic<std::uint64_t> converted{0};

} // namespace

VideoFrame::VideoFrame(AVFrame* frame, const FFmpeg& ffmpeg) : m_ffmpeg(&ffmpeg)
{
    if (frame)
        m_frame = std::shared_ptr<const AVFrame>(
            frame, [table = &ffmpeg](AVFrame* gone) { table->av_frame_free(&gone); });
}

VideoFrame VideoFrame::fromImage(const QImage& image)
{
    const FFmpeg* ffmpeg = FFmpeg::shared();
    if (!ffmpeg || image.isNull() || image.width() > largestSide || image.height() > largestSide)
        return {};
    QImage source = image;
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source = source.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
    source = source.convertToFormat(QImage::Format_ARGB32);

    AVFrame* frame = ffmpeg->av_frame_alloc();
    if (!frame)
        return {};
    frame->format = kImageFormat;
    frame->width = source.width();
    frame->height = source.height();
    if (ffmpeg->av_frame_get_buffer(frame, 0) < 0) {
        ffmpeg->av_frame_free(&frame);
        return {};
    }
    const std::size_t row = std::size_t(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0],
                    source.constScanLine(y), row);
    return VideoFrame(frame, *ffmpeg);
}

QSize VideoFrame::size() const
{
    return m_frame ? QSize(m_frame->width, m_frame->height) : QSize();
}

QImage VideoFrame::toImage(QSize size) const
{
    if (!m_frame || size.isEmpty() || size.width() > largestSide || size.height() > largestSide)
        return {};
    const AVFrame& frame = *m_frame;
    if (frame.width <= 0 || frame.height <= 0 || frame.format < 0)
        return {};
    QImage image = alignedImage(size);
    if (image.isNull())
        return {};
    std::uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};

    // Scaled, two-tap bilinear sampling: a tenth of the cost of filters that widen when
    // shrinking, and the smoothness pictures had when they were scaled by drawing. At its own size
    // only the colours change.
    const bool scaled = size != QSize(frame.width, frame.height);
    const bool planar420 =
        frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
    if (scaled && planar420) {
        // Decoded 4:2:0 pictures are scaled plane by plane first and then turned into colours at
        // the small size: both steps have vector code, where one scaled step to BGRA has not.
        // The scaler reads every source row, and a frame just decoded on another core is not in
        // this one's cache: a picture shrunk far is read on every k-th row only (longer strides,
        // chroma rows kept in step), about one source row for each row made. Two-tap sampling
        // of the rows between would not smooth them anyway.
        const int skip = std::max(1, frame.height / size.height());
        const int srcHeight = frame.height / skip;
        const std::uint8_t* const rows[4] = {frame.data[0], frame.data[1], frame.data[2], nullptr};
        const int rowStride[4] = {frame.linesize[0] * skip, frame.linesize[1] * skip,
                                  frame.linesize[2] * skip, 0};
        const int chromaHeight = (size.height() + 1) / 2;
        int stride[4] = {int(aligned(size.width())), int(aligned((size.width() + 1) / 2)), 0, 0};
        stride[2] = stride[1];
        const std::size_t lumaBytes = std::size_t(stride[0]) * std::size_t(size.height());
        const std::size_t chromaBytes = std::size_t(stride[1]) * std::size_t(chromaHeight);
        std::uint8_t* room = scalers.scratch(lumaBytes + 2 * chromaBytes);
        SwsContext* shrink =
            scalers.get(*m_ffmpeg, {frame.width, srcHeight, frame.format, size.width(),
                                    size.height(), frame.format, SWS_FAST_BILINEAR});
        SwsContext* colours =
            scalers.get(*m_ffmpeg, {size.width(), size.height(), frame.format, size.width(),
                                    size.height(), kImageFormat, SWS_POINT});
        if (!room || !shrink || !colours)
            return {};
        std::uint8_t* const planes[4] = {room, room + lumaBytes, room + lumaBytes + chromaBytes,
                                         nullptr};
        if (m_ffmpeg->sws_scale(shrink, rows, rowStride, 0, srcHeight, planes, stride) <= 0 ||
            m_ffmpeg->sws_scale(colours, planes, stride, 0, size.height(), dst, dstStride) <= 0)
            return {};
    } else {
        SwsContext* context = scalers.get(*m_ffmpeg, {frame.width, frame.height, frame.format,
                                                      size.width(), size.height(), kImageFormat,
                                                      scaled ? SWS_FAST_BILINEAR : SWS_POINT});
        if (!context || m_ffmpeg->sws_scale(context, frame.data, frame.linesize, 0, frame.height,
                                            dst, dstStride) <= 0)
            return {};
    }
    converted.fetch_add(1, std::memory_order_relaxed);
    return image;
}

std::uint64_t VideoFrame::conversions()
{
    return converted.load(std::memory_order_relaxed);
}

} // namespace zf
