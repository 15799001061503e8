#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zf {

// What a serial reader hands the GUI thread: text lines and close notices, taken in order of
// arrival, with a bound on what can pile up while the GUI thread is behind. Lines the owner
// marked droppable (a status line that a newer one makes moot, free text for the log) are
// dropped oldest first beyond their bound; the others are never dropped: beyond their bound the
// reader stops reading until the GUI thread has taken half of them.
class SerialInbox {
public:
    using CloseHandler = std::function<void()>;

    struct Entry {
        QString line;
        bool droppable = false;
        bool isClose = false;
        std::shared_ptr<const CloseHandler> close; // for a close notice: the handler, if any
    };

    static constexpr std::size_t droppableLines = 512;
    static constexpr qsizetype droppableChars = 1 << 20;
    static constexpr std::size_t heldLines = 1024;
    static constexpr qsizetype heldChars = 4 << 20;

    // True when the consumer must be told that there is something to take (it had taken
    // everything before).
    bool push(Entry entry);
    // Whether the reader may read on; when not, the next `take` that makes room says so.
    bool roomForMore();
    // The oldest entry, absent when there is none (the next push then tells the consumer
    // again). `wakeReader` is set when the reader waits and there is room again.
    std::optional<Entry> take(bool& wakeReader);

    std::size_t size() const;
    std::uint64_t dropped() const;

private:
    struct Queued {
        std::uint64_t seq;
        Entry entry;
    };
    bool roomLocked() const;

    mutable std::mutex m_lock;
    std::deque<Queued> m_held;
    std::deque<Queued> m_droppable;
    qsizetype m_heldChars = 0;
    qsizetype m_droppableChars = 0;
    std::uint64_t m_seq = 0;
    std::uint64_t m_dropped = 0;
    bool m_told = false;
    bool m_readerWaits = false;
};

} // namespace zf
