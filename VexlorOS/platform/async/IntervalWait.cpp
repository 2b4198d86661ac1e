/*
 * Runs the pause as a named task and folds both signs of cancellation, the exception and the
 * token's state, into one false.
 */
#include "VexlorOS/platform/async/IntervalWait.h"

#include "VexlorOS/platform/async/CancelledError.h"

namespace vexlor {

QCoro::Task<bool> waitOut(IntervalWait wait, std::chrono::milliseconds interval, CancelToken token)
{
    try {
        QCoro::Task<> pause = wait(interval, token);
        co_await std::move(pause);
    } catch (const CancelledError &) {
        co_return false;
    }
    co_return !token.isCancelled();
}

} // namespace vexlor
