#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zf {

// A JSON answer of a camera, read defensively: object members stay in the order of the text, whole
// numbers are told apart from fractions, nesting is bounded and nothing throws.
class CameraJson {
public:
    enum class Type { null, boolean, integer, number, text, array, object };
    using Member = std::pair<std::string, CameraJson>;

    // Deeper answers are refused rather than risking the stack on them.
    static constexpr int maxDepth = 128;

    // Absent when the body is not one complete JSON value (UTF-8) or nests deeper than maxDepth.
    // A repeated member name keeps its first place and its last value.
    static std::optional<CameraJson> parse(const QByteArray& body);

    Type type() const;
    bool isObject() const { return type() == Type::object; }
    bool isArray() const { return type() == Type::array; }

    // A number with an exact whole value in the 64-bit signed range (1, -3, 9.0; not 9.5, true).
    std::optional<qint64> integer() const;
    std::optional<QString> text() const;
    // The member of an object by name; null when absent or not an object.
    const CameraJson* member(std::string_view name) const;
    // Empty unless an object / array.
    const std::vector<Member>& members() const;
    const std::vector<CameraJson>& elements() const;

private:
    friend class CameraJsonBuilder;
    using Value = std::variant<std::monostate, bool, qint64, quint64, double, std::string,
                               std::vector<CameraJson>, std::vector<Member>>;
    Value m_value;
};

} // namespace zf
