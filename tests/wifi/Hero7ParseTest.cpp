// The pure parts of the Wi-Fi camera client: password encoding, defensive JSON reading, status
// answers and the settings walk over real camera answers.
#include "TestSupport.h"
#include "wifi/CameraJson.h"
#include "wifi/Hero7Requests.h"
#include "wifi/Hero7SettingsList.h"
#include "wifi/Hero7Status.h"

#include <gtest/gtest.h>

using namespace zf;
using Settings = std::map<qint64, qint64>;

// Letters, marks and numbers of any script pass through; any other character becomes %XX for each
// of its UTF-8 bytes, in capital hex. This is stricter than ordinary URL encoding, which leaves
// '-', '.', '_' and '~' alone, so a stock percent-encoder with its default exceptions would fail
// the "a-b.c_d~e" row.
TEST(Hero7Password, EncodesEverythingButLettersMarksAndDigits)
{
    const struct {
        QString password;
        QString encoded;
    } cases[] = {
        {"", ""},
        {"goprohero", "goprohero"},
        {"pa ss&word", "pa%20ss%26word"},
        {"a-b.c_d~e", "a%2Db%2Ec%5Fd%7Ee"},
        {"100%=?#/+", "100%25%3D%3F%23%2F%2B"},
        {QString::fromUtf8("Pässwörd"), QString::fromUtf8("Pässwörd")}, // letters of any script
        {QString::fromUtf8("密码١٢٣"), QString::fromUtf8("密码١٢٣")}, // CJK letters, Arabic digits
        {QString::fromUtf8("e\u0301"), QString::fromUtf8("e\u0301")}, // combining mark kept
        {QString::fromUtf8("€"), "%E2%82%AC"},                        // a symbol: its UTF-8 bytes
        {QString::fromUtf8("a😀"), "a%F0%9F%98%80"},                   // beyond the BMP
        {QString::fromUtf8("Ⅻ²"), QString::fromUtf8("Ⅻ²")}, // letter-like and other numbers
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hero7Requests::encodePassword(c.password), c.encoded) << c.password.toStdString();

    // A lone surrogate cannot be written as UTF-8: the password goes in unchanged.
    const QString broken = QStringLiteral("ab") + QChar(0xD800) + QStringLiteral(" c");
    // The space matters: it would normally become %20, so equality shows that one bad code unit
    // turns off encoding for the whole string, not just for itself.
    EXPECT_EQ(Hero7Requests::encodePassword(broken), broken);
}

TEST(CameraJson, TellsWholeNumbersApart)
{
    // A number counts as whole by its value, not its spelling, so 9.0 and 1e3 qualify, while
    // booleans and quoted digits are never converted. The row 9223372036854775808 guards the range
    // check: it is exactly 2^63, the value the qint64 maximum rounds up to as a double, so a
    // careless comparison in floating point would let it through.
    const struct {
        const char* json;
        std::optional<qint64> integer;
    } cases[] = {
        {"7", 7},
        {"-3", -3},
        {"9.0", 9},
        {"1e3", 1000},
        {"9.5", std::nullopt},
        {"true", std::nullopt},
        {"\"8\"", std::nullopt},
        {"null", std::nullopt},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt}, // one past the signed range
        {"18446744073709551615", std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = CameraJson::parse(c.json);
        // ASSERT rather than EXPECT, because the next line dereferences the parse result.
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(value->integer(), c.integer) << c.json;
    }
}

TEST(CameraJson, RefusesWhatIsNotOneJsonValue)
{
    // Each body must be refused as a whole, with no partial result. The row with the explicit
    // length 8 needs it: the object is 7 bytes long and the eighth is a NUL, and without the
    // length QByteArray would stop at the NUL and hold valid JSON.
    const QByteArray bad[] = {
        "",
        "{",
        "{\"a\":1}}",
        "{\"a\":1} trailing",
        "{'a':1}",
        "// note\n{}",
        QByteArray("{\"a\":\"\xff\xfe\"}"), // not UTF-8
        QByteArray("{\"a\":1}\0", 8),
        QByteArray(200, '[') + QByteArray(200, ']'), // deeper than any camera answer
    };
    for (const QByteArray& body : bad)
        EXPECT_FALSE(CameraJson::parse(body)) << body.left(40).toStdString();

    // The limit is inclusive: nesting of exactly maxDepth arrays still parses. Together with the
    // refused 200-level row above, this keeps maxDepth below 200.
    const QByteArray deepest =
        QByteArray(CameraJson::maxDepth, '[') + QByteArray(CameraJson::maxDepth, ']');
    EXPECT_TRUE(CameraJson::parse(deepest));
    // A very deep body is refused quickly and without exhausting the stack.
    EXPECT_FALSE(CameraJson::parse(QByteArray(1 << 20, '[')));
}

TEST(CameraJson, KeepsMembersInTextOrderAndRepeatedNamesOnce)
{
    // "a" comes twice. It keeps the place of its first appearance but takes the value of its last,
    // giving the order z, a, m with a equal to 3.
    const auto value = CameraJson::parse(R"({"z":1,"a":2,"m":{"q":true},"a":3})");
    ASSERT_TRUE(value && value->isObject());
    std::vector<std::string> names;
    for (const auto& member : value->members())
        names.push_back(member.first);
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(value->member("a")->integer(), 3);
    // A missing name gives a null pointer, and so does asking a value that is not an object, so
    // callers can test one result for both cases.
    EXPECT_EQ(value->member("nope"), nullptr);
    EXPECT_EQ(value->member("z")->member("x"), nullptr); // not an object
}

TEST(CameraJson, ManyMembersStayCheap)
{
    // Half a million members with a repeated name: linear work, not quadratic.
    QByteArray body = "{";
    // i % 250000 writes every name twice, the second time 250000 steps later. k7 comes at i = 7
    // and again at i = 250007, and the later value must win.
    for (int i = 0; i < 500000; ++i)
        body += "\"k" + QByteArray::number(i % 250000) + "\":" + QByteArray::number(i) + ',';
    // The closing member takes up the comma left by the loop, and is the one name beyond the
    // 250000 repeated ones in the count below.
    body += "\"end\":0}";
    const auto value = CameraJson::parse(body);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->members().size(), 250001u);
    EXPECT_EQ(value->member("k7")->integer(), 250007);
}

struct StatusCase {
    // Becomes part of the generated test's name, so it must be unique and made of letters and
    // digits only; gtest rejects spaces and punctuation here.
    const char* name;
    // Decides which status ids are read at all. A body with the other API's ids gives an empty
    // status, and under legacy even a well-formed gpControl body does.
    GoProAPI api;
    const char* body;
    // Written in the order recording, mode, settings. An empty {} means the member stays unset,
    // which differs from Settings{}, a map that was present but held nothing usable or nothing at
    // all.
    Hero7Status expected;
};

class Hero7StatusParse : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Hero7StatusParse, ReadsOnlyWellTypedMembers)
{
    const StatusCase& c = GetParam();
    // Compares the whole status, so a member that should have stayed unset fails the row just as a
    // wrong value does.
    EXPECT_EQ(Hero7Status::parse(c.api, c.body), c.expected);
}

// The gpControl rows read recording from id 8, where 1 is true and both 0 and 2 are false, and the
// mode from id 43: 0 is VIDEO, 1 is PHOTO and any other whole number, even -7, is MULTI.
const auto gp = GoProAPI::gpControl;
// The Open GoPro rows read recording from id 10 and the mode from id 96: 1000 is VIDEO, 1001
// PHOTO, 1002 TIMELAPSE, and an unknown number is kept as its own text, as in "1003".
const auto ogp = GoProAPI::openGoPro;

// Settings are filtered entry by entry, so one bad entry does not spoil the rest. A name must be a
// decimal integer that fits qint64, with an optional sign and leading zeros: "+5", "-6" and "007"
// become 5, -6 and 7, while spaces, "1.0", "0x1" and a lone "+" are dropped. Values must be whole
// numbers, so 2.0 is stored as 2 but true and 2.5 are not. A settings member that is not an object
// leaves the map unset, whereas an empty object sets an empty map.
INSTANTIATE_TEST_SUITE_P(
    Bodies, Hero7StatusParse,
    ::testing::Values(
        StatusCase{"gpRecordingVideo", gp, R"({"status":{"8":1,"43":0}})", {true, "VIDEO", {}}},
        StatusCase{"gpPhoto", gp, R"({"status":{"8":0,"43":1}})", {false, "PHOTO", {}}},
        StatusCase{"gpMulti", gp, R"({"status":{"8":2,"43":2}})", {false, "MULTI", {}}},
        StatusCase{"gpAnyOtherModeIsMulti", gp, R"({"status":{"43":-7}})", {{}, "MULTI", {}}},
        StatusCase{"gpWholeFloat", gp, R"({"status":{"8":1.0}})", {true, {}, {}}},
        StatusCase{"gpWrongTypes", gp, R"({"status":{"8":"1","43":true}})", {}},
        StatusCase{"gpFraction", gp, R"({"status":{"8":1.5,"43":null}})", {}},
        StatusCase{"gpOpenGoProIdsIgnored", gp, R"({"status":{"10":1,"96":1001}})", {}},
        StatusCase{
            "gpStatusNotObject", gp, R"({"status":[1,2],"settings":{}})", {{}, {}, Settings{}}},
        StatusCase{"ogpRecording", ogp, R"({"status":{"10":1,"96":1000}})", {true, "VIDEO", {}}},
        StatusCase{"ogpPhoto", ogp, R"({"status":{"10":0,"96":1001}})", {false, "PHOTO", {}}},
        StatusCase{"ogpTimeLapse", ogp, R"({"status":{"96":1002}})", {{}, "TIMELAPSE", {}}},
        StatusCase{"ogpUnknownGroup", ogp, R"({"status":{"96":1003}})", {{}, "1003", {}}},
        StatusCase{"ogpGpControlIdsIgnored", ogp, R"({"status":{"8":1,"43":1}})", {}},
        StatusCase{"settingsQualify",
                   gp,
                   R"({"settings":{"2":9,"x":1,"3":"8"}})",
                   {{}, {}, Settings{{2, 9}}}},
        StatusCase{
            "settingsNames",
            ogp,
            R"({"settings":{"+5":1,"-6":2,"007":3," 8":4,"9 ":5,"1.0":6,"":7,"+":8,"0x1":9,"92233720368547758070":10}})",
            {{}, {}, Settings{{5, 1}, {-6, 2}, {7, 3}}}},
        StatusCase{"settingsValues",
                   gp,
                   R"({"settings":{"1":true,"2":2.0,"3":2.5,"4":null,"5":[1],"6":-1}})",
                   {{}, {}, Settings{{2, 2}, {6, -1}}}},
        StatusCase{"settingsEmptyEmpties", gp, R"({"settings":{}})", {{}, {}, Settings{}}},
        StatusCase{"settingsNotObjectKeeps", gp, R"({"settings":[1,2]})", {}},
        StatusCase{"arrayTopLevel", gp, R"([{"status":{"8":1}}])", {}},
        StatusCase{"notJson", gp, "<html>busy</html>", {}},
        StatusCase{"legacyNeverRead", GoProAPI::legacy, R"({"status":{"8":1}})", {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Can share its suite name with the fixture above because the parameterized rows are registered
// under the prefix "Bodies/".
TEST(Hero7StatusParse, RealAnswers)
{
    const Hero7Status hero4 = Hero7Status::parse(
        GoProAPI::gpControl, test::testData("gpcontrol-status-hero4-black.json"));
    // The member is optional, so this demands a recording state that was read and is false; an
    // unset one would fail.
    EXPECT_EQ(hero4.recording, false);
    EXPECT_EQ(hero4.mode, "VIDEO");
    ASSERT_TRUE(hero4.settings);
    EXPECT_EQ(hero4.settings->size(), 69u);
    EXPECT_EQ(hero4.settings->at(2), 9);
    EXPECT_EQ(hero4.settings->at(3), 8);

    const Hero7Status hero9 =
        Hero7Status::parse(GoProAPI::openGoPro, test::testData("ogp-state-hero9.json"));
    EXPECT_EQ(hero9,
              (Hero7Status{true, "VIDEO",
                           Settings{{2, 1}, {3, 8}, {121, 3}, {122, 100}, {135, 2}, {162, 0}}}));
}

// A settings group cut down to its name and setting ids, so that a whole camera answer can be
// compared in a short table. The order of the ids counts in the comparison.
struct GroupShape {
    QString name;
    std::vector<qint64> ids;
    bool operator==(const GroupShape&) const = default;
};

static std::vector<GroupShape> shape(const std::vector<Hero7SettingGroup>& groups)
{
    std::vector<GroupShape> out;
    for (const auto& group : groups) {
        GroupShape s{group.name, {}};
        for (const auto& setting : group.settings)
            s.ids.push_back(setting.id);
        out.push_back(s);
    }
    return out;
}

// Lets gtest print readable failures, such as "Audio: 81 80". gtest finds it by argument-dependent
// lookup, so it has to stay in the same namespace as GroupShape.
static std::ostream& operator<<(std::ostream& os, const GroupShape& g)
{
    os << g.name.toStdString() << ':';
    for (qint64 id : g.ids)
        os << ' ' << id;
    return os;
}

TEST(Hero7SettingsWalk, Hero7BlackAnswer)
{
    const auto groups =
        Hero7SettingsList::fromGpControl(test::testData("gpcontrol-hero7-black.json"));
    ASSERT_TRUE(groups);
    // Groups and ids stand in the order the walk meets them, not sorted, and the comparison is
    // sensitive to that order.
    const std::vector<GroupShape> expected = {
        {"Video",
         {1, 68, 108, 2, 3, 4, 5, 111, 6, 8, 78, 10, 11, 12, 102, 13, 73, 15, 14, 96, 107}},
        {"Audio", {81, 80}},
        {"Photo", {16, 69, 17, 19, 21, 22, 23, 75, 24, 97, 26, 25, 109, 82, 98, 105}},
        {"Multishot", {27, 70, 31, 29, 30, 32, 28, 34, 35, 36, 76, 37, 39, 38, 94, 99}},
        {"Broadcast", {40, 71, 41, 42, 43, 44, 45, 46, 48, 65, 66, 67, 47}},
        {"Setup", {51, 112, 89,  92, 54, 91, 83, 84, 85, 86,  88,
                   87, 57,  106, 59, 60, 61, 62, 64, 95, 103, 104}},
    };
    EXPECT_EQ(shape(*groups), expected);

    // Index 3 of the Video group is id 2, after 1, 68 and 108. The shape check above does not stop
    // the test when it fails, so at() is used to throw on a short list instead of reading past its
    // end.
    const Hero7Setting& resolution = groups->at(0).settings.at(3);
    EXPECT_EQ(resolution.name, "Resolution");
    // The shape leaves options out, so one setting is checked in full. Options are not sorted by
    // value either: 18 stands between 1 and 4.
    const std::vector<Hero7Option> options = {{"4K", 1},       {"4K 4:3", 18}, {"2.7K", 4},
                                              {"2.7K 4:3", 6}, {"1440", 7},    {"1080", 9},
                                              {"960", 10},     {"720", 12}};
    EXPECT_EQ(resolution.options, options);
}

TEST(Hero7SettingsWalk, Hero4BlackAnswer)
{
    const auto groups =
        Hero7SettingsList::fromGpControl(test::testData("gpcontrol-hero4-black.json"));
    ASSERT_TRUE(groups);
    const std::vector<GroupShape> expected = {
        {"Video", {1, 68, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 73, 13, 74, 78}},
        {"Photo", {16, 69, 18, 17, 19, 20, 77, 82, 21, 22, 23, 25, 26, 75, 24}},
        {"Multishot", {27, 70, 31, 29, 30, 32, 28, 33, 34, 35, 36, 38, 39, 76, 37}},
        {"Setup", {72, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 63, 60, 61, 62, 64}},
        {"Audio", {80, 79, 81}},
    };
    EXPECT_EQ(shape(*groups), expected);
    // No setting is listed twice, and no group is empty.
    std::set<qint64> ids;
    // insert() reports false in second when the id is already in the set, which catches a repeat
    // across groups as well as within one.
    for (const auto& group : *groups) {
        EXPECT_FALSE(group.settings.empty());
        for (const auto& setting : group.settings)
            EXPECT_TRUE(ids.insert(setting.id).second) << setting.id;
    }
}

TEST(Hero7SettingsWalk, SmallAnswers)
{
    // Settings met outside any titled group land in one named "Settings". A title needs only the
    // presence of a settings member beside a text name: in the "Titled" row settings is null and
    // the setting sits under "x", yet it still joins "Titled". A group appears only once a setting
    // lands in it, which is why "A" is absent from the second row's result.
    const struct {
        // Used only in failure messages, so unlike the StatusCase names it may hold spaces.
        const char* name;
        const char* body;
        std::vector<GroupShape> expected;
    } cases[] = {
        {"repeated id lands in the first group met",
         R"({"modes":[{"display_name":"Video","settings":[{"id":2,"display_name":"Res","options":[{"display_name":"4K","value":1}]}]},
                      {"display_name":"Photo","settings":[{"id":2,"display_name":"Res","options":[{"display_name":"4K","value":1}]},
                                                          {"id":3,"display_name":"FPS","options":[{"display_name":"30","value":8}]}]}]})",
         {{"Video", {2}}, {"Photo", {3}}}},
        {"setting without usable options is skipped, its id stays free",
         R"([{"display_name":"A","settings":[{"id":5,"display_name":"X","options":[{"display_name":"one"},{"value":1}]}]},
             {"display_name":"B","settings":[{"id":5,"display_name":"X","options":[{"display_name":"one","value":1}]}]}])",
         {{"B", {5}}}},
        {"options with bad members are dropped one by one",
         R"({"id":7,"display_name":"Y","options":[{"display_name":"a","value":"1"},{"display_name":2,"value":2},{"display_name":"c","value":3}]})",
         {{"Settings", {7}}}},
        {"an option that is not an object makes it no setting; its members are walked",
         R"({"id":8,"display_name":"Z","options":[{"display_name":"a","value":1},5],
             "more":{"id":9,"display_name":"W","options":[{"display_name":"b","value":2}]}})",
         {{"Settings", {9}}}},
        {"a group title needs a settings member and a text name",
         R"({"display_name":"Outer","values":[{"id":1,"display_name":"S","options":[{"display_name":"o","value":0}]}],
             "inner":{"display_name":7,"settings":[{"id":2,"display_name":"T","options":[{"display_name":"o","value":0}]}]},
             "titled":{"settings":null,"display_name":"Titled","x":[{"id":3,"display_name":"U","options":[{"display_name":"o","value":0}]}]}})",
         {{"Settings", {1, 2}}, {"Titled", {3}}}},
        {"a seen setting is walked like any object",
         R"([{"id":1,"display_name":"S","options":[{"display_name":"o","value":0}]},
             {"id":1,"display_name":"S","options":[],"nested":{"id":4,"display_name":"N","options":[{"display_name":"o","value":4}]}}])",
         {{"Settings", {1, 4}}}},
        {"same group name met twice merges",
         R"([{"display_name":"G","settings":[{"id":1,"display_name":"a","options":[{"display_name":"o","value":0}]}]},
             {"display_name":"H","settings":[{"id":2,"display_name":"b","options":[{"display_name":"o","value":0}]}]},
             {"display_name":"G","settings":[{"id":3,"display_name":"c","options":[{"display_name":"o","value":0}]}]}])",
         {{"G", {1, 3}}, {"H", {2}}}},
        {"no settings at all", R"({"info":{"model_name":"HERO7 Black"},"modes":[]})", {}},
    };
    for (const auto& c : cases) {
        const auto groups = Hero7SettingsList::fromGpControl(c.body);
        ASSERT_TRUE(groups) << c.name;
        EXPECT_EQ(shape(*groups), c.expected) << c.name;
    }
}

// Broken JSON and valid JSON that is neither object nor array both give no result. That differs
// from a readable answer without settings, which gives an empty list, so callers can tell the two
// apart.
TEST(Hero7SettingsWalk, UnreadableAnswers)
{
    for (const QByteArray& body :
         {QByteArray(), QByteArray("\"text\""), QByteArray("42"), QByteArray("null"),
          QByteArray("{\"a\":"), QByteArray("<html></html>")})
        EXPECT_FALSE(Hero7SettingsList::fromGpControl(body)) << body.toStdString();
}
