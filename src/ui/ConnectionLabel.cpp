#include "ui/ConnectionLabel.h"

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
        return QStringLiteral("Mac Wi-Fi");
    }
    return {};
}

} // namespace zf
