#include "platform/ToolProcess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace zf {

namespace {

// How often a quiet tool is checked against its time limit and the stop request.
constexpr int pollMs = 50;

// Everything left in the tool's process group: helpers it started that outlive it, or the whole
// tree when it is being ended.
void killGroup(qint64 pid)
{
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

// In the tool, before it runs. A process group of its own: killing the group reaches the
// compilers and helpers it starts, and Ctrl-C in this application's terminal (sent to the
// terminal's foreground group) does not reach the tool. No controlling terminal either, so a tool
// that asks there fails at once instead of stopping in the background. Not a session of its own:
// Linux schedules every new session as a group of its own (autogroup), and beside a busy process
// on a loaded machine such a group was left waiting to run for over a minute. Between fork and
// exec: nothing here may allocate or take a lock.
void detach(bool endWithCaller, pid_t caller, const std::vector<int>& handOn)
{
    for (const int fd : handOn) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
#if defined(__linux__)
    if (endWithCaller) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The caller may have gone before the line above.
        if (::getppid() != caller)
            ::_exit(127);
    }
#else
    static_cast<void>(endWithCaller);
    static_cast<void>(caller);
#endif
    ::setpgid(0, 0);
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        ::ioctl(tty, TIOCNOTTY);
        ::close(tty);
    }
}

} // namespace

ToolProcess::Result ToolProcess::run(const QString& program, const QStringList& arguments,
                                     const Options& options)
{
    Result result;
    QProcess process;
    if (options.environment)
        process.setProcessEnvironment(*options.environment);
    if (options.input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Copies: the child reads them as they were at the fork.
    process.setChildProcessModifier(
        [endWithCaller = options.endWithCaller, caller = ::getpid(), handOn = options.handOn] {
            detach(endWithCaller, caller, handOn);
        });

    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        result.error = process.errorString();
        return result;
    }
    const qint64 pid = process.processId();
    if (!options.input.isEmpty()) {
        process.write(options.input);
        process.closeWriteChannel();
    }

    const QDeadlineTimer deadline =
        options.timeLimit > 0
            ? QDeadlineTimer(static_cast<qint64>(std::ceil(options.timeLimit * 1000)))
            : QDeadlineTimer(QDeadlineTimer::Forever);
    auto forward = [&] {
        // What one wake-up brought: at most a pipe's worth, never the whole flood at once.
        const QByteArray bytes = process.readAll();
        if (!bytes.isEmpty() && options.output)
            options.output(bytes);
    };
    auto end = [&](End how) {
        killGroup(pid);
        process.kill();
        process.waitForFinished(-1);
        forward();
        result.end = how;
    };

    bool ended = false;
    while (!ended) {
        if (process.state() == QProcess::NotRunning) {
            forward();
            break;
        }
        QElapsedTimer waited;
        waited.start();
        if (!process.waitForReadyRead(pollMs) && waited.elapsed() < pollMs / 2 &&
            process.state() != QProcess::NotRunning) {
            // Its output is closed while it runs on: nothing more to read, so wait for its end.
            process.waitForFinished(pollMs);
        }
        forward();
        if (process.state() == QProcess::NotRunning) {
            forward();
            break;
        }
        if (options.stop && options.stop()) {
            end(End::stopped);
            ended = true;
        } else if (deadline.hasExpired()) {
            end(End::timedOut);
            ended = true;
        }
    }
    if (!ended) {
        killGroup(pid);
        if (process.exitStatus() == QProcess::NormalExit) {
            result.end = End::exited;
            result.exitCode = process.exitCode();
        } else {
            result.end = End::crashed;
        }
    }
    return result;
}

QString ToolProcess::durationText(double seconds)
{
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    if (whole >= 120 && whole % 60 == 0)
        return QStringLiteral("%1 minutes").arg(whole / 60);
    if (whole == 1)
        return QStringLiteral("1 second");
    return QStringLiteral("%1 seconds").arg(whole);
}

} // namespace zf
