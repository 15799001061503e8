/*
 * Turns a camera's JSON description, or a fixed table, into groups of settings ready to list. The
 * JSON route walks the parsed tree recursively, passing down the current group name, and tries
 * each object as a setting before descending into its members. One result list and one set of ids
 * already listed are shared by the whole walk, which keeps a setting from appearing twice.
 */
#include "wifi/Hero7SettingsList.h"

#include "wifi/CameraJson.h"

#include <algorithm>

namespace zf {

namespace {

std::optional<QString> textMember(const CameraJson& object, std::string_view name)
{
    const CameraJson* value = object.member(name);
    return value ? value->text() : std::nullopt;
}

std::optional<qint64> integerMember(const CameraJson& object, std::string_view name)
{
    const CameraJson* value = object.member(name);
    return value ? value->integer() : std::nullopt;
}

// Groups are matched by name, so sections with the same title merge at the place of the first one.
// A group is created only together with a setting, which keeps empty groups out of the walk's
// result.
void append(std::vector<Hero7SettingGroup>& groups, const QString& group, Hero7Setting setting)
{
    const auto it = std::find_if(groups.begin(), groups.end(),
                                 [&](const Hero7SettingGroup& g) { return g.name == group; });
    if (it != groups.end())
        it->settings.push_back(std::move(setting));
    else
        groups.push_back({group, {std::move(setting)}});
}

// True when the object is a setting not met before; it is then listed if it has usable options.
bool takeSetting(const CameraJson& object, const QString& group,
                 std::vector<Hero7SettingGroup>& groups, std::set<qint64>& seen)
{
    const auto id = integerMember(object, "id");
    const auto name = textMember(object, "display_name");
    const CameraJson* options = object.member("options");
    // Returning false makes the caller search the object's members instead, so a container that
    // merely has an id is still explored. A repeated id also takes this route.
    if (!id || !name || !options || !options->isArray() || seen.count(*id))
        return false;
    const auto& elements = options->elements();
    if (!std::all_of(elements.begin(), elements.end(),
                     [](const CameraJson& e) { return e.isObject(); }))
        return false;

    Hero7Setting setting{*id, *name, {}};
    for (const CameraJson& option : elements) {
        const auto label = textMember(option, "display_name");
        const auto value = integerMember(option, "value");
        // An option lacking a text label or an integer value is dropped alone; the rest of the
        // setting survives.
        if (label && value)
            setting.options.push_back({*label, *value});
    }
    if (!setting.options.empty()) {
        // The id is marked only when something was listed, so a setting without usable options
        // doesn't block a later one with the same id.
        seen.insert(*id);
        append(groups, group, std::move(setting));
    }
    return true;
}

} // namespace

std::optional<std::vector<Hero7SettingGroup>>
Hero7SettingsList::fromGpControl(const QByteArray& body)
{
    const std::optional<CameraJson> root = CameraJson::parse(body);
    // A bare number or string at the top is refused, while an empty object or array gives an empty
    // list, not an absent one.
    if (!root || (!root->isObject() && !root->isArray()))
        return std::nullopt;
    std::vector<Hero7SettingGroup> groups;
    std::set<qint64> seen;
    collect(*root, defaultGroup(), groups, seen);
    return groups;
}

void Hero7SettingsList::collect(const CameraJson& value, const QString& group,
                                std::vector<Hero7SettingGroup>& groups, std::set<qint64>& seen)
{
    if (value.isArray()) {
        for (const CameraJson& element : value.elements())
            collect(element, group, groups, seen);
        return;
    }
    if (!value.isObject() || takeSetting(value, group, groups, seen))
        return;
    QString inner = group;
    // A title counts only on an object that also has "settings"; otherwise the outer group carries
    // on. The new name applies to all members of this object and ends with it.
    if (value.member("settings")) {
        if (const auto title = textMember(value, "display_name"))
            inner = *title;
    }
    for (const auto& member : value.members())
        collect(member.second, inner, groups, seen);
}

// Rows are copied one to one in table order, without the checks for repeated ids or missing
// options that the walk makes.
std::vector<Hero7SettingGroup> Hero7SettingsList::fromTable(const std::vector<NumSetting>& table)
{
    Hero7SettingGroup group{defaultGroup(), {}};
    for (const NumSetting& row : table) {
        Hero7Setting setting{row.id, row.name, {}};
        for (const NumOption& option : row.options)
            setting.options.push_back({option.label, option.value});
        group.settings.push_back(std::move(setting));
    }
    return {std::move(group)};
}

} // namespace zf
