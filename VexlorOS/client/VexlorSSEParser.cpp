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

// White space and line ends go from both ends of a block, Unicode's as well as ASCII's (a block
// that ends in, say, a no-break space loses it like any other trailing space). Bytes that are not
// UTF-8 stop the trimming.
QByteArrayView trimLeadingWhitespace(QByteArrayView text)
{
    qsizetype begin = 0;
    while (begin < text.size()) {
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
    return text.sliced(begin);
}

QByteArrayView trimTrailingWhitespace(QByteArrayView text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80) {
            if (!isAsciiWhitespace(byte))
                break;
            --end;
            continue;
        }
        qsizetype start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t codePoint = 0;
        const int length = decodeAt(text, start, codePoint);
        if (length == 0 || start + length != end || !QChar::isSpace(codePoint))
            break;
        end = start;
    }
    return text.first(end);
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

void FieldReader::reset()
{
    m_fields.kind = Fields::Kind::nothing;
    m_fields.id.reset();
    m_fields.event.reset();
    m_fields.retry.reset();
    detail::emptyForReuse(m_fields.data);
    detail::emptyForReuse(m_fields.comment);
    m_hasId = m_hasEvent = m_hasData = m_hasComment = m_started = false;
    m_last = LastLine::none;
    m_finished = false;
}

void FieldReader::addLine(QByteArrayView line)
{
    if (m_finished)
        reset();
    // The block's leading white space, whole lines of it included, is trimmed away. Lines of
    // white space alone read as nothing anywhere in the block, and take no part in its end.
    const QByteArrayView trimmed = trimLeadingWhitespace(line);
    if (trimmed.isEmpty())
        return;
    read(m_started ? line : trimmed);
    m_started = true;
}

void FieldReader::read(QByteArrayView line)
{
    if (line.startsWith(':')) {
        if (m_hasComment)
            m_fields.comment.append('\n');
        m_lastValueAt = m_fields.comment.size();
        m_fields.comment.append(trimSpacesAndTabs(line.sliced(1)));
        m_hasComment = true;
        m_last = LastLine::comment;
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon >= 0) {
        QByteArrayView value = line.sliced(colon + 1);
        if (value.startsWith(' '))
            value = value.sliced(1);
        readField(line.first(colon), value);
        return;
    }
    // A line without a colon is a field name with an empty value. One with trailing white space
    // names nothing here, but would once the block's end trims it.
    readField(line, {});
    const QByteArrayView trimmed = trimTrailingWhitespace(line);
    if (trimmed.size() == line.size())
        return;
    m_last = LastLine::other;
    for (const QByteArrayView name : {"data", "id", "event", "retry"}) {
        if (trimmed == name) {
            m_bareName = name;
            m_last = LastLine::bareName;
        }
    }
}

void FieldReader::readField(QByteArrayView name, QByteArrayView value)
{
    const auto assign = [](QByteArray &to, QByteArrayView bytes) {
        detail::emptyForReuse(to);
        to.append(bytes);
    };
    if (name == "data") {
        if (m_hasData)
            m_fields.data.append('\n');
        m_lastValueAt = m_fields.data.size();
        m_fields.data.append(value);
        m_hasData = true;
        m_last = LastLine::data;
    } else if (name == "id") {
        assign(m_id, value);
        m_hasId = true;
        m_last = LastLine::id;
    } else if (name == "event") {
        assign(m_event, value);
        m_hasEvent = true;
        m_last = LastLine::event;
    } else if (name == "retry") {
        assign(m_retry, value);
        m_fields.retry = value.isEmpty() ? std::nullopt : parseInteger(value);
        m_last = LastLine::retry;
    } else {
        m_last = LastLine::other;
    }
}

Fields &FieldReader::finish()
{
    if (m_finished)
        reset(); // an empty block
    // The block's trailing white space is its last line's: that line is read again without it.
    const auto trimTail = [this](QByteArray &text) {
        const QByteArrayView tail = trimTrailingWhitespace(QByteArrayView(text).sliced(m_lastValueAt));
        text.truncate(m_lastValueAt + tail.size());
    };
    switch (m_last) {
    case LastLine::none:
    case LastLine::other:
        break;
    case LastLine::data:
        trimTail(m_fields.data);
        break;
    case LastLine::comment:
        trimTail(m_fields.comment);
        break;
    case LastLine::id:
        m_id.truncate(trimTrailingWhitespace(m_id).size());
        break;
    case LastLine::event:
        m_event.truncate(trimTrailingWhitespace(m_event).size());
        break;
    case LastLine::retry: {
        const QByteArrayView value = trimTrailingWhitespace(m_retry);
        m_fields.retry = value.isEmpty() ? std::nullopt : parseInteger(value);
        break;
    }
    case LastLine::bareName:
        readField(m_bareName, {});
        break;
    }
    if (m_hasId)
        m_fields.id = QByteArrayView(m_id);
    if (m_hasEvent)
        m_fields.event = QByteArrayView(m_event);
    if (m_hasData || m_hasId || m_hasEvent)
        m_fields.kind = Fields::Kind::event;
    else if (m_hasComment)
        m_fields.kind = Fields::Kind::comment;
    m_finished = true;
    return m_fields;
}

std::optional<QByteArray> FieldReader::drop()
{
    std::optional<QByteArray> id;
    if (m_hasId && !m_finished)
        id = m_id;
    reset();
    return id;
}

VexlorSSEParseResult parse(QByteArrayView block)
{
    FieldReader reader;
    for (qsizetype pos = 0; pos < block.size();) {
        const void *newline = std::memchr(block.data() + pos, '\n', size_t(block.size() - pos));
        const qsizetype end = newline ? static_cast<const char *>(newline) - block.data() : block.size();
        reader.addLine(block.sliced(pos, end - pos));
        pos = end + 1;
    }
    const Fields &fields = reader.finish();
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
