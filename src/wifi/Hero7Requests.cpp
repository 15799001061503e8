/*
 * Builds the path and port for each camera command as plain values; nothing is sent and no state
 * is kept. Where a command differs between families, the caller passes the family and the code
 * picks the matching path. Legacy paths carry the password in their query, so it first goes
 * through one shared encoder that keeps characters such as '&' from splitting the query. A power
 * command that a family lacks comes back as an empty optional, which callers must check before
 * use.
 */
#include "wifi/Hero7Requests.h"

#include <algorithm>

namespace zf {

namespace {

// Takes a whole code point, not a UTF-16 unit, so letters beyond U+FFFF are recognised too.
// Punctuation such as '-', '_' and '.' falls to the default and gets escaped.
bool keptAsIs(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString bit(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

int clampedMode(int index)
{
    return std::clamp(index, 0, 2);
}

} // namespace

// Joins surrogate pairs before classifying each character. For example "a b-é" becomes
// "a%20b%2Dé": the accented letter stays raw, so the result is not necessarily ASCII.
QString Hero7Requests::encodePassword(const QString& password)
{
    QString out;
    out.reserve(password.size() * 3);
    const auto* units = password.utf16();
    const qsizetype size = password.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t codePoint = units[i];
        qsizetype length = 1;
        if (QChar::isHighSurrogate(codePoint)) {
            // A high surrogate without its low half has no code point to encode, so the input is
            // returned whole and the part already built in out is dropped.
            if (i + 1 >= size || !QChar::isLowSurrogate(units[i + 1]))
                return password;
            codePoint = QChar::surrogateToUcs4(units[i], units[i + 1]);
            length = 2;
        } else if (QChar::isLowSurrogate(codePoint)) {
            return password;
        }
        const QString character = password.mid(i, length);
        if (keptAsIs(codePoint)) {
            out += character;
        } else {
            // The cast to uchar matters because char may be signed: a byte such as 0xE2 would turn
            // negative and print far more than two digits. Padding keeps small bytes two digits
            // wide, so a line feed gives %0A.
            for (const char byte : character.toUtf8())
                out +=
                    QLatin1Char('%') +
                    QString::number(uchar(byte), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        }
        // The loop itself adds one, so a pair needs one more step. Otherwise its low half would be
        // met next as a stray surrogate and the password would come back unencoded.
        i += length - 1;
    }
    return out;
}

Hero7Request Hero7Requests::legacyStatus(const QString& password)
{
    return {QStringLiteral("/camera/se?t=") + encodePassword(password), Hero7Request::Port::main};
}

Hero7Request Hero7Requests::gpControlStatus()
{
    return {QStringLiteral("/gp/gpControl/status"), Hero7Request::Port::main};
}

Hero7Request Hero7Requests::openGoProKeepAlive()
{
    return {QStringLiteral("/gopro/camera/keep_alive"), Hero7Request::Port::openGoPro};
}

Hero7Request Hero7Requests::openGoProState()
{
    return {QStringLiteral("/gopro/camera/state"), Hero7Request::Port::openGoPro};
}

Hero7Request Hero7Requests::settingsList()
{
    return {QStringLiteral("/gp/gpControl"), Hero7Request::Port::main};
}

Hero7Request Hero7Requests::locate()
{
    return {QStringLiteral("/gp/gpControl/command/system/locate?p=1"), Hero7Request::Port::main};
}

Hero7Request Hero7Requests::shutter(GoProAPI api, bool on, const QString& password)
{
    switch (api) {
    case GoProAPI::legacy:
        // The literal ends in "%0" and the bit completes the escape, giving p=%01 for on and p=%00
        // for off.
        return {QStringLiteral("/bacpac/SH?t=") + encodePassword(password) +
                    QStringLiteral("&p=%0") + bit(on),
                Hero7Request::Port::main};
    case GoProAPI::gpControl:
        return {QStringLiteral("/gp/gpControl/command/shutter?p=") + bit(on),
                Hero7Request::Port::main};
    case GoProAPI::openGoPro:
        break;
    }
    return {on ? QStringLiteral("/gopro/camera/shutter/start")
               : QStringLiteral("/gopro/camera/shutter/stop"),
            Hero7Request::Port::openGoPro};
}

Hero7Request Hero7Requests::mode(GoProAPI api, int index, const QString& password)
{
    switch (api) {
    case GoProAPI::legacy: {
        // The third mode is sent as 3, not 2. Clamping keeps the array access in range: index 7
        // becomes 2 and yields p=%03, and a negative index yields p=%00.
        static constexpr int values[] = {0, 1, 3};
        return {QStringLiteral("/camera/CM?t=") + encodePassword(password) +
                    QStringLiteral("&p=%0") + QString::number(values[clampedMode(index)]),
                Hero7Request::Port::main};
    }
    case GoProAPI::gpControl:
        return {QStringLiteral("/gp/gpControl/command/mode?p=") + QString::number(index),
                Hero7Request::Port::main};
    case GoProAPI::openGoPro:
        break;
    }
    // Group ids run from 1000 to 1002 after clamping, so index 1 asks for 1001 and index 5 for
    // 1002.
    return {QStringLiteral("/gopro/camera/presets/set_group?id=") +
                QString::number(1000 + clampedMode(index)),
            Hero7Request::Port::openGoPro};
}

std::optional<Hero7Request> Hero7Requests::power(GoProAPI api, bool on, const QString& password)
{
    switch (api) {
    case GoProAPI::legacy:
        return Hero7Request{QStringLiteral("/bacpac/PW?t=") + encodePassword(password) +
                                QStringLiteral("&p=%0") + bit(on),
                            Hero7Request::Port::main};
    case GoProAPI::gpControl:
        // This family has a request for sleeping but none for waking, so switching on gives
        // nothing to send.
        if (on)
            return std::nullopt;
        return Hero7Request{QStringLiteral("/gp/gpControl/command/system/sleep"),
                            Hero7Request::Port::main};
    case GoProAPI::openGoPro:
        break;
    }
    return std::nullopt;
}

Hero7Request Hero7Requests::set(GoProAPI api, qint64 id, qint64 value)
{
    if (api == GoProAPI::openGoPro)
        return {QStringLiteral("/gopro/camera/setting?setting=") + QString::number(id) +
                    QStringLiteral("&option=") + QString::number(value),
                Hero7Request::Port::openGoPro};
    // Both other families share this form, with id and value as path parts: id 2 and value 9 give
    // "/gp/gpControl/setting/2/9".
    return {QStringLiteral("/gp/gpControl/setting/") + QString::number(id) + QLatin1Char('/') +
                QString::number(value),
            Hero7Request::Port::main};
}

Hero7Request Hero7Requests::setLegacy(const QString& code, const QString& hex,
                                      const QString& password)
{
    // Only the password is encoded here. Code and hex go in as given, so hex must be the digits
    // that complete the escape after '%': "0a" gives p=%0a.
    return {QStringLiteral("/camera/") + code + QStringLiteral("?t=") + encodePassword(password) +
                QStringLiteral("&p=%") + hex,
            Hero7Request::Port::main};
}

} // namespace zf
