#include "VexlorOS/model/JSONCoding.h"

#include <QByteArray>

namespace vexlor::detail {

namespace {

const char *kindName(JSONElement element)
{
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::ARRAY: return "an array";
    case element_type::OBJECT: return "an object";
    case element_type::INT64:
    case element_type::UINT64: return "an integer";
    case element_type::DOUBLE: return "a number";
    case element_type::STRING: return "a string";
    case element_type::BOOL: return "a boolean";
    case element_type::NULL_VALUE: return "null";
    }
    return "a value";
}

// simdjson refuses integer literals beyond 64 bits. JSON gives them no limit, and a free-form
// number is a double anyway, so such literals are rewritten as "<digits>.0" and parsed again.
// Only used after a number error, so the common path never pays for the scan.
QByteArray widenLongIntegers(QByteArrayView json)
{
    QByteArray out;
    out.reserve(json.size() + 16);
    bool inString = false;
    for (qsizetype i = 0; i < json.size();) {
        const char c = json[i];
        if (inString) {
            out.append(c);
            if (c == '\\' && i + 1 < json.size()) {
                out.append(json[i + 1]);
                i += 2;
                continue;
            }
            if (c == '"')
                inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out.append(c);
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i + 1;
            bool integral = true;
            while (end < json.size()) {
                const char d = json[end];
                if (d == '.' || d == 'e' || d == 'E' || d == '+' || d == '-')
                    integral = false;
                else if (d < '0' || d > '9')
                    break;
                ++end;
            }
            out.append(json.sliced(i, end - i));
            const qsizetype digits = end - i - (c == '-' ? 1 : 0);
            if (integral && digits >= 20)
                out.append(".0");
            i = end;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

simdjson::dom::parser &threadParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

} // namespace

[[noreturn]] void throwKind(JSONElement element, const char *expected)
{
    throw DecodeError({}, QStringLiteral("expected %1, found %2").arg(QLatin1StringView(expected), QLatin1StringView(kindName(element))));
}

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The element lives in this thread's parser until the next parse on the thread: decode it fully
// before parsing anything else.
JSONElement parseDocument(QByteArrayView json)
{
    auto &parser = threadParser();
    JSONElement root;
    auto error = parser.parse(json.data(), size_t(json.size())).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        const QByteArray widened = widenLongIntegers(json);
        error = parser.parse(widened.data(), size_t(widened.size())).get(root);
    }
    if (error)
        throw DecodeError({}, QStringLiteral("malformed JSON: %1").arg(QLatin1StringView(simdjson::error_message(error))));
    return root;
}

} // namespace vexlor::detail

namespace vexlor {

JSONValue JSONCoding<JSONValue>::decode(JSONElement element)
{
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::NULL_VALUE: return JSONValue();
    case element_type::BOOL: return JSONValue(bool(element.get_bool().value_unsafe()));
    case element_type::INT64: return JSONValue(double(element.get_int64().value_unsafe()));
    case element_type::UINT64:
    case element_type::DOUBLE: return JSONValue(element.get_double().value_unsafe());
    case element_type::STRING: return JSONValue(detail::toQString(element.get_string().value_unsafe()));
    case element_type::OBJECT: return JSONValue(JSONCoding<JSONObject>::decode(element));
    case element_type::ARRAY: return JSONValue(JSONCoding<JSONArray>::decode(element));
    }
    throw DecodeError({}, QStringLiteral("Unsupported JSON value"));
}

JSONValue decodeJSONValue(QByteArrayView json)
{
    return decodeJSON<JSONValue>(json);
}

} // namespace vexlor
