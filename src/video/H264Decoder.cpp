#include "video/H264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace zf {

namespace {

constexpr std::uint8_t startCode[] = {0, 0, 0, 1};

// A live view meets damaged pictures routinely; keep libavcodec's complaints out of the log.
constexpr int quieter = AV_LOG_DEBUG - AV_LOG_ERROR;

} // namespace

H264Decoder::H264Decoder(FrameHandler onFrame, int threads)
    : m_onFrame(std::move(onFrame)), m_threads(std::max(threads, 0)), m_frame(av_frame_alloc()),
      m_packet(av_packet_alloc())
{}

H264Decoder::~H264Decoder()
{
    release();
    sws_freeContext(m_sws);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

void H264Decoder::release()
{
    avcodec_free_context(&m_ctx);
}

bool H264Decoder::rebuild(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps)
{
    release();
    m_sps.assign(sps.begin(), sps.end());
    m_pps.assign(pps.begin(), pps.end());

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec || !m_frame || !m_packet)
        return false;
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx)
        return false;

    // The parameter sets travel as Annex-B extradata, so the access units stay Annex-B as well.
    const std::size_t size = 2 * sizeof startCode + sps.size() + pps.size();
    auto* extra = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extra) {
        release();
        return false;
    }
    std::uint8_t* out = extra;
    for (const auto set : {sps, pps}) {
        out = std::copy(std::begin(startCode), std::end(startCode), out);
        out = std::copy(set.begin(), set.end(), out);
    }
    m_ctx->extradata = extra;
    m_ctx->extradata_size = static_cast<int>(size);
    m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_ctx->thread_type = FF_THREAD_SLICE;
    m_ctx->thread_count = m_threads;
    m_ctx->log_level_offset = quieter;

    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        release();
        return false;
    }
    ++m_builds;
    return true;
}

int H264Decoder::decode(const TSDemuxer::AccessUnit& accessUnit)
{
    if (accessUnit.sps.empty() || accessUnit.pps.empty() || accessUnit.data.empty())
        return 0;
    const bool changed =
        !std::ranges::equal(accessUnit.sps, m_sps) || !std::ranges::equal(accessUnit.pps, m_pps);
    int frames = 0;
    if (changed && m_ctx) {
        // The old decoder still holds pictures back for reordering: let them out before it goes.
        avcodec_send_packet(m_ctx, nullptr);
        frames = drain();
    }
    if ((changed || !m_ctx) && !rebuild(accessUnit.sps, accessUnit.pps))
        return frames;

    av_packet_unref(m_packet);
    // Not reference-counted: libavcodec copies it into a padded buffer of its own.
    m_packet->data = const_cast<std::uint8_t*>(accessUnit.data.data());
    m_packet->size = static_cast<int>(accessUnit.data.size());
    // A damaged unit is refused or decodes to nothing; either way whatever is ready is taken.
    avcodec_send_packet(m_ctx, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    return frames + drain();
}

int H264Decoder::drain()
{
    int frames = 0;
    while (avcodec_receive_frame(m_ctx, m_frame) >= 0) {
        QImage image = convert(*m_frame);
        av_frame_unref(m_frame);
        if (image.isNull())
            continue;
        ++frames;
        if (m_onFrame)
            m_onFrame(image);
    }
    return frames;
}

QImage& H264Decoder::buffer(int width, int height)
{
    for (auto& image : m_pool) {
        if (image.width() == width && image.height() == height && image.isDetached())
            return image;
    }
    // Every buffer of this size is still held elsewhere (or the size changed): take a fresh one.
    auto& slot = m_pool[m_nextSlot];
    m_nextSlot = (m_nextSlot + 1) % m_pool.size();
    slot = QImage(width, height, QImage::Format_ARGB32);
    return slot;
}

QImage H264Decoder::convert(const AVFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.format < 0)
        return {};
    m_sws = sws_getCachedContext(
        m_sws, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
        frame.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!m_sws)
        return {};
    QImage& image = buffer(frame.width, frame.height);
    if (image.isNull())
        return {};
    std::uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride) <= 0)
        return {};
    return image;
}

} // namespace zf
