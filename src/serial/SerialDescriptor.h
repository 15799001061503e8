#pragma once

#include <atomic>
#include <unistd.h>

namespace zf {

// One open serial descriptor, shared by the port, its reader and queued writes; the descriptor is
// closed when the last of them lets go, so a queued write can never hit a reused descriptor
// number. `closed` tells pending writes to give up.
struct SerialDescriptor {
    explicit SerialDescriptor(int descriptor) : fd(descriptor) {}
    ~SerialDescriptor() { ::close(fd); }
    SerialDescriptor(const SerialDescriptor&) = delete;
    SerialDescriptor& operator=(const SerialDescriptor&) = delete;

    const int fd;
    std::atomic<bool> closed{false};
};

} // namespace zf
