#pragma once

#include "catalog/CameraConfig.h"

#include <QStringList>

#include <vector>

namespace zf::test {

// The ids of a camera list, in its order.
inline QStringList ids(const std::vector<CameraConfig>& cameras)
{
    QStringList result;
    for (const CameraConfig& config : cameras)
        result.append(config.id);
    return result;
}

} // namespace zf::test
