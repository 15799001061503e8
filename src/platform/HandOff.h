#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

// Qt's own locks and its posted-event queue run in uninstrumented code, so ThreadSanitizer does
// not see a queued call carry everything its sender did before it to the receiving thread. These
// marks say so at the project's own hand-off points; they are empty outside ThreadSanitizer
// builds.
#if defined(ZF_TSAN)
#include <sanitizer/tsan_interface.h>
#define ZF_HANDOFF_RELEASE(address)                                                                \
    __tsan_release(const_cast<void*>(static_cast<const volatile void*>(address)))
#define ZF_HANDOFF_ACQUIRE(address)                                                                \
    __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(address)))
#else
#define ZF_HANDOFF_RELEASE(address) static_cast<void>(address)
#define ZF_HANDOFF_ACQUIRE(address) static_cast<void>(address)
#endif

namespace zf {

// A callable whose run (or drop, when it never runs) comes after everything the thread that
// stored it did before storing it, and whose destruction comes after its run, on either thread.
template <typename Function> class HandedOff {
public:
    explicit HandedOff(Function function) : m_function(std::move(function)) {}
    // Qt moves the callable into its own call object: the last write before the post.
    HandedOff(HandedOff&& other) : m_function(std::move(other.m_function))
    {
        ZF_HANDOFF_RELEASE(this);
    }
    HandedOff(const HandedOff& other) : m_function(other.m_function) { ZF_HANDOFF_RELEASE(this); }
    HandedOff& operator=(const HandedOff&) = delete;
    HandedOff& operator=(HandedOff&&) = delete;
    ~HandedOff() { ZF_HANDOFF_ACQUIRE(this); }

    // Qt may destroy the call on the sending thread once it has run on the other.
    void operator()()
    {
        ZF_HANDOFF_ACQUIRE(this);
        m_function();
        ZF_HANDOFF_RELEASE(this);
    }

private:
    Function m_function;
};

// Runs `function` on `context`'s thread through its event queue; dropped when `context` goes
// first. For calls from other threads.
template <typename Function> void postQueued(QObject* context, Function function)
{
    QMetaObject::invokeMethod(context, HandedOff<Function>(std::move(function)),
                              Qt::QueuedConnection);
}

} // namespace zf
