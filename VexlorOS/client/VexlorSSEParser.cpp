#include "VexlorOS/client/VexlorSSEParser.h"

#include "VexlorOS/client/VexlorLineSplitter.h"

#include <simdjson.h>

#include <QChar>

#include <cstring>
#include <limits>

namespace vexlor::VexlorSSEParser {

namespace {

bool isAsciiWhitespace(unsigned char byte)
{
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Decodes the UTF-8 character that starts at `pos`; returns its length, 0 when the bytes there
// are not a well-formed character.
int decodeAt(QByteArrayView text, qsizetype pos, char32_t &codePoint)
{
    const auto byte = static_cast<unsigned char>(text[pos]);
    int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || byte >= 0xF8 || pos + length > text.size())
        return 0;
    char32_t value = byte & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    codePoint = value;
    return length;
}

// Trims whitespace and line ends from both ends, Unicode's as well as ASCII's (a block that ends
// in, say, a no-break space loses it like any other trailing space).
QByteArrayView trimWhitespace(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const auto byte = static_cast<unsigned char>(text[begin]);
        if (byte < 0x80) {
            if (!isAsciiWhitespace(byte))
                break;
            ++begin;
            continue;
        }
        char32_t codePoint = 0;
        const int length = decodeAt(text, begin, codePoint);
        if (length == 0 || !QChar::isSpace(codePoint))
            break;
        begin += length;
    }
    while (end > begin) {
        const auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80) {
            if (!isAsciiWhitespace(byte))
                break;
            --end;
            continue;
        }
        qsizetype start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t codePoint = 0;
        const int length = decodeAt(text, start, codePoint);
        if (length == 0 || start + length != end || !QChar::isSpace(codePoint))
            break;
        end = start;
    }
    return text.sliced(begin, end - begin);
}

// An optional sign and one or more ASCII digits within the signed 64-bit range; anything else is
// no number at all.
std::optional<qint64> parseInteger(QByteArrayView text)
{
    qsizetype pos = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size())
        return std::nullopt;
    // Accumulate as a negative number, whose range is one larger than the positive one.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString toText(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

void parseFields(QByteArrayView block, Fields &out)
{
    out.kind = Fields::Kind::nothing;
    out.id.reset();
    out.event.reset();
    out.retry.reset();
    out.data.resize(0);
    out.comment.resize(0);

    const QByteArrayView trimmed = trimWhitespace(block);
    if (trimmed.isEmpty())
        return;

    bool hasData = false;
    bool hasComment = false;
    qsizetype pos = 0;
    while (pos <= trimmed.size()) {
        const void *newline = std::memchr(trimmed.data() + pos, '\n', size_t(trimmed.size() - pos));
        const qsizetype end = newline ? static_cast<const char *>(newline) - trimmed.data() : trimmed.size();
        const QByteArrayView line = trimmed.sliced(pos, end - pos);
        pos = end + 1;

        if (line.startsWith(':')) {
            if (hasComment)
                out.comment.append('\n');
            out.comment.append(trimSpacesAndTabs(line.sliced(1)));
            hasComment = true;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView name = colon < 0 ? line : line.first(colon);
        QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
        if (value.startsWith(' '))
            value = value.sliced(1);

        if (name == "data") {
            if (hasData)
                out.data.append('\n');
            out.data.append(value);
            hasData = true;
        } else if (name == "id") {
            out.id = value;
        } else if (name == "event") {
            out.event = value;
        } else if (name == "retry") {
            out.retry = value.isEmpty() ? std::nullopt : parseInteger(value);
        }
    }

    if (hasData || out.id || out.event)
        out.kind = Fields::Kind::event;
    else if (hasComment)
        out.kind = Fields::Kind::comment;
}

VexlorSSEParseResult parse(QByteArrayView block)
{
    Fields fields;
    parseFields(block, fields);
    switch (fields.kind) {
    case Fields::Kind::nothing:
        return std::monostate{};
    case Fields::Kind::comment:
        return VexlorSSEComment{toText(fields.comment)};
    case Fields::Kind::event:
        break;
    }
    VexlorSSERawEvent event;
    if (fields.id)
        event.id = toText(*fields.id);
    if (fields.event)
        event.event = toText(*fields.event);
    event.data = VexlorSSEData::fromUtf8(fields.data);
    event.retry = fields.retry;
    return event;
}

VexlorSSEParseResult parse(const QString &block)
{
    return parse(QByteArrayView(block.toUtf8()));
}

} // namespace vexlor::VexlorSSEParser

namespace vexlor {

VexlorSSEData VexlorSSEData::fromUtf8(QByteArray bytes)
{
    VexlorSSEData data;
    data.m_bytes = std::move(bytes);
    data.m_isBytes = true;
    return data;
}

QString VexlorSSEData::toString() const
{
    return m_isBytes ? QString::fromUtf8(m_bytes) : m_text;
}

QByteArray VexlorSSEData::toUtf8() const
{
    if (!m_isBytes)
        return m_text.toUtf8();
    // Bytes that are already UTF-8 are the text's encoding as they are.
    if (simdjson::validate_utf8(m_bytes.constData(), size_t(m_bytes.size())))
        return m_bytes;
    return QString::fromUtf8(m_bytes).toUtf8();
}

std::string VexlorSSEData::toStdString() const
{
    const QByteArray utf8 = toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

bool operator==(const VexlorSSEData &a, const VexlorSSEData &b)
{
    if (a.m_isBytes && b.m_isBytes && a.m_bytes == b.m_bytes)
        return true;
    return a.toString() == b.toString();
}

} // namespace vexlor
