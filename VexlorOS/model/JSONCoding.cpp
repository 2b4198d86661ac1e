#include "VexlorOS/model/JSONCoding.h"

#include "VexlorOS/model/JSONArena.h"

#include <QByteArray>

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vexlor::detail {

namespace {

const char *kindName(JSONElement element)
{
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::ARRAY:
        return "an array";
    case element_type::OBJECT:
        return "an object";
    case element_type::INT64:
    case element_type::UINT64:
        return "an integer";
    case element_type::DOUBLE:
        return "a number";
    case element_type::STRING:
        return "a string";
    case element_type::BOOL:
        return "a boolean";
    case element_type::NULL_VALUE:
        return "null";
    }
    return "a value";
}

// Whether the digits of an integer literal (no sign, no leading zero) spell a magnitude the reader
// takes: up to 2^63 for a negative literal, up to 2^64 - 1 for a positive one.
bool readerTakesInteger(QByteArrayView digits, bool negative)
{
    const QByteArrayView largest =
        negative ? QByteArrayView("9223372036854775808") : QByteArrayView("18446744073709551615");
    if (digits.size() != largest.size())
        return digits.size() < largest.size();
    return std::memcmp(digits.data(), largest.data(), size_t(digits.size())) <= 0;
}

// simdjson refuses integer literals beyond 64 bits (below -2^63, above 2^64 - 1). JSON gives them
// no limit, and a free-form number is a double anyway, so such literals are rewritten as
// "<digits>.0" and parsed again; the literals the reader takes are left alone, so an integer field
// still reads every integer that fits. Only used after a number error, so the common path never
// pays for the scan.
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
            const bool negative = c == '-';
            const qsizetype first = i + (negative ? 1 : 0);
            if (integral && end > first && !readerTakesInteger(json.sliced(first, end - first), negative))
                out.append(".0");
            i = end;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

// The reader refuses a \u escape of half a surrogate pair. Each such escape is rewritten as the
// escaped pair of a character at the top of the last private-use plane, U+10F800 + (unit -
// 0xD800), which the text conversion of this document turns back into the lone unit (transcode).
// The text's own characters of that range, and U+10F7FF, which marks them, are rewritten as
// U+10F7FF followed by the character 0x800 lower, so that they come back as themselves. Returns a
// null array when the text has no lone surrogate escape (the error was another one).
constexpr unsigned markedText = 0x10F7FF; // the next character is the text's own, 0x800 lower
constexpr unsigned loneUnits = 0x10F800;  // U+10F800 + (unit - 0xD800): a lone unit
constexpr unsigned markedShift = 0x800;

QByteArray keepLoneSurrogates(QByteArrayView json)
{
    const auto hexAt = [&](qsizetype at) -> int {
        if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u')
            return -1;
        int value = 0;
        for (qsizetype i = at + 2; i < at + 6; ++i) {
            const char c = json[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    static constexpr char hex[] = "0123456789abcdef";
    const auto appendEscape = [&](QByteArray &out, unsigned unit) {
        out.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out.append(hex[(unit >> shift) & 0xF]);
    };
    // A character beyond the basic plane, as the escaped pair of its UTF-16 units.
    const auto appendCharacter = [&](QByteArray &out, unsigned code) {
        appendEscape(out, 0xD800 + ((code - 0x10000) >> 10));
        appendEscape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    };
    // One of the text's own characters: marked when it lies in the range the lone units take.
    const auto appendOwn = [&](QByteArray &out, unsigned code) {
        if (code >= markedText) {
            appendCharacter(out, markedText);
            code -= markedShift;
        }
        appendCharacter(out, code);
    };
    QByteArray out;
    out.reserve(json.size() + 16);
    bool inString = false;
    bool found = false;
    for (qsizetype i = 0; i < json.size();) {
        const char c = json[i];
        // The UTF-8 of U+10F7FF (F4 8F 9F BF) and of U+10F800 to U+10FFFF (F4 8F A0-BF 80-BF).
        if (inString && uchar(c) == 0xF4 && i + 3 < json.size() && uchar(json[i + 1]) == 0x8F &&
            (uchar(json[i + 2]) >= 0xA0 || (uchar(json[i + 2]) == 0x9F && uchar(json[i + 3]) == 0xBF))) {
            appendOwn(out, 0x10F000u | ((uchar(json[i + 2]) & 0x3Fu) << 6) | (uchar(json[i + 3]) & 0x3Fu));
            i += 4;
            continue;
        }
        if (!inString || c != '\\') {
            if (c == '"')
                inString = !inString;
            out.append(c);
            ++i;
            continue;
        }
        const int unit = hexAt(i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            out.append(json.sliced(i, std::min<qsizetype>(2, json.size() - i)));
            i += 2;
            continue;
        }
        const int next = hexAt(i + 6);
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            appendOwn(out, 0x10000u + (unsigned(unit - 0xD800) << 10) + unsigned(next - 0xDC00)); // a whole pair
            i += 12;
            continue;
        }
        appendCharacter(out, loneUnits + unsigned(unit - 0xD800));
        found = true;
        i += 6;
    }
    return found ? out : QByteArray();
}

thread_local bool lastDocumentHadLoneSurrogates = false;

simdjson::dom::parser &threadParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

} // namespace

[[noreturn]] void throwKind(JSONElement element, const char *expected)
{
    throw DecodeError(
        {},
        QStringLiteral("expected %1, found %2").arg(QLatin1StringView(expected), QLatin1StringView(kindName(element))));
}

namespace {

// Transcodes `utf8` into `begin`, which has room for utf8.size() units (a character never takes
// more UTF-16 units than it took bytes), and returns the number of units written; -1 when the
// text holds anything unexpected, which the caller then leaves to Qt's decoder.
//
// The parser has already checked the text is valid UTF-8, so it is transcoded here in one pass:
// runs of ASCII (nearly all wire text: ids, keys, timestamps, raw values) sixteen bytes at a time,
// other characters one by one. Qt's decoder has the last word on anything else, so a malformed
// text reads exactly as QString::fromUtf8 reads it.
//
// Inlined into its two callers: nearly every text is a short one, for which the call costs as much
// as the work.
[[gnu::always_inline]] inline qsizetype transcode(std::string_view utf8, char16_t *const begin, bool loneSurrogates)
{
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const size_t size = utf8.size();
    char16_t *out = begin;
    size_t i = 0;
    // Short all-ASCII texts (ids, timestamps, raw values) are the common case: checked a word at
    // a time, the last word overlapping the ones before instead of a loop over the bytes left.
    if (size < 64) {
        uint64_t high = 0;
        if (size >= 8) {
            for (size_t at = 0; at + 8 < size; at += 8) {
                uint64_t word;
                std::memcpy(&word, in + at, 8);
                high |= word;
            }
            uint64_t last;
            std::memcpy(&last, in + size - 8, 8);
            high |= last;
        } else if (size >= 4) {
            uint32_t first, last;
            std::memcpy(&first, in, 4);
            std::memcpy(&last, in + size - 4, 4);
            high = first | last;
        } else {
            for (size_t at = 0; at < size; ++at)
                high |= in[at];
        }
        if ((high & 0x8080808080808080ull) == 0) {
#ifdef __SSE2__
            // Eight bytes widened at a time, the last eight overlapping the ones before (they
            // write the same units again).
            if (size >= 8) {
                const __m128i zero = _mm_setzero_si128();
                const auto widen8 = [&](size_t at) {
                    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + at));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(begin + at), _mm_unpacklo_epi8(bytes, zero));
                };
                for (size_t at = 0; at + 8 < size; at += 8)
                    widen8(at);
                widen8(size - 8);
                return qsizetype(size);
            }
#endif
            for (size_t j = 0; j < size; ++j)
                begin[j] = char16_t(in[j]);
            return qsizetype(size);
        }
    }
    const auto continuation = [&](size_t at) { return (in[at] & 0xC0) == 0x80; };
    while (i < size) {
#ifdef __SSE2__
        // Widens sixteen bytes at once and keeps the units up to the first non-ASCII byte; the
        // rest are written over later. `out` never runs ahead of `i`, so all sixteen fit.
        while (i + 16 <= size) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(chunk, zero));
            const unsigned high = unsigned(_mm_movemask_epi8(chunk));
            if (high == 0) {
                i += 16;
                out += 16;
                continue;
            }
            const unsigned ascii = unsigned(__builtin_ctz(high));
            i += ascii;
            out += ascii;
            break;
        }
        if (i >= size)
            break;
#endif
        const unsigned c = in[i];
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++i;
        } else if (c >= 0xC2 && c < 0xE0 && i + 1 < size && continuation(i + 1)) {
            *out++ = char16_t(((c & 0x1F) << 6) | (in[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < size && continuation(i + 1) && continuation(i + 2)) {
            const unsigned code = ((c & 0x0F) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
            if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))
                return -1;
            *out++ = char16_t(code);
            i += 3;
        } else if (c >= 0xF0 && c < 0xF5 && i + 3 < size && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            unsigned code =
                ((c & 0x07) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
            if (code < 0x10000 || code > 0x10FFFF)
                return -1;
            i += 4;
            if (loneSurrogates && code >= markedText) {
                if (code >= loneUnits) {
                    *out++ = char16_t(0xD800 + (code - loneUnits));
                    continue;
                }
                // The text's own character follows, 0x800 lower (keepLoneSurrogates).
                if (i + 3 >= size || in[i] != 0xF4)
                    return -1;
                code = 0x100000u + ((in[i + 1] & 0x3Fu) << 12) + ((in[i + 2] & 0x3Fu) << 6) + (in[i + 3] & 0x3Fu) +
                       markedShift;
                i += 4;
            }
            *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            return -1;
        }
    }
    return qsizetype(out - begin);
}

// Short texts of typed fields are placed one after the other in a block of UTF-16 that this thread
// fills, each QString a slice of it sharing its one reference-counted header (Qt's own string
// data), so a page of records costs one allocation per block instead of one per text. Each slice
// is followed by a terminating null, as Qt keeps every string. The block holds a reference of its
// own while it is being filled, so every slice is shared and any change detaches it into a string
// of its own; once the block is full, a last surviving slice may be changed in place, as the rest
// of the block is then unused.
//
// The block takes at once the references of all the slices it can hold (each takes at least two
// units) and hands one to each slice, so making a slice costs no atomic operation; the references
// left over are given back, with its own, when the thread moves on to another block.
struct TextBlock {
    static constexpr qsizetype capacity = 4096; // UTF-16 units: 8 KB
    static constexpr int mostSlices = int(capacity / 2);
    // Longer texts get an allocation of their own, so a block is never pinned by one long text
    // and little of its end is left unused when a text does not fit.
    static constexpr qsizetype longest = 256;

    QTypedArrayData<char16_t> *header = nullptr;
    char16_t *units = nullptr;
    qsizetype used = 0;
    int slices = 0; // references handed out

    TextBlock() = default;
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;
    ~TextBlock() { release(); }

    void release() noexcept
    {
        if (!header)
            return;
        const int held = mostSlices - slices + 1;
        if (header->ref_.fetchAndAddOrdered(-held) == held)
            QTypedArrayData<char16_t>::deallocate(header);
        header = nullptr;
    }

    // Room for `count` units and the null after them.
    char16_t *room(qsizetype count)
    {
        if (!header || used + count + 1 > capacity) {
            release();
            auto [data, start] = QTypedArrayData<char16_t>::allocate(capacity);
            Q_CHECK_PTR(data);
            data->ref_.storeRelaxed(1 + mostSlices); // not yet seen by anyone else
            header = data;
            units = start;
            used = 0;
            slices = 0;
        }
        return units + used;
    }

    // The `count` units written at room() (at least one) as a string of their own.
    QString take(qsizetype count) noexcept
    {
        Q_ASSERT(count > 0 && slices < mostSlices);
        char16_t *const at = units + used;
        at[count] = u'\0';
        used += count + 1;
        ++slices;
        return QString(QString::DataPointer(header, at, count));
    }
};

} // namespace

QString toQString(std::string_view utf8, bool loneSurrogates)
{
    QString text(qsizetype(utf8.size()), Qt::Uninitialized);
    const qsizetype written = transcode(utf8, reinterpret_cast<char16_t *>(text.data()), loneSurrogates);
    if (written < 0)
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    if (written != text.size())
        text.truncate(written);
    return text;
}

namespace {

thread_local TextBlock textBlock;

// Inlined into both of its callers, so the text decoder of typed fields makes no further call for
// a short text.
[[gnu::always_inline]] inline QString sharedText(std::string_view utf8, bool loneSurrogates)
{
    const auto size = qsizetype(utf8.size());
    if (size == 0 || size > TextBlock::longest)
        return toQString(utf8, loneSurrogates);
    TextBlock &block = textBlock;
    const qsizetype written = transcode(utf8, block.room(size), loneSurrogates);
    if (written <= 0) // not UTF-8 after all (never empty: the text is not)
        return QString::fromUtf8(utf8.data(), size);
    return block.take(written);
}

} // namespace

QString toSharedQString(std::string_view utf8, bool loneSurrogates)
{
    return sharedText(utf8, loneSurrogates);
}

void decodeText(JSONElement element, QString &out)
{
    const auto at = std::bit_cast<TapePosition>(element);
    const uint64_t word = at.document->tape[at.index];
    if (tapeKind(word) != '"')
        throwKind(element, "a string");
    out = sharedText(tapeString(*at.document, word), lastDocumentHadLoneSurrogates);
}

QString keyToQString(std::string_view utf8, bool loneSurrogates)
{
    if (loneSurrogates)
        return toQString(utf8, true); // the cache holds plain readings only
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
    // Fixed-size loads only, so no call to memcpy for a handful of bytes.
    const char *bytes = utf8.data();
    const size_t size = utf8.size();
    uint64_t head = 0, tail = 0;
    if (size >= 8) {
        std::memcpy(&head, bytes, 8);
        std::memcpy(&tail, bytes + size - 8, 8);
    } else if (size >= 4) {
        uint32_t first, last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        head = first | (uint64_t(last) << 32);
    } else {
        for (size_t i = 0; i < size; ++i)
            head |= uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    uint64_t hash = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ utf8.size();
    hash ^= hash >> 29;
    Slot &slot = cache[(hash * 0xBF58476D1CE4E5B9ull) >> 55];
    if (slot.size != SIZE_MAX && sameKey(std::string_view(slot.bytes, slot.size), utf8))
        return slot.text;
    std::memcpy(slot.bytes, utf8.data(), utf8.size());
    slot.size = utf8.size();
    slot.text = toQString(utf8);
    return slot.text;
}

// The element lives in this thread's parser until the next parse on the thread: decode it fully
// before parsing anything else.
JSONElement parseDocument(QByteArrayView json, bool padded)
{
    auto &parser = threadParser();
    JSONElement root;
    // An empty view may carry a null pointer, which the parser must never be given.
    auto error = json.isEmpty() ? parser.parse("", 0).get(root)
                                : parser.parse(json.data(), size_t(json.size()), !padded).get(root);
    lastDocumentHadLoneSurrogates = false;
    // The rare inputs the reader refuses but JSON allows are rewritten and read again; the common
    // path never pays for the scans.
    QByteArray rewritten;
    bool widened = false;
    while (error == simdjson::NUMBER_ERROR || error == simdjson::STRING_ERROR) {
        const QByteArrayView current = rewritten.isNull() ? json : QByteArrayView(rewritten);
        if (error == simdjson::NUMBER_ERROR && !widened) {
            rewritten = widenLongIntegers(current);
            widened = true;
        } else if (error == simdjson::STRING_ERROR && !lastDocumentHadLoneSurrogates) {
            QByteArray kept = keepLoneSurrogates(current);
            if (kept.isNull())
                break;
            rewritten = std::move(kept);
            lastDocumentHadLoneSurrogates = true;
        } else {
            break;
        }
        error = parser.parse(rewritten.data(), size_t(rewritten.size())).get(root);
    }
    if (error)
        throw DecodeError({},
                          QStringLiteral("malformed JSON: %1").arg(QLatin1StringView(simdjson::error_message(error))));
    return root;
}

bool parsedLoneSurrogates() noexcept
{
    return lastDocumentHadLoneSurrogates;
}

} // namespace vexlor::detail

namespace vexlor {

namespace {

JSONValue decodeAny(JSONElement element);

// Members are appended as they come and put in key order once, instead of one tree insertion
// (and one allocation) per member.
JSONObject decodeObject(simdjson::dom::object object)
{
    JSONObject::container_type members;
    members.reserve(object.size());
    for (auto member : object)
        members.emplace_back(detail::keyToQString(member.key, detail::parsedLoneSurrogates()), decodeAny(member.value));
    return JSONObject::fromMembers(std::move(members));
}

JSONArray decodeArray(simdjson::dom::array array)
{
    JSONArray items;
    items.reserve(array.size());
    for (JSONElement item : array)
        items.push_back(decodeAny(item));
    return items;
}

// The kind is read once; each case then takes its payload without asking again.
JSONValue decodeAny(JSONElement element)
{
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::NULL_VALUE:
        return JSONValue();
    case element_type::BOOL:
        return JSONValue(bool(element.get_bool().value_unsafe()));
    case element_type::INT64:
        return JSONValue(double(element.get_int64().value_unsafe()));
    case element_type::UINT64:
    case element_type::DOUBLE:
        return JSONValue(element.get_double().value_unsafe());
    case element_type::STRING:
        return JSONValue(detail::toQString(element.get_string().value_unsafe(), detail::parsedLoneSurrogates()));
    case element_type::OBJECT:
        return JSONValue(decodeObject(element.get_object().value_unsafe()));
    case element_type::ARRAY:
        return JSONValue(decodeArray(element.get_array().value_unsafe()));
    }
    throw DecodeError({}, QStringLiteral("Unsupported JSON value"));
}

} // namespace

JSONValue JSONCoding<JSONValue>::decode(JSONElement element)
{
    return decodeAny(element);
}

JSONObject JSONCoding<JSONObject>::decode(JSONElement element)
{
    simdjson::dom::object object;
    if (element.get_object().get(object))
        detail::throwKind(element, "an object");
    // Record members hold their free-form maps frozen: one block per map, read when first used.
    if (object.size() == 0)
        return JSONObject();
    return JSONObject::frozen(detail::freezeObject(element));
}

JSONValue decodeJSONValue(QByteArrayView json)
{
    return decodeJSON<JSONValue>(json);
}

} // namespace vexlor
