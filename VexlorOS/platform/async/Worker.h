#pragma once

#include <QCoroTask>

#include <functional>

namespace vexlor {

// Runs `work` on a thread of the global thread pool and resumes the caller on its own thread once
// it is done, so a long computation never holds up the caller's event loop. `work` owns what it
// reads (it may outlive the caller's frame) and catches its own exceptions.
QCoro::Task<> runOnAWorker(std::function<void()> work);

} // namespace vexlor
