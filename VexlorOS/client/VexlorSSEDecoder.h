#pragma once

#include "VexlorOS/client/VexlorLineSplitter.h"
#include "VexlorOS/client/VexlorSSEHandlers.h"
#include "VexlorOS/client/VexlorSSEParser.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

namespace vexlor {

// Turns the bytes of one event stream, in whatever chunks they arrive, into handler calls: lines,
// then blocks, then envelopes. It keeps its own copy of the resume position and hands it to
// `publish` after each delivered event, once onEvent has returned. It has no I/O of its own, so
// the stream reader, tests and benchmarks drive it alike.
class VexlorSSEDecoder {
public:
    // Asked before each line; once it says true, nothing more is parsed or called.
    using StopCheck = std::function<bool()>;
    using Publish =
        std::function<void(const std::optional<QString> &lastEventId, const std::optional<qint64> &lastSeq)>;

    explicit VexlorSSEDecoder(VexlorSSEHandlers handlers, StopCheck isStopped = {}, Publish publish = {});

    // Feeds the next chunk of the body. Returns false once the stop check said so; the caller then
    // ends the stream without further callbacks. A block that the body leaves unfinished is simply
    // never completed: the end of the body calls nothing.
    bool feed(QByteArrayView chunk);

    const std::optional<QString> &lastEventId() const noexcept { return m_lastEventId; }
    const std::optional<qint64> &lastSeq() const noexcept { return m_lastSeq; }

private:
    bool onLine(QByteArrayView line);
    void endBlock(VexlorSSEParser::Fields &fields);
    void dispatchEvent(VexlorSSEParser::Fields &fields);

    VexlorSSEHandlers m_handlers;
    StopCheck m_isStopped;
    Publish m_publish;

    VexlorLineSplitter m_splitter;
    VexlorSSEParser::FieldReader m_reader;
    bool m_stopped = false;

    std::optional<QString> m_lastEventId;
    std::optional<qint64> m_lastSeq;
};

} // namespace vexlor
