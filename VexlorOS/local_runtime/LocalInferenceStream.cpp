/*
 * Hands a streamed answer from the producer, which pushes events into a shared queue, to a
 * coroutine that reads them one at a time. The reader suspends when nothing is queued, and push,
 * end, failure, abandonment or cancellation wakes it through the event loop. The first ending
 * wins: later pushes and endings are ignored. Destroying or overwriting a stream abandons its
 * queue, which tells the producer to stop.
 */
#include "VexlorOS/local_runtime/LocalInferenceStream.h"

namespace vexlor {

// Suspends the reader until the queue has news or the reader's token is cancelled.
struct LocalInferenceEventQueue::Awaiter {
    LocalInferenceEventQueue *queue;
    CancelToken token;

    bool await_ready() const noexcept { return !queue->m_events.empty() || queue->m_ended || token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        queue->m_waiter = handle;
        queue->m_cancelConnection =
            QObject::connect(token.state(), &CancelState::cancelled, queue, [q = queue] { q->wake(); });
        // A cancellation that came before the connection sends no further signal, so the token is
        // checked again; otherwise the reader could stay suspended.
        if (token.isCancelled())
            queue->wake();
    }
    void await_resume() const noexcept {}
};

void LocalInferenceEventQueue::push(LocalInferenceEvent event)
{
    if (m_ended)
        return;
    m_events.push_back(std::move(event));
    wake();
}

void LocalInferenceEventQueue::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    wake();
}

void LocalInferenceEventQueue::fail(std::exception_ptr failure)
{
    if (m_ended)
        return;
    m_ended = true;
    m_failure = std::move(failure);
    wake();
}

void LocalInferenceEventQueue::abandon()
{
    if (m_abandoned)
        return;
    m_abandoned = true;
    if (!m_ended && m_onAbandon) {
        // Moved out first, because the handler may itself clear or replace m_onAbandon while it
        // runs.
        auto handler = std::move(m_onAbandon);
        handler();
    }
    m_ended = true;
    wake();
}

void LocalInferenceEventQueue::wake()
{
    if (!m_waiter)
        return;
    // Resumed from the event loop: never inside push(), whose caller is still on its stack.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QObject::disconnect(m_cancelConnection);
            // Emptied before resuming: several wakes may be queued for one wait, and the reader
            // may suspend again inside resume().
            if (auto waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

LocalInferenceStream::~LocalInferenceStream()
{
    if (m_queue)
        m_queue->abandon();
}

LocalInferenceStream &LocalInferenceStream::operator=(LocalInferenceStream &&other) noexcept
{
    if (this != &other) {
        if (m_queue)
            m_queue->abandon();
        m_queue = std::move(other.m_queue);
    }
    return *this;
}

QCoro::Task<std::optional<LocalInferenceEvent>> LocalInferenceStream::next(CancelToken token) const
{
    // The coroutine holds its own reference to the queue, so a read under way outlives this
    // stream.
    return read(m_queue, std::move(token));
}

QCoro::Task<std::optional<LocalInferenceEvent>> LocalInferenceStream::next() const
{
    return read(m_queue, CancelToken());
}

QCoro::Task<std::optional<LocalInferenceEvent>>
LocalInferenceStream::read(std::shared_ptr<LocalInferenceEventQueue> queue, CancelToken token)
{
    if (!queue)
        co_return std::nullopt;
    for (;;) {
        // Queued events go out before a failure, an end or a cancellation is looked at: after two
        // pushes and a fail(), two reads return events and the third throws.
        if (!queue->m_events.empty()) {
            LocalInferenceEvent event = std::move(queue->m_events.front());
            queue->m_events.pop_front();
            co_return event;
        }
        if (queue->m_failure)
            std::rethrow_exception(queue->m_failure);
        if (queue->m_ended || token.isCancelled())
            co_return std::nullopt;
        // A named awaiter: g++ 12 destroys a temporary awaiter with non-trivial members twice.
        LocalInferenceEventQueue::Awaiter awaiter{queue.get(), token};
        co_await awaiter;
    }
}

} // namespace vexlor
