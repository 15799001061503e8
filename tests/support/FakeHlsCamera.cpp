/*
 * Cuts a stream into numbered segments and publishes each as a route of an inner FakeCamera. The
 * segments are available from construction on, but the playlist path answers 404 until list() or
 * setPlaylist() gives it a route. Both request queries are computed from the camera's request log,
 * so clearing that log resets them.
 */
#include "FakeHlsCamera.h"

namespace zf::test {

FakeHlsCamera::FakeHlsCamera(const QByteArray& stream, int segments, const QHostAddress& address,
                             quint16 port)
    : m_camera(address, {port}), m_port(port)
{
    const qsizetype packets = stream.size() / 188;
    // Whole packets are shared out evenly and the last segment takes the rest: 10 packets in 3
    // segments give 3, 3 and 4. `segments` must not be zero, as it divides here.
    const qsizetype perSegment = packets / segments;
    for (int n = 0; n < segments; ++n) {
        const qsizetype from = n * perSegment * 188;
        const qsizetype size = n + 1 == segments ? stream.size() - from : perSegment * 188;
        m_segments << stream.mid(from, size);
        serve(QStringLiteral("/live/") + segmentName(n + 1),
              FakeCamera::Reply::ok(m_segments.last()));
    }
    m_camera.setFallback(FakeCamera::Reply::code(404));
}

QString FakeHlsCamera::segmentName(int n)
{
    return QStringLiteral("seg%1.ts").arg(n);
}

void FakeHlsCamera::list(int first, int last, const QByteArray& lineEnd)
{
    QByteArray text = "#EXTM3U" + lineEnd + "#EXT-X-VERSION:3" + lineEnd +
                      "#EXT-X-TARGETDURATION:1" + lineEnd +
                      "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + lineEnd + lineEnd;
    // The range is not checked against the existing segments; a listed name without a route
    // answers 404.
    for (int n = first; n <= last; ++n)
        text += "#EXTINF:0.500," + lineEnd + segmentName(n).toUtf8() + lineEnd;
    setPlaylistText(text);
}

void FakeHlsCamera::setPlaylist(FakeCamera::Reply reply)
{
    serve(QString::fromLatin1(playlistPath), std::move(reply));
}

void FakeHlsCamera::serve(const QString& path, FakeCamera::Reply reply)
{
    m_camera.route(m_port, path, std::move(reply));
}

int FakeHlsCamera::playlistRequests() const
{
    return int(m_camera.paths().count(QString::fromLatin1(playlistPath)));
}

QStringList FakeHlsCamera::segmentRequests() const
{
    QStringList out = m_camera.paths();
    out.removeAll(QString::fromLatin1(playlistPath));
    return out;
}

} // namespace zf::test
