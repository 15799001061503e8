#pragma once

#include "video/VideoFrame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace zf {

// The surface a pipeline shows its decoded frames on; any number of VideoViews display it. Made
// with the pipeline and shared with the views (std::shared_ptr), so either side may go first.
// Thread-safe: the decoding thread presents, the GUI thread paints. It keeps the newest frame as
// decoded; a view converts it when it paints, at the size it paints it.
class VideoLayer {
public:
    using Token = std::uint64_t;

    // Shows `frame` from now on (any thread; never blocks on the GUI).
    void present(VideoFrame frame);
    // Removes the image shown (any thread).
    void clear();
    // The frame shown now; null when none.
    VideoFrame frame() const;
    // Frames presented so far.
    std::uint64_t presented() const;

    // `onChange` runs on the presenting thread, under the layer's lock, after every present() and
    // clear(): it must only post work to its owner's thread. unsubscribe() returns once no call of
    // it is running, so the owner may be destroyed right after.
    Token subscribe(std::function<void()> onChange);
    void unsubscribe(Token token);

private:
    void notify();

    mutable std::mutex m_mutex;
    VideoFrame m_frame;
    std::uint64_t m_presented = 0;
    std::map<Token, std::function<void()>> m_subscribers;
    Token m_nextToken = 1;
};

} // namespace zf
