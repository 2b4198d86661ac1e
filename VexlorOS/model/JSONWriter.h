#pragma once

#include "VexlorOS/model/JSONValue.h"

#include <QByteArray>
#include <QString>

#include <string_view>

namespace vexlor {

// The one JSON encoder of the app: compact output, UTF-8, members in the order they are written.
// Commas are placed by the writer, so callers only say what comes next.
class JSONWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next member; must be inside an object.
    void key(std::string_view asciiKey);
    void key(const QString &key);

    void string(const QString &text);
    void string(std::string_view utf8);
    void integer(qint64 value);
    // Throws EncodeError for a non-finite value: it has no JSON form.
    void floating(double value);
    // The free-form number rule: an integral double in the signed 64-bit range is written as that
    // integer (3.0 as 3, -0.0 as 0, 1e3 as 1000); any other double as a floating-point number.
    void number(double value);
    void boolean(bool value);
    void null();
    void value(const JSONValue &value);
    // Splices an already encoded JSON value in as the next value.
    void raw(std::string_view json);

    const QByteArray &bytes() const noexcept { return m_out; }
    QByteArray take() { return std::move(m_out); }

private:
    void separate();

    QByteArray m_out;
    bool m_needsComma = false;
};

// Encodes one free-form value.
QByteArray encodeJSONValue(const JSONValue &value);

} // namespace vexlor
