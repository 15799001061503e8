#pragma once

#include "cyd/LayoutPart.h"

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <vector>

namespace zf {

// A CYD screen layout: parts in drawing order (later over earlier) for one orientation.
struct CYDLayout {
    // Ready-made layouts; the text values are the Presets menu titles.
    enum class Preset { one, two, oneBigTwoSmall, four, six, list };

    static constexpr int maxParts = 32;  // a board draws at most this many
    static constexpr int maxCameras = 8; // and follows at most this many cameras

    std::vector<LayoutPart> parts;
    bool portrait = false;

    static QString rawValue(Preset preset);
    static std::optional<Preset> presetFromRaw(const QString& title);
    static const std::vector<Preset>& allPresets();
    // Cameras a preset places at most.
    static int maxCameraCount(Preset preset);

    // Screen size of the orientation: 320 x 240 landscape, 240 x 320 portrait.
    qint64 screenWidth() const { return portrait ? 240 : 320; }
    qint64 screenHeight() const { return portrait ? 320 : 240; }

    // Distinct camera ids in part order (first appearance), at most eight.
    QStringList cameraSlots() const;

    // "LAYOUT BEGIN[ P]", one "EL" line per part (first 32), "LAYOUT END"; each part's slot is its
    // camera's position in `slotIDs`, -1 when absent. The lines do not depend on `selfCameraID`.
    QStringList lines(const QString& selfCameraID, const QStringList& slotIDs) const;

    // A fresh layout (new part ids) of `preset` for the first cameras, in the given order.
    static CYDLayout preset(Preset preset, const QStringList& cameras, bool portrait,
                            const std::optional<QString>& selfCamera);

    QByteArray encode() const;
    // Absent when the JSON is not a readable layout (any unreadable part spoils the whole).
    static std::optional<CYDLayout> decode(const QByteArray& json);

    // The first `count` user-perceived characters (grapheme clusters) of `text`.
    static QString leadingCharacters(const QString& text, int count);

    bool operator==(const CYDLayout&) const = default;
};
size_t qHash(const CYDLayout& layout, size_t seed = 0) noexcept;

} // namespace zf
