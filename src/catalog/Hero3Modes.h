#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zf {

// One HERO3 resolution and frame-rate combination.
struct Hero3VideoMode {
    QString label;           // e.g. "1080p SuperView 48"
    QString vv;              // resolution code
    QString fs;              // frame-rate code
    QStringList fovs;        // allowed field-of-view codes in offer order; empty = fixed
    std::optional<bool> pal; // true PAL, false NTSC, absent = either

    // Unique within one model's list.
    QString identity() const { return vv + fs; }
    bool operator==(const Hero3VideoMode&) const = default;
};
size_t qHash(const Hero3VideoMode& mode, size_t seed = 0) noexcept;

using Hero3Command = std::pair<QString, QString>; // (code, hex)

struct Hero3Modes {
    // "00" Wide, "01" Medium, "02" Narrow.
    static const std::map<QString, QString>& fovNames();
    // The modes of a HERO3-family model id (exact match); empty for every other id.
    static const std::vector<Hero3VideoMode>& modes(const QString& modelID);
    // The "1080p 30" NTSC mode ("03","05") of the model, if it has modes.
    static std::optional<Hero3VideoMode> safeDefault(const QString& modelID);
    // VM (when pal is set), VV, FS, then FV (wanted code if allowed, else the first allowed; none
    // when the mode has no fovs).
    static std::vector<Hero3Command> commands(const Hero3VideoMode& mode,
                                              const std::optional<QString>& fov);
};

} // namespace zf
