#pragma once

#include "video/TSDemuxer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace zf {

// Hands access units from the release thread to the decode thread, in release order, so that
// decoding never holds up the release. Bounded by memory and by time, never by a count of
// pictures: a burst released at once (a stream without clock references, a camera that delivers
// seconds of video in one go) is decoded whole while the decoder keeps up. When the oldest waiting
// unit was released too long ago (the decoder has fallen behind) or the bytes would pass the
// limit, the oldest waiting units are dropped up to a keyframe among them, where decoding goes on,
// so the newest pictures are kept. When no keyframe waits, the new unit is dropped instead, and so
// is every unit after it up to the next keyframe, which then replaces whatever still waits if the
// queue is still over its bounds. Either way the decoder gets a stream it can decode from where it
// resumes.
class AccessUnitQueue {
public:
    // One access unit with its own copy of the bytes.
    struct Unit {
        std::vector<std::uint8_t> sps;
        std::vector<std::uint8_t> pps;
        std::vector<std::uint8_t> data;
        bool keyframe = false;
        double releasedAt = 0; // monotonic seconds
        TSDemuxer::AccessUnit view() const { return {sps, pps, data, keyframe}; }
    };

    // A decoder still busy with a unit released this long ago is far behind for a live view.
    static constexpr double kMaxLag = 2.0;
    // Tens of seconds of camera video, and far more than any burst.
    static constexpr std::size_t kMaxBytes = 32 << 20;

    explicit AccessUnitQueue(double maxLag = kMaxLag, std::size_t maxBytes = kMaxBytes);

    // Release thread: queues a copy of `unit`, released at `now` (monotonic seconds, never going
    // back); false when it is dropped.
    bool push(const TSDemuxer::AccessUnit& unit, double now);
    // Decode thread: waits for the next unit and moves it into `unit` (whose old storage is kept
    // for later units). False, at once, once the queue is closed.
    bool pop(Unit& unit);
    // Decode thread: the unit of the last pop() is decoded.
    void done();

    // Drops every queued unit; if any was dropped, queueing resumes at the next keyframe.
    void clear();
    // Ends the decode thread's waits for good; later units are dropped.
    void close();

    // Units queued or being decoded.
    std::size_t backlog() const;
    // Units dropped so far because the decoder was far behind, and units refused because they
    // followed one dropped by clear(). Units cleared, or pushed after close(), are not counted.
    std::uint64_t dropped() const;

private:
    static constexpr std::size_t kSpareUnits = 4;

    void dropFront(std::size_t count);
    bool overBounds(std::size_t incoming, double now) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Unit> m_units;
    std::vector<Unit> m_spare; // storage of decoded units, reused
    std::size_t m_bytes = 0;
    bool m_decoding = false;
    bool m_skipping = false;
    bool m_closed = false;
    std::uint64_t m_dropped = 0;
    const double m_maxLag;
    const std::size_t m_maxBytes;
};

} // namespace zf
