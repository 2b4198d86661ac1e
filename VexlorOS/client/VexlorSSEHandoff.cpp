#include "VexlorOS/client/VexlorSSEHandoff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <utility>

namespace vexlor::detail {

namespace {

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

VexlorSSEReaderEnd::VexlorSSEReaderEnd(std::shared_ptr<VexlorSSEHandoff> handoff, QObject *parent)
    : QObject(parent), m_handoff(std::move(handoff))
{
    m_handoff->attachReader(this);
}

VexlorSSEReaderEnd::~VexlorSSEReaderEnd()
{
    detach();
}

void VexlorSSEReaderEnd::detach()
{
    m_handoff->detachReader(this);
}

void VexlorSSEHandoff::start(VexlorSSEHandlers handlers, std::function<void()> begin)
{
    Q_ASSERT(onApplicationThread());
    m_handlers = std::move(handlers);
    m_begin = std::move(begin);
    std::lock_guard guard(m_lock);
    postTurnLocked(&VexlorSSEHandoff::open);
}

void VexlorSSEHandoff::open()
{
    if (!isClosed() && m_handlers.onOpen) {
        m_inHandler = true;
        m_handlers.onOpen();
        m_inHandler = false;
    }
    // Taken either way: it holds the reader, which holds this hand-off.
    const std::function<void()> begin = std::exchange(m_begin, {});
    if (isClosed()) {
        releaseHandlers();
        return;
    }
    if (begin)
        begin();
}

void VexlorSSEHandoff::drain()
{
    QElapsedTimer clock;
    clock.start();
    int items = 0;
    qsizetype bytes = 0;
    for (;;) {
        qsizetype weight = 0;
        std::optional<sse::Item> item = take(weight);
        if (!item) {
            // Over for good once cancelled: the handlers (and what they hold) go now.
            if (isClosed())
                releaseHandlers();
            return;
        }
        deliver(std::move(*item));
        bytes += weight;
        if (++items >= itemsPerTurn || bytes >= bytesPerTurn ||
            clock.nsecsElapsed() >= std::chrono::nanoseconds(timePerTurn).count()) {
            if (!yieldTurn() && isClosed())
                releaseHandlers();
            return;
        }
    }
}

void VexlorSSEHandoff::deliver(sse::Item item)
{
    m_inHandler = true;
    if (auto *event = std::get_if<sse::Event>(&item)) {
        if (m_handlers.onEvent)
            m_handlers.onEvent(event->envelope, event->raw);
        publish(std::move(event->lastEventId), event->lastSeq);
    } else if (auto *comment = std::get_if<sse::Comment>(&item)) {
        if (m_handlers.onComment)
            m_handlers.onComment(comment->message);
    } else if (auto *retry = std::get_if<sse::Retry>(&item)) {
        if (m_handlers.onRetry)
            m_handlers.onRetry(retry->milliseconds);
    } else if (std::holds_alternative<sse::Connected>(item)) {
        if (m_handlers.onConnected)
            m_handlers.onConnected();
    } else if (auto *failure = std::get_if<sse::Failure>(&item)) {
        // The stream is over: its handlers go once this one returns.
        const VexlorSSEHandlers handlers = std::exchange(m_handlers, {});
        if (handlers.onError)
            handlers.onError(failure->error);
    } else if (std::holds_alternative<sse::End>(item)) {
        const VexlorSSEHandlers handlers = std::exchange(m_handlers, {});
        if (handlers.onEnd)
            handlers.onEnd();
    }
    m_inHandler = false;
}

void VexlorSSEHandoff::releaseHandlers()
{
    if (m_inHandler)
        return;
    const VexlorSSEHandlers released = std::exchange(m_handlers, {});
}

void VexlorSSEHandoff::close()
{
    {
        std::lock_guard guard(m_lock);
        if (m_closed.exchange(true, std::memory_order_acq_rel))
            return;
        m_queue.clear();
        m_queuedBytes = 0;
        // On its own thread's next turn, also when that is this thread: a cancel may come from
        // inside one of the reply's own signals, where the reply must not go.
        if (m_reader) {
            VexlorSSEReaderEnd *reader = m_reader;
            QMetaObject::invokeMethod(
                reader, [reader] { reader->cancelled(); }, Qt::QueuedConnection);
        }
        // From elsewhere, the window's side lets go of the handlers at its next turn.
        if (!onApplicationThread())
            postDrainLocked();
    }
    if (onApplicationThread()) {
        m_begin = {};
        releaseHandlers();
    }
}

std::optional<QString> VexlorSSEHandoff::lastEventId() const
{
    std::lock_guard guard(m_lock);
    return m_lastEventId;
}

std::optional<qint64> VexlorSSEHandoff::lastSeq() const
{
    std::lock_guard guard(m_lock);
    return m_lastSeq;
}

bool VexlorSSEHandoff::push(sse::Item item)
{
    const qsizetype weight = weightOf(item);
    std::lock_guard guard(m_lock);
    if (isClosed())
        return true; // dropped; the reader stops at its next look at the flag
    m_queue.push_back(std::move(item));
    m_queuedBytes += weight;
    postDrainLocked();
    const bool room = qsizetype(m_queue.size()) < mostItems && m_queuedBytes < mostBytes;
    if (!room)
        m_readerWaiting = true;
    return room;
}

void VexlorSSEHandoff::attachReader(VexlorSSEReaderEnd *end)
{
    std::lock_guard guard(m_lock);
    m_reader = end;
}

void VexlorSSEHandoff::detachReader(VexlorSSEReaderEnd *end)
{
    std::lock_guard guard(m_lock);
    if (m_reader == end)
        m_reader = nullptr;
}

void VexlorSSEHandoff::postTurnLocked(void (VexlorSSEHandoff::*turn)())
{
    // Posted to the application object, which outlives every stream; the turn holds this hand-off
    // only while it runs.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [weak = weak_from_this(), turn] {
                if (const auto self = weak.lock())
                    (self.get()->*turn)();
            },
            Qt::QueuedConnection);
    }
}

void VexlorSSEHandoff::postDrainLocked()
{
    if (m_drainPosted)
        return;
    m_drainPosted = true;
    postTurnLocked(&VexlorSSEHandoff::drain);
}

std::optional<sse::Item> VexlorSSEHandoff::take(qsizetype &weight)
{
    std::lock_guard guard(m_lock);
    if (isClosed() || m_queue.empty()) {
        m_drainPosted = false;
        return std::nullopt;
    }
    std::optional<sse::Item> item(std::move(m_queue.front()));
    m_queue.pop_front();
    weight = weightOf(*item);
    m_queuedBytes -= weight;
    if (m_readerWaiting && qsizetype(m_queue.size()) <= mostItems / 2 && m_queuedBytes <= mostBytes / 2) {
        m_readerWaiting = false;
        if (m_reader) {
            VexlorSSEReaderEnd *reader = m_reader;
            QMetaObject::invokeMethod(
                reader, [reader] { reader->roomAgain(); }, Qt::QueuedConnection);
        }
    }
    return item;
}

bool VexlorSSEHandoff::yieldTurn()
{
    std::lock_guard guard(m_lock);
    if (isClosed() || m_queue.empty()) {
        m_drainPosted = false;
        return false;
    }
    // Behind whatever the turn's handlers posted: the loop gets to its input, timers and painting
    // before the next share.
    postTurnLocked(&VexlorSSEHandoff::drain);
    return true;
}

void VexlorSSEHandoff::publish(std::optional<QString> lastEventId, std::optional<qint64> lastSeq)
{
    std::lock_guard guard(m_lock);
    m_lastEventId = std::move(lastEventId);
    m_lastSeq = lastSeq;
}

qsizetype VexlorSSEHandoff::weightOf(const sse::Item &item)
{
    // What an item holds besides its data, roughly: the envelope's fields and the queue's slot.
    constexpr qsizetype overhead = 256;
    if (const auto *event = std::get_if<sse::Event>(&item))
        return overhead + 2 * event->raw.data.memorySize();
    if (const auto *comment = std::get_if<sse::Comment>(&item))
        return overhead + 2 * comment->message.size();
    return overhead;
}

} // namespace vexlor::detail
