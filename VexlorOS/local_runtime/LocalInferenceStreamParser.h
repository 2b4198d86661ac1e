#pragma once

#include "VexlorOS/client/VexlorLineSplitter.h"
#include "VexlorOS/local_runtime/LocalInferenceEvent.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <map>

namespace vexlor {

// Turns the body of a streamed chat-completions answer into inference events, as the bytes
// arrive. Only "data:" lines count, each on its own; a payload that is not a JSON object, or a
// member of the wrong type, is skipped without ending the stream. Tool calls arrive as deltas
// keyed by index and are handed out whole, when the model says it is done calling tools and once
// more at the end.
class LocalInferenceStreamParser {
public:
    using Sink = std::function<void(LocalInferenceEvent)>;

    explicit LocalInferenceStreamParser(Sink sink) : m_sink(std::move(sink)) {}

    // Feeds the next bytes of the body. Once the end marker has been read the stream is finished
    // (pending calls flushed, done emitted) and further bytes are ignored.
    void feed(QByteArrayView bytes);
    // The body ended: its last unterminated line is read, then the stream is finished unless the
    // end marker already finished it.
    void endOfBody();

    bool isFinished() const noexcept { return m_finished; }
    // Lines that began with "data:", the end marker included.
    qint64 dataLineCount() const noexcept { return m_dataLines; }

    // One line without its line end. Returns false when it was the end marker.
    bool handleLine(QByteArrayView line);

private:
    struct PendingCall {
        QString id;
        QString name;
        QString args;
    };

    void handlePayload(QByteArrayView payload);
    void flushToolCalls();
    void finish();

    Sink m_sink;
    VexlorLineSplitter m_lines;
    std::map<qint64, PendingCall> m_pending; // ordered by index: calls leave in index order
    qint64 m_dataLines = 0;
    bool m_finished = false;
};

} // namespace vexlor
