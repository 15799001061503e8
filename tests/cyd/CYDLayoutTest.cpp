/*
 * Tests how a screen layout is built, limited, sent and stored. LayoutPart holds one element with
 * its kind, optional camera, rectangle and text; CYDLayout collects parts, gives their cameras
 * slot numbers and turns them into text lines for sending or JSON for keeping. Slots are worked
 * out first with cameraSlots() and then passed to lines(), which writes each camera as its index
 * in that list. The limits checked are 8 slots, 32 parts, 60 characters of text and a smallest
 * side of 4.
 */
#include "cyd/CYDLayout.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

using namespace zf;
using namespace std::string_view_literals;
using Kind = LayoutPart::Kind;

namespace {

// Shortens the rows below and defaults the text to empty, as most kinds send none. Values go to
// make() as given, and clamping is a separate call.
LayoutPart part(Kind kind, std::optional<QString> cam, qint64 x, qint64 y, qint64 w, qint64 h,
                const QString& text = {})
{
    return LayoutPart::make(kind, std::move(cam), x, y, w, h, text);
}

TEST(LayoutPart, KindLetters)
{
    // The letters stand in the order of allKinds(), so the position of a letter must match the
    // position of its kind.
    const QString letters = QStringLiteral("HFNPDSTW");
    ASSERT_EQ(LayoutPart::allKinds().size(), 8u);
    for (int i = 0; i < letters.size(); ++i) {
        const Kind kind = LayoutPart::allKinds()[static_cast<size_t>(i)];
        EXPECT_EQ(LayoutPart::rawValue(kind), letters.at(i));
        EXPECT_EQ(LayoutPart::kindFromRaw(letters.mid(i, 1)), kind);
        // Each kind either carries a text or follows a camera, never both and never neither: H and
        // T are labels, the other six belong to a camera.
        const bool labelled = kind == Kind::header || kind == Kind::text;
        EXPECT_EQ(LayoutPart::hasText(kind), labelled);
        EXPECT_EQ(LayoutPart::followsCamera(kind), !labelled);
    }
    for (const char* bad : {"h", "X", "", "HF"}) {
        EXPECT_FALSE(LayoutPart::kindFromRaw(QString::fromUtf8(bad))) << bad;
    }
}

// Size is limited first, because the allowed position depends on the final width and height.
TEST(LayoutPart, ClampKeepsThePartOnScreen)
{
    struct Row {
        qint64 x, y, w, h, W, H;
        qint64 ex, ey, ew, eh;
    };
    // In the first row height 2 grows to 4, and x moves from 300 to 320 - 50 = 270, while y stays
    // since 230 + 4 fits in 240. The last row uses the extremes of qint64, where adding x and w
    // before limiting them would overflow; it must give x 0, y 240 - 4 = 236 and the full width.
    const Row rows[] = {
        {300, 230, 50, 2, 320, 240, 270, 230, 50, 4},
        {-5, -5, 400, 300, 320, 240, 0, 0, 320, 240},
        {10, 20, 30, 40, 320, 240, 10, 20, 30, 40},
        {0, 0, 0, -7, 240, 320, 0, 0, 4, 4},
        {500, 500, 10, 10, 240, 320, 230, 310, 10, 10},
        {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
         std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 320, 240, 0, 236,
         320, 4},
    };
    for (const Row& r : rows) {
        LayoutPart p = part(Kind::frame, QStringLiteral("A"), r.x, r.y, r.w, r.h);
        p.clamp(r.W, r.H);
        // The extra parentheses keep the commas inside the braces from being read as macro
        // arguments.
        EXPECT_EQ((std::array{p.x, p.y, p.w, p.h}), (std::array{r.ex, r.ey, r.ew, r.eh}))
            << r.x << "," << r.y << "," << r.w << "," << r.h;
    }
}

TEST(CYDLayout, CameraSlotsInFirstAppearanceOrderUpToEight)
{
    CYDLayout layout;
    layout.parts.push_back(part(Kind::header, std::nullopt, 0, 0, 320, 24, "T"));
    for (const char* cam : {"B", "A", "B", "C", "D", "E", "F", "G", "H", "I", "A"}) {
        layout.parts.push_back(part(Kind::name, QString::fromUtf8(cam), 0, 0, 10, 10));
    }
    EXPECT_EQ(layout.cameraSlots(), (QStringList{"B", "A", "C", "D", "E", "F", "G", "H"}));
    EXPECT_TRUE(CYDLayout{}.cameraSlots().isEmpty());
}

TEST(CYDLayout, EmptyLayoutLines)
{
    EXPECT_EQ(CYDLayout{}.lines("C", {}), (QStringList{"LAYOUT BEGIN", "LAYOUT END"}));
    // Portrait is marked only in the opening line, by a P after BEGIN.
    EXPECT_EQ((CYDLayout{{}, true}).lines("C", {}), (QStringList{"LAYOUT BEGIN P", "LAYOUT END"}));
}

TEST(CYDLayout, OnlyTheFirst32PartsAreSent)
{
    CYDLayout layout;
    for (int i = 0; i < 40; ++i) {
        layout.parts.push_back(part(Kind::dot, QStringLiteral("A"), i, 0, 14, 14));
    }
    const QStringList lines = layout.lines("A", {"A"});
    ASSERT_EQ(lines.size(), 34);
    EXPECT_EQ(lines[32], QStringLiteral("EL D 0 31 0 14 14"));
    EXPECT_EQ(lines.last(), QStringLiteral("LAYOUT END"));
}

// 70 user-perceived characters: ten family emoji (several code points each), then letters.
QString seventyCharacters()
{
    // Ten emoji, one accented letter and 59 plain letters make 70. Counting code units or code
    // points instead would cut the text far too early or split a character.
    QString s;
    for (int i = 0; i < 10; ++i) {
        s += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    }
    s += QStringLiteral("e\u0301"); // one character, two code points
    for (int i = 0; i < 59; ++i) {
        s += QLatin1Char(static_cast<char>('a' + i % 26));
    }
    return s;
}

TEST(CYDLayout, ElementLines)
{
    const QString seventy = seventyCharacters();
    // The last ten characters are plain letters of one code unit each, so removing 10 units
    // removes exactly 10 characters and leaves 60.
    const QString sixty = seventy.left(seventy.size() - 10);
    struct Row {
        const char* name;
        LayoutPart part;
        QStringList slotIDs;
        QString line;
    };
    // A line is EL, kind letter, slot, x, y, w, h and then the text, if there is one. An empty
    // text leaves no trailing blank, while a lone line feed becomes a blank after the separator
    // and so gives two. A line feed has to be replaced, as it would otherwise end the line early.
    // Slot -1 stands for a part without a camera or with one not in the list.
    const Row rows[] = {
        {"header",
         part(Kind::header, std::nullopt, 0, 0, 320, 24, "GoPro Status"),
         {"A"},
         "EL H -1 0 0 320 24 GoPro Status"},
        {"emptyText", part(Kind::text, std::nullopt, 5, 6, 7, 8), {}, "EL T -1 5 6 7 8"},
        {"lineFeedOnly", part(Kind::text, std::nullopt, 5, 6, 7, 8, "\n"), {}, "EL T -1 5 6 7 8  "},
        {"lineFeedsBecomeBlanks",
         part(Kind::text, std::nullopt, 1, 2, 3, 4, "a\nb\n"),
         {},
         "EL T -1 1 2 3 4 a b "},
        {"nameSendsNoText",
         part(Kind::name, QStringLiteral("B"), 8, 31, 254, 18, "ignored"),
         {"A", "B"},
         "EL N 1 8 31 254 18"},
        {"cutToSixtyCharacters",
         part(Kind::text, std::nullopt, 0, 0, 10, 10, seventy),
         {},
         "EL T -1 0 0 10 10 " + sixty},
        {"cameraNotInSlots",
         part(Kind::picture, QStringLiteral("I"), 1, 1, 50, 40),
         {"A", "B", "C", "D", "E", "F", "G", "H"},
         "EL P -1 1 1 50 40"},
        {"negativeNumbers",
         part(Kind::signal, QStringLiteral("A"), -3, -4, -5, -6),
         {"A"},
         "EL W 0 -3 -4 -5 -6"},
    };
    for (const Row& r : rows) {
        CYDLayout layout{{r.part}, false};
        const QStringList lines = layout.lines("A", r.slotIDs);
        // BEGIN, the element and END. The check must stop the test here, since lines[1] is read
        // next.
        ASSERT_EQ(lines.size(), 3) << r.name;
        EXPECT_EQ(lines[1], r.line) << r.name;
    }
    // Eleven characters cover the ten emoji and the accented letter, so the result must end just
    // before the first plain "a".
    EXPECT_EQ(CYDLayout::leadingCharacters(seventy, 11),
              seventy.left(seventy.indexOf(QLatin1Char('a'))));
}

TEST(CYDLayout, NinthCameraGetsNoSlot)
{
    CYDLayout layout;
    for (char c = 'A'; c <= 'I'; ++c) {
        layout.parts.push_back(part(Kind::frame, QString(QLatin1Char(c)), 0, 0, 10, 10));
    }
    const QStringList slotIDs = layout.cameraSlots();
    ASSERT_EQ(slotIDs.size(), 8);
    const QStringList lines = layout.lines("A", slotIDs);
    EXPECT_EQ(lines[8], QStringLiteral("EL F 7 0 0 10 10"));
    EXPECT_EQ(lines[9], QStringLiteral("EL F -1 0 0 10 10"));
}

// One stored text and the outcome of reading it. The view carries its own length, which lets a
// case contain a NUL.
struct DecodeCase {
    const char* name;
    std::string_view json; // NULs and what follows them included
    int parts;             // -1: unreadable
    bool portrait = false;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsOrRejectsWholeLayout)
{
    const DecodeCase& c = GetParam();
    // The length is passed explicitly, because a QByteArray made from the pointer alone would end
    // at the first NUL.
    const auto layout =
        CYDLayout::decode(QByteArray(c.json.data(), static_cast<qsizetype>(c.json.size())));
    // Mapping a failed decode to -1 keeps it apart from a valid layout with 0 parts.
    ASSERT_EQ(layout ? static_cast<int>(layout->parts.size()) : -1, c.parts) << c.name;
    if (layout) {
        EXPECT_EQ(layout->portrait, c.portrait);
    }
}

// Fragments of a part object that the compiler joins with the neighbouring literals, so each case
// spells out only the key it is about.
#define PART_KEYS R"("kind":"N","x":1,"y":2,"w":3,"h":4,"text":"")"
#define UUID_TEXT R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF")"

// Missing or null top-level keys fall back to no parts and landscape, but a wrong type there is
// refused. Within a part all keys except cameraID are required, and one bad part rejects the whole
// layout. The sv suffix on the last two cases keeps the bytes from the NUL onwards, which a plain
// literal would lose.
INSTANTIATE_TEST_SUITE_P(
    Json, Decode,
    testing::Values(
        DecodeCase{"Empty", "{}", 0}, DecodeCase{"PortraitOnly", R"({"portrait":true})", 0, true},
        DecodeCase{"Nulls", R"({"parts":null,"portrait":null})", 0},
        DecodeCase{"OnePart", R"({"parts":[{)" UUID_TEXT "," PART_KEYS R"(}],"portrait":false})",
                   1},
        DecodeCase{"LowerCaseId",
                   R"({"parts":[{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",)" PART_KEYS "}]}", 1},
        DecodeCase{"CameraNull", R"({"parts":[{)" UUID_TEXT R"(,"cameraID":null,)" PART_KEYS "}]}",
                   1},
        DecodeCase{"CameraNumber", R"({"parts":[{)" UUID_TEXT R"(,"cameraID":7,)" PART_KEYS "}]}",
                   -1},
        DecodeCase{"MissingText",
                   R"({"parts":[{)" UUID_TEXT R"(,"kind":"N","x":1,"y":2,"w":3,"h":4}]})", -1},
        DecodeCase{"MissingId", R"({"parts":[{)" PART_KEYS "}]}", -1},
        DecodeCase{"BracedId",
                   R"({"parts":[{"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}",)" PART_KEYS "}]}",
                   -1},
        DecodeCase{"BadId",
                   R"({"parts":[{"id":"not-a-uuid-not-a-uuid-not-a-uuid-xxx",)" PART_KEYS "}]}",
                   -1},
        DecodeCase{"UnknownKind",
                   R"({"parts":[{)" UUID_TEXT R"(,"kind":"Q","x":1,"y":2,"w":3,"h":4,"text":""}]})",
                   -1},
        DecodeCase{
            "FractionalX",
            R"({"parts":[{)" UUID_TEXT R"(,"kind":"N","x":1.5,"y":2,"w":3,"h":4,"text":""}]})", -1},
        DecodeCase{"PortraitText", R"({"portrait":"true"})", -1},
        DecodeCase{"PartsObject", R"({"parts":{}})", -1}, DecodeCase{"NotAnObject", "[]", -1},
        DecodeCase{"NotJson", "{", -1}, DecodeCase{"Nothing", "", -1},
        // The parser would stop at the NUL and take the layout before it.
        DecodeCase{"GarbageAfterNul", "{\"portrait\":true}\0garbage"sv, -1},
        DecodeCase{"NulAtTheEnd", "{}\0"sv, -1}),
    [](const testing::TestParamInfo<DecodeCase>& row) { return std::string(row.param.name); });

TEST(CYDLayout, JsonRoundTripAndStoredForm)
{
    CYDLayout layout = CYDLayout::preset(CYDLayout::Preset::four, {"A", "B", "C"}, true, "B");
    // Adds a text with a non-ASCII letter, quotes and a line feed, which must come back unchanged;
    // only lines() replaces the line feed.
    layout.parts.push_back(part(Kind::text, std::nullopt, 1, 2, 3, 4, "Hi \u00e9 | \"x\"\n"));
    const QByteArray json = layout.encode();
    EXPECT_EQ(CYDLayout::decode(json), layout);

    // ordered_json keeps the keys in the order they were written, whereas the default json type
    // would sort them and make the check below meaningless.
    const auto doc = nlohmann::ordered_json::parse(json.toStdString());
    EXPECT_EQ(doc["portrait"], true);
    const auto& header = doc["parts"][0];
    // A part without a camera leaves the key out instead of storing null, although decode accepts
    // both.
    EXPECT_FALSE(header.contains("cameraID"));
    std::vector<std::string> keys;
    for (const auto& item : doc["parts"][1].items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "kind", "cameraID", "x", "y", "w", "h", "text"}));
    const QString id = QString::fromStdString(header["id"].get<std::string>());
    // 36 characters is a UUID with hyphens and no braces, the form decode demands. It is written
    // in upper case but may be read in either.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(QUuid::fromString(id), layout.parts[0].id);
}

TEST(CYDLayout, EqualityCoversIdsAndOrientation)
{
    const CYDLayout a = CYDLayout::preset(CYDLayout::Preset::one, {"A"}, false, std::nullopt);
    CYDLayout b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // A new id alone makes two layouts unequal, even if they look the same on the screen. Calling
    // preset() twice is therefore no substitute for copying.
    b.parts[1].id = QUuid::createUuid();
    EXPECT_NE(a, b);
    b = a;
    b.portrait = true;
    EXPECT_NE(a, b);
}

} // namespace
