#include <QApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

// Under ThreadSanitizer: Qt starts processes (ffmpeg, ffprobe, ip, build tools) with a clone()
// that shares the parent's memory until exec. TSan takes every clone() for a fork and resets its
// own bookkeeping in the child, which then is the parent's: what it knew of the threads' locks and
// hand-offs is lost, and every later report is false. A plain fork keeps the child's reset to
// itself; Qt's child only execs or reports a failure through a pipe, which works the same.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list more;
    va_start(more, arg);
    auto* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    auto* childTid = va_arg(more, pid_t*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

// One QApplication per test binary (offscreen under the test command) so queued callbacks,
// timers, sockets and widgets all have their event loop.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
