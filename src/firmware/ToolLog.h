#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace zf {

// A tool's log file that keeps its first `head` and last `tail` bytes: a tool that prints
// without end leaves a log of bounded size, with one line between the two saying how much was
// left out. Cuts fall on line ends where there are any, else between characters.
class ToolLog {
public:
    ToolLog(qint64 head, qint64 tail);
    ~ToolLog();
    ToolLog(const ToolLog&) = delete;
    ToolLog& operator=(const ToolLog&) = delete;

    // A new, empty file in place of any file or link of that name; false when it cannot be made.
    bool open(const QString& path);
    void append(QByteArrayView bytes);
    // Writes the kept end (when the middle was left out) and closes the file.
    void finish();

    qint64 total() const { return m_total; }
    qint64 leftOut() const { return m_leftOut; }

    // The last `limit` bytes of a file, starting at a line start (or a character start when the
    // cut falls inside one long line); empty when it cannot be read.
    static QByteArray readTail(const QString& path, qint64 limit);

private:
    QFile m_file;
    qint64 m_head;
    qint64 m_tail;
    qint64 m_total = 0;
    qint64 m_leftOut = 0;
    // Where the kept beginning ends: after its last line feed, else the head's size.
    qint64 m_headEnd = -1;
    bool m_cut = false;
    // The newest bytes beyond the head, up to twice `tail` before it is trimmed.
    QByteArray m_recent;
};

} // namespace zf
