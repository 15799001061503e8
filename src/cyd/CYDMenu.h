#pragma once

#include "catalog/GoProModels.h"
#include "catalog/Hero3Modes.h"

#include <QStringList>

#include <vector>

namespace zf {

// The settings menu a CYD offers for its own camera, built from the catalogue and settings tables.
struct CYDMenu {
    struct Item {
        int depth = 0; // 0 to 2; nests under the nearest earlier item of smaller depth
        QString label; // at most 28 characters, no "|"
        QString cmds;  // empty for a heading, else board commands joined by ";"
        bool operator==(const Item&) const = default;
    };

    static std::vector<Item> items(const GoProModel& model);
    // "CAM <code> <hex>" per pair, joined by ";".
    static QString cmdLine(const std::vector<Hero3Command>& pairs);
    // "MENU BEGIN", "MI <depth>|<label>|<cmds>" per item, "MENU END".
    static QStringList lines(const GoProModel& model);
    // First 28 characters, then every "|" replaced by "/".
    static QString label(const QString& text);
};

} // namespace zf
