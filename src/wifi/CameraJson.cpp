/*
 * Turns JSON text into a tree of CameraJson nodes and reads typed values back out of it. parse()
 * hands the bytes to nlohmann's event parser and the builder answers its events: scalars go
 * straight to add(), while containers wait on a stack from open() until close() hands them to
 * their parent. An event that returns false ends the parse, and parse() then gives nothing. The
 * value accessors answer a node of another kind with an empty result.
 */
#include "wifi/CameraJson.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace zf {

// Builds the tree from the parser's events; the parser itself never recurses.
class CameraJsonBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(CameraJson{}); }
    bool boolean(bool value) { return addValue(value); }
    bool number_integer(json::number_integer_t value) { return addValue(qint64(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return addValue(quint64(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return addValue(value); }
    bool string(json::string_t& value) { return addValue(std::move(value)); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(std::vector<CameraJson::Member>{}); }
    bool key(json::string_t& name)
    {
        // The name waits in its object's own frame, so it is still there when a nested value
        // closes many events later.
        m_stack.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(std::vector<CameraJson>{}); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }

    // Moves the tree out, so it is good for one call.
    std::optional<CameraJson> result()
    {
        if (!m_done)
            return std::nullopt;
        return std::move(m_root);
    }

private:
    struct Frame {
        CameraJson value;
        std::string key;
        std::unordered_map<std::string, std::size_t> index; // objects: name → place
    };

    template <typename T> bool addValue(T&& value)
    {
        CameraJson node;
        node.m_value = std::forward<T>(value);
        return add(std::move(node));
    }

    template <typename T> bool open(T&& container)
    {
        // The stack holds the containers still open: maxDepth nested ones pass, the next one ends
        // the parse.
        if (int(m_stack.size()) >= CameraJson::maxDepth)
            return false;
        Frame frame;
        frame.value.m_value = std::forward<T>(container);
        m_stack.push_back(std::move(frame));
        return true;
    }

    bool close()
    {
        // Popped before add(), so the finished container lands in its parent, or becomes the root
        // when none is left.
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        return add(std::move(frame.value));
    }

    bool add(CameraJson node)
    {
        if (m_stack.empty()) {
            m_root = std::move(node);
            m_done = true;
            return true;
        }
        Frame& top = m_stack.back();
        if (auto* elements = std::get_if<std::vector<CameraJson>>(&top.value.m_value)) {
            elements->push_back(std::move(node));
            return true;
        }
        auto& members = std::get<std::vector<CameraJson::Member>>(top.value.m_value);
        // A repeated name keeps its first place and takes the last value: for {"a":1,"b":2,"a":3}
        // the index has a at 0 and b at 1, the second a finds 0, and the members end as a=3, b=2.
        const auto [it, inserted] = top.index.try_emplace(top.key, members.size());
        if (inserted)
            members.emplace_back(std::move(top.key), std::move(node));
        else
            members[it->second].second = std::move(node);
        return true;
    }

    std::vector<Frame> m_stack;
    CameraJson m_root;
    // Needed beside m_root, since a document that is just null leaves a root like the untouched
    // one.
    bool m_done = false;
};

std::optional<CameraJson> CameraJson::parse(const QByteArray& body)
{
    // The parser takes a NUL byte for the end of the text; raw NULs are never valid JSON.
    if (body.contains('\0'))
        return std::nullopt;
    CameraJsonBuilder builder;
    const char* begin = body.constData();
    // The true makes parsing strict: text after the root value fails it, even though the builder
    // already has a root by then.
    const bool ok = nlohmann::json::sax_parse(begin, begin + body.size(), &builder,
                                              nlohmann::json::input_format_t::json, true, false);
    if (!ok)
        return std::nullopt;
    return builder.result();
}

// The cases follow the order of the variant's alternatives, so the two must change together.
CameraJson::Type CameraJson::type() const
{
    switch (m_value.index()) {
    case 0:
        return Type::null;
    case 1:
        return Type::boolean;
    case 2:
    case 3:
        return Type::integer;
    case 4:
        return Type::number;
    case 5:
        return Type::text;
    case 6:
        return Type::array;
    default:
        return Type::object;
    }
}

// Goes by value, not by type(): 1e3 is held as a double and gives 1000, 1.5 gives nothing, and
// 9223372036854775808 gives nothing although type() says integer.
std::optional<qint64> CameraJson::integer() const
{
    if (const auto* value = std::get_if<qint64>(&m_value))
        return *value;
    if (const auto* value = std::get_if<quint64>(&m_value)) {
        if (*value <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(*value);
        return std::nullopt;
    }
    if (const auto* value = std::get_if<double>(&m_value)) {
        // -2^63 is exact as a double; 2^63 is the first value past the range.
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(*value) && std::trunc(*value) == *value && *value >= -limit &&
            *value < limit)
            return qint64(*value);
    }
    return std::nullopt;
}

std::optional<QString> CameraJson::text() const
{
    if (const auto* value = std::get_if<std::string>(&m_value))
        return QString::fromStdString(*value);
    return std::nullopt;
}

// A linear scan; the pointer leads into this node's own list and is null for non-objects too.
const CameraJson* CameraJson::member(std::string_view name) const
{
    for (const auto& [key, value] : members()) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

const std::vector<CameraJson::Member>& CameraJson::members() const
{
    // A static list, so the returned reference stays valid for nodes that are not objects.
    static const std::vector<Member> none;
    const auto* value = std::get_if<std::vector<Member>>(&m_value);
    return value ? *value : none;
}

const std::vector<CameraJson>& CameraJson::elements() const
{
    static const std::vector<CameraJson> none;
    const auto* value = std::get_if<std::vector<CameraJson>>(&m_value);
    return value ? *value : none;
}

} // namespace zf
