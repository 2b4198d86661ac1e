#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

namespace vexlor {

// The outcome of a task that is started now and awaited later: its value, or what it threw.
// Lets a store run two requests at once and look at each result when it wants it.
template <class T> struct Settled {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <class T> QCoro::Task<Settled<T>> settle(QCoro::Task<T> task)
{
    Settled<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace vexlor
