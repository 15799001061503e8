/*
 * Converts camera configurations to and from JSON and supplies the enum names and per-kind
 * defaults this needs. Decoding parses the bytes, checks id and kind, starts from that kind's
 * defaults and lets each key present replace one field. One unusable value rejects the camera, and
 * one rejected camera rejects its whole list. Writing and reading share the same enum names, so a
 * new kind or chip needs an entry in both its switch and its list.
 */
#include "catalog/CameraConfig.h"

#include <QHashFunctions>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace zf {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// These words are the stored form of a kind; after renaming one, decode refuses configurations
// that hold the old word.
QString rawValue(CameraKind kind)
{
    switch (kind) {
    case CameraKind::uno:
        return QStringLiteral("uno");
    case CameraKind::cyd:
        return QStringLiteral("cyd");
    case CameraKind::board:
        return QStringLiteral("board");
    case CameraKind::hero7:
        return QStringLiteral("hero7");
    }
    // Reached only by a value outside the enumerators above.
    return {};
}

// The match is exact and case-sensitive: "hero7" is found, "Hero7" is not.
std::optional<CameraKind> cameraKindFromRaw(const QString& text)
{
    for (CameraKind kind : allCameraKinds()) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

const std::vector<CameraKind>& allCameraKinds()
{
    // Built once on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<CameraKind> kinds{CameraKind::uno, CameraKind::cyd, CameraKind::board,
                                               CameraKind::hero7};
    return kinds;
}

bool isBoardKind(CameraKind kind)
{
    // A kind added to the enum counts as a board kind unless it is excluded here too.
    return kind != CameraKind::hero7;
}

QString rawValue(BoardChip chip)
{
    switch (chip) {
    case BoardChip::esp32:
        return QStringLiteral("esp32");
    case BoardChip::esp32s2:
        return QStringLiteral("esp32s2");
    case BoardChip::esp32s3:
        return QStringLiteral("esp32s3");
    case BoardChip::esp32c3:
        return QStringLiteral("esp32c3");
    case BoardChip::esp32c6:
        return QStringLiteral("esp32c6");
    }
    return {};
}

// For display only: boardChipFromRaw knows "esp32s3" but not the label "ESP32-S3".
QString chipLabel(BoardChip chip)
{
    switch (chip) {
    case BoardChip::esp32:
        return QStringLiteral("ESP32 (classic)");
    case BoardChip::esp32s2:
        return QStringLiteral("ESP32-S2");
    case BoardChip::esp32s3:
        return QStringLiteral("ESP32-S3");
    case BoardChip::esp32c3:
        return QStringLiteral("ESP32-C3");
    case BoardChip::esp32c6:
        return QStringLiteral("ESP32-C6");
    }
    return {};
}

std::optional<BoardChip> boardChipFromRaw(const QString& text)
{
    for (BoardChip chip : allBoardChips()) {
        if (rawValue(chip) == text) {
            return chip;
        }
    }
    return std::nullopt;
}

const std::vector<BoardChip>& allBoardChips()
{
    // A chip left out of this list would still be written by toJson, but reading it back would
    // fail.
    static const std::vector<BoardChip> chips{BoardChip::esp32, BoardChip::esp32s2,
                                              BoardChip::esp32s3, BoardChip::esp32c3,
                                              BoardChip::esp32c6};
    return chips;
}

// fromJson starts from these values, so changing one also changes what a stored camera without
// that key decodes to.
CameraConfig CameraConfig::defaults(const QString& id, CameraKind kind)
{
    CameraConfig c;
    c.id = id;
    c.kind = kind;
    c.model = kind == CameraKind::hero7 ? QStringLiteral("hero7-white")
                                        : QStringLiteral("hero3plus-black");
    c.visible = true;
    c.outputEnabled = false;
    c.outputHost = QStringLiteral("127.0.0.1");
    c.outputPort = 0;
    // Each kind needs a case here, or its baud stays 0 from the member initializer.
    switch (kind) {
    case CameraKind::uno:
    case CameraKind::hero7:
        c.baud = 115200;
        break;
    case CameraKind::cyd:
        c.baud = 2000000;
        break;
    case CameraKind::board:
        c.baud = 921600;
        break;
    }
    c.smoothing = kind == CameraKind::hero7 ? 0.5 : 2.0;
    c.chip = BoardChip::esp32;
    return c;
}

size_t qHash(const CameraConfig& c, size_t seed) noexcept
{
    // Equal configurations must hash alike, so only members that operator== compares may go in;
    // all ten do now.
    return qHashMulti(seed, c.id, static_cast<int>(c.kind), c.model, c.visible, c.outputEnabled,
                      c.outputHost, c.outputPort, c.baud, c.smoothing, static_cast<int>(c.chip));
}

namespace {

// The value must hold a string, otherwise get_ref throws; callers test is_string first.
QString toQString(const Json& value)
{
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

// Reads one optional key; false only when it is present with a value of the wrong type.
template <typename Read> bool optionalKey(const Json& object, const char* key, Read read)
{
    const auto it = object.find(key);
    // An explicit null counts as absent: "baud": null on a cyd camera keeps 2000000.
    if (it == object.end() || it->is_null()) {
        return true;
    }
    return read(*it);
}

bool readInt64(const Json& value, qint64& out)
{
    // is_number_integer is also true for unsigned values, so the second test leaves only signed
    // ones. The parser stores -1 as signed and 115200 as unsigned, hence the two branches.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; one more would turn negative in the cast, so it is
        // refused.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        out = static_cast<qint64>(u);
        return true;
    }
    // Floating-point numbers end here, even whole ones such as 9600.0.
    return false;
}

std::optional<CameraConfig> fromJson(const Json& object)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto id = object.find("id");
    const auto kindText = object.find("kind");
    if (id == object.end() || !id->is_string() || kindText == object.end() ||
        !kindText->is_string()) {
        return std::nullopt;
    }
    const auto kind = cameraKindFromRaw(toQString(*kindText));
    if (!kind) {
        return std::nullopt;
    }
    // The kind has to be known by now because the model, baud and smoothing defaults depend on it.
    CameraConfig c = CameraConfig::defaults(toQString(*id), *kind);
    // This and the next two helpers return a reader that writes through a reference into `c`, so a
    // reader must not outlive this function.
    auto text = [](QString& field) {
        return [&field](const Json& v) {
            if (!v.is_string()) {
                return false;
            }
            field = toQString(v);
            return true;
        };
    };
    auto flag = [](bool& field) {
        return [&field](const Json& v) {
            if (!v.is_boolean()) {
                return false;
            }
            field = v.get<bool>();
            return true;
        };
    };
    auto integer = [](qint64& field) {
        return [&field](const Json& v) { return readInt64(v, field); };
    };
    // Stops at the first bad value. Fields read before it are already changed in `c`, which does
    // no harm because `c` is then discarded.
    const bool ok = optionalKey(object, "model", text(c.model)) &&
                    optionalKey(object, "visible", flag(c.visible)) &&
                    optionalKey(object, "outputEnabled", flag(c.outputEnabled)) &&
                    optionalKey(object, "outputHost", text(c.outputHost)) &&
                    optionalKey(object, "outputPort", integer(c.outputPort)) &&
                    optionalKey(object, "baud", integer(c.baud)) &&
                    optionalKey(object, "smoothing",
                                [&c](const Json& v) {
                                    // Accepts whole numbers as well, so a smoothing of 2 reads as
                                    // 2.0.
                                    if (!v.is_number()) {
                                        return false;
                                    }
                                    c.smoothing = v.get<double>();
                                    return true;
                                }) &&
                    optionalKey(object, "chip", [&c](const Json& v) {
                        if (!v.is_string()) {
                            return false;
                        }
                        const auto chip = boardChipFromRaw(toQString(v));
                        if (!chip) {
                            return false;
                        }
                        c.chip = *chip;
                        return true;
                    });
    if (!ok) {
        return std::nullopt;
    }
    return c;
}

OrderedJson toJson(const CameraConfig& c)
{
    // The ordered type keeps keys in the order they are added; plain Json would sort them by name.
    OrderedJson o = OrderedJson::object();
    o["id"] = toStd(c.id);
    o["kind"] = toStd(rawValue(c.kind));
    o["model"] = toStd(c.model);
    o["visible"] = c.visible;
    o["outputEnabled"] = c.outputEnabled;
    o["outputHost"] = toStd(c.outputHost);
    o["outputPort"] = static_cast<std::int64_t>(c.outputPort);
    o["baud"] = static_cast<std::int64_t>(c.baud);
    // JSON has no NaN or infinity: the library writes them as null, which fromJson treats as
    // absent, so the kind's default comes back instead.
    o["smoothing"] = c.smoothing;
    o["chip"] = toStd(rawValue(c.chip));
    return o;
}

QByteArray dump(const OrderedJson& value)
{
    // Qt strings always convert to valid UTF-8, so replacing never changes stored text.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json parse(const QByteArray& json)
{
    // The parser takes a NUL byte for the end of the text and would accept whatever follows it;
    // raw NULs are never valid JSON.
    if (json.contains('\0')) {
        // The same mark a failed parse gives below, so callers need a single is_discarded test.
        return Json(Json::value_t::discarded);
    }
    // The final false turns exceptions off; malformed text comes back as a discarded value.
    return Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
}

} // namespace

QByteArray CameraConfig::encode() const
{
    return dump(toJson(*this));
}

std::optional<CameraConfig> CameraConfig::decode(const QByteArray& json)
{
    const Json value = parse(json);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    // Valid JSON that is not an object, such as a list or a number, is refused in fromJson.
    return fromJson(value);
}

QByteArray CameraConfig::encodeList(const std::vector<CameraConfig>& cameras)
{
    // Starts as an array so that no cameras encode as "[]"; a default value would give "null",
    // which decodeList refuses.
    OrderedJson list = OrderedJson::array();
    for (const CameraConfig& c : cameras) {
        list.push_back(toJson(c));
    }
    return dump(list);
}

// An empty array decodes to an empty list, which callers can tell from the absent result of a
// failure.
std::optional<std::vector<CameraConfig>> CameraConfig::decodeList(const QByteArray& json)
{
    const Json value = parse(json);
    if (value.is_discarded() || !value.is_array()) {
        return std::nullopt;
    }
    std::vector<CameraConfig> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto c = fromJson(element);
        if (!c) {
            // Drops the cameras already read, so a caller never receives a shortened list.
            return std::nullopt;
        }
        out.push_back(std::move(*c));
    }
    return out;
}

} // namespace zf
