#pragma once

#include "VexlorOS/local_runtime/LocalRunnerEventQueue.h"
#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vexlor {

// The runner events of one session on their way to the control plane. Every event gets the next
// client sequence number; they go in ordered batches, one append at a time, and leave only once
// the control plane has acknowledged their number, so that an acknowledged event is never sent
// again. A failed append is sent again after a pause that doubles up to a limit. Nothing goes
// before `open`: until the lease is in, the numbers are provisional. Main thread only.
class LocalRunnerOutbox : public QObject {
public:
    static constexpr qsizetype batchLimit = 100;

    // Sends one batch and returns the highest client sequence number the control plane now holds.
    // Fails as the control plane's client fails.
    using Send = std::function<QCoro::Task<qint64>(std::vector<RunnerEvent> batch, CancelToken token)>;
    // The control plane refused the appends for good: another runner holds the session
    // (`forget` false), or the session is gone (`forget` true).
    using Refused = std::function<void(bool forget)>;

    LocalRunnerOutbox(LocalRuntimeIntervals intervals, Send send, Refused refused);

    // Queues one event of `kind` carrying `payload` in the payload field of that name. Nothing is
    // queued (and no number used) once the outbox is closed.
    void enqueue(const QString &kind, JSONObject payload);
    void emitStatus(const QString &lifecycleStatus, const std::optional<QString> &message = std::nullopt);
    void appendTranscript(const QString &type, const std::optional<QString> &id, const std::optional<QString> &text,
                          const JSONObject &meta);
    void emitEvent(const QString &type, const JSONObject &data);
    // `enqueue` for the runner's own tools; safe to call after the outbox has gone.
    LocalRunnerEventQueue eventQueue();

    // The lease is in: numbering goes on after `lastClientSeq`, the last number the control plane
    // already holds. Events queued before take the first numbers (none of them has been sent), so
    // no number goes to two events; then sending starts.
    void open(qint64 lastClientSeq);
    // Queues nothing more. A flush in progress ends at its next look, without being cancelled:
    // an append on the wire is answered.
    void close();

    bool isFlushing() const { return m_flushRunning; }
    qint64 nextClientSeq() const { return m_nextClientSeq; }
    // Not yet acknowledged, in number order.
    const std::deque<RunnerEvent> &events() const { return m_events; }

private:
    // Starts the flush unless one runs; a running flush keeps sending while events wait.
    void scheduleFlush();
    QCoro::Task<> flushTask(CancelToken token);
    QCoro::Task<> flush(CancelToken token);

    const LocalRuntimeIntervals m_intervals;
    const Send m_send;
    const Refused m_refused;
    qint64 m_nextClientSeq = 1;
    std::deque<RunnerEvent> m_events;
    bool m_open = false;
    bool m_closed = false;
    bool m_flushRunning = false;
    TaskHandle m_flushTask;
};

} // namespace vexlor
