/*
 * Checks how camera configurations are built from the defaults of their kind, read from stored
 * JSON and written back. A table feeds single elements to the reader and then wraps the same bytes
 * in a list, so both ways of reading must agree; other tests cover whole lists, key order, extreme
 * numbers, equality and the enum texts. Many expected values start from CameraConfig::defaults,
 * which the first test pins to literals, so a failure there can explain others further down.
 */
#include "catalog/CameraConfig.h"

#include <QStringList>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

using namespace zf;
using namespace std::string_view_literals;

namespace {

// Stored bytes as given, NULs and what follows them included.
QByteArray stored(std::string_view json)
{
    // The length comes from the view, because a constructor given only the pointer would stop at
    // the first NUL. For the same reason a literal with a NUL inside needs the sv suffix.
    return QByteArray(json.data(), static_cast<qsizetype>(json.size()));
}

TEST(CameraConfig, DefaultsPerKind)
{
    struct Row {
        CameraKind kind;
        const char* model;
        qint64 baud;
        double smoothing;
    };
    const Row rows[] = {{CameraKind::uno, "hero3plus-black", 115200, 2.0},
                        {CameraKind::cyd, "hero3plus-black", 2000000, 2.0},
                        {CameraKind::board, "hero3plus-black", 921600, 2.0},
                        {CameraKind::hero7, "hero7-white", 115200, 0.5}};
    for (const Row& r : rows) {
        const CameraConfig c = CameraConfig::defaults(QStringLiteral("X"), r.kind);
        SCOPED_TRACE(rawValue(r.kind).toStdString());
        EXPECT_EQ(c.id, QStringLiteral("X"));
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.model, QString::fromUtf8(r.model));
        EXPECT_TRUE(c.visible);
        EXPECT_FALSE(c.outputEnabled);
        EXPECT_EQ(c.outputHost, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(c.outputPort, 0);
        EXPECT_EQ(c.baud, r.baud);
        // Exact comparison is fine here, since 2.0 and 0.5 have exact binary forms.
        EXPECT_EQ(c.smoothing, r.smoothing);
        // The chip is esp32 for the hero7 kind too, although isBoardKind is false for it.
        EXPECT_EQ(c.chip, BoardChip::esp32);
    }
}

// One stored element and what reading it must give: absent, or the defaults of its kind with the
// listed changes.
struct ReadCase {
    const char* name;
    std::string_view json;
    bool readable;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Null means
    // the defaults must come back unchanged.
    void (*expect)(CameraConfig&) = nullptr; // applied to the kind's defaults
};

// Takes id and kind from the JSON itself, so a row lists only what differs from the defaults. Call
// it for readable rows only: the kind is dereferenced unchecked, and a missing or unknown one
// would break the test itself.
CameraConfig expected(std::string_view json, const ReadCase& c)
{
    const auto o = nlohmann::json::parse(json);
    CameraConfig e = CameraConfig::defaults(
        QString::fromStdString(o["id"].get<std::string>()),
        *cameraKindFromRaw(QString::fromStdString(o["kind"].get<std::string>())));
    if (c.expect) {
        c.expect(e);
    }
    return e;
}

class ReadOne : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadOne, AppliesKindDefaultsAndRejectsWrongTypes)
{
    const ReadCase& c = GetParam();
    const auto read = CameraConfig::decode(stored(c.json));
    // Stops the test on a mismatch, because the comparison below dereferences the result.
    ASSERT_EQ(read.has_value(), c.readable) << c.name;
    if (c.readable) {
        EXPECT_EQ(*read, expected(c.json, c));
    }
    // An element that reads alone reads inside a list, and spoils the list when it does not.
    const QByteArray list = "[{\"id\":\"ok\",\"kind\":\"uno\"}," + stored(c.json) + "]";
    EXPECT_EQ(CameraConfig::decodeList(list).has_value(), c.readable);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadOne,
    testing::Values(
        ReadCase{"BoardMinimal", R"({"id":"b","kind":"board"})", true},
        ReadCase{"Hero7Minimal", R"({"id":"h","kind":"hero7"})", true},
        ReadCase{"NullsTakeDefaults",
                 R"({"id":"c","kind":"cyd","model":null,"visible":null,"outputEnabled":null,
                     "outputHost":null,"outputPort":null,"baud":null,"smoothing":null,"chip":null})",
                 true},
        ReadCase{"AllKeys",
                 R"({"id":"A-1","kind":"board","model":"hero9-black","visible":false,
                     "outputEnabled":true,"outputHost":"","outputPort":5003,"baud":460800,
                     "smoothing":1.25,"chip":"esp32c6","extra":[1,2]})",
                 true,
                 [](CameraConfig& e) {
                     e.model = "hero9-black";
                     e.visible = false;
                     e.outputEnabled = true;
                     // An empty host is a value of its own and stays empty; only null or a missing
                     // key gives 127.0.0.1.
                     e.outputHost = "";
                     e.outputPort = 5003;
                     e.baud = 460800;
                     e.smoothing = 1.25;
                     e.chip = BoardChip::esp32c6;
                 }},
        ReadCase{"IntegerSmoothing", R"({"id":"s","kind":"uno","smoothing":3})", true,
                 [](CameraConfig& e) { e.smoothing = 3.0; }},
        ReadCase{"NegativeSmoothingKept", R"({"id":"s","kind":"uno","smoothing":-1.5})", true,
                 [](CameraConfig& e) { e.smoothing = -1.5; }},
        ReadCase{"UnknownModelKept", R"({"id":"m","kind":"hero7","model":"hero99"})", true,
                 [](CameraConfig& e) { e.model = "hero99"; }},
        ReadCase{"MissingId", R"({"kind":"board"})", false},
        ReadCase{"NullId", R"({"id":null,"kind":"board"})", false},
        ReadCase{"MissingKind", R"({"id":"x"})", false},
        ReadCase{"UnknownKind", R"({"id":"x","kind":"gopro"})", false},
        ReadCase{"KindWrongCase", R"({"id":"x","kind":"Board"})", false},
        ReadCase{"NumericId", R"({"id":5,"kind":"board"})", false},
        ReadCase{"UnknownChip", R"({"id":"x","kind":"board","chip":"esp8266"})", false},
        ReadCase{"PortFraction", R"({"id":"x","kind":"board","outputPort":5001.5})", false},
        ReadCase{"PortText", R"({"id":"x","kind":"board","outputPort":"5001"})", false},
        ReadCase{"BaudTooLarge", R"({"id":"x","kind":"board","baud":18446744073709551615})", false},
        ReadCase{"VisibleNumber", R"({"id":"x","kind":"board","visible":1})", false},
        ReadCase{"OutputEnabledText", R"({"id":"x","kind":"board","outputEnabled":"true"})", false},
        ReadCase{"HostNumber", R"({"id":"x","kind":"board","outputHost":127})", false},
        ReadCase{"SmoothingText", R"({"id":"x","kind":"board","smoothing":"2.0"})", false},
        ReadCase{"ModelArray", R"({"id":"x","kind":"board","model":["hero7-white"]})", false},
        ReadCase{"NotAnObject", R"(["id","kind"])", false},
        // The parser would stop at the NUL and take the camera before it.
        ReadCase{"GarbageAfterNul",
                 R"({"id":"x","kind":"board"})"
                 "\0{\"id\":"sv,
                 false}),
    [](const testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.name); });

// The expected flags are written out instead of taken from defaults(). They differ, so a reader
// that turned each null into false would fail on visible.
TEST(CameraConfig, NullFlagsReadAsTheirDefaults)
{
    const auto c = CameraConfig::decode(R"({"id":"n","kind":"uno","visible":null,
                                            "outputEnabled":null})");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->visible);
    EXPECT_FALSE(c->outputEnabled);
}

TEST(CameraConfig, WholeListIsAllOrNothing)
{
    struct Row {
        std::string_view json;
        int count; // -1: unreadable
    };
    const Row rows[] = {
        {"[]", 0}, // an empty list is a list, not a reason to fall back
        {R"([{"id":"Uno","kind":"uno"},{"id":"HERO7","kind":"hero7"}])", 2},
        {R"([{"id":"Uno","kind":"uno"},{"id":"G","kind":"gopro"}])", -1},
        {R"({"id":"Uno","kind":"uno"})", -1},
        {"[{\"id\":\"Uno\",\"kind\":\"uno\"}", -1},
        {"", -1},
        {"null", -1},
        {"[null]", -1},
        {"\xff\xfe[]", -1},
        {R"([{"id":"\ud800","kind":"uno"}])", -1},
        // Anything after a NUL byte is unreadable, not cut off.
        {R"([{"id":"Uno","kind":"uno"}])"
         "\0garbage"sv,
         -1},
        {"[] \0 ["sv, -1},
        {"[]\0"sv, -1},
        {"\0[]"sv, -1},
    };
    for (const Row& r : rows) {
        const auto list = CameraConfig::decodeList(stored(r.json));
        // Mapping failure to -1 keeps it apart from the 0 of an empty list. The message is in hex
        // because some rows hold NULs or invalid UTF-8.
        EXPECT_EQ(list ? static_cast<int>(list->size()) : -1, r.count)
            << stored(r.json).toHex().toStdString();
    }
}

TEST(CameraConfig, DeeplyNestedInputIsRejectedWithoutCrashing)
{
    // The brackets balance, so the text is well-formed and cannot be turned down for a syntax
    // error. Handling 100000 levels by recursion could exhaust the stack.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(CameraConfig::decodeList(deep).has_value());
}

TEST(CameraConfig, WritingEmitsAllTenKeysInFieldOrder)
{
    const auto read = CameraConfig::decodeList(
        R"([{"id":"B","kind":"board"},{"id":"H","kind":"hero7","outputPort":5002}])");
    ASSERT_TRUE(read);
    const QByteArray written = CameraConfig::encodeList(*read);
    // ordered_json keeps the keys as they were written; plain json sorts them by name and would
    // hide a wrong order.
    const auto json = nlohmann::ordered_json::parse(written.toStdString());
    ASSERT_EQ(json.size(), 2u);
    const std::vector<std::string> keys{
        "id",         "kind",       "model", "visible",   "outputEnabled",
        "outputHost", "outputPort", "baud",  "smoothing", "chip"};
    for (const auto& element : json) {
        std::vector<std::string> got;
        for (const auto& item : element.items()) {
            got.push_back(item.key());
        }
        EXPECT_EQ(got, keys);
        EXPECT_TRUE(element["outputPort"].is_number_integer());
        EXPECT_TRUE(element["baud"].is_number_integer());
        EXPECT_TRUE(element["visible"].is_boolean());
        EXPECT_EQ(element["chip"], "esp32");
    }
    // The input gave no baud or model, so these values show that defaults are written out in full.
    EXPECT_EQ(json[0]["baud"], 921600);
    EXPECT_EQ(json[1]["model"], "hero7-white");
    EXPECT_EQ(json[1]["smoothing"], 0.5);
    EXPECT_EQ(CameraConfig::decodeList(written), read);
}

TEST(CameraConfig, RoundTripKeepsUnicodeAndExtremeNumbers)
{
    // The second escape lies outside the basic plane and takes two UTF-16 units in a QString,
    // which have to become one character in UTF-8.
    CameraConfig c =
        CameraConfig::defaults(QStringLiteral("7F2C-\u00e9\U0001F3A5"), CameraKind::cyd);
    c.outputHost = QStringLiteral("h\u00f4te\n\"q\"");
    c.outputPort = std::numeric_limits<qint64>::min();
    // This limit has no exact double: going through one would turn 9223372036854775807 into
    // 9223372036854775808.
    c.baud = std::numeric_limits<qint64>::max();
    // 0.1 has no exact binary form, so enough digits must be written to get the same double back.
    c.smoothing = 0.1;
    c.chip = BoardChip::esp32s3;
    EXPECT_EQ(CameraConfig::decode(c.encode()), c);
}

TEST(CameraConfig, NonFiniteSmoothingIsWrittenAsNullAndKeepsTheListReadable)
{
    // JSON has no notation for these values. Written as null, they read back as the default of the
    // kind, 0.5 for hero7.
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        CameraConfig odd = CameraConfig::defaults(QStringLiteral("N"), CameraKind::hero7);
        odd.smoothing = bad;
        // Differs from the default of 115200, so it shows that the rest of the odd element
        // survives and only its smoothing is replaced.
        odd.baud = 9600;
        const CameraConfig fine = CameraConfig::defaults(QStringLiteral("F"), CameraKind::uno);
        const QByteArray written = CameraConfig::encodeList({odd, fine});
        const auto json = nlohmann::json::parse(written.toStdString());
        EXPECT_TRUE(json[0]["smoothing"].is_null()) << written.toStdString();
        // One odd value must not cost the user the whole stored list.
        const auto read = CameraConfig::decodeList(written);
        ASSERT_TRUE(read) << written.toStdString();
        ASSERT_EQ(read->size(), 2u);
        EXPECT_EQ((*read)[0].smoothing, 0.5);
        EXPECT_EQ((*read)[0].baud, 9600);
        EXPECT_EQ((*read)[1], fine);
    }
}

TEST(CameraConfig, EqualityComparesEveryField)
{
    const CameraConfig a = CameraConfig::defaults(QStringLiteral("A"), CameraKind::board);
    CameraConfig b = a;
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(a), qHash(b));
    b.smoothing = 3.0;
    EXPECT_NE(a, b);
    // Starting again from a copy leaves a single field to cause the next inequality.
    b = a;
    b.chip = BoardChip::esp32c3;
    EXPECT_NE(a, b);
    b = a;
    b.smoothing = std::nan("");
    EXPECT_NE(b, b); // a smoothing that is not a number never compares equal
}

TEST(CameraConfig, KindAndChipTexts)
{
    // Same order as allCameraKinds(), since the loop pairs them by index. These texts are what the
    // stored JSON holds, so changing one would make existing entries unreadable.
    const QStringList kinds{"uno", "cyd", "board", "hero7"};
    ASSERT_EQ(allCameraKinds().size(), 4u);
    for (size_t i = 0; i < allCameraKinds().size(); ++i) {
        EXPECT_EQ(rawValue(allCameraKinds()[i]), kinds[static_cast<int>(i)]);
        EXPECT_EQ(cameraKindFromRaw(kinds[static_cast<int>(i)]), allCameraKinds()[i]);
    }
    EXPECT_TRUE(isBoardKind(CameraKind::uno));
    EXPECT_TRUE(isBoardKind(CameraKind::cyd));
    EXPECT_TRUE(isBoardKind(CameraKind::board));
    EXPECT_FALSE(isBoardKind(CameraKind::hero7));
    const QStringList chips{"esp32", "esp32s2", "esp32s3", "esp32c3", "esp32c6"};
    // Checked before the loop, because a longer chip list would index past the end of the texts.
    ASSERT_EQ(allBoardChips().size(), 5u);
    for (size_t i = 0; i < allBoardChips().size(); ++i) {
        EXPECT_EQ(rawValue(allBoardChips()[i]), chips[static_cast<int>(i)]);
        EXPECT_EQ(boardChipFromRaw(chips[static_cast<int>(i)]), allBoardChips()[i]);
    }
    // Parsing has no fallback: empty text gives no kind, and letter case must match exactly.
    EXPECT_FALSE(cameraKindFromRaw(QString()));
    EXPECT_FALSE(boardChipFromRaw(QStringLiteral("ESP32")));
}

} // namespace
