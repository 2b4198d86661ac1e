#include "VexlorOS/platform/async/Worker.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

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
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    workerPool().start([promise, work = std::move(work)] {
        promise->start();
        work();
        promise->finish();
    });
    co_await done;
}

} // namespace vexlor
