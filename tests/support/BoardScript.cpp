/*
 * Helpers for tests that play the board's side of a serial line through a pseudo-terminal. One
 * sends scripted lines and waits for them to show in a log, one collects what the port sent, and
 * one strips the times from log lines.
 */
#include "BoardScript.h"

#include "Pty.h"
#include "TestSupport.h"
#include "serial/SerialPort.h"

namespace zf::test {

QStringList logTexts(const QStringList& log, const QString& untimedPrefix)
{
    QStringList result;
    for (const QString& line : log) {
        // Cuts at the first double space only: "0.5  a  b" becomes "a  b".
        const qsizetype gap = line.indexOf(QStringLiteral("  "));
        result.append(gap < 0 ? untimedPrefix + line : line.mid(gap + 2));
    }
    return result;
}

bool boardSays(Pty& pty, const QList<QByteArray>& sent, const QString& sync,
               const std::function<QStringList()>& texts)
{
    QByteArray bytes;
    for (const QByteArray& line : sent)
        bytes += line + '\n';
    // The sync line goes last, so seeing it at the end of the log means the earlier lines came
    // before it. It should differ from the text already shown there, or the wait ends at once.
    bytes += "LOG " + sync.toUtf8() + '\n';
    if (!pty.write(bytes))
        return false;
    return waitUntil(
        [&] {
            const QStringList shown = texts();
            return !shown.isEmpty() && shown.last().endsWith(QStringLiteral(": ") + sync);
        },
        10000);
}

QList<QByteArray> linesUntilMark(SerialPort& port, Pty& pty, QList<QByteArray>* pictures)
{
    // The mark follows whatever was sent earlier, so reading up to it collects those lines.
    port.send(QByteArrayLiteral("MARK\n"));
    QList<QByteArray> result;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray line = pty.readLine(10000).value_or(QByteArrayLiteral("<nothing>"));
        if (line == "MARK" || line == "<nothing>")
            break;
        if (line.startsWith("IMG ")) {
            // Keep the picture's header line; its bytes are read off so they are not taken for lines.
            const auto size = line.split(' ').value(2).toLongLong();
            // A failed read still appends an empty picture, keeping one entry per header.
            const QByteArray picture = pty.readExactly(size).value_or(QByteArray());
            if (pictures)
                pictures->append(picture);
        }
        result.append(line);
    }
    return result;
}

} // namespace zf::test
