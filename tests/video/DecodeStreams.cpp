/*
 * Builds, alters and measures the video streams that the decoding tests feed to a demuxer and
 * decoder. Hand-made packets all come from one builder, while the functions that edit a stream
 * work on their own copy and step through it packet by packet, leaving its length unchanged. The
 * rest runs ffmpeg or ffprobe to completion for reference streams, pixels and frame counts, or
 * paints and compares colours. Failures come back as an empty result or -1, so callers must check
 * before comparing.
 */
#include "DecodeStreams.h"

#include <QPainter>

#include <cstdlib>

#include <QProcess>
#include <QStandardPaths>

namespace zf::test {

QByteArray tsPacket(int pid, bool unitStart, const QByteArray& payload, int adaptationLength)
{
    QByteArray p(tsPacketSize, char(0xFF));
    p[0] = char(0x47);
    p[1] = char((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = char(pid & 0xFF);
    int at = 4;
    std::uint8_t control = 0x10;
    // Even length 0 spends byte 4 on the length itself, so the payload starts at 5; length 7 moves
    // it to 12. The flags byte exists only from length 1 and must be zeroed, or its 0xFF fill
    // would announce a PCR.
    if (adaptationLength >= 0) {
        control |= 0x20;
        p[4] = char(adaptationLength);
        if (adaptationLength > 0)
            p[5] = 0;
        at = 5 + adaptationLength;
    }
    p[3] = char(control);
    // Payload that does not fit is cut off silently: 184 bytes fit without an adaptation field.
    for (int i = 0; i < payload.size() && at + i < tsPacketSize; ++i)
        p[at + i] = payload[i];
    return p;
}

QByteArray psiPayload(const QByteArray& section)
{
    return QByteArray(1, 0) + section;
}

QByteArray pesStart(int pid)
{
    // The explicit size keeps the zero bytes, at which a plain C string would end.
    const QByteArray header("\x00\x00\x01\xE0\x00\x00\x80\x00\x00", 9);
    return tsPacket(pid, true, header);
}

void forEachPacket(const QByteArray& ts, const std::function<void(const std::uint8_t*)>& fn)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(ts.constData());
    for (qsizetype at = 0; at + tsPacketSize <= ts.size(); at += tsPacketSize)
        fn(bytes + at);
}

static bool hasPCR(const QByteArray& ts, qsizetype at)
{
    // Length 7 is the flags byte plus six PCR bytes. The cast matters where char is signed: a
    // length of 183 would read as negative.
    return (ts[at + 3] & 0x20) && std::uint8_t(ts[at + 4]) >= 7 && (ts[at + 5] & 0x10);
}

QByteArray withoutPCR(QByteArray ts)
{
    for (qsizetype at = 0; at + tsPacketSize <= ts.size(); at += tsPacketSize) {
        if (hasPCR(ts, at))
            ts[at + 5] = char(ts[at + 5] & ~0x10);
    }
    return ts;
}

QByteArray withPCRJump(QByteArray ts, int fromPacket, std::uint64_t ticks)
{
    for (qsizetype at = qsizetype(fromPacket) * tsPacketSize; at + tsPacketSize <= ts.size();
         at += tsPacketSize) {
        if (!hasPCR(ts, at))
            continue;
        auto* b = reinterpret_cast<std::uint8_t*>(ts.data() + at);
        std::uint64_t base = std::uint64_t(b[6]) << 25 | std::uint64_t(b[7]) << 17 |
                             std::uint64_t(b[8]) << 9 | std::uint64_t(b[9]) << 1 | b[10] >> 7;
        const std::uint64_t ext = std::uint64_t(b[10] & 1) << 8 | b[11];
        // A PCR is a 33-bit base times 300 plus an extension of 0 to 299. Adding 270,000,000 ticks
        // raises the base by 900,000 and leaves the extension alone; the mask below wraps the base
        // at 33 bits.
        const std::uint64_t pcr = base * 300 + ext + ticks;
        base = (pcr / 300) & ((std::uint64_t(1) << 33) - 1);
        const std::uint64_t newExt = pcr % 300;
        b[6] = std::uint8_t(base >> 25);
        b[7] = std::uint8_t(base >> 17);
        b[8] = std::uint8_t(base >> 9);
        b[9] = std::uint8_t(base >> 1);
        // 0x7E keeps the six reserved bits set between the base's lowest bit and the extension's
        // highest.
        b[10] = std::uint8_t((base & 1) << 7 | 0x7E | (newExt >> 8));
        b[11] = std::uint8_t(newExt);
    }
    return ts;
}

QString mediaTool(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

int ffprobeFrameCount(const QString& path)
{
    QProcess probe;
    probe.start(mediaTool("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-count_frames",
                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    // Only the first output line counts, and text that is not a number gives -1 instead of 0.
    const int frames = probe.readAllStandardOutput().trimmed().split('\n').value(0).toInt(&ok);
    return ok ? frames : -1;
}

QByteArray ffmpegStream(int width, int height, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(mediaTool("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(width).arg(height), "-t",
                  QString::number(seconds), "-c:v", "libx264", "-preset", "veryfast", "-bf", "0",
                  "-g", "30", "-pix_fmt", "yuv420p", "-f", "mpegts", "pipe:1"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

QByteArray ffmpegBGRA(const QString& path, int frames)
{
    QProcess ffmpeg;
    ffmpeg.start(mediaTool("ffmpeg"), {"-v", "error", "-i", path, "-frames:v", QString::number(frames), "-f",
                            "rawvideo", "-pix_fmt", "bgra", "-"});
    // A stream with fewer frames than asked for still succeeds, so the caller has to check the
    // size.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    // With odd sizes the right and bottom quarters take the spare pixel: width 5 splits into 2 and
    // 3.
    const int w = width / 2;
    const int h = height / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, width - w, h, Qt::green);
    painter.fillRect(0, h, w, height - h, Qt::blue);
    painter.fillRect(w, h, width - w, height - h, Qt::white);
    return image;
}

bool nearColor(QColor got, QColor want, int tolerance)
{
    // The bound is exclusive, so tolerance 0 matches nothing; alpha is ignored.
    return std::abs(got.red() - want.red()) < tolerance &&
           std::abs(got.green() - want.green()) < tolerance &&
           std::abs(got.blue() - want.blue()) < tolerance;
}

} // namespace zf::test
