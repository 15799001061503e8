/*
 * Holds the numeric settings of the two newer camera families, one static table each, and picks
 * the table for a family. An entry pairs a setting id with labelled options, and the value beside
 * a label is the camera's code for it, not the quantity the label names. forAPI() is the way from
 * a catalogue row's family to its settings.
 */
#include "catalog/NumSettings.h"

namespace zf {

const std::vector<NumSetting>& NumSettings::gpControl()
{
    // Options stand in display order, so their values need not rise: frame rate 200 has value 13
    // but sits between 240 with 0 and 120 with 1. Sorting by value would scramble the menu.
    // Choosing "1080p" means id 2 with value 9, and "60" means id 3 with value 5. For Beeps, 0 is
    // the loudest and 3 is off, the reverse of the HERO3 table, where "00" is off.
    static const std::vector<NumSetting> table{
        {2,
         QStringLiteral("Resolution"),
         {{QStringLiteral("4K"), 1},
          {QStringLiteral("4K SuperView"), 2},
          {QStringLiteral("2.7K"), 4},
          {QStringLiteral("2.7K SuperView"), 5},
          {QStringLiteral("2.7K 4:3"), 6},
          {QStringLiteral("1440p"), 7},
          {QStringLiteral("1080p SuperView"), 8},
          {QStringLiteral("1080p"), 9},
          {QStringLiteral("960p"), 10},
          {QStringLiteral("720p SuperView"), 11},
          {QStringLiteral("720p"), 12},
          {QStringLiteral("WVGA"), 13},
          {QStringLiteral("4K 4:3"), 18}}},
        {3,
         QStringLiteral("Frame rate"),
         {{QStringLiteral("240"), 0},
          {QStringLiteral("200"), 13},
          {QStringLiteral("120"), 1},
          {QStringLiteral("100"), 2},
          {QStringLiteral("90"), 3},
          {QStringLiteral("80"), 4},
          {QStringLiteral("60"), 5},
          {QStringLiteral("50"), 6},
          {QStringLiteral("48"), 7},
          {QStringLiteral("30"), 8},
          {QStringLiteral("25"), 9},
          {QStringLiteral("24"), 10}}},
        {4,
         QStringLiteral("Field of view"),
         {{QStringLiteral("Wide"), 0},
          {QStringLiteral("Medium"), 1},
          {QStringLiteral("Narrow"), 2},
          {QStringLiteral("Linear"), 4},
          {QStringLiteral("SuperView"), 3}}},
        {10, QStringLiteral("Protune"), {{QStringLiteral("Off"), 0}, {QStringLiteral("On"), 1}}},
        {57,
         QStringLiteral("Video format"),
         {{QStringLiteral("NTSC"), 0}, {QStringLiteral("PAL"), 1}}},
        {59,
         QStringLiteral("Auto power off"),
         {{QStringLiteral("Never"), 0},
          {QStringLiteral("1 min"), 1},
          {QStringLiteral("2 min"), 2},
          {QStringLiteral("3 min"), 3},
          {QStringLiteral("5 min"), 4}}},
        {87,
         QStringLiteral("Beeps"),
         {{QStringLiteral("High"), 0},
          {QStringLiteral("Medium"), 1},
          {QStringLiteral("Low"), 2},
          {QStringLiteral("Off"), 3}}},
    };
    return table;
}

const std::vector<NumSetting>& NumSettings::openGoPro()
{
    // Ids 2, 3 and 59 also occur in the gpControl table, and labels found in both have the same
    // value there, such as "4K" with 1 or "5 min" with 4. The choice of options differs, though:
    // 48 frames is missing here, and 15 and 30 min are added. The view is set through id 121
    // instead of 4, so a setting can't be carried over by id alone.
    static const std::vector<NumSetting> table{
        {2,
         QStringLiteral("Resolution"),
         {{QStringLiteral("5.3K"), 100},
          {QStringLiteral("5.3K 8:7"), 26},
          {QStringLiteral("5.3K 4:3"), 27},
          {QStringLiteral("5K"), 24},
          {QStringLiteral("5K 4:3"), 25},
          {QStringLiteral("4K"), 1},
          {QStringLiteral("4K 8:7"), 28},
          {QStringLiteral("4K 4:3"), 18},
          {QStringLiteral("2.7K"), 4},
          {QStringLiteral("2.7K 4:3"), 6},
          {QStringLiteral("1440p"), 7},
          {QStringLiteral("1080p"), 9}}},
        {3,
         QStringLiteral("Frame rate"),
         {{QStringLiteral("240"), 0},
          {QStringLiteral("200"), 13},
          {QStringLiteral("120"), 1},
          {QStringLiteral("100"), 2},
          {QStringLiteral("60"), 5},
          {QStringLiteral("50"), 6},
          {QStringLiteral("30"), 8},
          {QStringLiteral("25"), 9},
          {QStringLiteral("24"), 10}}},
        {121,
         QStringLiteral("Lens"),
         {{QStringLiteral("Wide"), 0},
          {QStringLiteral("Narrow"), 2},
          {QStringLiteral("SuperView"), 3},
          {QStringLiteral("Linear"), 4},
          {QStringLiteral("Max SuperView"), 7},
          {QStringLiteral("Linear + Horizon Leveling"), 8},
          {QStringLiteral("HyperView"), 9},
          {QStringLiteral("Linear + Horizon Lock"), 10}}},
        {135,
         QStringLiteral("HyperSmooth"),
         {{QStringLiteral("Off"), 0},
          {QStringLiteral("On"), 100},
          {QStringLiteral("High"), 2},
          {QStringLiteral("Boost"), 3},
          {QStringLiteral("Auto Boost"), 4}}},
        {59,
         QStringLiteral("Auto power off"),
         {{QStringLiteral("Never"), 0},
          {QStringLiteral("1 min"), 1},
          {QStringLiteral("5 min"), 4},
          {QStringLiteral("15 min"), 6},
          {QStringLiteral("30 min"), 7}}},
    };
    return table;
}

const std::vector<NumSetting>& NumSettings::forAPI(GoProAPI api)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<NumSetting> none;
    // There is no default case, so compilers can warn when a new family is not handled; until it
    // is, the return below gives it no settings.
    switch (api) {
    case GoProAPI::legacy:
        return none;
    case GoProAPI::gpControl:
        return gpControl();
    case GoProAPI::openGoPro:
        return openGoPro();
    }
    return none;
}

} // namespace zf
