/*
 * Builds a fresh status from the parsed fields, carrying nothing over from an earlier line.
 */
#include "board/CamStatus.h"

namespace zf {

static bool flag(const QHash<QString, QString>& fields, const QString& key)
{
    // A missing key yields an empty string, which differs from "1" and so reads as false.
    return fields.value(key) == QLatin1String("1");
}

CamStatus CamStatus::fromFields(const QHash<QString, QString>& fields)
{
    CamStatus status;
    status.wifi = flag(fields, QStringLiteral("WIFI"));
    status.cam = flag(fields, QStringLiteral("CAM"));
    status.rec = flag(fields, QStringLiteral("REC"));
    status.mode = fields.value(QStringLiteral("MODE"), QStringLiteral("?"));
    status.live = flag(fields, QStringLiteral("LIVE"));
    return status;
}

} // namespace zf
