#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>

namespace vexlor {

// The threads the app's own long work runs on (decoding, rendering, making buffers). Never Qt's
// global pool: Qt's painting splits a large fill across that one and waits for it, so a long job
// there stops the window until it is done.
QThreadPool &workerPool();

// Starts `work` on the worker pool; what it returns comes through the future. `work` owns what it
// reads and catches its own exceptions.
template <class T> QFuture<T> startOnAWorker(std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> result = promise->future();
    workerPool().start([promise, work = std::move(work)] {
        promise->start();
        if constexpr (std::is_void_v<T>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
    return result;
}

// Runs `work` on a thread of the worker pool and resumes the caller on its own thread once
// it is done, so a long computation never holds up the caller's event loop. `work` owns what it
// reads (it may outlive the caller's frame) and catches its own exceptions.
QCoro::Task<> runOnAWorker(std::function<void()> work);

} // namespace vexlor
