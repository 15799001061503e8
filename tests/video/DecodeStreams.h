#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>

namespace zf::test {

// Transport-stream helpers shared by the live tests: building packets by hand, walking and
// altering real ffmpeg-made streams, and asking ffprobe about a file.
constexpr int tsPacketSize = 188;

// One packet: sync byte, PID, unit-start flag, then an adaptation field of `adaptationLength`
// bytes when that is 0 or more (stuffing 0xFF), then the payload, padded with 0xFF to 188 bytes.
QByteArray tsPacket(int pid, bool unitStart, const QByteArray& payload, int adaptationLength = -1);

// A PSI payload: pointer field 0 followed by the section bytes, as given.
QByteArray psiPayload(const QByteArray& section);

// A packet that opens a new (empty) video PES, so the PES before it is handed on.
QByteArray pesStart(int pid);

// Calls fn for every 188-byte packet of `ts` (which must be packet-aligned).
void forEachPacket(const QByteArray& ts, const std::function<void(const std::uint8_t*)>& fn);

// `ts` with the PCR flag cleared in every adaptation field.
QByteArray withoutPCR(QByteArray ts);
// `ts` with `ticks` (27 MHz) added to every PCR from packet `fromPacket` on.
QByteArray withPCRJump(QByteArray ts, int fromPacket, std::uint64_t ticks);

// Video frames in `path` as counted by `ffprobe -count_frames`; -1 when ffprobe fails.
// The system's copy of ffmpeg or ffprobe, found even while a test has replaced PATH.
QString mediaTool(const QString& name);

int ffprobeFrameCount(const QString& path);
// `seconds` of ffmpeg's testsrc2 pattern at 30 fps encoded by libx264 without B-frames, a keyframe
// every second, as a transport stream (video PID 0x100); empty when ffmpeg fails.
QByteArray ffmpegStream(int width, int height, int seconds);
// The first `frames` video frames of `path` decoded by ffmpeg as raw BGRA.
QByteArray ffmpegBGRA(const QString& path, int frames);

// A picture in four coloured quarters (red, green / blue, white), for checking where scaled
// pixels land.
QImage quadrants(int width, int height);
// Each channel of `got` within `tolerance` of `want`.
bool nearColor(QColor got, QColor want, int tolerance);

} // namespace zf::test
