#include "rig/LogLineCap.h"

#include <QTextBoundaryFinder>

namespace zf {

QString capLogLine(const QString& line, qsizetype limit)
{
    if (line.size() <= limit)
        return line;
    if (limit < 1)
        return {};
    // Boundaries found over the whole line: what follows the cut decides whether it falls
    // inside a character (the second half of a flag, the emoji after a joiner).
    const qsizetype room = limit - 1;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    graphemes.setPosition(room);
    qsizetype cut = graphemes.isAtBoundary() ? room : graphemes.toPreviousBoundary();
    if (cut < limit / 2) {
        // One endless character (a letter with thousands of marks): between two code points.
        cut = room;
        if (cut > 0 && line.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return line.left(cut) + QChar(0x2026);
}

} // namespace zf
