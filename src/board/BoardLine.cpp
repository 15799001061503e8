/*
 * Sorts a board's text line into a kind and cuts typed values out of it, keeping no state between
 * calls. classify() looks at how the line begins; the readers below rely on that choice and do not
 * check the leading words again. A malformed numeric or camera reply yields nullopt instead of a
 * partly filled result.
 */
#include "board/BoardLine.h"

#include <QRegularExpression>

namespace zf {

namespace {

bool starts(const QString& line, const char* prefix)
{
    return line.startsWith(QLatin1String(prefix));
}

// The pattern lets through only an optional sign and ASCII digits, so the conversion is left to
// catch overflow: "9223372036854775808" matches, yet gives nullopt.
std::optional<qint64> decimal(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

BoardLine::Kind BoardLine::classify(const QString& line)
{
    if (starts(line, "S "))
        return Kind::status;
    // Compared whole, so "ACK IMG 1" ends up as other.
    if (line == QLatin1String("ACK IMG"))
        return Kind::ackImage;
    if (line == QLatin1String("SCREEN P") || line == QLatin1String("SCREEN L"))
        return Kind::screen;
    if (starts(line, "LAYOUTEL ") || starts(line, "LAYOUTSELF ") || starts(line, "LAYOUTNAME ") ||
        line == QLatin1String("LAYOUTEND"))
        return Kind::layoutEcho;
    // Must come before the "CFG " test, which these lines would pass too.
    if (starts(line, "CFG SSID="))
        return Kind::ssid;
    if (starts(line, "CFG "))
        return Kind::config;
    if (starts(line, "R SET "))
        return Kind::numericReply;
    if (starts(line, "R CAM "))
        return Kind::cameraReply;
    if (starts(line, "BOOT"))
        return Kind::boot;
    if (starts(line, "LOG "))
        return Kind::log;
    return Kind::other;
}

bool BoardLine::droppable(const QString& line)
{
    switch (classify(line)) {
    case Kind::status:
    case Kind::layoutEcho:
    case Kind::log:
    case Kind::other:
        return true;
    // A kind added later is kept under load until it is listed above.
    default:
        return false;
    }
}

QStringList BoardLine::pieces(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// With "S a=1 b= =2 c=x=y" the result is a→1 and c→x=y.
QHash<QString, QString> BoardLine::fields(const QString& line)
{
    QHash<QString, QString> result;
    const QStringList all = pieces(line);
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QString& piece = all.at(i);
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // Covers a missing "=" (-1) as well as an empty key (0).
        if (eq <= 0 || eq == piece.size() - 1)
            continue;
        result.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return result;
}

std::optional<BoardLine::NumericReply> BoardLine::numericReply(const QString& line)
{
    const QStringList all = pieces(line);
    if (all.size() < 5)
        return std::nullopt;
    const auto id = decimal(all.at(2));
    const auto value = decimal(all.at(3));
    if (!id || !value)
        return std::nullopt;
    // "R SET 5 -1 OK" gives {5, -1, true}. Another last word still gives a reply, with ok false;
    // pieces after the fifth are ignored.
    return NumericReply{*id, *value, all.at(4) == QLatin1String("OK")};
}

std::optional<BoardLine::CameraReply> BoardLine::cameraReply(const QString& line)
{
    const QStringList all = pieces(line);
    if (all.size() < 5)
        return std::nullopt;
    static const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    if (!code.match(all.at(2)).hasMatch() || !hex.match(all.at(3)).hasMatch())
        return std::nullopt;
    // Lower case makes "0A" and "0a" the same value to whoever compares or stores it.
    return CameraReply{all.at(2), all.at(3).toLower(), all.at(4) == QLatin1String("OK")};
}

// A line without the marker comes back unchanged: "BOOT" gives "BOOT".
QString BoardLine::bootReason(const QString& line)
{
    QString reason = line;
    reason.remove(QStringLiteral("BOOT reason="));
    return reason;
}

QString BoardLine::bootLogText(const QString& name, const QString& reason)
{
    if (reason == QLatin1String("BROWNOUT"))
        return name +
               QStringLiteral(": board restarted — power dipped too low (brownout). Try a "
                              "shorter/better USB cable, another USB port or a powered hub.");
    if (reason == QLatin1String("PANIC") || reason == QLatin1String("WDT") ||
        reason == QLatin1String("WDT_TASK") || reason == QLatin1String("WDT_INTERRUPT"))
        return name + QStringLiteral(": board restarted — it crashed (%1).").arg(reason);
    return name + QStringLiteral(": board started (%1)").arg(reason);
}

// Cut by position, 9 being the length of "CFG SSID=", because pieces() would lose blanks inside
// the name.
QString BoardLine::ssid(const QString& line)
{
    return line.mid(9);
}

QString BoardLine::logText(const QString& line)
{
    return line.mid(4);
}

QString BoardLine::genWord(GoProAPI api)
{
    switch (api) {
    case GoProAPI::legacy:
        return QStringLiteral("LEGACY");
    case GoProAPI::gpControl:
        return QStringLiteral("GPCONTROL");
    case GoProAPI::openGoPro:
        return QStringLiteral("OPENGOPRO");
    }
    // Reached only by a value outside the enumerators; with no default above, compilers can warn
    // when a new one is not handled.
    return QStringLiteral("LEGACY");
}

} // namespace zf
