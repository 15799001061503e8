#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zf {

// One blocking run of an external tool (any thread but the GUI thread). The tool gets a process
// group of its own, so ending it ends everything it started; a time limit ends a tool that hangs;
// its output (standard output and error together) is handed on as it comes instead of piling up.
// Of this process's open files it gets only those without close-on-exec and those it is handed.
class ToolProcess {
public:
    enum class End {
        exited,     // exitCode holds its status
        crashed,    // died from a signal
        notStarted, // error holds the system's text
        timedOut,   // ran past the time limit and was killed
        stopped,    // `stop` asked for it and it was killed
    };
    struct Result {
        End end = End::notStarted;
        int exitCode = -1;
        QString error;
    };

    struct Options {
        // Seconds; 0 for none.
        double timeLimit = 0;
        // The tool's environment; absent: this process's.
        std::optional<QProcessEnvironment> environment;
        // Written to its standard input, which is then closed (empty: it reads end of file).
        QByteArray input;
        // Gets each piece of output as it arrives.
        std::function<void(QByteArrayView)> output;
        // Asked while the tool runs; true ends it at once.
        std::function<bool()> stop;
        // The tool is killed when the calling thread ends, however it ends, this process's death
        // included: what it would still write belongs to a run nobody waits for any more.
        bool endWithCaller = false;
        // Open files of this process that the tool keeps, and with it whatever it starts: a lock
        // on one stays held until the last of them has ended, even when this process is gone
        // first. Close-on-exec is cleared in the tool alone, so no other tool gets them.
        std::vector<int> handOn;
    };

    static Result run(const QString& program, const QStringList& arguments, const Options& options);

    // "30 minutes", "60 seconds", "1 second": a time limit as a person reads it.
    static QString durationText(double seconds);
};

} // namespace zf
