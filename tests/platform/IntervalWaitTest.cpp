#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::ManualWaits;
using vexlor::test::runTask;
using vexlor::test::waitUntil;

namespace {

// A wait whose pause still reads its own state once it resumes, as a wait built on a functor or a
// lambda's captures may: the object must outlive the pause.
struct SelfReadingWait {
    IntervalWait gate;
    std::shared_ptr<int> resumed;

    QCoro::Task<> operator()(std::chrono::milliseconds interval, CancelToken token) const
    {
        QCoro::Task<> pause = gate(interval, token);
        co_await std::move(pause);
        ++*resumed;
    }
};

} // namespace

TEST(WaitOut, TellsAWholeIntervalFromACancelledOne)
{
    enum class Cancel { never, before, during };
    struct Case {
        const char *what;
        Cancel cancel;
        bool passed;
    };
    for (const Case &c : {Case{"released", Cancel::never, true}, Case{"cancelled before", Cancel::before, false},
                          Case{"cancelled during", Cancel::during, false}}) {
        ManualWaits waits;
        CancelToken token;
        if (c.cancel == Cancel::before)
            token.cancel();
        QCoro::Task<bool> outcome = waitOut(waits.gated(), 40ms, token);
        if (c.cancel != Cancel::before) {
            ASSERT_TRUE(waitUntil([&] { return waits.pendingCount() == 1; })) << c.what;
            if (c.cancel == Cancel::during)
                token.cancel();
            else
                waits.releaseFirst();
        }
        EXPECT_EQ(runTask(std::move(outcome)), c.passed) << c.what;
        EXPECT_EQ(waits.intervals(), std::vector{40ms}) << c.what;
    }
}

TEST(WaitOut, TheProductsSleepEitherRunsOutOrIsCutShort)
{
    EXPECT_TRUE(runTask(waitOut(sleepFor, 1ms, CancelToken())));
    // An hour, far past runTask's limit: only the cancellation can end it, and it ends it quietly.
    CancelToken token;
    QCoro::Task<bool> outcome = waitOut(sleepFor, std::chrono::hours(1), token);
    QTimer::singleShot(0ms, [token] { token.cancel(); });
    EXPECT_FALSE(runTask(std::move(outcome), 5s));
}

TEST(WaitOut, AWaitThatReturnsAfterItsTokenWasCancelledCountsAsCancelled)
{
    // A wait that ignores its token: the caller still must not go on for a cancelled owner.
    IntervalWait ignoring = [](std::chrono::milliseconds, CancelToken token) -> QCoro::Task<> {
        token.cancel();
        co_return;
    };
    EXPECT_FALSE(runTask(waitOut(ignoring, 5ms, CancelToken())));
}

TEST(WaitOut, AnyOtherFailureOfTheWaitIsThrownOn)
{
    IntervalWait failingInside = [](std::chrono::milliseconds, CancelToken) -> QCoro::Task<> {
        throw std::runtime_error("the clock broke");
        co_return;
    };
    IntervalWait failingAtCall = [](std::chrono::milliseconds, CancelToken) -> QCoro::Task<> {
        throw std::runtime_error("no clock");
    };
    for (const IntervalWait &wait : {failingInside, failingAtCall})
        EXPECT_THROW(runTask(waitOut(wait, 5ms, CancelToken())), std::runtime_error);
}

TEST(WaitOut, AWaitWhoseOwnerGoesMidPauseStaysAliveUntilThePauseEnds)
{
    ManualWaits waits;
    auto resumed = std::make_shared<int>(0);
    auto owned = std::make_unique<IntervalWait>(SelfReadingWait{waits.gated(), resumed});
    QCoro::Task<bool> outcome = waitOut(*owned, 30ms, CancelToken());
    ASSERT_TRUE(waitUntil([&] { return waits.pendingCount() == 1; }));
    owned.reset(); // ASan reports the pause's read of its state if nothing else kept it
    waits.releaseFirst();
    EXPECT_TRUE(runTask(std::move(outcome)));
    EXPECT_EQ(*resumed, 1);
}
