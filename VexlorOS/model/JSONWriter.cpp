#include "VexlorOS/model/JSONWriter.h"

#include "VexlorOS/model/DecodeError.h"

#include <charconv>
#include <cmath>

namespace vexlor {

void JSONWriter::separate()
{
    if (m_needsComma)
        m_out.append(',');
    m_needsComma = true;
}

void JSONWriter::beginObject()
{
    separate();
    m_out.append('{');
    m_needsComma = false;
}

void JSONWriter::endObject()
{
    m_out.append('}');
    m_needsComma = true;
}

void JSONWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_needsComma = false;
}

void JSONWriter::endArray()
{
    m_out.append(']');
    m_needsComma = true;
}

void JSONWriter::key(std::string_view asciiKey)
{
    string(asciiKey);
    m_out.append(':');
    m_needsComma = false;
}

void JSONWriter::key(const QString &key)
{
    string(key);
    m_out.append(':');
    m_needsComma = false;
}

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The index of the first half of a surrogate pair without its other half, from `from` on; -1 when
// there is none.
qsizetype loneSurrogateAt(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (!unit.isSurrogate())
            continue;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

// The characters of a text between its quotes, with what JSON requires escaped.
void appendEscaped(QByteArray &out, std::string_view utf8)
{
    size_t plainStart = 0;
    auto flush = [&](size_t end) {
        if (end > plainStart)
            out.append(utf8.data() + plainStart, qsizetype(end - plainStart));
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        flush(i);
        plainStart = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            out.append("\\u00");
            out.append(hexDigits[c >> 4]);
            out.append(hexDigits[c & 0xF]);
        }
    }
    flush(utf8.size());
}

} // namespace

void JSONWriter::string(const QString &text)
{
    // A text read from a \u escape of half a surrogate pair keeps that unit (see parseDocument);
    // UTF-8 has no form for it, so it is written back as the same escape, and the text reads back
    // equal instead of with a replacement character.
    const QStringView view(text);
    qsizetype lone = loneSurrogateAt(view, 0);
    if (lone < 0) {
        // With its length: a text may hold NUL characters, which must not end it.
        const QByteArray utf8 = text.toUtf8();
        string(std::string_view(utf8.constData(), size_t(utf8.size())));
        return;
    }
    separate();
    m_out.append('"');
    qsizetype start = 0;
    for (; lone >= 0; lone = loneSurrogateAt(view, start)) {
        const QByteArray utf8 = view.sliced(start, lone - start).toUtf8();
        appendEscaped(m_out, std::string_view(utf8.constData(), size_t(utf8.size())));
        const char16_t unit = view[lone].unicode();
        m_out.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            m_out.append(hexDigits[(unit >> shift) & 0xF]);
        start = lone + 1;
    }
    const QByteArray utf8 = view.sliced(start).toUtf8();
    appendEscaped(m_out, std::string_view(utf8.constData(), size_t(utf8.size())));
    m_out.append('"');
}

void JSONWriter::string(std::string_view utf8)
{
    separate();
    m_out.reserve(m_out.size() + qsizetype(utf8.size()) + 2);
    m_out.append('"');
    appendEscaped(m_out, utf8);
    m_out.append('"');
}

void JSONWriter::integer(qint64 value)
{
    separate();
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
}

void JSONWriter::floating(double value)
{
    if (!std::isfinite(value))
        throw EncodeError("invalid value: a non-finite number has no JSON form");
    separate();
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value); // shortest round-trip form
    std::string_view text(buffer, size_t(result.ptr - buffer));
    m_out.append(text.data(), qsizetype(text.size()));
    // Keep a written double recognisably floating ("1e+20" is, "100" would not be).
    if (text.find_first_of(".eEn") == std::string_view::npos)
        m_out.append(".0");
}

void JSONWriter::number(double value)
{
    // 2^63 is exactly representable; the range is [-2^63, 2^63).
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isfinite(value) && std::round(value) == value && value >= -twoTo63 && value < twoTo63)
        integer(static_cast<qint64>(value));
    else
        floating(value);
}

void JSONWriter::boolean(bool value)
{
    separate();
    m_out.append(value ? "true" : "false");
}

void JSONWriter::null()
{
    separate();
    m_out.append("null");
}

void JSONWriter::raw(std::string_view json)
{
    separate();
    m_out.append(json.data(), qsizetype(json.size()));
}

void JSONWriter::value(const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::String:
        string(*value.asString());
        break;
    case JSONValue::Kind::Number:
        number(*value.asNumber());
        break;
    case JSONValue::Kind::Bool:
        boolean(*value.asBool());
        break;
    case JSONValue::Kind::Null:
        null();
        break;
    case JSONValue::Kind::Object:
        beginObject();
        for (const auto &[k, v] : *value.asObject()) {
            key(k);
            this->value(v);
        }
        endObject();
        break;
    case JSONValue::Kind::Array:
        beginArray();
        for (const auto &v : *value.asArray())
            this->value(v);
        endArray();
        break;
    }
}

QByteArray encodeJSONValue(const JSONValue &value)
{
    JSONWriter writer;
    writer.value(value);
    return writer.take();
}

} // namespace vexlor
