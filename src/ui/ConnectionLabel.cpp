/*
 * Maps enumerators to fixed display strings, except that the wording for hero7 comes from
 * PlatformWords.
 */
#include "ui/ConnectionLabel.h"

#include "platform/PlatformWords.h"
namespace zf {

QString connectionLabel(CameraKind kind)
{
    switch (kind) {
    case CameraKind::uno:
        return QStringLiteral("Uno R4 \u00b7 USB");
    case CameraKind::cyd:
        return QStringLiteral("CYD \u00b7 USB");
    case CameraKind::board:
        return QStringLiteral("ESP board \u00b7 USB");
    case CameraKind::hero7:
        return PlatformWords::wifiConnection();
    }
    // No default case, so compilers that check switches over enumerations can report an enumerator
    // left out; a value without a case gives a null string.
    return {};
}

QString familyTitle(GoProAPI api)
{
    switch (api) {
    case GoProAPI::legacy:
        return QStringLiteral("HERO3-era commands");
    case GoProAPI::gpControl:
        return QStringLiteral("gpControl (HERO4\u2013HERO8)");
    case GoProAPI::openGoPro:
        return QStringLiteral("Open GoPro (HERO9 and newer)");
    }
    return {};
}

} // namespace zf
