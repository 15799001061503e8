#pragma once

#include "serial/SerialFraming.h"
#include "serial/SerialGather.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zf {

class SerialPort;
struct SerialDescriptor;

// The read side of a `SerialPort`: one thread that waits in poll() on the open descriptor and on
// a wake-up pipe, runs posted steps in order, reads up to 64 KiB at a time and owns the framing.
// Lines go to the port's GUI thread, blocks straight to `onBinary` on this thread. Inside a block
// it reads on until the device has nothing more, then pauses as `SerialGather` says.
class SerialReader final : private SerialFraming::Sink {
public:
    explicit SerialReader(SerialPort& port);
    ~SerialReader() override;
    SerialReader(const SerialReader&) = delete;
    SerialReader& operator=(const SerialReader&) = delete;

    // Starts reading `descriptor` with fresh framing (the damaged count is kept).
    void watch(std::shared_ptr<SerialDescriptor> descriptor);
    // Stops reading and lets go of the descriptor; returns once the reader has.
    void unwatch();
    // The damaged-chunk count, taken on the reader thread.
    int takeBadChunks();
    // Looks again whether there is room to read on (after the GUI thread took lines).
    void wake();

private:
    void run();
    void post(std::function<void()> step);
    void runSync(const std::function<void()>& step);
    void readOnce(short events);

    void line(const QString& text) override;
    void block(QByteArrayView bytes) override;

    SerialPort& m_port;
    SerialFraming m_framing;
    std::vector<char> m_chunk;
    std::shared_ptr<SerialDescriptor> m_current; // reader thread only
    bool m_gone = false;                         // reader thread only
    SerialGather m_gather;                       // reader thread only
    bool m_readAgain = false;                    // reader thread only: read without waiting
    std::chrono::milliseconds m_pause{0};        // reader thread only: before the next read

    std::mutex m_lock;
    std::deque<std::function<void()>> m_steps;
    bool m_stop = false;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace zf
