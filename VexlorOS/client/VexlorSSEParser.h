#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <variant>

namespace vexlor {

// The data of an event block. The stream reader decodes the JSON straight from the bytes received
// and no handler needs the text, so it is kept as those UTF-8 bytes (shared, not copied) and made
// text only when read; bytes that are not UTF-8 read as U+FFFD. Built from a QString it holds that
// text as it is.
class VexlorSSEData {
public:
    VexlorSSEData() = default;
    VexlorSSEData(QString text) : m_text(std::move(text)) {}
    static VexlorSSEData fromUtf8(QByteArray bytes);

    QString toString() const;
    operator QString() const { return toString(); }
    QByteArray toUtf8() const;
    std::string toStdString() const;
    bool isEmpty() const noexcept { return m_isBytes ? m_bytes.isEmpty() : m_text.isEmpty(); }
    bool contains(QChar c) const { return toString().contains(c); }

    friend bool operator==(const VexlorSSEData &a, const VexlorSSEData &b);

private:
    QString m_text;
    QByteArray m_bytes;
    bool m_isBytes = false;
};

// One parsed event block of a text/event-stream body.
struct VexlorSSERawEvent {
    std::optional<QString> id;    // an "id" line with an empty value gives an empty id, not none
    std::optional<QString> event; // the event name
    VexlorSSEData data;           // the data lines joined with "\n"; empty when there were none
    std::optional<qint64> retry;  // never acted on: reconnecting is the caller's business

    bool operator==(const VexlorSSERawEvent &) const = default;
};

// A block that held only comment lines (keep-alives).
struct VexlorSSEComment {
    QString message;

    bool operator==(const VexlorSSEComment &) const = default;
};

// Nothing (std::monostate), an event or a comment.
using VexlorSSEParseResult = std::variant<std::monostate, VexlorSSERawEvent, VexlorSSEComment>;

namespace VexlorSSEParser {

// Parses one event block: the lines between two empty lines, each followed by "\n", as UTF-8.
VexlorSSEParseResult parse(QByteArrayView block);
VexlorSSEParseResult parse(const QString &block);

// The same parse without turning anything into text, for the stream reader, which decodes the
// data bytes as JSON straight away. `data` and `comment` are filled only for their kind.
struct Fields {
    enum class Kind { nothing, event, comment };
    Kind kind = Kind::nothing;
    std::optional<QByteArrayView> id; // views into the block
    std::optional<QByteArrayView> event;
    std::optional<qint64> retry;
    QByteArray data;
    QByteArray comment;
};
// `out` is reused between blocks so its buffers keep their capacity.
void parseFields(QByteArrayView block, Fields &out);

} // namespace VexlorSSEParser

} // namespace vexlor
