#pragma once

// The smoke run of the benchmarks: with VEXLOR_BENCH_SMOKE set (scripts/bench --smoke, which the
// test script runs after its Release build), every benchmark measures once at a small size, so that
// one that can no longer take its figure fails the build instead of going unnoticed until someone
// reads its output. A smoke run's figures say nothing about speed. A benchmark exits non-zero when
// it could not take a figure, smoke run or not.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace vexlor::bench {

inline bool smokeRun()
{
    const char *value = std::getenv("VEXLOR_BENCH_SMOKE");
    return value && *value && std::strcmp(value, "0") != 0;
}

// `full` in a measuring run, `small` in a smoke run.
template <class T> T sized(T full, T small)
{
    return smokeRun() ? small : full;
}

// Turns the event loop until `done` holds; false when `limit` passed first (what was awaited never
// came: the benchmark cannot take its figure).
inline bool processEventsUntil(const std::function<bool()> &done,
                               std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace vexlor::bench
