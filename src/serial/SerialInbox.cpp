/*
 * Keeps entries in two deques under one lock, numbered from one counter so that `take` can merge
 * them back into arrival order. `push` asks for one notice, then stays quiet until `take` finds
 * both deques empty. `roomForMore` records a waiting reader, which a later `take` reports for
 * waking.
 */
#include "serial/SerialInbox.h"

#include <utility>

namespace zf {

bool SerialInbox::push(Entry entry)
{
    std::lock_guard guard(m_lock);
    const qsizetype chars = entry.line.size();
    if (entry.droppable) {
        m_droppable.push_back({m_seq++, std::move(entry)});
        m_droppableChars += chars;
        // A single line longer than `droppableChars` drops itself too, leaving the deque empty.
        while (m_droppable.size() > droppableLines || m_droppableChars > droppableChars) {
            m_droppableChars -= m_droppable.front().entry.line.size();
            m_droppable.pop_front();
            ++m_dropped;
        }
    } else {
        m_held.push_back({m_seq++, std::move(entry)});
        m_heldChars += chars;
    }
    return !std::exchange(m_told, true);
}

bool SerialInbox::roomLocked() const
{
    return m_held.size() < heldLines && m_heldChars < heldChars;
}

bool SerialInbox::roomForMore()
{
    std::lock_guard guard(m_lock);
    const bool room = roomLocked();
    // Set under the same lock as the check, so no `take` can make room unnoticed in between.
    if (!room)
        m_readerWaits = true;
    return room;
}

std::optional<SerialInbox::Entry> SerialInbox::take(bool& wakeReader)
{
    wakeReader = false;
    std::lock_guard guard(m_lock);
    const bool fromHeld =
        !m_held.empty() && (m_droppable.empty() || m_held.front().seq < m_droppable.front().seq);
    std::deque<Queued>& queue = fromHeld ? m_held : m_droppable;
    if (queue.empty()) {
        // Only an empty take rearms the notice, so a consumer that stops earlier must schedule
        // itself again.
        m_told = false;
        return std::nullopt;
    }
    Entry entry = std::move(queue.front().entry);
    queue.pop_front();
    (fromHeld ? m_heldChars : m_droppableChars) -= entry.line.size();
    // Both counts must fall to half: stopped at 1,024 lines, the reader resumes at 512, not after
    // every line taken.
    if (m_readerWaits && m_held.size() <= heldLines / 2 && m_heldChars <= heldChars / 2) {
        m_readerWaits = false;
        wakeReader = true;
    }
    return entry;
}

std::size_t SerialInbox::size() const
{
    std::lock_guard guard(m_lock);
    return m_held.size() + m_droppable.size();
}

std::uint64_t SerialInbox::dropped() const
{
    std::lock_guard guard(m_lock);
    return m_dropped;
}

} // namespace zf
