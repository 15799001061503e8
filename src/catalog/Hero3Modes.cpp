/*
 * Lists the video modes each HERO3-family model offers and turns a chosen mode into the commands
 * that set it. The builder functions make one table per model, and modes() keeps them in a map by
 * model id. safeDefault() searches the list modes() returns, and commands() works from a single
 * mode without knowing its model. So the rules about field of view and video standard must already
 * be in the mode itself.
 */
#include "catalog/Hero3Modes.h"

#include <QHashFunctions>

namespace zf {

size_t qHash(const Hero3VideoMode& mode, size_t seed) noexcept
{
    // Gives the three states of the optional separate numbers: 1 for PAL, 0 for NTSC and -1 for a
    // mode that suits either.
    const int pal = mode.pal ? (*mode.pal ? 1 : 0) : -1;
    return qHashMulti(seed, mode.label, mode.vv, mode.fs, mode.fovs.join(QLatin1Char(',')), pal);
}

namespace {

// ANY leaves the mode's pal absent, which makes commands() send no VM at all.
enum Std { NTSC, PAL, ANY };

Hero3VideoMode mode(const char* label, const char* vv, const char* fs, const char* fovs, Std std)
{
    Hero3VideoMode m;
    m.label = QString::fromUtf8(label);
    m.vv = QString::fromUtf8(vv);
    m.fs = QString::fromUtf8(fs);
    // SkipEmptyParts matters for "": without it the split would give a list with one empty code,
    // and commands() would send an empty FV. With it the list is empty, which means a fixed field
    // of view.
    m.fovs = QString::fromUtf8(fovs).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (std != ANY) {
        m.pal = std == PAL;
    }
    return m;
}

const char* const kAll = "00 01 02";

// The first 16 rows, up to "1080p 24", are also the start of the hero3-black list, so adding,
// removing or moving a row among them changes that model too. Within one list the pair of vv and
// fs must stay unique, since identity() is built from it: "1080p 60" gives "0308".
std::vector<Hero3VideoMode> hero3plusBlack()
{
    return {
        mode("4K 15", "06", "01", "", NTSC),
        mode("4K 12.5", "06", "02", "", PAL),
        mode("4K 17:9 12", "08", "00", "", ANY),
        mode("2.7K 30", "05", "05", "00 01", NTSC),
        mode("2.7K 25", "05", "04", "00 01", PAL),
        mode("2.7K 17:9 24", "07", "03", "", ANY),
        mode("1440p 48", "04", "06", "", ANY),
        mode("1440p 30", "04", "05", "", NTSC),
        mode("1440p 25", "04", "04", "", PAL),
        mode("1440p 24", "04", "03", "", ANY),
        mode("1080p 60", "03", "08", kAll, NTSC),
        mode("1080p 50", "03", "07", kAll, PAL),
        mode("1080p 48", "03", "06", kAll, ANY),
        mode("1080p 30", "03", "05", kAll, NTSC),
        mode("1080p 25", "03", "04", kAll, PAL),
        mode("1080p 24", "03", "03", kAll, ANY),
        mode("1080p SuperView 48", "09", "06", "", ANY),
        mode("1080p SuperView 30", "09", "05", "", NTSC),
        mode("1080p SuperView 25", "09", "04", "", PAL),
        mode("1080p SuperView 24", "09", "03", "", ANY),
        mode("960p 100", "02", "09", "", PAL),
        mode("960p 60", "02", "08", "", NTSC),
        mode("960p 50", "02", "07", "", PAL),
        mode("960p 48", "02", "06", "", ANY),
        mode("720p 120", "01", "0a", "00 02", NTSC),
        mode("720p 100", "01", "09", "00 02", PAL),
        mode("720p 60", "01", "08", kAll, NTSC),
        mode("720p 50", "01", "07", kAll, PAL),
        mode("720p SuperView 100", "0a", "09", "", PAL),
        mode("720p SuperView 60", "0a", "08", "", NTSC),
        mode("720p SuperView 50", "0a", "07", "", PAL),
        mode("WVGA 240", "00", "0b", "", ANY),
    };
}

std::vector<Hero3VideoMode> hero3Black()
{
    const auto plus = hero3plusBlack();
    // Takes rows 0 to 15 and so needs at least 16 of them. The remaining modes are written out
    // below because this model has no SuperView rows and fewer 960p ones.
    std::vector<Hero3VideoMode> out(plus.begin(), plus.begin() + 16);
    out.push_back(mode("960p 100", "02", "09", "", PAL));
    out.push_back(mode("960p 48", "02", "06", "", ANY));
    out.push_back(mode("720p 120", "01", "0a", "00 02", NTSC));
    out.push_back(mode("720p 100", "01", "09", "00 02", PAL));
    out.push_back(mode("720p 60", "01", "08", kAll, NTSC));
    out.push_back(mode("720p 50", "01", "07", kAll, PAL));
    out.push_back(mode("WVGA 240", "00", "0b", "", ANY));
    return out;
}

std::vector<Hero3VideoMode> hero3plusSilver()
{
    // The two fastest 720p modes allow just "00", so any other wanted code falls back to Wide in
    // commands().
    return {
        mode("1080p 60", "03", "08", kAll, NTSC), mode("1080p 50", "03", "07", kAll, PAL),
        mode("1080p 30", "03", "05", kAll, NTSC), mode("1080p 25", "03", "04", kAll, PAL),
        mode("960p 60", "02", "08", "", NTSC),    mode("960p 50", "02", "07", "", PAL),
        mode("960p 30", "02", "05", "", NTSC),    mode("960p 25", "02", "04", "", PAL),
        mode("720p 120", "01", "0a", "00", NTSC), mode("720p 100", "01", "09", "00", PAL),
        mode("720p 60", "01", "08", kAll, NTSC),  mode("720p 50", "01", "07", kAll, PAL),
        mode("WVGA 120", "00", "0a", "", NTSC),   mode("WVGA 100", "00", "09", "", PAL),
    };
}

std::vector<Hero3VideoMode> hero3Silver()
{
    return {
        mode("1080p 30", "03", "05", kAll, NTSC), mode("1080p 25", "03", "04", kAll, PAL),
        mode("960p 48", "02", "06", "", ANY),     mode("720p 60", "01", "08", kAll, NTSC),
        mode("720p 50", "01", "07", kAll, PAL),   mode("WVGA 120", "00", "0a", "", NTSC),
        mode("WVGA 100", "00", "09", "", PAL),
    };
}

std::vector<Hero3VideoMode> hero3White()
{
    // A list holding just "00" is not the same as an empty one: "1080p 30" makes commands() send
    // FV 00, while "960p 30" sends no FV.
    return {
        mode("1080p 30", "03", "05", "00", NTSC), mode("1080p 25", "03", "04", "00", PAL),
        mode("960p 30", "02", "05", "", NTSC),    mode("960p 25", "02", "04", "", PAL),
        mode("720p 60", "01", "08", "00", NTSC),  mode("720p 50", "01", "07", "00", PAL),
        mode("WVGA 60", "00", "08", "", NTSC),    mode("WVGA 50", "00", "07", "", PAL),
    };
}

} // namespace

const std::map<QString, QString>& Hero3Modes::fovNames()
{
    static const std::map<QString, QString> names{{QStringLiteral("00"), QStringLiteral("Wide")},
                                                  {QStringLiteral("01"), QStringLiteral("Medium")},
                                                  {QStringLiteral("02"), QStringLiteral("Narrow")}};
    return names;
}

const std::vector<Hero3VideoMode>& Hero3Modes::modes(const QString& modelID)
{
    static const std::map<QString, std::vector<Hero3VideoMode>> tables{
        {QStringLiteral("hero3plus-black"), hero3plusBlack()},
        {QStringLiteral("hero3-black"), hero3Black()},
        {QStringLiteral("hero3plus-silver"), hero3plusSilver()},
        {QStringLiteral("hero3-silver"), hero3Silver()},
        {QStringLiteral("hero3-white"), hero3White()},
    };
    // Static, so the reference returned for an unknown id outlives the call.
    static const std::vector<Hero3VideoMode> none;
    const auto it = tables.find(modelID);
    return it == tables.end() ? none : it->second;
}

std::optional<Hero3VideoMode> Hero3Modes::safeDefault(const QString& modelID)
{
    for (const Hero3VideoMode& m : modes(modelID)) {
        // Matches the codes and not the label. All five tables have this pair, so only an id
        // without a table ends with no value.
        if (m.vv == QLatin1String("03") && m.fs == QLatin1String("05")) {
            return m;
        }
    }
    return std::nullopt;
}

std::vector<Hero3Command> Hero3Modes::commands(const Hero3VideoMode& mode,
                                               const std::optional<QString>& fov)
{
    std::vector<Hero3Command> out;
    // For "4K 12.5", which is PAL with a fixed view, the result is VM 01, VV 06, FS 02. For "1440p
    // 48", which suits either standard, it is VV 04, FS 06.
    if (mode.pal) {
        out.emplace_back(QStringLiteral("VM"),
                         *mode.pal ? QStringLiteral("01") : QStringLiteral("00"));
    }
    out.emplace_back(QStringLiteral("VV"), mode.vv);
    out.emplace_back(QStringLiteral("FS"), mode.fs);
    if (!mode.fovs.isEmpty()) {
        // The wanted code is read only if there is one and the mode allows it. For "720p 120" with
        // "00 02", asking for "01" gives "00", and asking for "02" gives "02".
        const QString f = fov && mode.fovs.contains(*fov) ? *fov : mode.fovs.first();
        out.emplace_back(QStringLiteral("FV"), f);
    }
    return out;
}

} // namespace zf
