/*
 * Suspends the catch-up loop between rounds by turning its nanosecond interval into one
 * cancellable millisecond wait.
 */
#include "VexlorOS/sessions/ConversationBusyTicker.h"

#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <chrono>
#include <limits>

namespace vexlor {

QCoro::Task<> IntervalBusyTicker::tick(CancelToken token)
{
    const std::uint64_t nanos = nanoseconds;
    if (nanos == 0)
        co_return;
    constexpr std::uint64_t perMillisecond = 1'000'000ULL;
    // The remainder is tested apart because adding before the division could overflow near the
    // 64-bit limit: 1'500'000 ns gives 2 ms, 1 ns gives 1 ms.
    const std::uint64_t millis = nanos / perMillisecond + (nanos % perMillisecond != 0 ? 1 : 0);
    const auto capped = static_cast<std::chrono::milliseconds::rep>(
        std::min<std::uint64_t>(millis, static_cast<std::uint64_t>(std::numeric_limits<int>::max())));
    // A cancelled pause simply ends; the caller looks at its own token next.
    co_await waitOut(sleepFor, std::chrono::milliseconds(capped), std::move(token));
}

} // namespace vexlor
