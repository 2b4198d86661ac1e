#pragma once

#include <QString>

#include <map>
#include <variant>
#include <vector>

namespace vexlor {

class JSONValue;

// A free-form JSON object. Keys are kept sorted, so equality ignores the order in which
// members were received.
using JSONObject = std::map<QString, JSONValue>;
using JSONArray = std::vector<JSONValue>;

// One free-form JSON value: event data, transcript metadata, error details, tool arguments.
// Numbers are always doubles; integral values are written back as integers (see JSONWriter).
class JSONValue {
public:
    enum class Kind { String, Number, Bool, Object, Array, Null };

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) {}
    JSONValue(QString text) : m_value(std::move(text)) {}
    JSONValue(const char16_t *text) : m_value(QString::fromUtf16(text)) {}
    JSONValue(const char *) = delete; // would silently become a bool; use u"…"_s
    JSONValue(double number) : m_value(number) {}
    JSONValue(int number) : m_value(double(number)) {}
    JSONValue(qint64 number) : m_value(double(number)) {}
    JSONValue(bool flag) : m_value(flag) {}
    JSONValue(JSONObject object) : m_value(std::move(object)) {}
    JSONValue(JSONArray array) : m_value(std::move(array)) {}

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }
    bool isString() const noexcept { return kind() == Kind::String; }
    bool isNumber() const noexcept { return kind() == Kind::Number; }
    bool isBool() const noexcept { return kind() == Kind::Bool; }
    bool isObject() const noexcept { return kind() == Kind::Object; }
    bool isArray() const noexcept { return kind() == Kind::Array; }

    // Typed views: nullptr when the value is of another kind.
    const QString *asString() const noexcept { return std::get_if<QString>(&m_value); }
    const double *asNumber() const noexcept { return std::get_if<double>(&m_value); }
    const bool *asBool() const noexcept { return std::get_if<bool>(&m_value); }
    const JSONObject *asObject() const noexcept { return std::get_if<JSONObject>(&m_value); }
    const JSONArray *asArray() const noexcept { return std::get_if<JSONArray>(&m_value); }
    JSONObject *asObject() noexcept { return std::get_if<JSONObject>(&m_value); }
    JSONArray *asArray() noexcept { return std::get_if<JSONArray>(&m_value); }

    // Same kind and equal payloads; numbers compare as IEEE doubles (0.0 == -0.0, NaN != NaN).
    bool operator==(const JSONValue &other) const { return m_value == other.m_value; }

private:
    // Index order matches Kind.
    std::variant<QString, double, bool, JSONObject, JSONArray, std::monostate> m_value{std::monostate{}};
};

} // namespace vexlor
