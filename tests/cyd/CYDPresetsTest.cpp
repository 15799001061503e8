/*
 * Checks the ready-made screen layouts that CYDLayout::preset() builds from a preset, a list of
 * camera ids, an orientation and an optional self id. One parameterised test compares the exact
 * rectangles of one camera's parts with a table of worked values. A sweep over the presets then
 * checks rules that hold for any camera count, such as parts staying on the screen. The remaining
 * tests cover part order, camera limits, the self camera and the titles that name the presets.
 */
#include "cyd/CYDLayout.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace zf;
using Kind = LayoutPart::Kind;
using Preset = CYDLayout::Preset;

namespace {

// Turns a part into one string, so a failed comparison prints its kind and rectangle. at() throws
// for a kind missing from the map, so a new kind needs an entry here.
QString describe(const LayoutPart& p)
{
    static const std::map<Kind, const char*> names{
        {Kind::header, "header"},   {Kind::frame, "frame"},  {Kind::name, "name"},
        {Kind::picture, "picture"}, {Kind::dot, "dot"},      {Kind::status, "status"},
        {Kind::text, "text"},       {Kind::signal, "signal"}};
    return QStringLiteral("%1 (%2, %3, %4, %5)")
        .arg(QString::fromUtf8(names.at(p.kind)))
        .arg(p.x)
        .arg(p.y)
        .arg(p.w)
        .arg(p.h);
}

// Makes the ids c0, c1 and so on up to n - 1; 0 gives an empty list.
QStringList cameras(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i) {
        out.append(QStringLiteral("c%1").arg(i));
    }
    return out;
}

// One row of the table: the inputs for preset() and the expected parts of a single camera, as
// describe() writes them and in layout order. cameraIsSelf passes that same camera as the self id.
struct Worked {
    const char* name;
    Preset preset;
    bool portrait;
    int cameraCount;
    const char* camera; // the camera whose parts are checked
    bool cameraIsSelf;
    QStringList parts;
};

class WorkedValues : public testing::TestWithParam<Worked> {};

TEST_P(WorkedValues, PanelPartsMatch)
{
    const Worked& w = GetParam();
    const QString cam = QString::fromUtf8(w.camera);
    const auto self = w.cameraIsSelf ? std::optional<QString>(cam) : std::nullopt;
    const CYDLayout layout = CYDLayout::preset(w.preset, cameras(w.cameraCount), w.portrait, self);
    EXPECT_EQ(layout.portrait, w.portrait);
    // Stops here on an empty layout, since front() needs at least one part.
    ASSERT_FALSE(layout.parts.empty());
    const LayoutPart& header = layout.parts.front();
    EXPECT_EQ(describe(header),
              QStringLiteral("header (0, 0, %1, 24)").arg(w.portrait ? 240 : 320));
    EXPECT_EQ(header.text, QStringLiteral("GoPro Status"));
    EXPECT_FALSE(header.cameraID);
    QStringList got;
    for (const LayoutPart& p : layout.parts) {
        // The header has no camera id and so never matches.
        if (p.cameraID == cam) {
            got.append(describe(p));
            EXPECT_TRUE(p.text.isEmpty());
        }
    }
    EXPECT_EQ(got, w.parts);
}

// Picture heights are 9/16 of the width, rounded down, where the panel has room: 226 gives 127 and
// 147 gives 82. In OneLandscapeSelf the height is held to 118, so that 53 + 118 + 3 = 174 starts a
// status of 64 that ends at 238, the frame's bottom edge (26 + 212). The self camera gets a signal
// 42 wide where others get a dot of 14, but in the narrow panel of the last row it has the dot.
// Row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Presets, WorkedValues,
    testing::Values(
        Worked{"OneLandscapeSelf",
               Preset::one,
               false,
               1,
               "c0",
               true,
               {"frame (2, 26, 316, 212)", "name (8, 31, 254, 18)", "signal (268, 31, 42, 18)",
                "picture (7, 53, 306, 118)", "status (10, 174, 300, 64)"}},
        Worked{"OnePortraitSelf",
               Preset::one,
               true,
               1,
               "c0",
               true,
               {"frame (2, 26, 236, 292)", "name (8, 31, 174, 18)", "signal (188, 31, 42, 18)",
                "picture (7, 53, 226, 127)", "status (10, 183, 220, 64)"}},
        Worked{"TwoLandscape",
               Preset::two,
               false,
               2,
               "c1",
               false,
               {"frame (161, 26, 157, 212)", "name (167, 31, 127, 18)", "dot (298, 31, 14, 14)",
                "picture (166, 53, 147, 82)", "status (169, 138, 141, 64)"}},
        Worked{"TwoPortrait",
               Preset::two,
               true,
               2,
               "c1",
               false,
               {"frame (2, 173, 236, 145)", "name (8, 178, 206, 12)", "dot (218, 178, 14, 14)",
                "picture (7, 194, 121, 68)", "status (134, 194, 97, 119)"}},
        Worked{"OneBigTwoSmallLandscape",
               Preset::oneBigTwoSmall,
               false,
               3,
               "c1",
               false,
               {"frame (214, 26, 104, 105)", "name (220, 31, 74, 12)", "dot (298, 31, 14, 14)",
                "picture (219, 47, 94, 52)"}},
        Worked{"OneBigTwoSmallPortrait",
               Preset::oneBigTwoSmall,
               true,
               3,
               "c0",
               false,
               {"frame (2, 26, 236, 175)", "name (8, 31, 206, 18)", "dot (218, 31, 14, 14)",
                "picture (7, 53, 226, 81)", "status (10, 137, 220, 64)"}},
        Worked{"FourLandscape",
               Preset::four,
               false,
               4,
               "c3",
               false,
               {"frame (161, 133, 157, 105)", "name (167, 138, 127, 12)", "dot (298, 138, 14, 14)",
                "picture (166, 154, 77, 43)", "status (249, 154, 62, 79)"}},
        Worked{"FourPortrait",
               Preset::four,
               true,
               4,
               "c0",
               false,
               {"frame (2, 26, 117, 145)", "name (8, 31, 87, 12)", "dot (99, 31, 14, 14)",
                "picture (7, 47, 107, 60)"}},
        Worked{"SixLandscape",
               Preset::six,
               false,
               6,
               "c5",
               false,
               {"frame (212, 132, 103, 104)", "name (217, 137, 79, 12)", "dot (297, 136, 14, 14)",
                "status (217, 154, 93, 78)"}},
        Worked{"SixPortrait",
               Preset::six,
               true,
               6,
               "c4",
               false,
               {"frame (2, 220, 116, 95)", "name (7, 225, 92, 12)", "dot (100, 224, 14, 14)",
                "status (7, 242, 106, 69)"}},
        Worked{"ListLandscape",
               Preset::list,
               false,
               8,
               "c7",
               false,
               {"dot (4, 212, 14, 14)", "name (24, 210, 154, 18)", "status (180, 208, 136, 26)"}},
        Worked{"ListPortrait",
               Preset::list,
               true,
               8,
               "c7",
               false,
               {"dot (4, 282, 14, 14)", "name (24, 280, 110, 18)", "status (136, 278, 100, 36)"}},
        // Smaller cases the worked table leaves open.
        Worked{"ListOneCamera",
               Preset::list,
               false,
               1,
               "c0",
               false,
               {"dot (4, 30, 14, 14)", "name (24, 28, 154, 18)", "status (180, 26, 136, 64)"}},
        Worked{"OneBigTwoSmallPortraitSmall",
               Preset::oneBigTwoSmall,
               true,
               3,
               "c2",
               false,
               {"frame (121, 203, 117, 115)", "name (127, 208, 87, 12)", "dot (218, 208, 14, 14)",
                "picture (126, 224, 107, 60)"}},
        Worked{"SelfInNarrowPanelGetsDot",
               Preset::oneBigTwoSmall,
               false,
               3,
               "c1",
               true,
               {"frame (214, 26, 104, 105)", "name (220, 31, 74, 12)", "dot (298, 31, 14, 14)",
                "picture (219, 47, 94, 52)"}}),
    [](const testing::TestParamInfo<Worked>& row) { return std::string(row.param.name); });

TEST(CYDPresets, EveryPartOfEveryPresetLiesOnItsScreen)
{
    for (Preset preset : CYDLayout::allPresets()) {
        for (bool portrait : {false, true}) {
            // Goes past the 8 cameras of the largest preset, to cover lists longer than a preset
            // can show, and starts at 0, where the self id c0 is not in the list.
            for (int n = 0; n <= 10; ++n) {
                for (bool withSelf : {false, true}) {
                    const auto self =
                        withSelf ? std::optional<QString>(QStringLiteral("c0")) : std::nullopt;
                    const CYDLayout layout = CYDLayout::preset(preset, cameras(n), portrait, self);
                    const qint64 W = portrait ? 240 : 320;
                    const qint64 H = portrait ? 320 : 240;
                    EXPECT_EQ(layout.screenWidth(), W);
                    EXPECT_EQ(layout.screenHeight(), H);
                    std::set<QUuid> ids;
                    // Cameras past the preset's limit are dropped from the end: 10 ids in the
                    // two-camera preset leave c0 and c1.
                    const int used = std::min(n, CYDLayout::maxCameraCount(preset));
                    EXPECT_EQ(layout.cameraSlots(), cameras(used));
                    EXPECT_LE(layout.parts.size(), static_cast<size_t>(CYDLayout::maxParts));
                    for (const LayoutPart& p : layout.parts) {
                        // Adds the preset, orientation, camera count and part to each failure
                        // below, because the line alone would not tell which of the many layouts
                        // failed.
                        SCOPED_TRACE(CYDLayout::rawValue(preset).toStdString() +
                                     (portrait ? " portrait " : " landscape ") + std::to_string(n) +
                                     ": " + describe(p).toStdString());
                        EXPECT_GE(p.w, 4);
                        EXPECT_GE(p.h, 4);
                        EXPECT_GE(p.x, 0);
                        EXPECT_GE(p.y, 0);
                        EXPECT_LE(p.x + p.w, W);
                        EXPECT_LE(p.y + p.h, H);
                        // Holds both ways: a part has a camera id exactly when its kind follows a
                        // camera.
                        EXPECT_EQ(p.cameraID.has_value(), LayoutPart::followsCamera(p.kind));
                        EXPECT_FALSE(p.id.isNull());
                        // insert() reports false for an id already in the set, so ids must be
                        // unique within a layout. The set starts afresh for each layout.
                        EXPECT_TRUE(ids.insert(p.id).second);
                    }
                }
            }
        }
    }
}

TEST(CYDPresets, CameraCountsAndWidePanels)
{
    // Joins the letters of one camera's parts in layout order, for example FNDPS for frame, name,
    // dot, picture and status.
    auto kinds = [](const CYDLayout& l, const QString& cam) {
        QString out;
        for (const auto& p : l.parts) {
            if (p.cameraID == cam) {
                out += LayoutPart::rawValue(p.kind);
            }
        }
        return out;
    };
    for (Preset preset : CYDLayout::allPresets()) {
        // With no cameras only the header remains, even when a self id is given.
        const CYDLayout empty = CYDLayout::preset(preset, {}, false, QStringLiteral("x"));
        ASSERT_EQ(empty.parts.size(), 1u);
        EXPECT_EQ(empty.parts[0].kind, Kind::header);
    }
    EXPECT_EQ(CYDLayout::preset(Preset::two, cameras(3), false, {}).cameraSlots(), cameras(2));
    EXPECT_EQ(CYDLayout::preset(Preset::list, cameras(10), true, {}).cameraSlots(), cameras(8));
    // One landscape: picture above status (status starts below the picture).
    const CYDLayout one = CYDLayout::preset(Preset::one, cameras(1), false, {});
    EXPECT_EQ(kinds(one, "c0"), QStringLiteral("FNDPS"));
    // Index 0 is the header, so the first camera's frame, name, dot, picture and status are parts
    // 1 to 5.
    EXPECT_GT(one.parts[5].y, one.parts[4].y);
    // Wide panels: status beside the picture.
    for (const auto& [preset, portrait] :
         {std::pair{Preset::two, true}, std::pair{Preset::four, false}}) {
        // One camera is enough for presets that hold more: its parts come right after the header,
        // so 4 is still the picture and 5 the status.
        const CYDLayout l = CYDLayout::preset(preset, cameras(1), portrait, {});
        EXPECT_EQ(l.parts[5].y, l.parts[4].y);
        EXPECT_GT(l.parts[5].x, l.parts[4].x);
    }
    // A self camera outside the list changes nothing but the part ids.
    const CYDLayout a = CYDLayout::preset(Preset::two, cameras(2), false, QStringLiteral("zz"));
    const CYDLayout b = CYDLayout::preset(Preset::two, cameras(2), false, std::nullopt);
    // The loop below indexes both layouts with one counter, so their sizes must agree first.
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (size_t i = 0; i < a.parts.size(); ++i) {
        EXPECT_EQ(describe(a.parts[i]), describe(b.parts[i]));
        EXPECT_NE(a.parts[i].id, b.parts[i].id);
    }
    // The CYD's default: peer first, the CYD itself second with the signal part.
    const CYDLayout def =
        CYDLayout::preset(Preset::two, {"Uno", "CYD"}, false, QStringLiteral("CYD"));
    EXPECT_EQ(kinds(def, "Uno"), QStringLiteral("FNDPS"));
    // W, the signal, stands where a camera other than self has D, the dot.
    EXPECT_EQ(kinds(def, "CYD"), QStringLiteral("FNWPS"));
}

TEST(CYDPresets, TitlesInMenuOrder)
{
    const QStringList titles{"1 camera, full screen", "2 cameras",
                             "1 big + 2 small",       "4 in a grid",
                             "6 small (status only)", "Status list (up to 8)"};
    // Fixes the count first, so that the index below stays in range and a preset added without a
    // title here fails.
    ASSERT_EQ(CYDLayout::allPresets().size(), 6u);
    for (int i = 0; i < titles.size(); ++i) {
        const Preset p = CYDLayout::allPresets()[static_cast<size_t>(i)];
        EXPECT_EQ(CYDLayout::rawValue(p), titles[i]);
        // The title is also the raw value, so each must turn back into its preset. Rewording a
        // title changes what presetFromRaw() accepts.
        EXPECT_EQ(CYDLayout::presetFromRaw(titles[i]), p);
    }
    // The match is case-sensitive: the real title is "2 cameras".
    EXPECT_FALSE(CYDLayout::presetFromRaw(QStringLiteral("2 Cameras")));
}

} // namespace
