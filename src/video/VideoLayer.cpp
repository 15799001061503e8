/*
 * Keeps the newest frame under one mutex and runs the subscribers with that mutex still held,
 * which is how unsubscribe() waits out a running callback.
 */
#include "video/VideoLayer.h"

namespace zf {

void VideoLayer::present(VideoFrame frame)
{
    // Declared ahead of the guard because locals are destroyed in reverse order: the mutex is
    // unlocked first.
    VideoFrame previous;
    std::lock_guard guard(m_mutex);
    // The old frame is released after the lock, never while the GUI may wait on it.
    previous = std::exchange(m_frame, std::move(frame));
    ++m_presented;
    notify();
}

void VideoLayer::clear()
{
    VideoFrame previous;
    std::lock_guard guard(m_mutex);
    previous = std::exchange(m_frame, VideoFrame());
    notify();
}

VideoFrame VideoLayer::frame() const
{
    std::lock_guard guard(m_mutex);
    return m_frame;
}

std::uint64_t VideoLayer::presented() const
{
    std::lock_guard guard(m_mutex);
    return m_presented;
}

VideoLayer::Token VideoLayer::subscribe(std::function<void()> onChange)
{
    std::lock_guard guard(m_mutex);
    const Token token = m_nextToken++;
    m_subscribers.emplace(token, std::move(onChange));
    return token;
}

void VideoLayer::unsubscribe(Token token)
{
    std::lock_guard guard(m_mutex);
    m_subscribers.erase(token);
}

// Callers already hold m_mutex, which is not recursive: a callback that calls into the layer would
// deadlock.
void VideoLayer::notify()
{
    for (const auto& [token, onChange] : m_subscribers) {
        if (onChange)
            onChange();
    }
}

} // namespace zf
