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
    // The bytes it holds, as bytes or as text.
    qsizetype memorySize() const noexcept { return m_isBytes ? m_bytes.size() : m_text.size() * 2; }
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
    std::optional<qint64> retry;  // the reconnection time in ms; the stream client reports it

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

// The same reading without turning anything into text, for the stream reader, which decodes the
// data bytes as JSON straight away. `data` and `comment` are filled only for their kind; `id` and
// `event` view the reader's own copies.
struct Fields {
    enum class Kind { nothing, event, comment };
    Kind kind = Kind::nothing;
    std::optional<QByteArrayView> id;
    std::optional<QByteArrayView> event;
    std::optional<qint64> retry;
    QByteArray data;
    QByteArray comment;
};

// Reads the fields of a stream's blocks line by line as the lines arrive, so the stream reader
// never gathers a block to read it afterwards: each byte is copied once, into the data or comment
// it belongs to. The reading is the one `parse` gives the whole block, white space trimmed from
// both ends of the block included: the last line's trailing white space is known to be the
// block's only once the block ends, so that line is read again, trimmed, by finish().
class FieldReader {
public:
    // A line of the current block, without its line end. The caller ends blocks with finish(); an
    // empty line given here is white space like any other.
    void addLine(QByteArrayView line);
    // Ends the current block and returns its fields, valid until the next addLine(); the reader
    // then starts the next block. Buffers keep their capacity from block to block, up to a limit.
    Fields &finish();
    // The bytes of data and comment the current block has gathered so far.
    qsizetype gathered() const noexcept { return m_fields.data.size() + m_fields.comment.size(); }
    // Drops the current block unfinished, and starts the next one: the block's id so far, if it
    // had one.
    std::optional<QByteArray> drop();

private:
    enum class LastLine { none, other, data, comment, id, event, retry, bareName };
    void read(QByteArrayView line);
    void readField(QByteArrayView name, QByteArrayView value);
    void reset();

    Fields m_fields;
    QByteArray m_id;
    QByteArray m_event;
    QByteArray m_retry; // the text of the last retry value, read again when trimmed
    bool m_hasId = false;
    bool m_hasEvent = false;
    bool m_hasData = false;
    bool m_hasComment = false;
    bool m_started = false;  // a line that is not all white space has been read
    bool m_finished = false; // finish() has returned this block's fields
    LastLine m_last = LastLine::none;
    qsizetype m_lastValueAt = 0; // where the last line's value starts in data or comment
    QByteArrayView m_bareName;   // a field name the last line becomes once trimmed
};

} // namespace VexlorSSEParser

} // namespace vexlor
