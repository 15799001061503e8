#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace zf {

// One element of a CYD screen layout: a pixel rectangle that draws one thing.
struct LayoutPart {
    // Stored as its letter; declaration order is the order of the editor's menus.
    enum class Kind { header, frame, name, picture, dot, status, text, signal };

    QUuid id;
    Kind kind = Kind::header;
    std::optional<QString> cameraID; // absent for parts that follow no camera
    qint64 x = 0;
    qint64 y = 0;
    qint64 w = 0;
    qint64 h = 0;
    QString text; // label of header and text parts

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& letter);
    static const std::vector<Kind>& allKinds();
    // Every kind but header and text shows one camera.
    static bool followsCamera(Kind kind);
    // Only header and text parts carry a label.
    static bool hasText(Kind kind);

    // A fresh part with a new id.
    static LayoutPart make(Kind kind, const std::optional<QString>& cameraID, qint64 x, qint64 y,
                           qint64 w, qint64 h, const QString& text = {});

    // At least 4 x 4, at most the W x H screen, and wholly on it.
    void clamp(qint64 screenW, qint64 screenH);

    bool operator==(const LayoutPart&) const = default;
};
size_t qHash(const LayoutPart& part, size_t seed = 0) noexcept;

} // namespace zf
