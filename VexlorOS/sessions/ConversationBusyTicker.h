#pragma once

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>

#include <cstdint>

namespace vexlor {

// The pause between two rounds of the busy catch-up. A tick never throws; a cancelled `token`
// ends it early and normally, so the round loop can look at its token and stop.
class ConversationBusyTicker {
public:
    virtual ~ConversationBusyTicker() = default;
    virtual QCoro::Task<> tick(CancelToken token) = 0;
};

// The product's ticker: sleeps a fixed interval on the event loop.
class IntervalBusyTicker final : public ConversationBusyTicker {
public:
    // What every conversation store uses: 10 seconds.
    static constexpr std::uint64_t defaultNanoseconds = 10'000'000'000ULL;

    explicit IntervalBusyTicker(std::uint64_t nanoseconds = defaultNanoseconds) : nanoseconds(nanoseconds) {}

    // Returns at once for 0; otherwise sleeps, rounding up to whole milliseconds.
    QCoro::Task<> tick(CancelToken token) override;

    const std::uint64_t nanoseconds;
};

} // namespace vexlor
