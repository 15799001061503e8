/*
 * GoogleTest cases that drive LayoutEditorModel through its public calls and compare the resulting
 * rectangles, selection, drag anchors and `changed` signals with worked numbers. The geometry
 * tests are tables whose rows each build a fresh model, so one row cannot affect the next. `part`
 * and `rect` turn such a row into a LayoutPart and back, OnePart wraps a model around a single
 * part, and expectValid checks the rules that should hold after an edit whatever it was. One long
 * session with a seeded generator then mixes the operations and runs expectValid after each step.
 */
#include "editor/LayoutEditorModel.h"

#include <QSignalSpy>

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace zf;
using Kind = LayoutPart::Kind;
using Preset = CYDLayout::Preset;
using Field = LayoutEditorModel::Field;

namespace {

// The camera argument is dropped for kinds that follow none, so a caller can ask for a text or
// header part without clearing the default "A" itself.
LayoutPart part(Kind kind, qint64 x, qint64 y, qint64 w, qint64 h,
                const std::optional<QString>& camera = QStringLiteral("A"))
{
    return LayoutPart::make(kind, LayoutPart::followsCamera(kind) ? camera : std::nullopt, x, y, w,
                            h);
}

// Leaves out id, kind and text, so a comparison of two results is about geometry alone. The order
// x, y, w, h is the one the row tables use.
std::array<qint64, 4> rect(const LayoutPart& p)
{
    return {p.x, p.y, p.w, p.h};
}

// Every part of both layouts on its own screen; the selection names a shown part or nothing.
void expectValid(const LayoutEditorModel& m, const std::string& where)
{
    // The checks below run inside loops, and a failure would otherwise show only the line in this
    // helper. The trace adds the caller's label, such as the step number.
    SCOPED_TRACE(where);
    EXPECT_FALSE(m.landscape().portrait);
    EXPECT_TRUE(m.portraitLayout().portrait);
    for (const CYDLayout* layout : {&m.landscape(), &m.portraitLayout()}) {
        for (const LayoutPart& p : layout->parts) {
            // 4 is the smallest side a part may have. Position and size are tested for both
            // layouts, the hidden one too, so an edit that spills into the other orientation is
            // noticed.
            EXPECT_GE(p.w, 4);
            EXPECT_GE(p.h, 4);
            EXPECT_GE(p.x, 0);
            EXPECT_GE(p.y, 0);
            EXPECT_LE(p.x + p.w, layout->screenWidth());
            EXPECT_LE(p.y + p.h, layout->screenHeight());
        }
        // A stored layout may be longer than this, so a test that begins with more than maxParts
        // parts cannot use this helper.
        EXPECT_LE(layout->parts.size(), static_cast<size_t>(CYDLayout::maxParts));
    }
    // Having no selection is valid. When there is one, the id must resolve both to an index and to
    // a part in the layout now shown.
    if (m.selected()) {
        EXPECT_TRUE(m.index(m.selected()).has_value());
        EXPECT_TRUE(m.selectedPart().has_value());
    }
}

// A model showing one part on an otherwise empty screen of the given orientation.
struct OnePart {
    // The model takes landscape first, then portrait, then which of them to show. The part goes
    // into the shown one and the other stays empty. The id is kept because the model's calls
    // address parts by id.
    OnePart(bool portrait, const LayoutPart& p)
        : m(portrait ? CYDLayout{} : CYDLayout{{p}, false},
            portrait ? CYDLayout{{p}, true} : CYDLayout{{}, true}, portrait),
          id(p.id)
    {}
    // Returns a copy, so call it again after an edit to see the new state. `at` throws if the part
    // has gone, which fails the test instead of reading past the end.
    LayoutPart shown() const { return m.layout().parts.at(0); }
    LayoutEditorModel m;
    QUuid id;
};

TEST(LayoutEditorModel, StartsOnTheGivenOrientationWithNothingSelected)
{
    for (const bool portrait : {false, true}) {
        // The two presets differ in part count and orientation. The screen is 320 by 240 in
        // landscape and the same numbers swapped in portrait.
        LayoutEditorModel m(CYDLayout::preset(Preset::two, {"A", "B"}, false, std::nullopt),
                            CYDLayout::preset(Preset::one, {"A"}, true, std::nullopt), portrait);
        EXPECT_EQ(m.portrait(), portrait);
        EXPECT_EQ(m.layout().portrait, portrait);
        EXPECT_EQ(m.screenWidth(), portrait ? 240 : 320);
        EXPECT_EQ(m.screenHeight(), portrait ? 320 : 240);
        EXPECT_FALSE(m.selected());
        EXPECT_FALSE(m.moveStart());
        EXPECT_FALSE(m.sizeStart());
        expectValid(m, "start");
    }
}

TEST(LayoutEditorModel, LayoutsKeepTheirOwnOrientation)
{
    // A wrongly flagged stored layout must not be saved over the other orientation.
    LayoutEditorModel m(CYDLayout{{}, true}, CYDLayout{{}, false}, false);
    // Both flags were passed in reversed. The argument's position decides the orientation, and the
    // model corrects the flag to match.
    EXPECT_FALSE(m.landscape().portrait);
    EXPECT_TRUE(m.portraitLayout().portrait);
    m.setPortrait(true);
    // A landscape preset is set while portrait is shown. It lands in the portrait slot with its
    // flag turned, and the landscape layout stays empty.
    m.setLayout(CYDLayout::preset(Preset::one, {"A"}, false, std::nullopt));
    EXPECT_TRUE(m.portraitLayout().portrait);
    EXPECT_EQ(m.landscape().parts.size(), 0u);
}

TEST(LayoutEditorModel, MoveSnapsAndStopsAtEveryEdge)
{
    // The expected position comes from a fixed order of steps: divide the translation by the
    // scale, drop the fraction, add it to the start, round down to an even number, then limit to
    // the screen. For 10 at scale 1.6 that is 6.25, then 6, then 16. The limit comes last, so a
    // part 21 wide stops at 320 - 21 = 299, although 299 is odd.
    struct Row {
        bool portrait;
        std::array<qint64, 4> start; // x, y, w, h
        double dx, dy, scale;
        qint64 ex, ey;
    };
    const Row rows[] = {
        {false, {10, 10, 20, 20}, 10, 0, 2, 14, 10},    // 10 + 5 = 15, snapped to 14
        {false, {10, 10, 20, 20}, 10, 0, 1.6, 16, 10},  // 10 + 6
        {false, {2, 10, 20, 20}, -20, 0, 2, 0, 10},     // -8 lifted to 0
        {false, {11, 11, 20, 20}, -8, -8, 2, 6, 6},     // 7 rounds toward zero to 6
        {false, {10, 10, 20, 20}, 3.9, 3.9, 2, 10, 10}, // 1.95 drops to 1: 11, snapped to 10
        {false, {10, 10, 20, 20}, -3.9, 0, 2, 8, 10},   // 10 - 1 = 9 -> 8
        {false, {10, 10, 20, 20}, 2000, 0, 2, 300, 10}, // right edge: 320 - 20
        {false, {10, 10, 20, 20}, 0, 2000, 2, 10, 220}, // bottom edge: 240 - 20
        {false, {10, 10, 20, 20}, -2000, -2000, 2, 0, 0},
        {false, {10, 10, 21, 21}, 2000, 2000, 2, 299, 219}, // the edge wins over the snap
        {true, {10, 10, 20, 20}, 2000, 0, 1.6, 220, 10},    // 240 - 20
        {true, {10, 10, 20, 20}, 0, 2000, 1.6, 10, 300},    // 320 - 20
        {true, {10, 10, 20, 20}, -2000, -2000, 1.6, 0, 0},
        {true, {10, 10, 20, 20}, 16, 16, 1.6, 20, 20},
        {true, {0, 0, 240, 320}, 100, 100, 1.6, 0, 0}, // a part as big as the screen cannot move
    };
    for (const Row& r : rows) {
        OnePart t(r.portrait, part(Kind::frame, r.start[0], r.start[1], r.start[2], r.start[3]));
        t.m.move(t.id, QSizeF(r.dx, r.dy), r.scale);
        EXPECT_EQ(rect(t.shown()), (std::array{r.ex, r.ey, r.start[2], r.start[3]}))
            << r.portrait << " " << r.start[0] << "," << r.start[1] << " by " << r.dx << "," << r.dy
            << " at " << r.scale;
        // Dragging a part also selects it, even when the edges keep it from moving.
        EXPECT_EQ(t.m.selected(), t.id);
        expectValid(t.m, "move");
    }
}

TEST(LayoutEditorModel, ADragKeepsItsAnchorUntilItEnds)
{
    OnePart t(false, part(Kind::frame, 10, 10, 20, 20));
    const LayoutPart other = part(Kind::dot, 100, 100, 16, 16);
    // The second part is added through a copy of the layout, which keeps the first part's id, so
    // `t.id` still finds it after setLayout.
    CYDLayout layout = t.m.layout();
    layout.parts.push_back(other);
    t.m.setLayout(layout);

    t.m.move(t.id, QSizeF(10, 0), 2);
    // ASSERT, not EXPECT, because the next line dereferences the optional. The anchor holds the
    // part as it was before the drag, so its x is still 10 while the shown part is at 14.
    ASSERT_TRUE(t.m.moveStart());
    EXPECT_EQ(t.m.moveStart()->x, 10);
    // The translation is the total since the drag began, not since the last change.
    t.m.move(t.id, QSizeF(20, 4), 2);
    // 20 / 2 = 10 from the anchor at 10 gives 20. Adding to the already moved part at 14 would
    // give 24 instead. Working from the anchor also lets a zero translation below bring back the
    // exact start.
    EXPECT_EQ(rect(t.shown()), (std::array<qint64, 4>{20, 12, 20, 20}));
    t.m.move(t.id, QSizeF(0, 0), 2);
    EXPECT_EQ(rect(t.shown()), (std::array<qint64, 4>{10, 10, 20, 20}));

    // A drag on another part re-anchors and selects it.
    t.m.move(other.id, QSizeF(4, 0), 2);
    EXPECT_EQ(t.m.moveStart()->id, other.id);
    EXPECT_EQ(t.m.selected(), other.id);
    EXPECT_EQ(t.m.layout().parts[1].x, 102);

    // Going back to the first part anchors it anew at its present x of 10, so 40 / 2 takes it to
    // 30. endDrag then drops both anchors.
    t.m.move(t.id, QSizeF(40, 0), 2);
    t.m.endDrag();
    EXPECT_FALSE(t.m.moveStart());
    EXPECT_FALSE(t.m.sizeStart());
    // The next drag starts from where the last one left the part.
    t.m.move(t.id, QSizeF(4, 0), 2);
    // 30 + 4 / 2 = 32. An anchor left over from the drag before would have given 10 + 2 = 12.
    EXPECT_EQ(t.shown().x, 32);
    expectValid(t.m, "anchors");
}

TEST(LayoutEditorModel, ResizeRoundsToEvenSizesWithinTheScreen)
{
    // A resize changes only width and height. The new size is rounded down to even and raised to
    // at least 4, and then cut to the room between the part's corner and the screen edge. With x
    // at 11 that room is 320 - 11 = 309, and the odd width is kept because the cut comes after the
    // rounding.
    struct Row {
        bool portrait;
        std::array<qint64, 4> start;
        double dx, dy, scale;
        qint64 ew, eh;
    };
    const Row rows[] = {
        {false, {10, 10, 16, 16}, -30, 0, 2, 4, 16},    // 16 - 15 = 1 -> 4
        {false, {10, 10, 16, 16}, -22, 0, 2, 4, 16},    // n = 5 -> 4
        {false, {10, 10, 16, 16}, -18, 0, 2, 6, 16},    // n = 7 -> 6
        {false, {10, 10, 16, 16}, 0, 3, 2, 16, 16},     // n = 17 -> 16
        {false, {300, 10, 16, 16}, 128, 0, 2, 20, 16},  // w 80 cut to the 20 left
        {false, {10, 230, 16, 9}, 0, 100, 2, 16, 10},   // bottom edge: 240 - 230
        {false, {11, 10, 16, 16}, 1000, 0, 2, 309, 16}, // the room left may be odd
        {true, {200, 10, 16, 16}, 160, 0, 1.6, 40, 16}, // portrait width 240
        {true, {10, 300, 16, 16}, 0, 160, 1.6, 16, 20}, // portrait height 320
        {true, {10, 10, 16, 16}, -1000, -1000, 1.6, 4, 4},
        {false, {316, 236, 4, 4}, 100, 100, 2, 4, 4}, // no room: stays at the minimum
    };
    for (const Row& r : rows) {
        OnePart t(r.portrait, part(Kind::status, r.start[0], r.start[1], r.start[2], r.start[3]));
        t.m.resize(t.id, QSizeF(r.dx, r.dy), r.scale);
        EXPECT_EQ(rect(t.shown()), (std::array{r.start[0], r.start[1], r.ew, r.eh}))
            << r.portrait << " " << r.start[0] << "," << r.start[1] << " by " << r.dx << "," << r.dy
            << " at " << r.scale;
        EXPECT_EQ(t.m.selected(), t.id);
        // The size anchor keeps the width from before the drag, so later translations of the same
        // drag are again totals from the start.
        ASSERT_TRUE(t.m.sizeStart());
        EXPECT_EQ(t.m.sizeStart()->w, r.start[2]);
        expectValid(t.m, "resize");
    }
}

TEST(LayoutEditorModel, DragsIgnoreMissingPartsAndTranslationsThatAreNoNumbers)
{
    OnePart t(false, part(Kind::frame, 10, 10, 20, 20));
    // The spy counts signals from here on. An ignored call must be silent as well as harmless: no
    // signal, no selection and no anchor, since an anchor would make the next valid drag start
    // from the wrong state.
    QSignalSpy changed(&t.m, &LayoutEditorModel::changed);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    t.m.move(QUuid::createUuid(), QSizeF(10, 10), 2);
    t.m.resize(QUuid::createUuid(), QSizeF(10, 10), 2);
    t.m.move(t.id, QSizeF(nan, 0), 2);
    // A scale of 0 turns the division into infinity for x and, with 0 / 0, into not-a-number for
    // y. The check therefore has to cover the divided values and not just the translation passed
    // in.
    t.m.move(t.id, QSizeF(10, 0), 0);
    t.m.resize(t.id, QSizeF(0, inf), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(t.m.selected());
    EXPECT_FALSE(t.m.moveStart());
    EXPECT_FALSE(t.m.sizeStart());
    EXPECT_EQ(rect(t.shown()), (std::array<qint64, 4>{10, 10, 20, 20}));

    // Huge drags stop at the edges.
    t.m.move(t.id, QSizeF(1e200, -1e200), 1e-100);
    EXPECT_EQ(rect(t.shown()), (std::array<qint64, 4>{300, 0, 20, 20}));
    // From y = 0 the height can grow to the full 240, while the width shrinks to the minimum of 4.
    t.m.resize(t.id, QSizeF(-1e200, 1e200), 1e-100);
    EXPECT_EQ(rect(t.shown()), (std::array<qint64, 4>{300, 0, 4, 240}));
    expectValid(t.m, "huge");
}

TEST(LayoutEditorModel, StoredPartsFarOffScreenAreDraggedBackOn)
{
    // At these extremes even x + w or a small step overflows a signed 64-bit integer, which is
    // undefined behaviour. A stored layout can hold such numbers, and one move followed by one
    // resize must still leave a part that fits the screen.
    const qint64 big = std::numeric_limits<qint64>::max();
    const qint64 small = std::numeric_limits<qint64>::min();
    for (const auto& start :
         {std::array{big, small, big, small}, std::array<qint64, 4>{small, big, 8, 8}}) {
        OnePart t(false, part(Kind::frame, start[0], start[1], start[2], start[3]));
        t.m.move(t.id, QSizeF(1e9, -1e9), 2);
        // Ends the move first, so the resize begins with no anchor from it.
        t.m.endDrag();
        t.m.resize(t.id, QSizeF(1e9, 1e9), 2);
        expectValid(t.m, "far off");
    }
}

TEST(LayoutEditorModel, AddPlacesEachKindAtItsDefault)
{
    struct Row {
        Kind kind;
        bool portrait;
        std::array<qint64, 4> expected;
        const char* text;
        bool camera;
    };
    // The header spans the top of the screen. The other kinds are centred with their default size,
    // and halves are rounded down: a picture 144 by 81 in landscape sits at (320 - 144) / 2 = 88
    // and (240 - 81) / 2 = 79. These positions are not snapped to even numbers.
    const Row rows[] = {
        {Kind::header, false, {0, 0, 320, 26}, "GoPro Status", false},
        {Kind::header, true, {0, 0, 240, 26}, "GoPro Status", false},
        {Kind::frame, false, {85, 65, 150, 110}, "", true},
        {Kind::frame, true, {45, 105, 150, 110}, "", true},
        {Kind::name, false, {100, 112, 120, 16}, "", true},
        {Kind::picture, false, {88, 79, 144, 81}, "", true},
        {Kind::picture, true, {48, 119, 144, 81}, "", true},
        {Kind::dot, false, {152, 112, 16, 16}, "", true},
        {Kind::status, false, {95, 88, 130, 64}, "", true},
        {Kind::status, true, {55, 128, 130, 64}, "", true},
        {Kind::text, false, {100, 112, 120, 16}, "Label", false},
        {Kind::text, true, {60, 152, 120, 16}, "Label", false},
        {Kind::signal, false, {138, 112, 44, 16}, "", true},
    };
    for (const Row& r : rows) {
        LayoutEditorModel m(CYDLayout{}, CYDLayout{{}, true}, r.portrait);
        // A camera is offered for each kind. Header and text ignore it, which the cameraID check
        // below relies on.
        m.add(r.kind, QStringLiteral("C"));
        ASSERT_EQ(m.layout().parts.size(), 1u);
        const LayoutPart& p = m.layout().parts[0];
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(rect(p), r.expected) << LayoutPart::rawValue(r.kind).toStdString() << r.portrait;
        EXPECT_EQ(p.text, QString::fromUtf8(r.text));
        EXPECT_EQ(p.cameraID, r.camera ? std::optional<QString>("C") : std::nullopt);
        EXPECT_FALSE(p.id.isNull());
        EXPECT_EQ(m.selected(), p.id);
        // The new part goes to the shown orientation only. The hidden layout must still be empty.
        EXPECT_TRUE((r.portrait ? m.landscape() : m.portraitLayout()).parts.empty());
        expectValid(m, "add");
    }
}

TEST(LayoutEditorModel, AddAppendsOnTopWithoutACamera)
{
    LayoutEditorModel m(CYDLayout{}, CYDLayout{{}, true}, false);
    // A kind that follows a camera may still be added without one. It then holds nullopt until a
    // camera is set.
    m.add(Kind::frame, std::nullopt);
    m.add(Kind::name, QStringLiteral("A"));
    ASSERT_EQ(m.layout().parts.size(), 2u);
    EXPECT_EQ(m.layout().parts[0].cameraID, std::nullopt);
    EXPECT_EQ(m.layout().parts[1].kind, Kind::name);
    EXPECT_NE(m.layout().parts[0].id, m.layout().parts[1].id);
    EXPECT_EQ(m.selectedPart(), m.layout().parts[1]);
}

TEST(LayoutEditorModel, PartLimit)
{
    for (const bool portrait : {false, true}) {
        CYDLayout full{{}, portrait};
        // One part short of the limit. The x positions run up to 2 * 30 = 60, so with a width of 8
        // the dots fit both orientations and expectValid can be used.
        for (int i = 0; i < CYDLayout::maxParts - 1; ++i)
            full.parts.push_back(part(Kind::dot, 2 * i, 10, 8, 8));
        LayoutEditorModel m(portrait ? CYDLayout{} : full, portrait ? full : CYDLayout{{}, true},
                            portrait);
        const QUuid first = full.parts.front().id;

        // With 31 parts each still works once.
        EXPECT_FALSE(m.atPartLimit());
        m.add(Kind::text, std::nullopt);
        EXPECT_EQ(m.layout().parts.size(), 32u);
        EXPECT_TRUE(m.atPartLimit());
        // The add above selected the new text part. Selecting the first one again, before the spy
        // starts counting, lets the checks show that refused calls change neither selection nor
        // layout.
        m.setSelected(first);
        QSignalSpy changed(&m, &LayoutEditorModel::changed);
        m.add(Kind::dot, QStringLiteral("A"));
        m.duplicate(first);
        EXPECT_EQ(m.layout().parts.size(), 32u);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(m.selected(), first);
        expectValid(m, "full");

        // Takes the text part off the end, which frees one place, and duplicate then fills it
        // again.
        m.remove(m.layout().parts.back().id);
        m.duplicate(first);
        EXPECT_EQ(m.layout().parts.size(), 32u);
        EXPECT_EQ(m.layout().parts[1].kind, Kind::dot);
        EXPECT_TRUE(m.atPartLimit());
        expectValid(m, "duplicated to the limit");
    }
}

TEST(LayoutEditorModel, LongerStoredLayoutsAreKeptButNotGrown)
{
    CYDLayout layout;
    for (int i = 0; i < 40; ++i)
        layout.parts.push_back(part(Kind::dot, 4, 4, 8, 8));
    // The limit stops growth and does not trim on loading, so 40 parts stay 40. Removing still
    // works above the limit, and at 39 the layout is still too full to add to.
    LayoutEditorModel m(layout, CYDLayout{{}, true}, false);
    m.add(Kind::dot, std::nullopt);
    m.duplicate(layout.parts[0].id);
    EXPECT_EQ(m.layout().parts.size(), 40u);
    m.remove(layout.parts[0].id);
    EXPECT_EQ(m.layout().parts.size(), 39u);
}

TEST(LayoutEditorModel, CameraLimitFollowsTheShownLayout)
{
    // The limit counts different cameras, not parts. C0 to C6 make seven, a second part for C0
    // leaves it at seven, and C7 makes the eighth and reaches the limit.
    CYDLayout layout;
    for (int i = 0; i < 7; ++i)
        layout.parts.push_back(part(Kind::frame, 0, 0, 8, 8, QStringLiteral("C%1").arg(i)));
    LayoutEditorModel m(layout, CYDLayout{{}, true}, false);
    EXPECT_FALSE(m.atCameraLimit());
    m.add(Kind::dot, QStringLiteral("C0"));
    EXPECT_FALSE(m.atCameraLimit());
    m.add(Kind::dot, QStringLiteral("C7"));
    EXPECT_TRUE(m.atCameraLimit());
    // A ninth camera is allowed in the layout; the board just does not follow it.
    m.add(Kind::dot, QStringLiteral("C8"));
    EXPECT_EQ(m.layout().parts.size(), 10u);
    EXPECT_TRUE(m.atCameraLimit());
    // The portrait layout is empty, so the answer changes with the orientation although no part
    // was touched.
    m.setPortrait(true);
    EXPECT_FALSE(m.atCameraLimit());
    m.setPortrait(false);
    // Index 8 is meant twice. The first call removes the dot for C7, the dot for C8 slides down
    // into its place, and the second call removes that. Seven cameras remain.
    m.remove(m.layout().parts[8].id);
    m.remove(m.layout().parts[8].id);
    EXPECT_FALSE(m.atCameraLimit());
}

TEST(LayoutEditorModel, DuplicatePlacesTheCopyJustAbove)
{
    struct Row {
        bool portrait;
        std::array<qint64, 4> start;
        std::array<qint64, 2> copy;
    };
    // The copy is shifted by 8 on both axes, and each axis is then limited by itself. From (300,
    // 10) with a size of 20, x would be 308 and is held at 300, while y becomes 18. In a corner
    // the copy lies exactly on the original.
    const Row rows[] = {
        {false, {312, 230, 8, 10}, {312, 230}}, {false, {10, 20, 30, 40}, {18, 28}},
        {false, {300, 10, 20, 20}, {300, 18}},  {true, {232, 310, 8, 10}, {232, 310}},
        {true, {100, 300, 20, 20}, {108, 300}},
    };
    for (const Row& r : rows) {
        // The neighbours on either side show that the copy is inserted directly after the original
        // and not at the end of the list.
        const LayoutPart below = part(Kind::dot, 0, 0, 8, 8);
        const LayoutPart original =
            LayoutPart::make(Kind::text, std::nullopt, r.start[0], r.start[1], r.start[2],
                             r.start[3], QStringLiteral("hi"));
        const LayoutPart above = part(Kind::dot, 50, 50, 8, 8);
        const CYDLayout shown{{below, original, above}, r.portrait};
        LayoutEditorModel m(r.portrait ? CYDLayout{} : shown,
                            r.portrait ? shown : CYDLayout{{}, true}, r.portrait);
        m.duplicate(original.id);
        // Taken after duplicate, because inserting into a vector can invalidate references to its
        // elements.
        const auto& parts = m.layout().parts;
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts[0], below);
        EXPECT_EQ(parts[1], original);
        EXPECT_EQ(parts[3], above);
        const LayoutPart& copy = parts[2];
        EXPECT_NE(copy.id, original.id);
        EXPECT_EQ(copy.kind, original.kind);
        EXPECT_EQ(copy.text, original.text);
        EXPECT_EQ(rect(copy), (std::array{r.copy[0], r.copy[1], r.start[2], r.start[3]}));
        EXPECT_EQ(m.selected(), copy.id);
        expectValid(m, "duplicate");
    }
}

TEST(LayoutEditorModel, Reorder)
{
    struct Row {
        int from;
        int step;
        std::array<int, 4> order; // original positions, in the new order
        bool changes;
    };
    // A positive step moves the part towards the end of the list, and the target is limited to the
    // ends. Part 1 with step 10 goes to index 3 and the parts behind it close up, giving 0, 2, 3,
    // 1. When the limited target is where the part already is, no signal is sent.
    const Row rows[] = {
        {0, 1, {1, 0, 2, 3}, true},   {1, -1, {1, 0, 2, 3}, true}, {3, 1, {0, 1, 2, 3}, false},
        {0, -1, {0, 1, 2, 3}, false}, {1, 10, {0, 2, 3, 1}, true}, {2, -10, {2, 0, 1, 3}, true},
        {2, 0, {0, 1, 2, 3}, false},
    };
    for (const Row& r : rows) {
        CYDLayout layout;
        for (int i = 0; i < 4; ++i)
            layout.parts.push_back(part(Kind::dot, 4 * i, 4, 8, 8));
        LayoutEditorModel m(layout, CYDLayout{{}, true}, false);
        // The selection is held by id, so it must stay on this part when its index changes. Moving
        // part 1 to the end shifts it from index 3 to 2.
        const QUuid selected = layout.parts[3].id;
        m.setSelected(selected);
        QSignalSpy changed(&m, &LayoutEditorModel::changed);
        m.reorder(layout.parts[static_cast<size_t>(r.from)].id, r.step);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(m.layout().parts[i], layout.parts[static_cast<size_t>(r.order[i])])
                << r.from << " by " << r.step;
        EXPECT_EQ(changed.count(), r.changes ? 1 : 0);
        EXPECT_EQ(m.selected(), selected);
        expectValid(m, "reorder");
    }
    // With no parts there is no last index to limit to, so the call must return before working one
    // out.
    LayoutEditorModel empty(CYDLayout{}, CYDLayout{{}, true}, false);
    empty.reorder(QUuid::createUuid(), 1);
    EXPECT_TRUE(empty.layout().parts.empty());
}

TEST(LayoutEditorModel, DeleteAlwaysClearsTheSelection)
{
    const LayoutPart a = part(Kind::dot, 0, 0, 8, 8);
    const LayoutPart b = part(Kind::dot, 10, 0, 8, 8);
    LayoutEditorModel m(CYDLayout{{a, b}, false}, CYDLayout{{}, true}, false);
    m.setSelected(b.id);
    // Even an id that matches nothing clears the selection, while the parts stay as they were.
    m.remove(QUuid::createUuid());
    EXPECT_EQ(m.layout().parts.size(), 2u);
    EXPECT_FALSE(m.selected());
    m.setSelected(b.id);
    m.remove(a.id);
    EXPECT_EQ(m.layout().parts, std::vector<LayoutPart>{b});
    EXPECT_FALSE(m.selected());
    expectValid(m, "delete");

    // Only a shown part can be selected.
    m.setSelected(b.id);
    // Selecting an unknown id does not keep the earlier selection. It leaves none.
    m.setSelected(QUuid::createUuid());
    EXPECT_FALSE(m.selected());
}

TEST(LayoutEditorModel, SwitchingOrientationClearsTheSelectionOnly)
{
    const LayoutPart a = part(Kind::dot, 0, 0, 8, 8);
    const LayoutPart p = part(Kind::frame, 0, 0, 100, 300);
    LayoutEditorModel m(CYDLayout{{a}, false}, CYDLayout{{p}, true}, false);
    QSignalSpy changed(&m, &LayoutEditorModel::changed);
    m.setSelected(a.id);
    // Landscape is already shown, so this changes nothing. Together with the selection before it
    // there is one signal, and the selected part is kept.
    m.setPortrait(false);
    EXPECT_EQ(m.selected(), a.id);
    EXPECT_EQ(changed.count(), 1);

    m.move(a.id, QSizeF(4, 4), 2);
    m.setPortrait(true);
    EXPECT_FALSE(m.selected());
    EXPECT_EQ(m.layout().parts, std::vector<LayoutPart>{p});
    // Drag anchors survive the switch; they are cleared only when the drag ends.
    EXPECT_TRUE(m.moveStart());
    expectValid(m, "switched");

    // Edits stay with their orientation.
    m.setNumber(p.id, Field::h, 1000);
    EXPECT_EQ(m.layout().parts[0].h, 320);
    m.setPortrait(false);
    // The landscape part is still where the drag left it, 4 / 2 = 2 on both axes.
    EXPECT_EQ(rect(m.layout().parts[0]), (std::array<qint64, 4>{2, 2, 8, 8}));
    EXPECT_EQ(m.portraitLayout().parts[0].h, 320);
}

TEST(LayoutEditorModel, PresetReplacesOnlyTheShownLayout)
{
    const LayoutPart a = part(Kind::dot, 0, 0, 8, 8);
    for (const bool portrait : {false, true}) {
        const CYDLayout other{{a}, !portrait};
        LayoutEditorModel m(portrait ? other : CYDLayout{{a}, false},
                            portrait ? CYDLayout{{a}, true} : other, portrait);
        m.setSelected(a.id);
        m.applyPreset(Preset::four, {"CYD", "Uno", "HERO7"}, QStringLiteral("CYD"));
        const CYDLayout expected =
            CYDLayout::preset(Preset::four, {"CYD", "Uno", "HERO7"}, portrait, "CYD");
        // The sizes must match before the loop, which uses one index for both lists.
        ASSERT_EQ(m.layout().parts.size(), expected.parts.size());
        for (size_t i = 0; i < expected.parts.size(); ++i) {
            LayoutPart made = m.layout().parts[i];
            // Each call to the preset makes its parts with new ids. Copying the id over lets the
            // comparison cover the remaining fields.
            made.id = expected.parts[i].id;
            EXPECT_EQ(made, expected.parts[i]);
        }
        EXPECT_EQ(m.layout().portrait, portrait);
        EXPECT_EQ(portrait ? m.landscape() : m.portraitLayout(), other);
        EXPECT_FALSE(m.selected());
        expectValid(m, "preset");
    }
}

TEST(LayoutEditorModel, InspectorEditsAreClampedNotSnapped)
{
    struct Row {
        Field field;
        qint64 value;
        std::array<qint64, 4> expected;
    };
    // When a new size does not fit at the present position, the size wins and the part moves:
    // width 500 becomes 320 and x goes from 10 to 0. A resize by dragging does the opposite,
    // keeping the corner and cutting the size. Odd values such as x = 7 are kept.
    const Row rows[] = {
        {Field::w, 500, {0, 20, 320, 40}}, // the clamp moves the part back on
        {Field::x, 400, {290, 20, 30, 40}},
        {Field::x, 7, {7, 20, 30, 40}},
        {Field::y, -3, {10, 0, 30, 40}},
        {Field::h, 0, {10, 20, 30, 4}},
        {Field::w, 0, {10, 20, 4, 40}},
        {Field::h, 1000, {10, 0, 30, 240}},
        {Field::y, std::numeric_limits<qint64>::max(), {10, 200, 30, 40}},
    };
    for (const Row& r : rows) {
        OnePart t(false, part(Kind::text, 10, 20, 30, 40));
        t.m.setNumber(t.id, r.field, r.value);
        EXPECT_EQ(rect(t.shown()), r.expected) << static_cast<int>(r.field) << " " << r.value;
        // Unlike move and resize, setting a number does not select the part.
        EXPECT_FALSE(t.m.selected());
        expectValid(t.m, "inspector");
    }
    OnePart t(false, part(Kind::frame, 0, 0, 100, 10));
    t.m.setNumber(t.id, Field::w, 500);
    EXPECT_EQ(t.shown().w, 320);
    t.m.setNumber(t.id, Field::x, 400);
    // The part now fills the width, so 320 - 320 = 0 is the only x left for it.
    EXPECT_EQ(t.shown().x, 0);
    t.m.setNumber(QUuid::createUuid(), Field::x, 4);
    EXPECT_EQ(t.shown().x, 0);
}

TEST(LayoutEditorModel, InspectorTextAndCamera)
{
    const LayoutPart label =
        LayoutPart::make(Kind::text, std::nullopt, 0, 0, 100, 16, QStringLiteral("x"));
    const LayoutPart name = part(Kind::name, 0, 20, 100, 16);
    LayoutEditorModel m(CYDLayout{{label, name}, false}, CYDLayout{{}, true}, false);
    // Text is cut to 60 characters and not refused when it is longer.
    m.setText(label.id, QString(70, QLatin1Char('a')));
    EXPECT_EQ(m.layout().parts[0].text, QString(60, QLatin1Char('a')));
    // Characters, not code units: each flag is one.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    // One flag is two code points and takes four UTF-16 units in a QString. 61 flags are one too
    // many, and 60 of them fill 240 units. Cutting at 60 units would leave only 15 flags.
    m.setText(label.id, flag.repeated(61));
    EXPECT_EQ(m.layout().parts[0].text, flag.repeated(60));

    m.setCamera(name.id, QStringLiteral("B"));
    EXPECT_EQ(m.layout().parts[1].cameraID, "B");
    // Passing QString() takes the camera away. The part then holds nullopt, not a camera with an
    // empty id.
    m.setCamera(name.id, QString());
    EXPECT_EQ(m.layout().parts[1].cameraID, std::nullopt);
    // Parts that follow no camera never get one; parts without a label never get text.
    m.setCamera(label.id, QStringLiteral("B"));
    m.setText(name.id, QStringLiteral("t"));
    EXPECT_EQ(m.layout().parts[0].cameraID, std::nullopt);
    EXPECT_EQ(m.layout().parts[1].text, QString());
}

// A long mixed session in both orientations; the invariants hold after every step.
TEST(LayoutEditorModel, EverySessionKeepsPartsOnTheirScreens)
{
    LayoutEditorModel m(CYDLayout::preset(Preset::list, {"A", "B", "C"}, false, "A"),
                        CYDLayout::preset(Preset::six, {"A", "B", "C"}, true, "A"), false);
    // The fixed seed makes a failing step repeatable with the same build. The language does not
    // fix the order in which a call's arguments are evaluated, so another compiler may draw a
    // different session.
    std::mt19937 random(7);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // About one call in ten returns an id that matches no part, so the operations also meet
    // missing parts. The list is looked up anew each time because the shown layout can change
    // between steps.
    const auto anyPart = [&]() -> QUuid {
        const auto& parts = m.layout().parts;
        if (parts.empty() || pick(10) == 0)
            return QUuid::createUuid();
        return parts[static_cast<size_t>(pick(static_cast<int>(parts.size())))].id;
    };
    // Gives fractional translations up to about 588 either way, which is some 294 layout pixels at
    // scale 2 and 367 at 1.6. That is enough to run into the edges often.
    const auto points = [&] { return (pick(2001) - 1000) / 1.7; };
    for (int step = 0; step < 3000; ++step) {
        const int op = pick(13);
        const double scale = m.portrait() ? 1.6 : 2;
        switch (op) {
        case 0:
            m.move(anyPart(), QSizeF(points(), points()), scale);
            break;
        case 1:
            m.resize(anyPart(), QSizeF(points(), points()), scale);
            break;
        case 2:
            m.endDrag();
            break;
        case 3:
            // The eight here, the four for Field and the six for the presets must agree with the
            // number of values in each. A larger number would index past the end or make a Field
            // that does not exist.
            m.add(LayoutPart::allKinds()[static_cast<size_t>(pick(8))], QStringLiteral("B"));
            break;
        case 4:
            m.duplicate(anyPart());
            break;
        case 5:
            m.remove(anyPart());
            break;
        case 6:
            m.reorder(anyPart(), pick(5) - 2);
            break;
        case 7:
            m.setPortrait(pick(2) == 1);
            break;
        case 8:
            m.setSelected(anyPart());
            break;
        case 9:
            m.setNumber(anyPart(), static_cast<Field>(pick(4)), pick(801) - 400);
            break;
        case 10:
            m.setText(anyPart(), QStringLiteral("t"));
            break;
        case 11:
            // A preset throws away the shown layout, so it is applied in only one of twenty draws,
            // about a dozen times in 3000 steps. That leaves longer stretches in which edits build
            // on each other.
            if (pick(20) == 0)
                m.applyPreset(CYDLayout::allPresets()[static_cast<size_t>(pick(6))], {"A", "B"},
                              "A");
            break;
        // Reached for op 12, the last value pick(13) can give.
        default:
            m.setSelected(std::nullopt);
            break;
        }
        expectValid(m, "step " + std::to_string(step) + " op " + std::to_string(op));
        // Stops at the first broken step. Later steps would work on a state that is already wrong
        // and bury the useful message.
        if (::testing::Test::HasFailure())
            break;
    }
}

} // namespace

TEST(LayoutEditorModel, NudgeMovesByWholeStepsOnTheGridAndStopsAtTheEdges)
{
    struct Row {
        bool portrait;
        std::array<qint64, 4> start; // x, y, w, h
        int stepsX, stepsY;
        qint64 ex, ey;
    };
    // A step is 2 pixels. From an odd position the first step only reaches the neighbouring even
    // one: from 11, one step right gives 12 and one step left gives 10, not 8. The edge limit
    // comes last, so a part 21 wide stays at 299.
    const Row rows[] = {
        {false, {10, 10, 20, 20}, 1, 0, 12, 10},       {false, {10, 10, 20, 20}, -1, 0, 8, 10},
        {false, {10, 10, 20, 20}, 0, 1, 10, 12},       {false, {10, 10, 20, 20}, 0, -1, 10, 8},
        {false, {10, 10, 20, 20}, 10, 10, 30, 30}, // Shift: ten steps
        {false, {11, 11, 20, 20}, 1, -1, 12, 10},  // off the grid: onto it, in the direction
        {false, {11, 11, 20, 20}, 10, -10, 30, 0},     {false, {1, 10, 20, 20}, -1, 0, 0, 10},
        {false, {0, 0, 20, 20}, -10, -10, 0, 0},       // at the edge: stays
        {false, {296, 216, 20, 20}, 10, 10, 300, 220}, // right and bottom edges
        {false, {299, 219, 21, 21}, 1, 1, 299, 219},   // the edge wins over the grid
        {true, {214, 10, 20, 20}, 10, 0, 220, 10},     // portrait: 240 - 20
        {true, {10, 290, 20, 20}, 0, 10, 10, 300},     // portrait: 320 - 20
    };
    for (const Row& r : rows) {
        OnePart t(r.portrait, part(Kind::frame, r.start[0], r.start[1], r.start[2], r.start[3]));
        QSignalSpy changed(&t.m, &LayoutEditorModel::changed);
        t.m.nudge(t.id, r.stepsX, r.stepsY);
        EXPECT_EQ(rect(t.shown()), (std::array{r.ex, r.ey, r.start[2], r.start[3]}))
            << r.portrait << " " << r.start[0] << "," << r.start[1] << " by " << r.stepsX << ","
            << r.stepsY;
        // One signal for the whole nudge, not one per axis. It is also sent in the rows where an
        // edge keeps the part in place, while reorder is silent when nothing moves.
        EXPECT_EQ(changed.count(), 1);
        // A nudge leaves no anchor behind, so a drag that follows starts from the nudged position.
        EXPECT_FALSE(t.m.moveStart());
        expectValid(t.m, "nudge");
    }
    // A part that is gone: nothing changes.
    OnePart t(false, part(Kind::frame, 10, 10, 20, 20));
    QSignalSpy changed(&t.m, &LayoutEditorModel::changed);
    t.m.nudge(QUuid::createUuid(), 1, 1);
    EXPECT_EQ(rect(t.shown()), (std::array<qint64, 4>{10, 10, 20, 20}));
    EXPECT_EQ(changed.count(), 0);
}
