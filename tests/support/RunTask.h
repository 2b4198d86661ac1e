#pragma once

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace vexlor::test {

namespace detail {
// Spins an event loop until `done` is set or `limit` passes; records a test failure on timeout.
// Returns false when the limit passed.
bool spinUntil(const bool &done, std::chrono::milliseconds limit);
} // namespace detail

// Runs `task` to completion on this thread's event loop and returns its value, or rethrows what it
// threw. A task that does not finish within `limit` fails the test (and throws), instead of
// hanging the run. Use this, never QCoro::waitFor: that one never returns when the task throws.
template <class T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    // Shared with the wrapper, which may still be suspended if the limit passes.
    struct State {
        bool done = false;
        std::exception_ptr failure;
        std::optional<T> result;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->result.emplace(co_await std::move(inner));
        } catch (...) {
            s->failure = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    if (!detail::spinUntil(state->done, limit))
        throw std::runtime_error("task did not finish in time");
    if (state->failure)
        std::rethrow_exception(state->failure);
    return std::move(*state->result);
}

inline void runTask(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task));
    runTask(std::move(wrapped), limit);
}

// Processes events until `predicate` holds or `limit` passes; returns whether it held.
template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Posts a marker behind everything already queued for this thread and processes events until the
// marker is delivered; returns whether it was within `limit`. Every event posted before the call
// (a queued signal, an invokeMethod, a result handed over from another thread) has been delivered
// then: the follow-up a "nothing more happened" check waits for when the work it rules out would
// have been queued.
bool waitForPostedEvents(std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace vexlor::test

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

template <class Predicate> bool vexlor::test::waitUntil(Predicate predicate, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
