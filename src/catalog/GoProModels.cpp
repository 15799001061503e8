/*
 * Holds the fixed table of camera models and the text form of their command families. The table is
 * built on the first call of all(), and both lookups read it from there: model() hands out a
 * reference into it, models() a filtered copy. A model's family comes from its row, so a row
 * decides which commands and settings apply to that camera.
 */
#include "catalog/GoProModels.h"

#include <QHashFunctions>

namespace zf {

QString rawValue(GoProAPI api)
{
    switch (api) {
    case GoProAPI::legacy:
        return QStringLiteral("legacy");
    case GoProAPI::gpControl:
        return QStringLiteral("gpControl");
    case GoProAPI::openGoPro:
        return QStringLiteral("openGoPro");
    }
    // Each family returns above, so only a value cast from outside the enum gets here.
    return {};
}

std::optional<GoProAPI> goProAPIFromRaw(const QString& text)
{
    // Searching by rawValue keeps the two directions in step. A new family must be added to the
    // enum, to rawValue and to allGoProAPIs, or its text is not found here.
    for (GoProAPI api : allGoProAPIs()) {
        if (rawValue(api) == text) {
            return api;
        }
    }
    return std::nullopt;
}

const std::vector<GoProAPI>& allGoProAPIs()
{
    static const std::vector<GoProAPI> apis{GoProAPI::legacy, GoProAPI::gpControl,
                                            GoProAPI::openGoPro};
    return apis;
}

size_t qHash(const GoProModel& model, size_t seed) noexcept
{
    // Covers the same five fields as the defaulted operator==, so equal models get equal hashes. A
    // field added to one must not make equal models hash differently.
    return qHashMulti(seed, model.id, model.name, model.year, static_cast<int>(model.api),
                      model.note);
}

namespace {

std::vector<GoProModel> buildCatalogue()
{
    const QString basic = QStringLiteral("Basic control. Settings menus are for the HERO3 family.");
    const QString noScreen = QStringLiteral(
        "No screen: its Wi-Fi turns on from the camera's info button or the Quik app.");
    const QString oneLens = QStringLiteral("Live view shows one lens.");
    const QString unofficial =
        QStringLiteral("Not on GoPro's official Open GoPro list \u2014 control may be partial.");
    using A = GoProAPI;
    auto row = [](const char* id, const char* name, int year, A api, const QString& note = {}) {
        return GoProModel{QString::fromUtf8(id), QString::fromUtf8(name), year, api, note};
    };
    // The rows run by year, and all() and models() keep this order. Ids are matched as exact text
    // by model() and by the HERO3 tables, so renaming one cuts those links.
    return {
        row("hero2", "HERO2 + Wi-Fi BacPac", 2011, A::legacy, basic),
        row("hero3-white", "HERO3 White", 2012, A::legacy),
        row("hero3-silver", "HERO3 Silver", 2012, A::legacy),
        row("hero3-black", "HERO3 Black", 2012, A::legacy),
        row("hero3plus-silver", "HERO3+ Silver", 2013, A::legacy),
        row("hero3plus-black", "HERO3+ Black", 2013, A::legacy),
        row("hero4-silver", "HERO4 Silver", 2014, A::gpControl),
        row("hero4-black", "HERO4 Black", 2014, A::gpControl),
        row("hero-plus", "HERO+ / HERO+ LCD", 2015, A::gpControl),
        row("hero4-session", "HERO4 Session / HERO Session", 2015, A::gpControl, noScreen),
        row("hero5-black", "HERO5 Black", 2016, A::gpControl),
        row("hero5-session", "HERO5 Session", 2016, A::gpControl),
        row("hero6-black", "HERO6 Black", 2017, A::gpControl),
        row("fusion", "Fusion", 2017, A::gpControl, oneLens),
        row("hero-2018", "HERO (2018)", 2018, A::gpControl),
        row("hero7-white", "HERO7 White", 2018, A::gpControl),
        row("hero7-silver", "HERO7 Silver", 2018, A::gpControl),
        row("hero7-black", "HERO7 Black", 2018, A::gpControl),
        row("hero8-black", "HERO8 Black", 2019, A::gpControl),
        row("max", "MAX", 2019, A::gpControl, oneLens),
        row("hero9-black", "HERO9 Black", 2020, A::openGoPro),
        row("hero10-black", "HERO10 Black / Bones", 2021, A::openGoPro),
        row("hero11-black", "HERO11 Black", 2022, A::openGoPro),
        row("hero11-mini", "HERO11 Black Mini", 2022, A::openGoPro),
        row("hero12-black", "HERO12 Black", 2023, A::openGoPro),
        row("hero13-black", "HERO13 Black", 2024, A::openGoPro),
        row("hero-2024", "HERO (2024)", 2024, A::openGoPro, unofficial),
        row("max2", "MAX2", 2025, A::openGoPro, oneLens),
        row("lit-hero", "LIT HERO", 2025, A::openGoPro, unofficial),
    };
}

} // namespace

const std::vector<GoProModel>& GoProModels::all()
{
    // A function-local static is built once, even with several threads, and is not changed
    // afterwards, so references to its rows stay valid until the program ends.
    static const std::vector<GoProModel> catalogue = buildCatalogue();
    return catalogue;
}

const GoProModel& GoProModels::model(const QString& id)
{
    const auto& rows = all();
    const GoProModel* fallback = nullptr;
    for (const GoProModel& row : rows) {
        if (row.id == id) {
            return row;
        }
        // Only remembers the row and keeps searching, because the wanted id may come later:
        // "hero12-black" passes this row before it is found.
        if (row.id == QLatin1String("hero3plus-black")) {
            fallback = &row;
        }
    }
    // Must not be null, so the "hero3plus-black" row has to stay in the catalogue. An unknown id
    // such as "hero99" ends here.
    return *fallback;
}

std::vector<GoProModel> GoProModels::models(GoProAPI api)
{
    std::vector<GoProModel> out;
    for (const GoProModel& row : all()) {
        if (row.api == api) {
            out.push_back(row);
        }
    }
    return out;
}

} // namespace zf
