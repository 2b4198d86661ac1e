#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <vector>

using namespace std::chrono_literals;

namespace vexlor::test {
namespace {

// Runs `count` pauses of `interval` one after the other, noting each end.
QCoro::Task<> pauses(IntervalWait wait, std::chrono::milliseconds interval, int count, std::vector<int> *ended)
{
    for (int i = 0; i < count; ++i) {
        co_await wait(interval, CancelToken());
        ended->push_back(i);
    }
}

TEST(ManualWaits, GatedAtHoldsOnlyItsIntervalAndTheOthersRunOn)
{
    ManualWaits waits;
    const IntervalWait wait = waits.gatedAt(5min);
    std::vector<int> shortEnded;
    std::vector<int> heldEnded;
    auto held = pauses(wait, 5min, 1, &heldEnded);
    runTask(pauses(wait, 10ms, 2, &shortEnded));
    EXPECT_EQ(shortEnded, (std::vector<int>{0, 1}));
    ASSERT_TRUE(waitUntil([&] { return waits.pendingCount() == 1; }));
    EXPECT_EQ(waits.gatedCount(), 1);
    EXPECT_TRUE(heldEnded.empty());

    waits.releaseFirst();
    runTask(std::move(held));
    EXPECT_EQ(heldEnded, std::vector<int>{0});
    EXPECT_EQ(waits.intervals(), (std::vector<std::chrono::milliseconds>{5min, 10ms, 10ms}));
}

// Releases given before a pause is asked for are kept for it: a loop that pauses again after
// each step runs through as many steps as were let through, then waits.
TEST(ManualWaits, LetThroughCountsPausesNotYetAskedFor)
{
    ManualWaits waits;
    std::vector<int> ended;
    auto loop = pauses(waits.gated(), 1s, 4, &ended);
    ASSERT_TRUE(waitUntil([&] { return waits.pendingCount() == 1; }));
    waits.letThrough(3);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 3 && waits.pendingCount() == 1; }));
    EXPECT_EQ(waits.gatedCount(), 4);

    waits.releaseFirst();
    runTask(std::move(loop));
    EXPECT_EQ(ended, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(waits.endedCount(), 4);
}

} // namespace
} // namespace vexlor::test
