/*
 * Accepts stored bytes or text only; other types, an invalid QVariant included, give nullopt.
 */
#include "rig/StoredJson.h"

namespace zf {

std::optional<QByteArray> storedJson(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::QByteArray)
        return stored.toByteArray();
    if (stored.typeId() == QMetaType::QString)
        return stored.toString().toUtf8();
    return std::nullopt;
}

} // namespace zf
