#pragma once

#include <QObject>

#include <atomic>
#include <memory>

namespace vexlor {

// The shared state behind a CancelToken. It is a QObject so that waits can connect to
// `cancelled`; it lives as long as any token (or any suspended wait) refers to it, which is what
// lets a coroutine outlive the object that started it without touching freed memory.
class CancelState : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    std::atomic<bool> m_cancelled{false};
};

// A copyable handle to one cancellation flag. QCoro cannot cancel a coroutine, so every loop and
// long task checks its token after each co_await, and its owner cancels the token when it goes.
class CancelToken {
public:
    CancelToken() : m_state(std::make_shared<CancelState>()) {}

    void cancel() const { m_state->cancel(); }
    bool isCancelled() const noexcept { return m_state->isCancelled(); }
    // Throws CancelledError when cancelled; the usual first line after a co_await.
    void throwIfCancelled() const;

    // The object that emits `cancelled()`, for connecting to.
    CancelState *state() const noexcept { return m_state.get(); }

    bool operator==(const CancelToken &other) const noexcept { return m_state == other.m_state; }

private:
    std::shared_ptr<CancelState> m_state;
};

} // namespace vexlor
