/*
 * Turns one HTML character reference into UTF-8 bytes. The entry point checks the "&" and ";" and
 * sends a body starting with "#" to the numeric decoder, which accumulates a code point and
 * encodes it. Other bodies are looked up by binary search in a table built at compile time. An
 * empty optional means the input was not decoded.
 */
#include "VexlorOS/design/HtmlEntities.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace vexlor {

namespace {

struct NamedReference {
    std::string_view name;
    std::string_view utf8;
};

constexpr NamedReference namedReferences[] = {
#include "VexlorOS/design/HtmlEntities.inc"
};

// The binary search below relies on this byte order, so an entry out of place stops the build.
static_assert(std::is_sorted(std::begin(namedReferences), std::end(namedReferences),
                             [](const NamedReference &a, const NamedReference &b) { return a.name < b.name; }));

// Example: 0x1F642 takes the last branch and gives F0 9F 99 82.
QByteArray utf8Of(char32_t codePoint)
{
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    QByteArray out;
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
    return out;
}

std::optional<QByteArray> decodeNumeric(QByteArrayView digits)
{
    int base = 10;
    if (!digits.isEmpty() && (digits.front() == 'x' || digits.front() == 'X')) {
        base = 16;
        digits = digits.sliced(1);
    }
    // Covers both "&#;" and "&#x;", which have no digits left here.
    if (digits.isEmpty())
        return std::nullopt;
    char32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // The cap lies one past the last code point, so an oversized number still reaches utf8Of
        // as out of range and becomes U+FFFD.
        value = std::min<char32_t>(value * char32_t(base) + char32_t(digit), 0x110000); // saturates: no wrap
    }
    return utf8Of(value);
}

} // namespace

std::optional<QByteArray> decodeCharacterReference(QByteArrayView reference)
{
    // Three bytes at least leave a non-empty body, which front() below needs.
    if (reference.size() < 3 || reference.front() != '&' || reference.back() != ';')
        return std::nullopt;
    const QByteArrayView body = reference.sliced(1, reference.size() - 2);
    if (body.front() == '#')
        return decodeNumeric(body.sliced(1));
    const std::string_view name(body.data(), size_t(body.size()));
    const auto found =
        std::lower_bound(std::begin(namedReferences), std::end(namedReferences), name,
                         [](const NamedReference &entry, std::string_view key) { return entry.name < key; });
    // lower_bound gives the first name not less than the key, so a match must still be confirmed.
    if (found == std::end(namedReferences) || found->name != name)
        return std::nullopt;
    return QByteArray(found->utf8.data(), qsizetype(found->utf8.size()));
}

} // namespace vexlor
