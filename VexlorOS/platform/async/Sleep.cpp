#include "VexlorOS/platform/async/Sleep.h"

#include "VexlorOS/platform/async/CancelledError.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace vexlor {
namespace {

// Suspends until a single-shot timer fires or the token is cancelled, whichever comes first.
// Both paths go through one guard object, so the coroutine is resumed exactly once.
class SleepAwaiter {
public:
    SleepAwaiter(std::chrono::milliseconds duration, CancelToken token)
        : m_duration(duration), m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *guard = new QObject;
        auto *timer = new QTimer(guard);
        timer->setSingleShot(true);
        auto woken = std::make_shared<bool>(false);
        auto wake = [guard, timer, handle, woken]() {
            if (*woken)
                return;
            *woken = true;
            timer->stop();
            guard->deleteLater();
            handle.resume();
        };
        QObject::connect(timer, &QTimer::timeout, guard, wake);
        QObject::connect(m_token.state(), &CancelState::cancelled, guard, wake, Qt::QueuedConnection);
        timer->start(m_duration);
        // The token may have been cancelled between await_ready and the connect above.
        if (m_token.isCancelled())
            QMetaObject::invokeMethod(guard, wake, Qt::QueuedConnection);
    }

    void await_resume() const { m_token.throwIfCancelled(); }

private:
    std::chrono::milliseconds m_duration;
    CancelToken m_token;
};

} // namespace

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancelToken token)
{
    // A named awaiter: g++ 12 can destroy a temporary awaiter with non-trivial members twice.
    SleepAwaiter awaiter(duration, std::move(token));
    co_await awaiter;
}

} // namespace vexlor
