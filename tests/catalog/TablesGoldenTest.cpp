// Every fixed table (camera catalogue, settings, HERO3 video modes, CYD presets and menus) printed
// as text and compared with tests/data/tables.golden.txt, so a changed cell shows as a diff.
// ZF_WRITE_GOLDEN=1 writes the file instead (see tests/data/README.md).
#include "catalog/GoProModels.h"
#include "catalog/Hero3Modes.h"
#include "catalog/Hero3Settings.h"
#include "catalog/NumSettings.h"
#include "cyd/CYDLayout.h"
#include "cyd/CYDMenu.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>
#include <map>

using namespace zf;

namespace {

// ZF_TEST_DATA must be a string literal from the build, because it is joined with the file name at
// compile time.
const QString goldenPath = QStringLiteral(ZF_TEST_DATA "/tables.golden.txt");

// The quotes make empty texts and blanks at either end visible in the diff. Nothing inside the
// text is escaped, so the result is meant for reading and comparing, not for parsing.
QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Three states: no value prints as "either", false as "NTSC" and true as "PAL".
QString palText(const std::optional<bool>& pal)
{
    if (!pal)
        return QStringLiteral("either");
    return *pal ? QStringLiteral("PAL") : QStringLiteral("NTSC");
}

// Each entry of out becomes one line of the file, so a cell change alters one line only. The
// families are printed by themselves first, which also records their order and raw text.
void printModels(QStringList& out)
{
    out << QStringLiteral("# Camera families");
    for (const GoProAPI api : allGoProAPIs())
        out << quoted(rawValue(api));
    out << QString() << QStringLiteral("# Camera catalogue: id | name | year | family | note");
    for (const GoProModel& model : GoProModels::all())
        out << QStringList{quoted(model.id), quoted(model.name), QString::number(model.year),
                           rawValue(model.api), quoted(model.note)}
                   .join(QStringLiteral(" | "));
}

// The empty string appended first becomes the blank line between two tables. Options are printed
// in table order, so a reordering shows up as well as a changed value.
void printNumSettings(QStringList& out, const char* title, const std::vector<NumSetting>& table)
{
    out << QString()
        << QStringLiteral("# NumSettings.%1: id | name | label = value, …")
               .arg(QString::fromUtf8(title));
    for (const NumSetting& setting : table) {
        QStringList options;
        for (const NumOption& option : setting.options)
            options << quoted(option.label) + QStringLiteral(" = ") + QString::number(option.value);
        out << QString::number(setting.id) + QStringLiteral(" | ") + quoted(setting.name) +
                   QStringLiteral(" | ") + options.join(QStringLiteral(", "));
    }
}

// Same shape as printNumSettings, but code and hex are texts here and are quoted, so a lost
// leading zero such as "a" for "0a" stands out.
void printHero3Settings(QStringList& out, const char* title, const std::vector<Hero3Setting>& table)
{
    out << QString()
        << QStringLiteral("# Hero3Settings.%1: code | name | label = hex, …")
               .arg(QString::fromUtf8(title));
    for (const Hero3Setting& setting : table) {
        QStringList options;
        for (const Hero3Option& option : setting.options)
            options << quoted(option.label) + QStringLiteral(" = ") + quoted(option.hex);
        out << quoted(setting.code) + QStringLiteral(" | ") + quoted(setting.name) +
                   QStringLiteral(" | ") + options.join(QStringLiteral(", "));
    }
}

void printModes(QStringList& out)
{
    out << QString() << QStringLiteral("# Hero3Modes.fovNames");
    for (const auto& [code, name] : Hero3Modes::fovNames())
        out << quoted(code) + QStringLiteral(" = ") + quoted(name);
    // Every catalogue id, so modes appearing for another model show too.
    for (const GoProModel& model : GoProModels::all()) {
        const auto& modes = Hero3Modes::modes(model.id);
        // Models without modes get no heading here; their ids are gathered in one line at the end
        // of this function.
        if (modes.empty())
            continue;
        out << QString()
            << QStringLiteral("# Hero3Modes.modes(%1), %2 modes: # | label | vv | fs | fovs | pal")
                   .arg(quoted(model.id), QString::number(modes.size()));
        // Numbering restarts at 1 for each model. Inserting a mode therefore changes the lines of
        // all later modes of that model, but not those of other models.
        int n = 0;
        for (const Hero3VideoMode& mode : modes) {
            QStringList fovs;
            for (const QString& fov : mode.fovs)
                fovs << quoted(fov);
            out << QStringList{QString::number(++n),
                               quoted(mode.label),
                               quoted(mode.vv),
                               quoted(mode.fs),
                               fovs.isEmpty() ? QStringLiteral("none")
                                              : fovs.join(QStringLiteral(", ")),
                               palText(mode.pal)}
                       .join(QStringLiteral(" | "));
        }
    }
    // Together with the headings above, this line places each catalogue id in exactly one group,
    // so a model gaining or losing its modes is visible twice.
    out << QString() << QStringLiteral("# Models without modes");
    QStringList without;
    for (const GoProModel& model : GoProModels::all())
        if (Hero3Modes::modes(model.id).empty())
            without << model.id;
    out << without.join(QStringLiteral(", "));
}

void printPresets(QStringList& out)
{
    out << QString() << QStringLiteral("# CYD presets: title | cameras at most");
    for (const CYDLayout::Preset preset : CYDLayout::allPresets())
        out << quoted(CYDLayout::rawValue(preset)) + QStringLiteral(" | ") +
                   QString::number(CYDLayout::maxCameraCount(preset));
    // Every camera count from one to the preset's maximum, the first camera the CYD's own: a
    // preset's panel sizes and row heights depend on how many cameras it places.
    const QStringList cameras{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
    for (const CYDLayout::Preset preset : CYDLayout::allPresets()) {
        // Orientation is an input of preset(), so both layouts are printed for each camera count.
        // A preset for four cameras gives 2 * 4 = 8 blocks.
        for (const bool portrait : {false, true}) {
            for (int n = 1; n <= CYDLayout::maxCameraCount(preset); ++n) {
                out << QString()
                    << QStringLiteral(
                           "# preset %1, %2, %3, self c0: kind | camera | x y w h | text")
                           .arg(quoted(CYDLayout::rawValue(preset)),
                                portrait ? QStringLiteral("portrait") : QStringLiteral("landscape"),
                                n == 1 ? QStringLiteral("1 camera")
                                       : QStringLiteral("%1 cameras").arg(n));
                const CYDLayout layout =
                    CYDLayout::preset(preset, cameras.mid(0, n), portrait, QStringLiteral("c0"));
                // Parts keep the order in which the preset placed them. A part without a camera
                // shows "-", and the ids of the parts are left out because they would not help in
                // comparing positions.
                for (const LayoutPart& part : layout.parts)
                    out << QStringList{LayoutPart::rawValue(part.kind),
                                       part.cameraID.value_or(QStringLiteral("-")),
                                       QStringList{QString::number(part.x), QString::number(part.y),
                                                   QString::number(part.w), QString::number(part.h)}
                                           .join(QLatin1Char(' ')),
                                       quoted(part.text)}
                               .join(QStringLiteral(" | "));
            }
        }
    }
}

void printMenus(QStringList& out)
{
    // Models sharing a menu are printed once, in catalogue order.
    std::vector<std::pair<QStringList, QStringList>> menus; // model ids, lines
    for (const GoProModel& model : GoProModels::all()) {
        const QStringList lines = CYDMenu::lines(model);
        // Menus count as shared only if all their lines are equal and in the same order. One
        // changed line moves a model out of its group into a block of its own.
        auto same = std::find_if(menus.begin(), menus.end(),
                                 [&](const auto& menu) { return menu.second == lines; });
        if (same == menus.end())
            menus.push_back({{model.id}, lines});
        else
            same->first << model.id;
    }
    for (const auto& [ids, lines] : menus) {
        out << QString() << QStringLiteral("# CYD menu of %1").arg(ids.join(QStringLiteral(", ")));
        // Appends each menu line as a separate entry, so each can differ on its own.
        out << lines;
    }
}

// The order of these calls is the order of the sections in the checked-in file; moving one makes
// nearly everything after it differ. The text ends with a line feed, like an ordinary text file.
QString allTables()
{
    QStringList out;
    printModels(out);
    printNumSettings(out, "gpControl", NumSettings::gpControl());
    printNumSettings(out, "openGoPro", NumSettings::openGoPro());
    printHero3Settings(out, "video", Hero3Settings::video());
    printHero3Settings(out, "capture", Hero3Settings::capture());
    printHero3Settings(out, "camera", Hero3Settings::camera());
    printModes(out);
    printPresets(out);
    printMenus(out);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

// Prints all tables once, then either writes them as the new golden file or compares them line by
// line with the one checked in.
TEST(TablesGolden, EveryTableAsCheckedIn)
{
    const QString printed = allTables();
    // Only the presence of the variable counts, not its value, so ZF_WRITE_GOLDEN=0 writes the
    // file too.
    if (qEnvironmentVariableIsSet("ZF_WRITE_GOLDEN")) {
        QFile file(goldenPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            << file.errorString().toStdString();
        file.write(printed.toUtf8());
        // Leaves the test as skipped, so a run that wrote the file is not reported as a passed
        // comparison. The file is closed when it goes out of scope on return.
        GTEST_SKIP() << "wrote " << goldenPath.toStdString();
    }

    QFile file(goldenPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly))
        << goldenPath.toStdString() << ": " << file.errorString().toStdString();
    // Both texts end with a line feed, so both lists end with an empty entry. A missing final line
    // feed in the file therefore counts as a difference.
    const QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QStringList actual = printed.split(QLatin1Char('\n'));
    int shown = 0;
    // Runs to the end of the longer list, so missing and surplus lines are both reported. It stops
    // after 20 differences, since one inserted line shifts all that follow.
    for (qsizetype i = 0; i < std::max(expected.size(), actual.size()) && shown < 20; ++i) {
        // value() returns the marker once the index is past the end of the shorter list, where
        // operator[] would be out of bounds.
        const QString want = expected.value(i, QStringLiteral("<end of file>"));
        const QString got = actual.value(i, QStringLiteral("<end of tables>"));
        if (want != got) {
            ADD_FAILURE() << "line " << i + 1 << "\n  checked in: " << want.toStdString()
                          << "\n  printed:    " << got.toStdString();
            ++shown;
        }
    }
    if (shown > 0)
        ADD_FAILURE()
            << "A table differs from " << goldenPath.toStdString()
            << ". If the change is meant, run with ZF_WRITE_GOLDEN=1 and review the diff.";
}
