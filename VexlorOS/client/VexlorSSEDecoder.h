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
//
// What it holds of a block is bounded: a block with a line, or data or comments in all, longer
// than `largestBlock` bytes is dropped as it arrives, the rest of it skipped unread, so one
// outsized event costs no more memory than that whatever its size. Like a block whose data does
// not decode, it calls nothing, and its id (when it came before the block outgrew the bound)
// still moves the resume position.
class VexlorSSEDecoder {
public:
    // Asked before each line; once it says true, nothing more is parsed or called.
    using StopCheck = std::function<bool()>;
    using Publish =
        std::function<void(const std::optional<QString> &lastEventId, const std::optional<qint64> &lastSeq)>;

    // Well above the largest event the app looks for (an image of 8 MB, encoded in its data, is
    // some 11 MB).
    static constexpr qsizetype defaultLargestBlock = 32 * 1024 * 1024;

    explicit VexlorSSEDecoder(VexlorSSEHandlers handlers, StopCheck isStopped = {}, Publish publish = {},
                              qsizetype largestBlock = defaultLargestBlock);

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
    // The block being read outgrew the bound: what it gathered goes, and its lines are skipped
    // until its end.
    void dropBlock();
    // Skips what is left of an outsized line that `chunk` goes on with; the rest of the chunk
    // after that line, which is all of it once the line had ended.
    QByteArrayView skipLine(QByteArrayView chunk);

    VexlorSSEHandlers m_handlers;
    StopCheck m_isStopped;
    Publish m_publish;
    qsizetype m_largestBlock;

    VexlorLineSplitter m_splitter;
    VexlorSSEParser::FieldReader m_reader;
    bool m_stopped = false;
    // Skipping an outsized block: the rest of a line no line end has closed yet, the LF of a CR LF
    // that ended it, and the block's further lines up to its end. The id it had.
    bool m_skippingLine = false;
    bool m_skippingLF = false;
    bool m_skippingBlock = false;
    std::optional<QByteArray> m_droppedId;

    std::optional<QString> m_lastEventId;
    std::optional<qint64> m_lastSeq;
};

} // namespace vexlor
