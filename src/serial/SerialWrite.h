#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace zf {

// The write loop of one `SerialPort::send` call, apart from the descriptor so it can be tested.
struct SerialWrite {
    // ::write-like: bytes taken, 0, or -1 with errno set.
    std::function<ssize_t(const char* data, std::size_t size)> write;
    // The 1 ms pause before a retry.
    std::function<void()> pause;
    // True once the rest should be given up (the port is closing and its drain time is over).
    std::function<bool()> givenUp;
    int retries = 2000;

    // Writes all `size` bytes: progress resets the retry count; a write that would block or was
    // interrupted is retried after a pause, at most `retries` times in a row; any other error or
    // a write taking 0 bytes ends the loop. Returns the bytes written.
    std::size_t all(const char* data, std::size_t size) const;
};

} // namespace zf
