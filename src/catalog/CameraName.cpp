/*
 * Blanks out characters that would break a one-line name, and lists the reasons a Wi-Fi name or
 * password is refused. Both jobs rest on isTabOrLineBreak: oneLineName replaces what it finds with
 * spaces, while wifiRefusals leaves the text alone and reports it.
 */
#include "catalog/CameraName.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zf {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isTabOrLineBreak(QChar c) { return c == u'\t' || isLineBreak(c); }

QString oneLineName(QString name)
{
    for (QChar& c : name) {
        if (isTabOrLineBreak(c))
            c = u' ';
    }
    return name;
}

qsizetype visibleLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary gives -1 once no boundary is left, so an empty text counts 0. An "e" followed
    // by a combining accent has its first boundary at 2 and counts 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QStringList wifiRefusals(const QString& ssid, const QString& password)
{
    const auto breaks = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), isTabOrLineBreak);
    };
    QStringList refusals;
    // The board's line protocol splits at them, and no network is named with them.
    const bool nameBreaks = breaks(ssid);
    const bool passwordBreaks = breaks(password);
    if (nameBreaks && passwordBreaks)
        refusals << QStringLiteral("Wi-Fi names and passwords can't contain tabs or line breaks.");
    else if (nameBreaks)
        refusals << QStringLiteral("Wi-Fi names can't contain tabs or line breaks.");
    else if (passwordBreaks)
        refusals << QStringLiteral("Wi-Fi passwords can't contain tabs or line breaks.");

    // The limit is on UTF-8 bytes, not on characters: a name of 20 letters "é" takes 40 bytes and
    // is refused.
    const qsizetype nameBytes = ssid.toUtf8().size();
    if (nameBytes > maxWifiNameBytes) {
        refusals << QStringLiteral("Wi-Fi names can have at most 32 bytes (accented letters and "
                                   "symbols take 2 to 4 each); this one has ") +
                        QString::number(nameBytes) + QStringLiteral(".");
    }
    if (visibleLength(password) > maxWifiPasswordLength)
        refusals << QStringLiteral("Wi-Fi passwords can have at most 64 characters.");
    return refusals;
}

} // namespace zf
