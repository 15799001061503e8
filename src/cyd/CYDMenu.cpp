/*
 * Turns a camera model's catalogue tables into the flat, depth-tagged menu for a CYD and into the
 * text lines that carry it. items() appends rows in display order, each heading before its
 * children, and lines() wraps that result between a begin and an end marker. Row texts pass
 * through label() on the way in, so the separator of the line format can't occur in them. Nothing
 * is kept between calls.
 */
#include "cyd/CYDMenu.h"

#include "cyd/CYDLayout.h"
#include "catalog/Hero3Settings.h"
#include "catalog/NumSettings.h"

namespace zf {

namespace {

// A mode's group: its label without the last word ("1080p SuperView 48" -> "1080p SuperView").
QString modeGroup(const QString& label)
{
    // Splitting and rejoining collapses repeated spaces, so the group is a true prefix of the
    // label only when its words are separated by single spaces; items() relies on that to strip
    // it. A one-word label gives an empty group.
    QStringList words = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty()) {
        words.removeLast();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

QString CYDMenu::label(const QString& text)
{
    // The board splits menu lines on "|".
    QString out = CYDLayout::leadingCharacters(text, 28);
    // Done after the cut and one for one, so the 28-character limit still holds.
    out.replace(QLatin1Char('|'), QLatin1Char('/'));
    return out;
}

QString CYDMenu::cmdLine(const std::vector<Hero3Command>& pairs)
{
    // Pairs (AB, 01) and (CD, 02) give "CAM AB 01;CAM CD 02"; no pairs give an empty string, which
    // a row would show as a heading.
    QStringList cmds;
    for (const auto& [code, hex] : pairs) {
        cmds.append(QStringLiteral("CAM %1 %2").arg(code, hex));
    }
    return cmds.join(QLatin1Char(';'));
}

std::vector<CYDMenu::Item> CYDMenu::items(const GoProModel& model)
{
    std::vector<Item> out;
    // Leaving out `cmds` makes the row a heading. Only the text is shortened; commands go through
    // whole.
    auto add = [&out](int depth, const QString& text, const QString& cmds = {}) {
        out.push_back(Item{depth, label(text), cmds});
    };

    switch (model.api) {
    case GoProAPI::gpControl:
        add(0, QStringLiteral("Put camera to sleep"), QStringLiteral("POWER OFF"));
        break;
    case GoProAPI::legacy:
        add(0, QStringLiteral("Power"));
        add(1, QStringLiteral("Turn camera on"), QStringLiteral("POWER ON"));
        add(1, QStringLiteral("Turn camera off"), QStringLiteral("POWER OFF"));
        break;
    case GoProAPI::openGoPro:
        break;
    }

    add(0, QStringLiteral("Camera mode"));
    add(1, QStringLiteral("Video"), QStringLiteral("MODE VIDEO"));
    add(1, QStringLiteral("Photo"), QStringLiteral("MODE PHOTO"));
    add(1,
        model.api == GoProAPI::gpControl ? QStringLiteral("Multi-shot")
                                         : QStringLiteral("Time-lapse"),
        QStringLiteral("MODE TIMELAPSE"));

    // These models are described entirely by the numeric tables, so they return before the Hero3
    // tables, which serve the legacy models.
    if (model.api != GoProAPI::legacy) {
        for (const NumSetting& setting : NumSettings::forAPI(model.api)) {
            add(0, setting.name);
            for (const NumOption& option : setting.options) {
                add(1, option.label, QStringLiteral("SET %1 %2").arg(setting.id).arg(option.value));
            }
        }
        return out;
    }

    const auto& modes = Hero3Modes::modes(model.id);
    if (!modes.empty()) {
        if (const auto safe = Hero3Modes::safeDefault(model.id)) {
            add(0, QStringLiteral("Safest: %1 Wide").arg(safe->label),
                cmdLine(Hero3Modes::commands(*safe, QStringLiteral("00"))));
        }
        add(0, QStringLiteral("Video mode"));
        // Groups keep the order of first appearance. Rescanning the modes for each group puts its
        // members under one heading even if the table interleaves them.
        QStringList groups;
        for (const Hero3VideoMode& mode : modes) {
            const QString group = modeGroup(mode.label);
            if (!groups.contains(group)) {
                groups.append(group);
            }
        }
        for (const QString& group : groups) {
            add(1, group);
            for (const Hero3VideoMode& mode : modes) {
                if (modeGroup(mode.label) != group) {
                    continue;
                }
                QString name = mode.label;
                // "1080p SuperView 48" loses "1080p SuperView " and ends up as "48 fps".
                name.remove(group + QLatin1Char(' '));
                name += QStringLiteral(" fps");
                if (mode.pal.value_or(false)) {
                    name += QStringLiteral(" PAL");
                }
                // With fewer than two fields of view there is nothing to choose, so the mode gets
                // one row and its commands are built without one.
                if (mode.fovs.size() < 2) {
                    add(2, name, cmdLine(Hero3Modes::commands(mode, std::nullopt)));
                    continue;
                }
                for (const QString& fov : mode.fovs) {
                    const auto it = Hero3Modes::fovNames().find(fov);
                    // A code without a known name is shown as it is.
                    const QString fovName = it == Hero3Modes::fovNames().end() ? fov : it->second;
                    add(2, name + QLatin1Char(' ') + fovName,
                        cmdLine(Hero3Modes::commands(mode, fov)));
                }
            }
        }
    }

    // A copy, because the lists common to these models are appended to it: video settings first,
    // then capture, then camera.
    std::vector<Hero3Setting> settings = Hero3Settings::video(model.id);
    for (const auto* list : {&Hero3Settings::capture(), &Hero3Settings::camera()}) {
        settings.insert(settings.end(), list->begin(), list->end());
    }
    for (const Hero3Setting& setting : settings) {
        add(0, setting.name);
        for (const Hero3Option& option : setting.options) {
            add(1, option.label, QStringLiteral("CAM %1 %2").arg(setting.code, option.hex));
        }
    }
    return out;
}

QStringList CYDMenu::lines(const GoProModel& model)
{
    QStringList out{QStringLiteral("MENU BEGIN")};
    for (const Item& item : items(model)) {
        // Label and commands are filled in by one arg() call, so a label containing "%3" stays
        // literal and isn't replaced by the commands.
        out.append(QStringLiteral("MI %1|%2|%3").arg(item.depth).arg(item.label, item.cmds));
    }
    out.append(QStringLiteral("MENU END"));
    return out;
}

} // namespace zf
