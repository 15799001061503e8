#include "firmware/ToolLog.h"

#include <algorithm>

namespace zf {

namespace {

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where kept text may begin in `bytes`: after its first line feed, else at its first character.
qsizetype keptStart(QByteArrayView bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    if (newline >= 0)
        return newline + 1;
    qsizetype start = 0;
    while (start < bytes.size() && start < 4 && isContinuationByte(bytes[start]))
        ++start;
    return start;
}

} // namespace

ToolLog::ToolLog(qint64 head, qint64 tail)
    : m_head(std::max<qint64>(head, 0)), m_tail(std::max<qint64>(tail, 0))
{}

ToolLog::~ToolLog()
{
    if (m_file.isOpen())
        finish();
}

bool ToolLog::open(const QString& path)
{
    // Never written through a link or into a read-only leftover.
    QFile::remove(path);
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void ToolLog::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    const qint64 start = m_total;
    m_total += bytes.size();

    // The part that belongs to the kept beginning.
    if (start < m_head) {
        const QByteArrayView inHead = bytes.first(std::min<qint64>(bytes.size(), m_head - start));
        const qsizetype newline = inHead.lastIndexOf('\n');
        if (newline >= 0)
            m_headEnd = start + newline + 1;
    }
    // The rest is a candidate for the kept end.
    if (m_total > m_head) {
        const qint64 from = std::max<qint64>(0, m_head - start);
        m_recent.append(bytes.sliced(from));
        if (m_recent.size() > 2 * m_tail)
            m_recent.remove(0, m_recent.size() - m_tail);
    }

    if (m_cut)
        return;
    if (m_total <= m_head + m_tail) {
        if (m_file.isOpen())
            m_file.write(bytes.data(), bytes.size());
        return;
    }
    // From here on only the beginning on disk and the newest bytes in memory are kept; a piece
    // larger than the kept end may still hold some of the beginning.
    if (start < m_head && m_file.isOpen())
        m_file.write(bytes.data(), m_head - start);
    m_cut = true;
}

void ToolLog::finish()
{
    if (!m_file.isOpen())
        return;
    if (m_cut) {
        qint64 headEnd = m_headEnd;
        if (headEnd < 0) {
            // One long line: end between two characters.
            headEnd = m_head;
            m_file.flush();
            QFile reader(m_file.fileName());
            const qint64 base = std::max<qint64>(0, m_head - 4);
            if (reader.open(QIODevice::ReadOnly) && reader.seek(base)) {
                const QByteArray near = reader.read(m_head - base + 1);
                while (headEnd > base && headEnd - base < near.size() &&
                       isContinuationByte(near[headEnd - base]))
                    --headEnd;
            }
        }
        const QByteArrayView recent(m_recent);
        QByteArrayView kept = recent.last(std::min<qsizetype>(recent.size(), m_tail));
        kept = kept.sliced(keptStart(kept));
        m_leftOut = m_total - headEnd - kept.size();

        m_file.resize(headEnd);
        m_file.seek(headEnd);
        QByteArray marker;
        if (headEnd > 0 && m_headEnd != headEnd)
            marker += '\n';
        marker += "[" + QByteArray::number(m_leftOut) + " bytes of output left out here]\n";
        m_file.write(marker);
        m_file.write(kept.data(), kept.size());
        m_recent.clear();
    }
    m_file.close();
}

QByteArray ToolLog::readTail(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= limit)
        return file.readAll();
    if (!file.seek(size - limit))
        return {};
    QByteArray bytes = file.read(limit);
    bytes.remove(0, keptStart(bytes));
    return bytes;
}

} // namespace zf
