#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include "VexlorOS/platform/async/CancelledError.h"

#include <exception>

namespace vexlor {

Q_LOGGING_CATEGORY(lcSessionScreens, "vexlor.screens.session", QtWarningMsg)

QCoro::Task<bool> pauseFor(SessionScreenTimers::Wait wait, std::chrono::milliseconds duration, CancelToken token)
{
    try {
        QCoro::Task<> pause = wait(duration, token);
        co_await std::move(pause);
    } catch (const CancelledError &) {
    }
    co_return !token.isCancelled();
}

namespace {
QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(lcSessionScreens) << "a session screen action failed:" << error.what();
    } catch (...) {
        qCWarning(lcSessionScreens) << "a session screen action failed";
    }
}
} // namespace

void detachSessionTask(QCoro::Task<> task)
{
    // Dropping the returned task detaches the coroutine: it frees itself when it finishes.
    (void)guarded(std::move(task));
}

} // namespace vexlor
