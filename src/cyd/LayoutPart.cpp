/*
 * Converts part kinds to and from their stored letters, tells which kinds follow a camera or carry
 * text, and creates, clamps and hashes parts. The kind list drives the reverse lookup, so the two
 * must agree.
 */
#include "cyd/LayoutPart.h"

#include <QHashFunctions>

#include <algorithm>

namespace zf {

QString LayoutPart::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::header:
        return QStringLiteral("H");
    case Kind::frame:
        return QStringLiteral("F");
    case Kind::name:
        return QStringLiteral("N");
    case Kind::picture:
        return QStringLiteral("P");
    case Kind::dot:
        return QStringLiteral("D");
    case Kind::status:
        return QStringLiteral("S");
    case Kind::text:
        return QStringLiteral("T");
    case Kind::signal:
        return QStringLiteral("W");
    }
    return {};
}

std::optional<LayoutPart::Kind> LayoutPart::kindFromRaw(const QString& letter)
{
    // Searches rawValue() backwards, so the letters are written down once. The match is exact: "h"
    // finds nothing.
    for (Kind kind : allKinds()) {
        if (rawValue(kind) == letter) {
            return kind;
        }
    }
    return std::nullopt;
}

const std::vector<LayoutPart::Kind>& LayoutPart::allKinds()
{
    // A kind left out here could be written but not read back.
    static const std::vector<Kind> kinds{Kind::header, Kind::frame,  Kind::name, Kind::picture,
                                         Kind::dot,    Kind::status, Kind::text, Kind::signal};
    return kinds;
}

bool LayoutPart::followsCamera(Kind kind)
{
    return kind != Kind::header && kind != Kind::text;
}

bool LayoutPart::hasText(Kind kind)
{
    return !followsCamera(kind);
}

LayoutPart LayoutPart::make(Kind kind, const std::optional<QString>& cameraID, qint64 x, qint64 y,
                            qint64 w, qint64 h, const QString& text)
{
    return LayoutPart{QUuid::createUuid(), kind, cameraID, x, y, w, h, text};
}

void LayoutPart::clamp(qint64 screenW, qint64 screenH)
{
    // Size comes before position, because the limits of x and y use the final w and h. On a 320
    // wide screen, x 310 with w 50 becomes x 270.
    w = std::max<qint64>(4, std::min(w, screenW));
    h = std::max<qint64>(4, std::min(h, screenH));
    x = std::max<qint64>(0, std::min(x, screenW - w));
    y = std::max<qint64>(0, std::min(y, screenH - h));
}

size_t qHash(const LayoutPart& part, size_t seed) noexcept
{
    // Whether a camera is present is hashed separately, so an absent id and an empty one feed
    // different input.
    return qHashMulti(seed, part.id, static_cast<int>(part.kind), part.cameraID.has_value(),
                      part.cameraID.value_or(QString()), part.x, part.y, part.w, part.h, part.text);
}

} // namespace zf
