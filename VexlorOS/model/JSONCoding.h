#pragma once

// Encoding and decoding of every wire value from its field table (Fields.h). A value's C++ type
// picks its JSON form: QString ↔ string, qint64 ↔ integral number, double ↔ number, bool ↔ true
// or false, an enumeration ↔ its raw text, a record ↔ object, std::vector ↔ array,
// std::map<QString, …> ↔ object with arbitrary members, JSONValue ↔ anything. A type with a form
// of its own specialises JSONCoding<T> with `decode(element)` and `encode(writer, value)`.
//
// Decoding is strict: a missing or null required member, a value of the wrong form, an integer
// with a fraction or beyond 64 bits, or an enumeration text outside its table throws DecodeError
// naming the path of the member. A null optional reads as absent; unknown members are ignored.

#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/model/Enumeration.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/model/JSONWriter.h"

#include <simdjson.h>

#include <QByteArrayView>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace vexlor {

using JSONElement = simdjson::dom::element;

template <class T> struct JSONCoding;

template <class T>
concept Record = requires
{
    T::vexlorFields();
};

template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};

namespace detail {

[[noreturn]] void throwKind(JSONElement element, const char *expected);
// `loneSurrogates`: the text comes from a document whose lone surrogate escapes were kept as
// private-use characters (see parseDocument); they become those UTF-16 code units again.
QString toQString(std::string_view utf8, bool loneSurrogates = false);
// The same, for the texts of typed fields: a short text becomes a slice of a block of UTF-16 that
// this thread shares among the texts it decodes (one allocation per block instead of one per
// text). It behaves as any QString: copies share it, a change makes it a string of its own.
QString toSharedQString(std::string_view utf8, bool loneSurrogates = false);
// The same for a member key of a free-form map. Keys repeat across the objects of a page, so
// short ones come from a small per-thread cache and share their text instead of each allocating.
QString keyToQString(std::string_view utf8, bool loneSurrogates = false);
// Whether the document this thread parsed last carried lone surrogate escapes.
bool parsedLoneSurrogates() noexcept;
// Decodes a text value of this thread's last parsed document into `out`, as toSharedQString
// does, or throws DecodeError when it is no string. The one call a typed text field costs: it
// reads the tape word and the lone-surrogate flag itself instead of asking for each.
void decodeText(JSONElement element, QString &out);
// Parses `json` with this thread's reusable parser. Integers too long for 64 bits are read as
// doubles, as a JSON value number would be. A \u escape of half a surrogate pair with no other
// half (servers that cut UTF-16 text into pieces send them) reads as that UTF-16 code unit.
//
// `padded`: `json` is followed by at least simdjson::SIMDJSON_PADDING readable bytes (of any
// value), so the parser reads it in place instead of copying it first.
JSONElement parseDocument(QByteArrayView json, bool padded = false);

// Where an element sits in its parsed document. The reader's element is exactly this pair (its
// one member, kept private); the static checks stop the build if a new parser version lays it out
// differently. Records and arrays walk their members on the tape with it, as the reader's own
// iterators do, without an out-of-line call per member.
struct TapePosition {
    const simdjson::dom::document *document;
    std::size_t index;
};
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3,
              "the tape walks and the frozen form read this parser's tape layout");
static_assert(sizeof(JSONElement) == sizeof(TapePosition));
static_assert(std::is_trivially_copyable_v<JSONElement>);

// A tape word's kind: '{', '[', '"', 'l', 'u', 'd', 't', 'f' or 'n'. An opening brace or bracket
// holds the index just after its closing one.
constexpr char tapeKind(uint64_t word) noexcept
{
    return char(word >> 56);
}

// The index just after the value that starts at `index`: numbers take a second word.
inline size_t tapeAfterValue(const uint64_t *tape, size_t index) noexcept
{
    const uint64_t word = tape[index];
    switch (tapeKind(word)) {
    case '{':
    case '[':
        return size_t(uint32_t(word));
    case 'l':
    case 'u':
    case 'd':
        return index + 2;
    default:
        return index + 1;
    }
}

// The text a string word points at: its length, then its bytes, in the document's string buffer.
inline std::string_view tapeString(const simdjson::dom::document &document, uint64_t word) noexcept
{
    const uint8_t *at = document.string_buf.get() + (word & ((uint64_t(1) << 56) - 1));
    uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return {reinterpret_cast<const char *>(at + sizeof length), length};
}

inline JSONElement tapeElement(const simdjson::dom::document *document, size_t index) noexcept
{
    return std::bit_cast<JSONElement>(TapePosition{document, index});
}

template <class T> T decodeAt(JSONElement element, std::string_view key)
{
    try {
        return JSONCoding<T>::decode(element);
    } catch (const DecodeError &error) {
        throw error.prefixed(QString::fromLatin1(key.data(), qsizetype(key.size())));
    }
}

// Record coders (not a type's own coder) can decode into a value already in place.
template <class T>
concept DecodesInPlace = requires(JSONElement element, T &value)
{
    JSONCoding<T>::decodeInto(element, value);
};

// Decodes into `slot`, freshly constructed, where the value will stay.
template <class T> void decodeFresh(JSONElement element, T &slot)
{
    if constexpr (DecodesInPlace<T>)
        JSONCoding<T>::decodeInto(element, slot);
    else
        slot = JSONCoding<T>::decode(element);
}

// `repeated`: the record already read a member under this key. The last one wins whole, so a
// value decoded in place starts afresh instead of keeping what the earlier one set.
template <class Rec, size_t I> void decodeFieldAt(JSONElement value, Rec &record, bool repeated)
{
    constexpr auto field = std::get<I>(Rec::vexlorFields());
    using Member = std::remove_reference_t<decltype(record.*(field.member))>;
    Member &member = record.*(field.member);
    try {
        if constexpr (IsOptional<Member>::value) {
            if (value.is_null())
                member = std::nullopt;
            else
                decodeFresh(value, member.emplace()); // emplace starts afresh
        } else {
            if (value.is_null())
                throw DecodeError({}, QStringLiteral("required value is null"));
            if (repeated)
                member = Member{};
            decodeFresh(value, member);
        }
    } catch (const DecodeError &error) {
        throw error.prefixed(QString::fromLatin1(field.key.data(), qsizetype(field.key.size())));
    }
}

template <class Rec> struct FieldIndex {
    using Decoder = void (*)(JSONElement, Rec &, bool repeated);
    struct Entry {
        std::string_view key;
        Decoder decode;
        size_t index;
        bool required;
    };
    static constexpr size_t count = std::tuple_size_v<decltype(Rec::vexlorFields())>;

    // The fields in declaration order; built once per record type at compile time.
    static constexpr std::array<Entry, count> declared = [] {
        std::array<Entry, count> table{};
        [&]<size_t... I>(std::index_sequence<I...>)
        {
            ((table[I] =
                  Entry{std::get<I>(Rec::vexlorFields()).key, &decodeFieldAt<Rec, I>, I,
                        !IsOptional<std::remove_reference_t<
                            decltype(std::declval<Rec &>().*(std::get<I>(Rec::vexlorFields()).member))>>::value}),
             ...);
        }
        (std::make_index_sequence<count>{});
        return table;
    }();

    // The same, sorted by key: a missing required key is reported in this order.
    static constexpr std::array<Entry, count> entries = [] {
        auto table = declared;
        std::sort(table.begin(), table.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
        return table;
    }();

    // Searches the declared fields from `start` on, then those before it: linearly, as a record
    // has few fields and sameKey turns most of them down on their length alone, where a binary
    // search would compare texts.
    static const Entry *findFrom(size_t start, std::string_view key)
    {
        for (size_t i = start; i < count; ++i)
            if (sameKey(declared[i].key, key))
                return &declared[i];
        for (size_t i = 0; i < start && i < count; ++i)
            if (sameKey(declared[i].key, key))
                return &declared[i];
        return nullptr;
    }
};

} // namespace detail

// Decodes one value of type T from a parsed element.
template <class T> T decodeJSON(JSONElement element)
{
    return JSONCoding<T>::decode(element);
}

// Parses `json` and decodes it as T; throws DecodeError for malformed JSON as well.
template <class T> T decodeJSON(QByteArrayView json)
{
    return JSONCoding<T>::decode(detail::parseDocument(json));
}

// The same for `json` followed by at least simdjson::SIMDJSON_PADDING readable bytes (of any
// value): the parser reads it in place instead of copying it first.
template <class T> T decodePaddedJSON(QByteArrayView json)
{
    return JSONCoding<T>::decode(detail::parseDocument(json, true));
}

template <class T> void encodeJSON(JSONWriter &writer, const T &value)
{
    JSONCoding<T>::encode(writer, value);
}

template <class T> QByteArray encodeJSON(const T &value)
{
    JSONWriter writer;
    JSONCoding<T>::encode(writer, value);
    return writer.take();
}

// Moves a typed value into free-form JSON and back (event data, runner payloads, tool arguments).
template <class T> JSONValue toJSONValue(const T &value);
template <class T> T fromJSONValue(const JSONValue &value);

JSONValue decodeJSONValue(QByteArrayView json);

// ---- the kinds ----

template <> struct JSONCoding<QString> {
    static QString decode(JSONElement element)
    {
        QString text;
        detail::decodeText(element, text);
        return text;
    }
    // A text replaces whatever `value` held, so it need not be fresh.
    static void decodeInto(JSONElement element, QString &value) { detail::decodeText(element, value); }
    static void encode(JSONWriter &writer, const QString &value) { writer.string(value); }
};

template <> struct JSONCoding<qint64> {
    static qint64 decode(JSONElement element)
    {
        int64_t number = 0;
        if (!element.is_int64() || element.get_int64().get(number))
            detail::throwKind(element, "an integer that fits 64 bits");
        return number;
    }
    static void encode(JSONWriter &writer, qint64 value) { writer.integer(value); }
};

template <> struct JSONCoding<double> {
    static double decode(JSONElement element)
    {
        double number = 0;
        if (!element.is_number() || element.get_double().get(number))
            detail::throwKind(element, "a number");
        return number;
    }
    static void encode(JSONWriter &writer, double value) { writer.floating(value); }
};

template <> struct JSONCoding<bool> {
    static bool decode(JSONElement element)
    {
        bool flag = false;
        if (element.get_bool().get(flag))
            detail::throwKind(element, "true or false");
        return flag;
    }
    static void encode(JSONWriter &writer, bool value) { writer.boolean(value); }
};

template <VexlorEnum E> struct JSONCoding<E> {
    static E decode(JSONElement element)
    {
        std::string_view text;
        if (element.get_string().get(text))
            detail::throwKind(element, "a string");
        if (auto value = fromRaw<E>(text))
            return *value;
        throw DecodeError({},
                          QStringLiteral("unknown %1 value \"%2\"")
                              .arg(QLatin1StringView(EnumTraits<E>::name.data(), qsizetype(EnumTraits<E>::name.size())),
                                   detail::toQString(text)));
    }
    static void encode(JSONWriter &writer, E value) { writer.string(rawView(value)); }
};

template <> struct JSONCoding<JSONValue> {
    static JSONValue decode(JSONElement element);
    static void encode(JSONWriter &writer, const JSONValue &value) { writer.value(value); }
};

template <class T> struct JSONCoding<std::vector<T>> {
    static std::vector<T> decode(JSONElement element)
    {
        const auto at = std::bit_cast<detail::TapePosition>(element);
        const uint64_t *tape = at.document->tape.get();
        const uint64_t open = tape[at.index];
        if (detail::tapeKind(open) != '[')
            detail::throwKind(element, "an array");
        std::vector<T> out;
        out.reserve(size_t((open >> 32) & 0xFFFFFF)); // the count, saturated for huge arrays
        const size_t close = size_t(uint32_t(open)) - 1;
        size_t index = 0;
        for (size_t i = at.index + 1; i < close; i = detail::tapeAfterValue(tape, i)) {
            try {
                if constexpr (detail::DecodesInPlace<T>)
                    JSONCoding<T>::decodeInto(detail::tapeElement(at.document, i), out.emplace_back());
                else
                    out.push_back(JSONCoding<T>::decode(detail::tapeElement(at.document, i)));
            } catch (const DecodeError &error) {
                throw error.prefixed(QStringLiteral("[%1]").arg(index));
            }
            ++index;
        }
        return out;
    }
    static void encode(JSONWriter &writer, const std::vector<T> &values)
    {
        writer.beginArray();
        for (const auto &value : values)
            JSONCoding<T>::encode(writer, value);
        writer.endArray();
    }
};

template <class T> struct JSONCoding<std::map<QString, T>> {
    static std::map<QString, T> decode(JSONElement element)
    {
        simdjson::dom::object object;
        if (element.get_object().get(object))
            detail::throwKind(element, "an object");
        std::map<QString, T> out;
        for (auto member : object) {
            try {
                out.insert_or_assign(detail::keyToQString(member.key, detail::parsedLoneSurrogates()),
                                     JSONCoding<T>::decode(member.value));
            } catch (const DecodeError &error) {
                throw error.prefixed(detail::toQString(member.key));
            }
        }
        return out;
    }
    static void encode(JSONWriter &writer, const std::map<QString, T> &values)
    {
        writer.beginObject();
        for (const auto &[key, value] : values) {
            writer.key(key);
            JSONCoding<T>::encode(writer, value);
        }
        writer.endObject();
    }
};

template <> struct JSONCoding<JSONObject> {
    static JSONObject decode(JSONElement element);
    static void encode(JSONWriter &writer, const JSONObject &values)
    {
        writer.beginObject();
        for (const auto &[key, value] : values) {
            writer.key(key);
            writer.value(value);
        }
        writer.endObject();
    }
};

template <Record T> struct JSONCoding<T> {
    static T decode(JSONElement element)
    {
        T record{};
        decodeInto(element, record);
        return record;
    }

    // Decodes into `record`, freshly constructed, where it will stay (a vector's new element, an
    // optional member's value), so a record is never built aside and then moved. On an error
    // `record` is left partly filled; the whole decode fails with it.
    static void decodeInto(JSONElement element, T &record)
    {
        using Index = detail::FieldIndex<T>;
        const auto at = std::bit_cast<detail::TapePosition>(element);
        const uint64_t *tape = at.document->tape.get();
        const uint64_t open = tape[at.index];
        if (detail::tapeKind(open) != '{')
            detail::throwKind(element, "an object");
        const size_t close = size_t(uint32_t(open)) - 1;
        uint64_t seen = 0;
        static_assert(Index::count <= 64, "a record has at most 64 fields");
        // The control plane writes members alphabetically, which is nearly always declaration
        // order: the fields after the last one found are tried first (skipping absent optional
        // ones), then the ones before them.
        size_t next = 0;
        // Each member is its key's word followed by its value.
        for (size_t i = at.index + 1; i < close;) {
            const auto *entry = Index::findFrom(next, detail::tapeString(*at.document, tape[i]));
            const size_t valueAt = i + 1;
            i = detail::tapeAfterValue(tape, valueAt);
            if (entry) {
                const uint64_t bit = uint64_t(1) << entry->index;
                entry->decode(detail::tapeElement(at.document, valueAt), record, (seen & bit) != 0);
                seen |= bit;
                next = entry->index + 1;
            }
        }
        for (const auto &entry : Index::entries) {
            if (entry.required && !(seen & (uint64_t(1) << entry.index)))
                throw DecodeError(QString::fromLatin1(entry.key.data(), qsizetype(entry.key.size())),
                                  QStringLiteral("required key is missing"));
        }
    }

    static void encode(JSONWriter &writer, const T &record)
    {
        writer.beginObject();
        std::apply([&](const auto &...field) { (encodeField(writer, record, field), ...); }, T::vexlorFields());
        writer.endObject();
    }

private:
    template <class Field> static void encodeField(JSONWriter &writer, const T &record, const Field &field)
    {
        const auto &value = record.*(field.member);
        using Member = std::remove_cvref_t<decltype(value)>;
        if constexpr (IsOptional<Member>::value) {
            if (!value)
                return;
            writer.key(field.key);
            JSONCoding<typename Member::value_type>::encode(writer, *value);
        } else {
            writer.key(field.key);
            JSONCoding<Member>::encode(writer, value);
        }
    }
};

template <class T> JSONValue toJSONValue(const T &value)
{
    if constexpr (std::is_same_v<T, JSONValue>)
        return value;
    else
        return decodeJSONValue(encodeJSON(value));
}

template <class T> T fromJSONValue(const JSONValue &value)
{
    return decodeJSON<T>(QByteArrayView(encodeJSONValue(value)));
}

} // namespace vexlor
