#include "video/H264Decoder.h"

#include "video/FFmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>

namespace zf {

namespace {

constexpr std::uint8_t startCode[] = {0, 0, 0, 1};

// A live view meets damaged pictures routinely; keep libavcodec's complaints out of the log.
constexpr int quieter = AV_LOG_DEBUG - AV_LOG_ERROR;

} // namespace

H264Decoder::H264Decoder(FrameHandler onFrame, int threads)
    : m_onFrame(std::move(onFrame)), m_threads(std::max(threads, 0))
{}

H264Decoder::~H264Decoder()
{
    if (!m_ffmpeg)
        return;
    release();
    m_ffmpeg->av_packet_free(&m_packet);
    m_ffmpeg->av_frame_free(&m_frame);
}

bool H264Decoder::load()
{
    if (m_ffmpeg)
        return true;
    if (!m_problem.isEmpty())
        return false;
    const FFmpeg* ffmpeg = FFmpeg::shared();
    if (!ffmpeg) {
        m_problem = FFmpeg::sharedProblem();
        return false;
    }
    m_ffmpeg = ffmpeg;
    m_frame = m_ffmpeg->av_frame_alloc();
    m_packet = m_ffmpeg->av_packet_alloc();
    return true;
}

void H264Decoder::release()
{
    if (m_ffmpeg)
        m_ffmpeg->avcodec_free_context(&m_ctx);
}

bool H264Decoder::rebuild(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps)
{
    release();
    m_sps.assign(sps.begin(), sps.end());
    m_pps.assign(pps.begin(), pps.end());

    const AVCodec* codec = m_ffmpeg->avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec || !m_frame || !m_packet)
        return false;
    m_ctx = m_ffmpeg->avcodec_alloc_context3(codec);
    if (!m_ctx)
        return false;

    // The parameter sets travel as Annex-B extradata, so the access units stay Annex-B as well.
    const std::size_t size = 2 * sizeof startCode + sps.size() + pps.size();
    auto* extra =
        static_cast<std::uint8_t*>(m_ffmpeg->av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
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

    if (m_ffmpeg->avcodec_open2(m_ctx, codec, nullptr) < 0) {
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
    if (!load())
        return 0;
    const bool changed =
        !std::ranges::equal(accessUnit.sps, m_sps) || !std::ranges::equal(accessUnit.pps, m_pps);
    int frames = 0;
    if (changed && m_ctx) {
        // The old decoder still holds pictures back for reordering: let them out before it goes.
        m_ffmpeg->avcodec_send_packet(m_ctx, nullptr);
        frames = drain();
    }
    if ((changed || !m_ctx) && !rebuild(accessUnit.sps, accessUnit.pps))
        return frames;

    m_ffmpeg->av_packet_unref(m_packet);
    // Not reference-counted: libavcodec copies it into a padded buffer of its own.
    m_packet->data = const_cast<std::uint8_t*>(accessUnit.data.data());
    m_packet->size = static_cast<int>(accessUnit.data.size());
    // A damaged unit is refused or decodes to nothing; either way whatever is ready is taken.
    m_ffmpeg->avcodec_send_packet(m_ctx, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    return frames + drain();
}

int H264Decoder::drain()
{
    int frames = 0;
    while (m_ffmpeg->avcodec_receive_frame(m_ctx, m_frame) >= 0) {
        if (m_frame->width <= 0 || m_frame->height <= 0 || m_frame->format < 0) {
            m_ffmpeg->av_frame_unref(m_frame);
            continue;
        }
        // The picture's buffers move to the frame handed on; the decoder reuses them only once
        // every holder has let go.
        AVFrame* picture = m_ffmpeg->av_frame_alloc();
        if (!picture) {
            m_ffmpeg->av_frame_unref(m_frame);
            continue;
        }
        m_ffmpeg->av_frame_move_ref(picture, m_frame);
        const VideoFrame frame(picture, *m_ffmpeg);
        ++frames;
        if (m_onFrame)
            m_onFrame(frame);
    }
    return frames;
}

} // namespace zf
