#pragma once

#include "VexlorOS/local_runtime/LocalInferenceEvent.h"
#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>
#include <QObject>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

// The buffer between whoever produces a model answer (the HTTP reply's handlers) and the one
// reader that awaits it. It is unbounded on purpose: the producer never waits for the reader.
// Lives on the thread that made it; the reader is resumed from that thread's event loop, never
// from inside a push, so a reader may drop the stream from any step without pulling the
// producer's state from under it.
class LocalInferenceEventQueue : public QObject {
public:
    void push(LocalInferenceEvent event);
    // The answer ended normally; the reader sees the end after the queued events.
    void finish();
    // The answer ended with `failure`; the reader gets the queued events, then the failure.
    void fail(std::exception_ptr failure);
    bool isEnded() const noexcept { return m_ended; }
    // Events that arrived and wait for the reader.
    qsizetype waitingCount() const noexcept { return qsizetype(m_events.size()); }

    // Called once when the reader lets go before the end: the producer stops its work.
    void setAbandonHandler(std::function<void()> handler) { m_onAbandon = std::move(handler); }
    void abandon();

private:
    friend class LocalInferenceStream;
    struct Awaiter;

    void wake();

    std::deque<LocalInferenceEvent> m_events;
    std::exception_ptr m_failure;
    bool m_ended = false;
    bool m_abandoned = false;
    std::function<void()> m_onAbandon;
    std::coroutine_handle<> m_waiter;
    QMetaObject::Connection m_cancelConnection;
};

// The reader's side of one streamed answer. Dropping it before the end cancels the request.
class LocalInferenceStream {
public:
    LocalInferenceStream() = default;
    explicit LocalInferenceStream(std::shared_ptr<LocalInferenceEventQueue> queue) : m_queue(std::move(queue)) {}
    ~LocalInferenceStream();
    LocalInferenceStream(LocalInferenceStream &&) noexcept = default;
    LocalInferenceStream &operator=(LocalInferenceStream &&other) noexcept;
    LocalInferenceStream(const LocalInferenceStream &) = delete;
    LocalInferenceStream &operator=(const LocalInferenceStream &) = delete;

    // The next event; nothing at the end of the answer, and also when `token` is cancelled while
    // the read waits (what has arrived is then all there is). Rethrows the error the answer ended
    // with, after the events that came before it.
    QCoro::Task<std::optional<LocalInferenceEvent>> next(CancelToken token) const;
    QCoro::Task<std::optional<LocalInferenceEvent>> next() const;

    const std::shared_ptr<LocalInferenceEventQueue> &queue() const { return m_queue; }

private:
    // A plain function over the queue: the frame must not depend on this handle, which may be
    // moved or dropped while a read waits.
    static QCoro::Task<std::optional<LocalInferenceEvent>> read(std::shared_ptr<LocalInferenceEventQueue> queue,
                                                                CancelToken token);

    std::shared_ptr<LocalInferenceEventQueue> m_queue;
};

} // namespace vexlor
