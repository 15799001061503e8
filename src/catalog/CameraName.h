#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace zf {

// A line break: CR, LF, VT, FF, U+0085, U+2028 or U+2029.
bool isLineBreak(QChar c);
// A tab or a line break.
bool isTabOrLineBreak(QChar c);

// A camera name as every view, log line and board line shows it: each tab and line break (typed,
// pasted, or in a name stored earlier) becomes one blank, so the name keeps to one row and to one
// line on the wire. Same length as `name`.
QString oneLineName(QString name);

// Characters as the user sees them (grapheme clusters): an accented letter or an emoji with its
// modifiers counts as one.
qsizetype visibleLength(const QString& text);

// A Wi-Fi network name is at most 32 bytes long in UTF-8 (what the Wi-Fi standard, the boards and
// this computer's tools take); a password at most 64 characters as the user sees them.
inline constexpr qsizetype maxWifiNameBytes = 32;
inline constexpr qsizetype maxWifiPasswordLength = 64;

// Every reason a Wi-Fi name and password can't be used (tabs or line breaks, too long), one text
// each for the user; empty when both can. An empty name is not refused here.
QStringList wifiRefusals(const QString& ssid, const QString& password);

} // namespace zf
