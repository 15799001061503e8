/*
 * Pushes a buffer through a write callback that may take only part of it, continuing after the
 * bytes already taken.
 */
#include "serial/SerialWrite.h"

#include <cerrno>

namespace zf {

std::size_t SerialWrite::all(const char* data, std::size_t size) const
{
    std::size_t done = 0;
    int retried = 0;
    while (done < size && !(givenUp && givenUp())) {
        const ssize_t n = write(data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            retried = 0;
            continue;
        }
        if (n == 0)
            break;
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
            break; // e.g. the device vanished: the rest of this call is dropped
        // With retries at 2000, the 2001st blocked write in a row ends the loop, without another
        // pause.
        if (retried == retries)
            break;
        ++retried;
        if (pause)
            pause();
    }
    return done;
}

} // namespace zf
