/*
 * Passes encoded pictures from a thread calling push() to a decoder that calls pop() and then
 * done(), bounded by the bytes held and the age of the oldest unit. Over a bound, units are
 * dropped up to a keyframe, because the ones between refer to earlier pictures; while m_skipping
 * is set, push() refuses units until a keyframe comes. One mutex guards the state, and close()
 * wakes waiting callers, whose pop() then returns false.
 */
#include "video/AccessUnitQueue.h"

#include <algorithm>

namespace zf {

AccessUnitQueue::AccessUnitQueue(double maxLag, std::size_t maxBytes)
    : m_maxLag(maxLag), m_maxBytes(maxBytes)
{}

// Needs m_mutex held. With a maximum lag of 0.5, a front unit released at 10.0 is too old at 10.6.
bool AccessUnitQueue::overBounds(std::size_t incoming, double now) const
{
    if (m_bytes + incoming > m_maxBytes)
        return true;
    return !m_units.empty() && now - m_units.front().releasedAt > m_maxLag;
}

bool AccessUnitQueue::push(const TSDemuxer::AccessUnit& in, double now)
{
    {
        std::lock_guard guard(m_mutex);
        if (m_closed)
            return false;
        if (m_skipping && !in.keyframe) {
            ++m_dropped;
            return false;
        }
        // The search for a keyframe starts at the second unit, so each pass removes at least the
        // front. Keyframe, two others, keyframe, one other: the first pass drops three and keeps
        // the last two, then the bounds are checked again.
        while (overBounds(in.data.size(), now)) {
            // The oldest pictures go first, up to a keyframe so that decoding can go on from it.
            const auto key = m_units.size() < 2
                                 ? m_units.end()
                                 : std::find_if(m_units.begin() + 1, m_units.end(),
                                                [](const Unit& unit) { return unit.keyframe; });
            if (key != m_units.end()) {
                dropFront(std::size_t(key - m_units.begin()));
                continue;
            }
            // An empty queue still over bounds means the unit alone exceeds the byte limit, so
            // even a keyframe is refused.
            if (!in.keyframe || m_units.empty()) {
                // Whatever follows up to the next keyframe refers to this unit.
                m_skipping = true;
                ++m_dropped;
                return false;
            }
            // Decoding can start over at the new unit.
            dropFront(m_units.size());
        }
        m_skipping = false;
        Unit& unit = m_units.emplace_back();
        // A spare unit brings its old buffers along, which assign() can fill without allocating.
        if (!m_spare.empty()) {
            unit = std::move(m_spare.back());
            m_spare.pop_back();
        }
        unit.sps.assign(in.sps.begin(), in.sps.end());
        unit.pps.assign(in.pps.begin(), in.pps.end());
        unit.data.assign(in.data.begin(), in.data.end());
        unit.keyframe = in.keyframe;
        unit.releasedAt = now;
        m_bytes += unit.data.size();
    }
    m_ready.notify_one();
    return true;
}

// Needs m_mutex held and count no larger than the queue.
void AccessUnitQueue::dropFront(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        m_bytes -= m_units.front().data.size();
        m_units.pop_front();
    }
    m_dropped += count;
}

bool AccessUnitQueue::pop(Unit& unit)
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_closed || !m_units.empty(); });
    if (m_closed)
        return false;
    // The swap leaves the caller's previous unit at the front, and its buffers go to the spares
    // for a later push().
    std::swap(unit, m_units.front());
    m_bytes -= unit.data.size();
    if (m_spare.size() < kSpareUnits)
        m_spare.push_back(std::move(m_units.front()));
    m_units.pop_front();
    // Counts the unit being decoded in backlog() until done() is called.
    m_decoding = true;
    return true;
}

void AccessUnitQueue::done()
{
    std::lock_guard guard(m_mutex);
    m_decoding = false;
}

void AccessUnitQueue::clear()
{
    std::lock_guard guard(m_mutex);
    // With nothing queued no picture is lost, so the next unit can follow the last one without
    // waiting for a keyframe.
    if (m_units.empty())
        return;
    m_units.clear();
    m_bytes = 0;
    m_skipping = true;
}

void AccessUnitQueue::close()
{
    {
        std::lock_guard guard(m_mutex);
        m_closed = true;
        m_units.clear();
        m_bytes = 0;
    }
    m_ready.notify_all();
}

std::size_t AccessUnitQueue::backlog() const
{
    std::lock_guard guard(m_mutex);
    return m_units.size() + (m_decoding ? 1 : 0);
}

std::uint64_t AccessUnitQueue::dropped() const
{
    std::lock_guard guard(m_mutex);
    return m_dropped;
}

} // namespace zf
