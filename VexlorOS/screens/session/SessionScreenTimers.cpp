#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"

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

void detachSessionTask(QCoro::Task<> task)
{
    startDetached(std::move(task), lcSessionScreens(), "a session screen action");
}

} // namespace vexlor
