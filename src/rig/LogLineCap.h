#pragma once

#include <QString>

namespace zf {

// Longest line the activity log keeps, in UTF-16 units: outside data (board lines, camera answers,
// tool output) can be any length, and every line is kept, drawn and copied.
inline constexpr qsizetype logLineLimit = 1000;

// `line` as a log keeps it: unchanged up to `limit` UTF-16 units; longer, cut at the last
// character boundary (grapheme, as the user sees characters) that leaves room for "…", then "…".
// The result never exceeds `limit` units and never ends inside a surrogate pair, a flag, a
// joined emoji or a letter's combining marks; only a single character longer than half the limit
// is cut between its code points.
QString capLogLine(const QString& line, qsizetype limit = logLineLimit);

} // namespace zf
