#include "VexlorOS/model/JSONCoding.h"

#include <QByteArray>

#include <array>
#include <cstring>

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
    // Nearly all wire text (ids, keys, timestamps, raw values) is ASCII, which widens straight
    // into UTF-16 without the decoder's bookkeeping.
    const char *data = utf8.data();
    const size_t size = utf8.size();
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        high |= word;
    }
    for (; i < size; ++i)
        high |= static_cast<unsigned char>(data[i]);
    if ((high & 0x8080808080808080ull) == 0) {
        QString text(qsizetype(size), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (size_t j = 0; j < size; ++j)
            out[j] = char16_t(static_cast<unsigned char>(data[j]));
        return text;
    }
    return QString::fromUtf8(data, qsizetype(size));
}

QString keyToQString(std::string_view utf8)
{
    // Direct-mapped: a slot holds the last key that hashed to it, so the cache stays small and
    // bounded whatever keys arrive; a collision only costs the allocation we would make anyway.
    constexpr size_t slotCount = 512; // the index below takes the top 9 bits of a 64-bit hash
    constexpr size_t longestKey = 32;
    struct Slot {
        char bytes[longestKey];
        size_t size = SIZE_MAX;
        QString text;
    };
    if (utf8.size() > longestKey)
        return toQString(utf8);
    thread_local std::array<Slot, slotCount> cache;
    // Mixes the length with the first and last (up to) eight bytes: cheap, and enough to spread
    // the few dozen distinct keys of a page over the slots.
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, utf8.data(), std::min<size_t>(utf8.size(), 8));
    if (utf8.size() > 8)
        std::memcpy(&tail, utf8.data() + utf8.size() - std::min<size_t>(utf8.size() - 8, 8), std::min<size_t>(utf8.size() - 8, 8));
    uint64_t hash = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ utf8.size();
    hash ^= hash >> 29;
    Slot &slot = cache[(hash * 0xBF58476D1CE4E5B9ull) >> 55];
    if (slot.size == utf8.size() && std::memcmp(slot.bytes, utf8.data(), utf8.size()) == 0)
        return slot.text;
    std::memcpy(slot.bytes, utf8.data(), utf8.size());
    slot.size = utf8.size();
    slot.text = toQString(utf8);
    return slot.text;
}

// The element lives in this thread's parser until the next parse on the thread: decode it fully
// before parsing anything else.
JSONElement parseDocument(QByteArrayView json)
{
    auto &parser = threadParser();
    JSONElement root;
    // An empty view may carry a null pointer, which the parser must never be given.
    auto error = parser.parse(json.isEmpty() ? "" : json.data(), size_t(json.size())).get(root);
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
