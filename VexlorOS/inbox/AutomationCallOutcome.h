#pragma once

#include <QCoroTask>

#include <optional>

namespace vexlor {

// The automations store shows its own fixed text for every failed call and never looks inside the
// failure, so it only needs to know whether a call worked, and with what.

// The call's result, or nothing when it failed.
template <class T> QCoro::Task<std::optional<T>> resultOf(QCoro::Task<T> call)
{
    try {
        co_return co_await std::move(call);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Whether the call worked; its result, if any, is dropped.
template <class T> QCoro::Task<bool> succeeded(QCoro::Task<T> call)
{
    try {
        co_await std::move(call);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace vexlor
