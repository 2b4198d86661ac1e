#pragma once

#include "VexlorOS/client/VexlorSSEHandlers.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace vexlor::detail {

// What a stream's reader hands over, in stream order.
namespace sse {
struct Connected {};
struct Comment {
    QString message;
};
struct Retry {
    qint64 milliseconds = 0;
};
struct Event {
    EventEnvelope envelope;
    VexlorSSERawEvent raw;
    // The resume position published once onEvent has returned.
    std::optional<QString> lastEventId;
    std::optional<qint64> lastSeq;
};
struct Failure {
    std::exception_ptr error;
};
struct End {};
using Item = std::variant<Connected, Comment, Retry, Event, Failure, End>;
} // namespace sse

class VexlorSSEHandoff;

// The reader's side of a hand-off, on the thread the stream is read on: it hears there that the
// queue has room again, and that the stream was cancelled. A child of the stream's reply; what is
// posted to it once it is gone is dropped with it.
class VexlorSSEReaderEnd : public QObject {
public:
    VexlorSSEReaderEnd(std::shared_ptr<VexlorSSEHandoff> handoff, QObject *parent);
    ~VexlorSSEReaderEnd() override;

    // The stream ended: nothing more is asked of this end.
    void detach();

    virtual void roomAgain() = 0;
    virtual void cancelled() = 0;

protected:
    const std::shared_ptr<VexlorSSEHandoff> m_handoff;
};

// Carries what one stream's reader decodes, on the thread it reads on, to the handlers on the
// application's thread (the window's), where a turn of the event loop calls them for only a few
// items before the loop goes on with its other work. The queue between the two is bounded: once it
// is full the reader is told to stop reading, so the reply's buffer and then the socket fill up and
// the server waits, until the handlers have taken enough; a flood costs the window a turn at a
// time and no more memory than the bounds.
//
// Shared by the subscription and the reader; either may be the last to go. The turns are posted
// to the application object and hold the hand-off only weakly, so a turn that never runs (the
// application is going) takes nothing with it.
class VexlorSSEHandoff : public std::enable_shared_from_this<VexlorSSEHandoff> {
public:
    // The reader stops once this many items wait, or items whose data comes to this many bytes (an
    // estimate of what they hold: the data as received and as decoded). It reads again once the
    // window's side has taken the queue down to half of both. What waits is made on the reader's
    // thread and let go of on the window's: the reader's memory keeps room for as many items as ever
    // waited at once, so a stream that outruns the window costs what this many hold, for good.
    static constexpr qsizetype mostItems = 128;
    static constexpr qsizetype mostBytes = 8 * 1024 * 1024;
    // What one turn of the window's loop hands to the handlers at most: this many items, items of
    // this many bytes, or what this time allows (always at least one item). The time is what bounds
    // a turn of small events: every turn that changes a conversation's rows also renders and paints
    // them once, so a stream of deltas handed over a few dozen a turn cost the window a render and a
    // paint for every few dozen.
    static constexpr int itemsPerTurn = 1024;
    static constexpr qsizetype bytesPerTurn = 256 * 1024;
    static constexpr std::chrono::milliseconds timePerTurn{4};

    VexlorSSEHandoff() = default;
    VexlorSSEHandoff(const VexlorSSEHandoff &) = delete;
    VexlorSSEHandoff &operator=(const VexlorSSEHandoff &) = delete;

    // On the application's thread: takes the handlers, and on a turn of the loop of its own calls
    // onOpen, then `begin` (which sends the request), unless the stream was cancelled meanwhile.
    void start(VexlorSSEHandlers handlers, std::function<void()> begin);

    // Any thread.
    bool isClosed() const noexcept { return m_closed.load(std::memory_order_acquire); }
    // Cancels: nothing is handed to the handlers after this returns on their thread, the reader
    // stops at its thread's next turn, and the handlers are let go of (here, on their thread; once
    // the handler that cancels has returned, when one does).
    void close();
    std::optional<QString> lastEventId() const;
    std::optional<qint64> lastSeq() const;

    // The reader's side. Queues `item` and returns whether there is room for more; when not, the
    // reader reads no further until its end hears roomAgain().
    bool push(sse::Item item);
    void attachReader(VexlorSSEReaderEnd *end);
    void detachReader(VexlorSSEReaderEnd *end);

private:
    // The window's side, on the application's thread.
    void open();
    void drain();
    void deliver(sse::Item item);
    // Lets go of the handlers (and what they hold), unless one is running.
    void releaseHandlers();

    // With the lock held.
    void postTurnLocked(void (VexlorSSEHandoff::*turn)());
    void postDrainLocked();
    // The next item for the handlers, or none (the queue is empty or the stream was cancelled;
    // either way the drain is over).
    std::optional<sse::Item> take(qsizetype &weight);
    // After a turn's share: asks for another turn when items wait; false when none do.
    bool yieldTurn();
    void publish(std::optional<QString> lastEventId, std::optional<qint64> lastSeq);
    static qsizetype weightOf(const sse::Item &item);

    // The window's side's own, touched on the application's thread only.
    VexlorSSEHandlers m_handlers;
    std::function<void()> m_begin;
    bool m_inHandler = false;

    std::atomic<bool> m_closed{false};
    mutable std::mutex m_lock; // guards every member below
    std::optional<QString> m_lastEventId;
    std::optional<qint64> m_lastSeq;
    std::deque<sse::Item> m_queue;
    qsizetype m_queuedBytes = 0;
    bool m_drainPosted = false;   // a turn of the window's side is on its way or running
    bool m_readerWaiting = false; // the reader stopped for room
    VexlorSSEReaderEnd *m_reader = nullptr;
};

} // namespace vexlor::detail
