/*
 * Reads the recording flag, the mode and the setting values out of a camera's JSON status answer.
 * Both JSON families share one path and differ only in the member names looked up and in how the
 * mode number is turned into text. Each part is filled independently, so one unusable member
 * leaves the others intact.
 */
#include "wifi/Hero7Status.h"

#include "wifi/CameraJson.h"

#include <charconv>

namespace zf {

namespace {

// An optional sign and one or more digits, nothing else, within the 64-bit signed range.
std::optional<qint64> decimalName(const std::string& name)
{
    // A plus sign is stripped because std::from_chars doesn't accept one, so "+5" gives 5. Only
    // one sign is removed, so "+-5" fails the digit check below.
    std::string_view digits(name);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Parse with the sign so that the most negative value stays in range.
    const std::string text = (negative ? std::string("-") : std::string()) + std::string(digits);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone don't ensure a fit: 9223372036854775808 is one above the maximum and is
    // rejected here.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return qint64(value);
}

std::optional<qint64> integerMember(const CameraJson& object, std::string_view name)
{
    const CameraJson* value = object.member(name);
    return value ? value->integer() : std::nullopt;
}

QString gpControlMode(qint64 value)
{
    if (value == 0)
        return QStringLiteral("VIDEO");
    if (value == 1)
        return QStringLiteral("PHOTO");
    // Every value other than 0 and 1 counts as MULTI, whereas the other family shows an unknown
    // number as it is, such as "1003".
    return QStringLiteral("MULTI");
}

QString openGoProMode(qint64 value)
{
    if (value == 1000)
        return QStringLiteral("VIDEO");
    if (value == 1001)
        return QStringLiteral("PHOTO");
    if (value == 1002)
        return QStringLiteral("TIMELAPSE");
    return QString::number(value);
}

} // namespace

Hero7Status Hero7Status::parse(GoProAPI api, const QByteArray& body)
{
    Hero7Status result;
    if (api == GoProAPI::legacy)
        return result;
    const std::optional<CameraJson> root = CameraJson::parse(body);
    if (!root || !root->isObject())
        return result;
    const bool gpControl = api == GoProAPI::gpControl;
    if (const CameraJson* status = root->member("status"); status && status->isObject()) {
        // Any integer other than 1 means not recording; a missing or non-integer member leaves the
        // flag absent instead of false.
        if (const auto rec = integerMember(*status, gpControl ? "8" : "10"))
            result.recording = *rec == 1;
        if (const auto mode = integerMember(*status, gpControl ? "43" : "96"))
            result.mode = gpControl ? gpControlMode(*mode) : openGoProMode(*mode);
    }
    // Settings sit beside "status" in the root object, not inside it, so they are read even when
    // "status" is missing.
    result.settings = readSettings(*root);
    return result;
}

std::optional<std::map<qint64, qint64>> Hero7Status::readSettings(const CameraJson& status)
{
    const CameraJson* settings = status.member("settings");
    if (!settings || !settings->isObject())
        return std::nullopt;
    std::map<qint64, qint64> values;
    for (const auto& [name, value] : settings->members()) {
        const auto id = decimalName(name);
        const auto number = value.integer();
        // Unusable entries are skipped one by one. Names such as "7" and "+7" give the same id,
        // and the later one wins.
        if (id && number)
            values[*id] = *number;
    }
    return values;
}

} // namespace zf
