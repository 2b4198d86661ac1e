#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>

namespace vexlor {

// One parsed event block of a text/event-stream body.
struct VexlorSSERawEvent {
    std::optional<QString> id;    // an "id" line with an empty value gives an empty id, not none
    std::optional<QString> event; // the event name
    QString data;                 // the data lines joined with "\n"; empty when there were none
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
