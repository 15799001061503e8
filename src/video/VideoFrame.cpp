#include "video/VideoFrame.h"

#include "video/FFmpeg.h"

#include <QColorSpace>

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

    SwsContext* get(const FFmpeg& ffmpeg, const AVFrame& frame, QSize size, int flags)
    {
        const Key key{frame.width, frame.height, frame.format, size.width(), size.height(), flags};
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->key == key && it->ffmpeg == &ffmpeg) {
                // Most recent last.
                Entry found = *it;
                m_entries.erase(it);
                m_entries.push_back(found);
                return found.context;
            }
        }
        SwsContext* context = ffmpeg.sws_getCachedContext(
            nullptr, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
            size.width(), size.height(), kImageFormat, flags, nullptr, nullptr, nullptr);
        if (!context)
            return nullptr;
        if (m_entries.size() >= kKept) {
            m_entries.front().ffmpeg->sws_freeContext(m_entries.front().context);
            m_entries.erase(m_entries.begin());
        }
        m_entries.push_back({key, &ffmpeg, context});
        return context;
    }

private:
    struct Key {
        int srcWidth, srcHeight, srcFormat, width, height, flags;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        const FFmpeg* ffmpeg;
        SwsContext* context;
    };
    static constexpr std::size_t kKept = 8;
    std::vector<Entry> m_entries;
};

thread_local Scalers scalers;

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
    // At its own size only the colours change: nearest-sample chroma, as fast as it gets. Scaled,
    // two-tap bilinear sampling: a tenth of the cost of filters that widen when shrinking, and
    // the smoothness pictures had when they were scaled by drawing.
    const int flags = size == QSize(frame.width, frame.height) ? SWS_POINT : SWS_FAST_BILINEAR;
    SwsContext* context = scalers.get(*m_ffmpeg, frame, size, flags);
    if (!context)
        return {};
    QImage image = alignedImage(size);
    if (image.isNull())
        return {};
    std::uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (m_ffmpeg->sws_scale(context, frame.data, frame.linesize, 0, frame.height, dst, dstStride) <=
        0)
        return {};
    converted.fetch_add(1, std::memory_order_relaxed);
    return image;
}

std::uint64_t VideoFrame::conversions()
{
    return converted.load(std::memory_order_relaxed);
}

} // namespace zf
