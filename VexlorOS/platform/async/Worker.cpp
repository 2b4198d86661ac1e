/*
 * Keeps one thread pool, created on first use, and lets a coroutine await work that runs on it.
 */
#include "VexlorOS/platform/async/Worker.h"

#include <QCoroFuture>

namespace vexlor {

namespace {
Q_GLOBAL_STATIC(QThreadPool, theWorkerPool)
}

QThreadPool &workerPool()
{
    return *theWorkerPool();
}

QCoro::Task<> runOnAWorker(std::function<void()> work)
{
    QFuture<void> done = startOnAWorker<void>(std::move(work));
    co_await done;
}

} // namespace vexlor
