/*
 * Checks the menu that CYDMenu builds for a camera model, mostly as the text that lines() returns:
 * MENU BEGIN, one MI line per entry, then MENU END. An MI line holds a depth, a label and a
 * command; an entry with an empty command is a heading for the deeper entries after it. One menu
 * is compared whole, others by their start, length and chosen lines, and a last test checks the
 * structure for all models. label() and cmdLine() are also tested on their own.
 */
#include "cyd/CYDMenu.h"

#include <gtest/gtest.h>

using namespace zf;

namespace {

QStringList menuLines(const char* modelID)
{
    return CYDMenu::lines(GoProModels::model(QString::fromUtf8(modelID)));
}

TEST(CYDMenu, LegacyWhiteModelWholeMenu)
{
    // The whole list is compared, so an added, missing or reordered line fails the test. A command
    // field can hold several commands, joined by semicolons in a fixed order. The time-lapse
    // intervals from 1 s up are seconds in hexadecimal: 10 s is 0a, 30 s is 1e and 60 s is 3c,
    // while 0.5 s is 00.
    const QStringList expected{
        "MENU BEGIN",
        "MI 0|Power|",
        "MI 1|Turn camera on|POWER ON",
        "MI 1|Turn camera off|POWER OFF",
        "MI 0|Camera mode|",
        "MI 1|Video|MODE VIDEO",
        "MI 1|Photo|MODE PHOTO",
        "MI 1|Time-lapse|MODE TIMELAPSE",
        "MI 0|Safest: 1080p 30 Wide|CAM VM 00;CAM VV 03;CAM FS 05;CAM FV 00",
        "MI 0|Video mode|",
        "MI 1|1080p|",
        "MI 2|30 fps|CAM VM 00;CAM VV 03;CAM FS 05;CAM FV 00",
        "MI 2|25 fps PAL|CAM VM 01;CAM VV 03;CAM FS 04;CAM FV 00",
        "MI 1|960p|",
        "MI 2|30 fps|CAM VM 00;CAM VV 02;CAM FS 05",
        "MI 2|25 fps PAL|CAM VM 01;CAM VV 02;CAM FS 04",
        "MI 1|720p|",
        "MI 2|60 fps|CAM VM 00;CAM VV 01;CAM FS 08;CAM FV 00",
        "MI 2|50 fps PAL|CAM VM 01;CAM VV 01;CAM FS 07;CAM FV 00",
        "MI 1|WVGA|",
        "MI 2|60 fps|CAM VM 00;CAM VV 00;CAM FS 08",
        "MI 2|50 fps PAL|CAM VM 01;CAM VV 00;CAM FS 07",
        "MI 0|Looping video|",
        "MI 1|Off|CAM LO 00",
        "MI 1|5 min|CAM LO 01",
        "MI 1|20 min|CAM LO 02",
        "MI 1|60 min|CAM LO 03",
        "MI 1|120 min|CAM LO 04",
        "MI 1|Max|CAM LO 05",
        "MI 0|Time-lapse interval|",
        "MI 1|0.5 s|CAM TI 00",
        "MI 1|1 s|CAM TI 01",
        "MI 1|2 s|CAM TI 02",
        "MI 1|5 s|CAM TI 05",
        "MI 1|10 s|CAM TI 0a",
        "MI 1|30 s|CAM TI 1e",
        "MI 1|60 s|CAM TI 3c",
        "MI 0|Spot meter|",
        "MI 1|Off|CAM EX 00",
        "MI 1|On|CAM EX 01",
        "MI 0|Orientation|",
        "MI 1|Up|CAM UP 00",
        "MI 1|Upside down|CAM UP 01",
        "MI 0|Beeps|",
        "MI 1|Off|CAM BS 00",
        "MI 1|70%|CAM BS 01",
        "MI 1|100%|CAM BS 02",
        "MI 0|Status lights|",
        "MI 1|Off|CAM LB 00",
        "MI 1|2 lights|CAM LB 01",
        "MI 1|4 lights|CAM LB 02",
        "MI 0|Auto power off|",
        "MI 1|Never|CAM AO 00",
        "MI 1|60 s|CAM AO 01",
        "MI 1|120 s|CAM AO 02",
        "MI 1|300 s|CAM AO 03",
        "MENU END",
    };
    EXPECT_EQ(menuLines("hero3-white"), expected);
}

TEST(CYDMenu, LegacyBlackModelGroupsModesAndOffersEveryFieldOfView)
{
    const QStringList lines = menuLines("hero3plus-black");
    // Gives the n lines that follow the first exact match of line. Without the check on i, an
    // absent heading would give -1, and mid(0, n) would return the start of the menu instead of an
    // empty list.
    auto after = [&lines](const char* line, int n) {
        const qsizetype i = lines.indexOf(QString::fromUtf8(line));
        EXPECT_GE(i, 0) << line;
        return i < 0 ? QStringList() : lines.mid(i + 1, n);
    };
    // Asking for three lines shows that the 4K group ends after two rates, because the third line
    // is already the next heading.
    EXPECT_EQ(after("MI 1|4K|", 3),
              (QStringList{"MI 2|15 fps|CAM VM 00;CAM VV 06;CAM FS 01",
                           "MI 2|12.5 fps PAL|CAM VM 01;CAM VV 06;CAM FS 02", "MI 1|4K 17:9|"}));
    EXPECT_EQ(after("MI 1|1080p|", 3),
              (QStringList{"MI 2|60 fps Wide|CAM VM 00;CAM VV 03;CAM FS 08;CAM FV 00",
                           "MI 2|60 fps Medium|CAM VM 00;CAM VV 03;CAM FS 08;CAM FV 01",
                           "MI 2|60 fps Narrow|CAM VM 00;CAM VV 03;CAM FS 08;CAM FV 02"}));
    EXPECT_EQ(after("MI 1|1080p SuperView|", 1), (QStringList{"MI 2|48 fps|CAM VV 09;CAM FS 06"}));
    EXPECT_EQ(after("MI 1|720p|", 2),
              (QStringList{"MI 2|120 fps Wide|CAM VM 00;CAM VV 01;CAM FS 0a;CAM FV 00",
                           "MI 2|120 fps Narrow|CAM VM 00;CAM VV 01;CAM FS 0a;CAM FV 02"}));
    // Collects the depth 1 headings that come before Looping video. The Power and Camera mode
    // entries carry commands, so they do not end in a bar and are passed over. mid(5) drops the
    // five characters of "MI 1|" and chopped(1) the closing bar, so "MI 1|4K|" gives "4K".
    QStringList groups;
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1String("MI 1|")) && l.endsWith(QLatin1Char('|')) &&
            lines.indexOf(l) < lines.indexOf(QStringLiteral("MI 0|Looping video|"))) {
            groups.append(l.mid(5).chopped(1));
        }
    }
    EXPECT_EQ(groups, (QStringList{"4K", "4K 17:9", "2.7K", "2.7K 17:9", "1440p", "1080p",
                                   "1080p SuperView", "960p", "720p", "720p SuperView", "WVGA"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("MI 0|Protune|")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MI 1|Cam RAW|CAM WB 04")));
    EXPECT_FALSE(menuLines("hero3-silver").contains(QStringLiteral("MI 0|Protune|")));
    EXPECT_FALSE(menuLines("hero3-silver").contains(QStringLiteral("MI 0|White balance|")));
}

TEST(CYDMenu, LegacyModelWithoutModesStillHasSettings)
{
    const QStringList lines = menuLines("hero2");
    // With no video modes, Looping video follows the Camera mode entries directly.
    EXPECT_EQ(lines.mid(0, 9),
              (QStringList{"MENU BEGIN", "MI 0|Power|", "MI 1|Turn camera on|POWER ON",
                           "MI 1|Turn camera off|POWER OFF", "MI 0|Camera mode|",
                           "MI 1|Video|MODE VIDEO", "MI 1|Photo|MODE PHOTO",
                           "MI 1|Time-lapse|MODE TIMELAPSE", "MI 0|Looping video|"}));
    // This is the 57 lines of the hero3-white menu less the 14 for its Safest entry and its Video
    // mode tree. Both counts include MENU BEGIN and MENU END.
    EXPECT_EQ(lines.size(), 43);
    for (const QString& l : lines) {
        EXPECT_FALSE(l.contains(QLatin1String("Safest")) || l.contains(QLatin1String("Video mode")))
            << l.toStdString();
    }
}

TEST(CYDMenu, NumericFamilies)
{
    struct Row {
        const char* model;
        QStringList head;
        int lineCount;
        QStringList contains;
    };
    const Row rows[] = {
        {"hero9-black",
         {"MENU BEGIN", "MI 0|Camera mode|", "MI 1|Video|MODE VIDEO", "MI 1|Photo|MODE PHOTO",
          "MI 1|Time-lapse|MODE TIMELAPSE", "MI 0|Resolution|", "MI 1|5.3K|SET 2 100"},
         50,
         {"MI 0|HyperSmooth|", "MI 1|On|SET 135 100", "MI 1|Linear + Horizon Lock|SET 121 10",
          "MI 1|30 min|SET 59 7"}},
        {"hero7-white",
         {"MENU BEGIN", "MI 0|Put camera to sleep|POWER OFF", "MI 0|Camera mode|",
          "MI 1|Video|MODE VIDEO", "MI 1|Photo|MODE PHOTO", "MI 1|Multi-shot|MODE TIMELAPSE",
          "MI 0|Resolution|", "MI 1|4K|SET 2 1"},
         57,
         {"MI 1|200|SET 3 13", "MI 1|SuperView|SET 4 3", "MI 0|Video format|", "MI 1|PAL|SET 57 1",
          "MI 1|Off|SET 87 3"}},
    };
    for (const Row& r : rows) {
        const QStringList lines = menuLines(r.model);
        EXPECT_EQ(lines.mid(0, r.head.size()), r.head) << r.model;
        EXPECT_EQ(lines.size(), r.lineCount) << r.model;
        EXPECT_EQ(lines.last(), QStringLiteral("MENU END"));
        for (const QString& l : r.contains) {
            EXPECT_TRUE(lines.contains(l)) << r.model << ": " << l.toStdString();
        }
        // Only the hero7-white row can fail here: its third mode must be labelled Multi-shot,
        // although it sends the same MODE TIMELAPSE as the other model's Time-lapse.
        EXPECT_FALSE(lines.contains(QStringLiteral("MI 1|Time-lapse|MODE TIMELAPSE")) &&
                     QString::fromUtf8(r.model) == QLatin1String("hero7-white"));
    }
    const auto items = CYDMenu::items(GoProModels::model(QStringLiteral("hero9-black")));
    // items() has no entry for MENU BEGIN, so its index 3 is index 4 of lines().
    EXPECT_EQ(items[3], (CYDMenu::Item{1, "Time-lapse", "MODE TIMELAPSE"}));
}

TEST(CYDMenu, LabelRule)
{
    QString emoji;
    for (int i = 0; i < 30; ++i) {
        emoji += QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308"); // one flag, four code points
    }
    // A label is cut to 28 characters, and each bar becomes one slash, so the replacement does not
    // change the length. The cut counts characters as seen, not code points: a flag takes 6 UTF-16
    // units, 30 flags take 180, and 180 * 28 / 30 = 168 units are exactly 28 flags.
    const std::pair<QString, QString> rows[] = {
        {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwxyz12"},
        {"ab|cd", "ab/cd"},
        {"abcdefghijklmnopqrstuvwxy|z|", "abcdefghijklmnopqrstuvwxy/z/"},
        {"abcdefghijklmnopqrstuvwxyz12|x", "abcdefghijklmnopqrstuvwxyz12"},
        {"", ""},
        {emoji, emoji.left(emoji.size() * 28 / 30)},
    };
    for (const auto& [in, out] : rows) {
        EXPECT_EQ(CYDMenu::label(in), out) << in.toStdString();
    }
}

TEST(CYDMenu, CmdLine)
{
    EXPECT_EQ(CYDMenu::cmdLine({{"VV", "03"}, {"FS", "05"}}),
              QStringLiteral("CAM VV 03;CAM FS 05"));
    EXPECT_EQ(CYDMenu::cmdLine({}), QString());
    EXPECT_EQ(CYDMenu::cmdLine({{"VM", "01"}}), QStringLiteral("CAM VM 01"));
}

TEST(CYDMenu, EveryModelsMenuIsWellFormed)
{
    for (const GoProModel& model : GoProModels::all()) {
        const auto items = CYDMenu::items(model);
        const QStringList lines = CYDMenu::lines(model);
        // The two extra lines are MENU BEGIN and MENU END.
        ASSERT_EQ(static_cast<size_t>(lines.size()), items.size() + 2) << model.id.toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("MENU BEGIN"));
        EXPECT_EQ(lines.last(), QStringLiteral("MENU END"));
        // Starting at -1 forces the first entry to depth 0. After that the depth may rise by one
        // step at most but may fall by more, as from a depth 2 rate back to a depth 0 heading.
        int previous = -1;
        for (const auto& item : items) {
            EXPECT_GE(item.depth, 0);
            EXPECT_LE(item.depth, previous + 1) << item.label.toStdString();
            // A bar in a label would add a field to its MI line, since bars separate depth, label
            // and command.
            EXPECT_FALSE(item.label.contains(QLatin1Char('|')));
            EXPECT_FALSE(item.label.isEmpty());
            previous = item.depth;
        }
    }
}

} // namespace
