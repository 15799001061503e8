#pragma once

#include <QString>

namespace zf {

// Every folder and tool location the firmware code touches, filled from one per-platform table.
// Tests build their own with temporary folders.
struct Paths {
    QString firmware;     // one folder per board camera
    QString cache;        // holds the "build-<sketch>-<tag>" folders
    QString appSupport;   // holds the private esptool copy
    QString sketchbook;   // one folder per sketch, plus "libraries"
    QString esp32Package; // the board package: "hardware/esp32/<version>", "tools/esptool_py"
    QString buildTool;    // arduino-cli: a path, or a bare name looked up on PATH at each use
    QString resources;    // the application's resource folder; empty when it has none
    QString resourceHint; // where that folder is looked for, to name when there is none
    QString toolPath;     // PATH handed to every external tool

    bool operator==(const Paths&) const = default;

    // What the table is computed from.
    struct Environment {
        QString home;
        QString documents;          // the desktop's documents folder; empty when unknown
        QString cacheLocation;      // the application's cache folder (one level: ".../Zanfrey")
        QString appDataLocation;    // the application's data folder (one level)
        QString appDir;             // folder of the running executable
        QString buildTreeResources; // resource folder of a build that is not installed
    };

    // The platform's table for that environment (Paths_linux.cpp / Paths_mac.cpp).
    static Paths forPlatform(const Environment& env);
    // The table for the running process.
    static Paths system();
    // Drops the download quarantine mark from a copied executable; nothing where there is none.
    static void clearQuarantine(const QString& file);
    // Swaps two existing entries of one file system in one step; false, with both left as they
    // were, where the file system cannot (errno tells why).
    static bool exchange(const QString& a, const QString& b);
    // Moves what an earlier version kept one level deeper, in "<folder>/Zanfrey", up into
    // `folder`, once; an entry whose name is taken in `folder` stays where it is.
    static void liftNested(const QString& folder);
};

} // namespace zf
