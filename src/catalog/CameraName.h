#pragma once

#include <QChar>
#include <QString>

namespace zf {

// A line break: CR, LF, VT, FF, U+0085, U+2028 or U+2029.
bool isLineBreak(QChar c);
// A tab or a line break.
bool isTabOrLineBreak(QChar c);

// A camera name as every view, log line and board line shows it: each tab and line break (typed,
// pasted, or in a name stored earlier) becomes one blank, so the name keeps to one row and to one
// line on the wire. Same length as `name`.
QString oneLineName(QString name);

} // namespace zf
