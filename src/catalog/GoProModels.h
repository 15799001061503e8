#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace zf {

// A camera's command family; derived from its model, never stored.
enum class GoProAPI { legacy, gpControl, openGoPro };

QString rawValue(GoProAPI api);
// Exactly "legacy", "gpControl" or "openGoPro" (case-sensitive); absent otherwise.
std::optional<GoProAPI> goProAPIFromRaw(const QString& text);
// All families in declaration order.
const std::vector<GoProAPI>& allGoProAPIs();

struct GoProModel {
    QString id;
    QString name;
    int year = 0;
    GoProAPI api = GoProAPI::legacy;
    QString note;

    bool operator==(const GoProModel&) const = default;
};
size_t qHash(const GoProModel& model, size_t seed = 0) noexcept;

// The fixed catalogue of known camera models, built once on first use.
struct GoProModels {
    static const std::vector<GoProModel>& all();
    // The row with exactly this id, else the "hero3plus-black" row; never fails.
    static const GoProModel& model(const QString& id);
    static std::vector<GoProModel> models(GoProAPI api);
};

} // namespace zf
