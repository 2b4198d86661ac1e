#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace vexlor {

// The outcome of an awaited call: its value, or what it threw. This is how a store awaits a call
// whose failure it reports itself: nothing escapes, and after checking that it still exists the
// store looks at `failure` (to choose its message) or only at `value`.
template <class T> struct Settled {
    std::optional<T> value;
    std::exception_ptr failure;
};

// A call without a result only succeeds or fails.
template <> struct Settled<void> {
    std::exception_ptr failure;
};

// Settles a task already started (several can run at once and be settled one after another).
template <class T> QCoro::Task<Settled<T>> settle(QCoro::Task<T> task)
{
    Settled<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

template <class T> QCoro::Task<Settled<T>> settledFailure(std::exception_ptr failure)
{
    Settled<T> outcome;
    outcome.failure = std::move(failure);
    co_return outcome;
}

// Makes the call now and settles it, also when the call throws before it returns its task (a
// service may check its arguments first):
//
//     const Settled<Subagent> subagent = co_await settle([&] { return service->get(sessionId, id); });
//
// The call runs before settle returns, so the lambda may capture by reference; it is not kept.
template <class Call>
requires std::is_invocable_v<Call &>
auto settle(Call &&call)
{
    using T = typename std::invoke_result_t<Call &>::value_type;
    try {
        return settle(std::invoke(call));
    } catch (...) {
        return settledFailure<T>(std::current_exception());
    }
}

} // namespace vexlor
