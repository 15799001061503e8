#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zf {

// Keeps a folder's updates to one at a time across processes: an exclusive lock on a hidden file
// beside the folder, held by the kernel for the open file, so it goes once the last process that
// has that file open has ended, however each ends, and leaves nothing that blocks a later update.
// Those processes are this one and the tools it hands fd() on to (with whatever they start). The
// file itself stays; removing it would let a waiter lock a file no longer in the folder's place.
class FolderLock {
public:
    struct Wait {
        // Called once, when another holder makes this one wait.
        std::function<void()> waiting;
        // Asked while waiting; true gives up.
        std::function<bool()> stop;
    };

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // ".<name>.lock" beside `folder`.
    static QString fileFor(const QString& folder);

    // Waits for the lock of `folder`. Absent when it was given up (`error` left empty) or could
    // not be taken (`error` says why).
    static std::optional<FolderLock> take(const QString& folder, const Wait& wait,
                                          QString* error = nullptr);

    // Close-on-exec in this process: handed on to a tool only by naming it.
    int fd() const { return m_fd; }

private:
    explicit FolderLock(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

} // namespace zf
