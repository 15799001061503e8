#include "platform/ToolProcess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace zf {

namespace {

// How often a quiet tool is checked against its time limit and the stop request.
constexpr int pollMs = 50;

// Everything left in the tool's session: helpers it started that outlive it, or the whole tree
// when it is being ended.
void killSession(qint64 pid)
{
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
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
    // A session of its own: killing its group reaches the compilers and helpers it starts, and a
    // signal meant for this application (Ctrl-C in its terminal) does not reach the tool.
    process.setChildProcessModifier([] { ::setsid(); });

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
        killSession(pid);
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
        killSession(pid);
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
