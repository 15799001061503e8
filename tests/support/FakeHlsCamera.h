#pragma once

#include "FakeCamera.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace zf::test {

// The HLS preview of a legacy camera on a real HTTP socket (10.5.5.9:8080 by default, so only
// inside the test network namespace): a transport stream cut at packet boundaries into segments
// "seg1.ts", "seg2.ts", … served below "/live/", and a playlist "/live/amba.m3u8" the test rolls
// forward. Everything without a route answers 404.
class FakeHlsCamera {
public:
    static constexpr const char* playlistPath = "/live/amba.m3u8";

    FakeHlsCamera(const QByteArray& stream, int segments,
                  const QHostAddress& address = QHostAddress(QStringLiteral("10.5.5.9")),
                  quint16 port = 8080);
    FakeHlsCamera(const FakeHlsCamera&) = delete;
    FakeHlsCamera& operator=(const FakeHlsCamera&) = delete;

    FakeCamera& http() { return m_camera; }
    quint16 port() const { return m_port; }
    int segmentCount() const { return int(m_segments.size()); }
    // Segment n, counted from 1.
    const QByteArray& segment(int n) const { return m_segments.at(n - 1); }
    static QString segmentName(int n);

    // A live playlist of segments first..last with the usual tags, lines ended by `lineEnd`.
    void list(int first, int last, const QByteArray& lineEnd = "\n");
    // Any playlist answer.
    void setPlaylist(FakeCamera::Reply reply);
    void setPlaylistText(const QByteArray& text) { setPlaylist(FakeCamera::Reply::ok(text)); }
    // Extra content at a path (absolute playlist lines, segments that are not video, …).
    void serve(const QString& path, FakeCamera::Reply reply);

    int playlistRequests() const;
    // Request paths other than the playlist, in order.
    QStringList segmentRequests() const;

private:
    FakeCamera m_camera;
    quint16 m_port;
    QList<QByteArray> m_segments;
};

} // namespace zf::test
