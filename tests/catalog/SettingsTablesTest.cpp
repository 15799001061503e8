/*
 * Checks the setting and video mode tables for the cameras, and the command lists built from a
 * chosen mode. The tests read the shared tables by reference and compare codes, ids, counts and
 * selected cells with literals. For commands, modeNamed finds a mode by its label,
 * Hero3Modes::commands turns it into code and hex pairs, and flat joins those into one string that
 * is easy to compare. Order matters throughout, both for the display of options and for the
 * sequence of commands.
 */
#include "catalog/Hero3Modes.h"
#include "catalog/Hero3Settings.h"
#include "catalog/NumSettings.h"

#include <gtest/gtest.h>
#include <set>

using namespace zf;

namespace {

// Reduces settings to their codes in table order, so one list comparison covers content, order and
// length.
QStringList codes(const std::vector<Hero3Setting>& settings)
{
    QStringList out;
    for (const auto& s : settings) {
        out.append(s.code);
    }
    return out;
}

// Writes each pair as code, blank, hex and joins the pairs with commas, for example "VV 03,FS
// 06,FV 01". A swapped order therefore fails just like a wrong value.
QString flat(const std::vector<Hero3Command>& pairs)
{
    QStringList out;
    for (const auto& [code, hex] : pairs) {
        out.append(code + QLatin1Char(' ') + hex);
    }
    return out.join(QLatin1Char(','));
}

// Returns the first mode with this label as a reference into the table, so it stays usable only as
// long as that table does. A label that is missing throws, which ends the test instead of
// comparing with a wrong mode.
const Hero3VideoMode& modeNamed(const char* model, const char* label)
{
    for (const auto& m : Hero3Modes::modes(QString::fromUtf8(model))) {
        if (m.label == QString::fromUtf8(label)) {
            return m;
        }
    }
    throw std::runtime_error(label);
}

TEST(NumSettings, TablesKeepDisplayOrderNotValueOrder)
{
    struct Row {
        const std::vector<NumSetting>* table;
        QList<int> ids;
    };
    // The expected ids are deliberately not sorted: in the openGoPro table 59 comes after 135.
    const Row rows[] = {{&NumSettings::gpControl(), {2, 3, 4, 10, 57, 59, 87}},
                        {&NumSettings::openGoPro(), {2, 3, 121, 135, 59}}};
    for (const Row& r : rows) {
        QList<int> ids;
        for (const auto& s : *r.table) {
            ids.append(s.id);
            // A fresh set for each setting, because values must be unique only within one setting.
            // Value 3, for instance, may occur again under another id.
            std::set<int> values;
            for (const auto& o : s.options) {
                EXPECT_TRUE(values.insert(o.value).second) << s.name.toStdString();
            }
        }
        EXPECT_EQ(ids, r.ids);
    }
    // Index 1 is the setting with id 3. Its first two options have the values 0 and 13 for the
    // labels 240 and 200, so a sort by value or by label would show up here.
    const auto& gpRate = NumSettings::gpControl()[1].options;
    EXPECT_EQ(gpRate[0], (NumOption{QStringLiteral("240"), 0}));
    EXPECT_EQ(gpRate[1], (NumOption{QStringLiteral("200"), 13}));
    const auto& fov = NumSettings::gpControl()[2];
    EXPECT_EQ(fov.name, QStringLiteral("Field of view"));
    EXPECT_EQ(fov.options.back(), (NumOption{QStringLiteral("SuperView"), 3}));
    const auto& res = NumSettings::openGoPro()[0].options;
    EXPECT_EQ(res.size(), 12u);
    EXPECT_EQ(res.front(), (NumOption{QStringLiteral("5.3K"), 100}));
    const auto& lens = NumSettings::openGoPro()[2];
    EXPECT_EQ(lens.name, QStringLiteral("Lens"));
    EXPECT_EQ(lens.options.back(), (NumOption{QStringLiteral("Linear + Horizon Lock"), 10}));
    EXPECT_EQ(NumSettings::openGoPro()[3].options[1], (NumOption{QStringLiteral("On"), 100}));
}

TEST(Hero3Settings, ListsAndLowerCaseHex)
{
    EXPECT_EQ(codes(Hero3Settings::video()), (QStringList{"LO", "PT", "WB"}));
    EXPECT_EQ(codes(Hero3Settings::capture()), (QStringList{"TI", "EX"}));
    EXPECT_EQ(codes(Hero3Settings::camera()), (QStringList{"UP", "BS", "LB", "AO"}));
    const auto& interval = Hero3Settings::capture()[0];
    EXPECT_EQ(interval.name, QStringLiteral("Time-lapse interval"));
    // The hex is the number of seconds: 10 is 0a, and 60 is 3 * 16 + 12, which gives 3c.
    EXPECT_EQ(interval.options[4], (Hero3Option{QStringLiteral("10 s"), QStringLiteral("0a")}));
    EXPECT_EQ(interval.options[6], (Hero3Option{QStringLiteral("60 s"), QStringLiteral("3c")}));
    for (const auto* list :
         {&Hero3Settings::video(), &Hero3Settings::capture(), &Hero3Settings::camera()}) {
        for (const auto& s : *list) {
            for (const auto& o : s.options) {
                // Both checks are needed, since digits alone pass the lower-case test whatever
                // their length.
                EXPECT_EQ(o.hex.size(), 2);
                EXPECT_EQ(o.hex, o.hex.toLower());
            }
        }
    }
}

TEST(Hero3Settings, ProtuneAndWhiteBalanceOnlyForBlackModels)
{
    // The filter compares the id exactly, so "hero3-Black" gets the same short list as the empty
    // id.
    const std::pair<const char*, QStringList> rows[] = {
        {"hero3-white", {"LO"}},
        {"hero3plus-silver", {"LO"}},
        {"hero3-silver", {"LO"}},
        {"hero3plus-black", {"LO", "PT", "WB"}},
        {"hero3-black", {"LO", "PT", "WB"}},
        {"", {"LO"}},
        {"hero3-Black", {"LO"}},
    };
    for (const auto& [model, expected] : rows) {
        EXPECT_EQ(codes(Hero3Settings::video(QString::fromUtf8(model))), expected) << model;
    }
    // Without a model nothing is filtered, and the full list of three comes back.
    EXPECT_EQ(Hero3Settings::video().size(), 3u);
}

TEST(Hero3Modes, ModeListsPerModel)
{
    // Ids outside the HERO3 family, misspelt ids and ids in the wrong case get an empty list, not
    // the modes of a fallback camera.
    const std::pair<const char*, size_t> rows[] = {
        {"hero3plus-black", 32}, {"hero3-black", 23}, {"hero3plus-silver", 14},
        {"hero3-silver", 7},     {"hero3-white", 8},  {"hero2", 0},
        {"hero7-white", 0},      {"hero3-pink", 0},   {"", 0},
        {"HERO3-white", 0},
    };
    for (const auto& [model, count] : rows) {
        const QString id = QString::fromUtf8(model);
        const auto& modes = Hero3Modes::modes(id);
        EXPECT_EQ(modes.size(), count) << model;
        std::set<QString> identities;
        for (const auto& m : modes) {
            EXPECT_TRUE(identities.insert(m.identity()).second) << m.label.toStdString();
        }
        // A default exists exactly when the model has modes, so callers must handle an empty
        // result for cameras such as hero2.
        EXPECT_EQ(Hero3Modes::safeDefault(id).has_value(), count > 0) << model;
    }
    const auto& black = Hero3Modes::modes(QStringLiteral("hero3-black"));
    const auto& plus = Hero3Modes::modes(QStringLiteral("hero3plus-black"));
    // Both Black models begin with the same 16 modes, at indexes 0 to 15, and part at index 16, as
    // the next two checks show.
    EXPECT_TRUE(std::equal(black.begin(), black.begin() + 16, plus.begin()));
    EXPECT_EQ(black[16].label, QStringLiteral("960p 100"));
    EXPECT_EQ(plus[16].label, QStringLiteral("1080p SuperView 48"));
    EXPECT_EQ(plus[31], (Hero3VideoMode{"WVGA 240", "00", "0b", {}, std::nullopt}));
}

TEST(Hero3Modes, SafeDefaultIs1080p30Ntsc)
{
    const auto safe = Hero3Modes::safeDefault(QStringLiteral("hero3-white"));
    ASSERT_TRUE(safe);
    EXPECT_EQ(*safe, (Hero3VideoMode{"1080p 30", "03", "05", {"00"}, false}));
    for (const char* id : {"hero3-silver", "hero3-black", "hero3plus-silver", "hero3plus-black"}) {
        const auto s = Hero3Modes::safeDefault(QString::fromUtf8(id));
        ASSERT_TRUE(s) << id;
        EXPECT_EQ(s->label, QStringLiteral("1080p 30"));
        // Comparing with false also rejects an empty pal, which a plain negation of the optional
        // would let through.
        EXPECT_EQ(s->pal, false);
    }
}

TEST(Hero3Modes, CommandsSwitchStandardThenModeThenFieldOfView)
{
    struct Row {
        const char* model;
        const char* label;
        // An empty optional and a null string both mean that no field of view was asked for, and
        // the rows expect the same commands for each.
        std::optional<QString> fov;
        const char* pairs;
    };
    // VM comes first and is left out when the mode fits both standards, as in 1080p 48. FV comes
    // last and is left out when the mode offers no choice, as in 4K 15. A field of view the mode
    // lacks is replaced: 720p 120 with "01" sends FV 00, while "02" is kept.
    const Row rows[] = {
        {"hero3-black", "1080p 48", QStringLiteral("01"), "VV 03,FS 06,FV 01"},
        {"hero3-black", "720p 120", QStringLiteral("01"), "VM 00,VV 01,FS 0a,FV 00"},
        {"hero3-black", "720p 120", QStringLiteral("02"), "VM 00,VV 01,FS 0a,FV 02"},
        {"hero3-black", "720p 120", std::nullopt, "VM 00,VV 01,FS 0a,FV 00"},
        {"hero3-black", "720p 120", QString(), "VM 00,VV 01,FS 0a,FV 00"},
        {"hero3-black", "4K 15", QStringLiteral("00"), "VM 00,VV 06,FS 01"},
        {"hero3plus-black", "4K 12.5", std::nullopt, "VM 01,VV 06,FS 02"},
        {"hero3plus-black", "4K 17:9 12", QStringLiteral("01"), "VV 08,FS 00"},
        {"hero3plus-black", "1080p 50", QStringLiteral("02"), "VM 01,VV 03,FS 07,FV 02"},
        {"hero3-white", "1080p 30", QStringLiteral("02"), "VM 00,VV 03,FS 05,FV 00"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(flat(Hero3Modes::commands(modeNamed(r.model, r.label), r.fov)),
                  QString::fromUtf8(r.pairs))
            << r.model << " " << r.label;
    }
}

TEST(Hero3Modes, FieldOfViewNames)
{
    const auto& names = Hero3Modes::fovNames();
    // Stops here on a wrong size; at() below throws if a code is missing instead of adding it.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names.at(QStringLiteral("00")), QStringLiteral("Wide"));
    EXPECT_EQ(names.at(QStringLiteral("01")), QStringLiteral("Medium"));
    EXPECT_EQ(names.at(QStringLiteral("02")), QStringLiteral("Narrow"));
}

} // namespace
