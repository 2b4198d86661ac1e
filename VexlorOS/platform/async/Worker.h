#pragma once

#include <QCoroTask>

#include <functional>

class QThreadPool;

namespace vexlor {

// The threads the app's own long work runs on (decoding, rendering, making buffers). Never Qt's
// global pool: Qt's painting splits a large fill across that one and waits for it, so a long job
// there stops the window until it is done.
QThreadPool &workerPool();

// Runs `work` on a thread of the worker pool and resumes the caller on its own thread once
// it is done, so a long computation never holds up the caller's event loop. `work` owns what it
// reads (it may outlive the caller's frame) and catches its own exceptions.
QCoro::Task<> runOnAWorker(std::function<void()> work);

} // namespace vexlor
