#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zf {
class SerialPort;
}

namespace zf::test {

class Pty;

// The activity log without each line's time of day; a line without one gets `untimedPrefix`.
QStringList logTexts(const QStringList& log, const QString& untimedPrefix = {});

// The board at `pty` sends `sent`, then "LOG <sync>" as a barrier; true once `texts()` ends
// with the barrier's line, so everything before it has been handled.
[[nodiscard]] bool boardSays(Pty& pty, const QList<QByteArray>& sent, const QString& sync,
                             const std::function<QStringList()>& texts);

// Every line written to the board since the last read, proven complete by a "MARK" line the
// port writes behind them (writes to one port keep their order). The bytes of "IMG" pictures
// are not lines: they go to `pictures`.
QList<QByteArray> linesUntilMark(SerialPort& port, Pty& pty,
                                 QList<QByteArray>* pictures = nullptr);

} // namespace zf::test
