/*
 * Pins down the camera catalogue: lookup by id, the number and order of its rows, the notes, and
 * the text form of the API families. The parameterised cases feed Lookup rows to one test body,
 * while the other tests walk the tables that GoProModels returns. A lookup has no failure result,
 * so an id without a row must yield the hero3plus-black row. The tests share no changing state and
 * can run in any order.
 */
#include "catalog/GoProModels.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zf;

namespace {

// One lookup and the row it must give: asked goes into model(), the other fields are compared with
// the result. Where id differs from asked, the case expects the fallback.
struct Lookup {
    const char* asked;
    const char* id;
    const char* name;
    int year;
    GoProAPI api;
};

class ModelLookup : public testing::TestWithParam<Lookup> {};

TEST_P(ModelLookup, FindsExactIdOrFallsBack)
{
    const Lookup& c = GetParam();
    const GoProModel& m = GoProModels::model(QString::fromUtf8(c.asked));
    EXPECT_EQ(m.id, QString::fromUtf8(c.id));
    EXPECT_EQ(m.name, QString::fromUtf8(c.name));
    EXPECT_EQ(m.year, c.year);
    EXPECT_EQ(m.api, c.api);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, ModelLookup,
    testing::Values(
        Lookup{"hero7-white", "hero7-white", "HERO7 White", 2018, GoProAPI::gpControl},
        Lookup{"hero2", "hero2", "HERO2 + Wi-Fi BacPac", 2011, GoProAPI::legacy},
        Lookup{"lit-hero", "lit-hero", "LIT HERO", 2025, GoProAPI::openGoPro},
        Lookup{"hero10-black", "hero10-black", "HERO10 Black / Bones", 2021, GoProAPI::openGoPro},
        // Unknown, wrong-case, partial, padded and empty ids all take the fallback.
        Lookup{"", "hero3plus-black", "HERO3+ Black", 2013, GoProAPI::legacy},
        Lookup{"HERO7-white", "hero3plus-black", "HERO3+ Black", 2013, GoProAPI::legacy},
        Lookup{"hero7", "hero3plus-black", "HERO3+ Black", 2013, GoProAPI::legacy},
        Lookup{" hero7-white", "hero3plus-black", "HERO3+ Black", 2013, GoProAPI::legacy}));

TEST(GoProModels, FallbackRowHasEmptyNote)
{
    EXPECT_TRUE(GoProModels::model(QString()).note.isEmpty());
    EXPECT_TRUE(GoProModels::model(QStringLiteral("hero7-white")).note.isEmpty());
}

// The 29 rows are the 6 legacy, 14 gpControl and 9 openGoPro models counted in
// ModelsPerFamilyInTableOrder, so adding a camera changes a number in both tests.
TEST(GoProModels, CatalogueHoldsEveryRowOnceWithContiguousFamilies)
{
    const auto& all = GoProModels::all();
    ASSERT_EQ(all.size(), 29u);
    QStringList ids;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_FALSE(ids.contains(all[i].id)) << all[i].id.toStdString();
        ids.append(all[i].id);
        // The first row has no predecessor, and i - 1 would wrap round at an unsigned 0.
        if (i > 0) {
            // Families follow declaration order and years never go back within one.
            EXPECT_LE(static_cast<int>(all[i - 1].api), static_cast<int>(all[i].api));
            // Years are compared only between neighbours of the same family, so a new family may
            // start with an earlier year than the last one ended with.
            if (all[i - 1].api == all[i].api) {
                EXPECT_LE(all[i - 1].year, all[i].year);
            }
        }
        // Every row is found by its own id.
        EXPECT_EQ(GoProModels::model(all[i].id), all[i]);
    }
}

TEST(GoProModels, ModelsPerFamilyInTableOrder)
{
    // Collects the ids in the order models() yields them, so comparing the lists checks order as
    // well as membership.
    auto ids = [](GoProAPI api) {
        QStringList out;
        for (const auto& m : GoProModels::models(api)) {
            out.append(m.id);
        }
        return out;
    };
    EXPECT_EQ(ids(GoProAPI::legacy),
              (QStringList{"hero2", "hero3-white", "hero3-silver", "hero3-black",
                           "hero3plus-silver", "hero3plus-black"}));
    const QStringList gp = ids(GoProAPI::gpControl);
    ASSERT_EQ(gp.size(), 14);
    EXPECT_EQ(gp.first(), QStringLiteral("hero4-silver"));
    EXPECT_EQ(gp.last(), QStringLiteral("max"));
    const QStringList ogp = ids(GoProAPI::openGoPro);
    ASSERT_EQ(ogp.size(), 9);
    EXPECT_EQ(ogp.first(), QStringLiteral("hero9-black"));
    EXPECT_EQ(ogp.last(), QStringLiteral("lit-hero"));
}

TEST(GoProModels, NotesAreSharedWhereTheModelsShareACaveat)
{
    auto note = [](const char* id) { return GoProModels::model(QString::fromUtf8(id)).note; };
    EXPECT_EQ(
        note("hero-2024"),
        QStringLiteral("Not on GoPro's official Open GoPro list \u2014 control may be partial."));
    EXPECT_EQ(note("lit-hero"), note("hero-2024"));
    EXPECT_EQ(note("fusion"), QStringLiteral("Live view shows one lens."));
    EXPECT_EQ(note("max"), note("fusion"));
    EXPECT_EQ(note("max2"), note("fusion"));
    EXPECT_EQ(note("hero2"),
              QStringLiteral("Basic control. Settings menus are for the HERO3 family."));
    EXPECT_EQ(note("hero4-session"),
              QStringLiteral(
                  "No screen: its Wi-Fi turns on from the camera's info button or the Quik app."));
    // The seven are hero-2024, lit-hero, fusion, max, max2, hero2 and hero4-session, whose texts
    // are checked above. A note added to another row makes this count fail.
    int withNotes = 0;
    for (const auto& m : GoProModels::all()) {
        withNotes += m.note.isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(withNotes, 7);
}

TEST(GoProModels, ApiTextRoundTripIsExact)
{
    for (GoProAPI api : allGoProAPIs()) {
        EXPECT_EQ(goProAPIFromRaw(rawValue(api)), api);
    }
    EXPECT_EQ(rawValue(GoProAPI::gpControl), QStringLiteral("gpControl"));
    // Matching is exact: wrong case, an empty text or a single trailing blank must give no value
    // instead of a nearby family.
    for (const char* bad : {"opengopro", "", "Legacy", "gpcontrol", "openGoPro "}) {
        EXPECT_FALSE(goProAPIFromRaw(QString::fromUtf8(bad)).has_value()) << bad;
    }
}

TEST(GoProModels, EqualityAndHashCoverEveryField)
{
    // Both are copies, so changing b touches neither a nor the catalogue row.
    GoProModel a = GoProModels::model(QStringLiteral("hero7-white"));
    GoProModel b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.note = QStringLiteral("x");
    EXPECT_NE(a, b);
    // Start again from a, so that the year is the only difference in the last comparison.
    b = a;
    b.year = 2019;
    EXPECT_NE(a, b);
}

} // namespace
