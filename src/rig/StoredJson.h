#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace zf {

// The JSON text of a stored entry: data as written, or text where the store gave a string back.
std::optional<QByteArray> storedJson(const QVariant& stored);

} // namespace zf
