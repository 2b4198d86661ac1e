/*
 * Awaits one wait and turns its cancellation into a false result, so callers need not catch
 * CancelledError; other exceptions pass through.
 */
#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include "VexlorOS/platform/async/CancelledError.h"

namespace vexlor {

QCoro::Task<bool> pauseFor(SessionScreenTimers::Wait wait, std::chrono::milliseconds duration, CancelToken token)
{
    try {
        QCoro::Task<> pause = wait(duration, token);
        co_await std::move(pause);
    } catch (const CancelledError &) {
    }
    co_return !token.isCancelled();
}

} // namespace vexlor
