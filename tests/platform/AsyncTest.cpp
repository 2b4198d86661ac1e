#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/TaskHandle.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::pumpEvents;
using vexlor::test::runTask;
using vexlor::test::waitUntil;

namespace {

QCoro::Task<int> sleepThenAnswer(CancelToken token, std::chrono::milliseconds duration, int answer)
{
    co_await sleepFor(duration, token);
    co_return answer;
}

// An owner that runs a loop on its own task and touches its members after every wait: the pattern
// the stores use. Destroying it mid-wait must not let the loop touch it again.
class Ticker {
public:
    explicit Ticker(int *ticksSeen) : m_ticksSeen(ticksSeen)
    {
        m_task.start([this](CancelToken token) { return run(token); });
    }

    int ticks = 0;

private:
    QCoro::Task<> run(CancelToken token)
    {
        try {
            for (;;) {
                co_await sleepFor(5ms, token);
                ++ticks; // would be a use-after-free if the wait resumed for a destroyed owner
                *m_ticksSeen = ticks;
            }
        } catch (const CancelledError &) {
        }
    }

    int *m_ticksSeen;
    TaskHandle m_task;
};

} // namespace

TEST(Sleep, FinishesAfterItsDuration)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runTask(sleepThenAnswer(CancelToken(), 30ms, 7)), 7);
    EXPECT_GE(clock.elapsed(), 25);
}

TEST(Sleep, CancelledBeforeStartingThrowsAtOnce)
{
    CancelToken token;
    token.cancel();
    EXPECT_THROW(runTask(sleepThenAnswer(token, 10s, 1), 2s), CancelledError);
}

TEST(Sleep, CancelDuringTheWaitEndsItAtOnceAndNothingAfterItRuns)
{
    CancelToken token;
    bool ranAfterWait = false;
    auto body = [](CancelToken t, bool &flag) -> QCoro::Task<> {
        co_await sleepFor(10s, t);
        flag = true;
    };
    QTimer::singleShot(20ms, [token] { token.cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(body(token, ranAfterWait), 5s), CancelledError);
    EXPECT_LT(clock.elapsed(), 5000);
    pumpEvents(50ms);
    EXPECT_FALSE(ranAfterWait);
}

TEST(CancelToken, CancellationWhileSuspendedIsSeenAtTheNextCheck)
{
    CancelToken token;
    int checkedAt = -1;
    auto body = [](CancelToken t, int &step) -> QCoro::Task<> {
        for (int i = 0; i < 1000; ++i) {
            co_await QCoro::sleepFor(1ms); // a wait that cannot itself be cancelled
            if (t.isCancelled()) {
                step = i;
                co_return;
            }
        }
    };
    auto task = body(token, checkedAt);
    ASSERT_TRUE(waitUntil([] { return true; }));
    pumpEvents(5ms);
    token.cancel();
    EXPECT_EQ(checkedAt, -1) << "cancel() must not resume the coroutine synchronously";
    ASSERT_TRUE(waitUntil([&] { return checkedAt >= 0; }, 2s));
    EXPECT_LT(checkedAt, 1000);
}

TEST(CancelToken, CopiesShareOneFlagAndSignalOnce)
{
    CancelToken token;
    CancelToken copy = token;
    int signals = 0;
    QObject::connect(token.state(), &CancelState::cancelled, [&] { ++signals; });
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(signals, 1);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);
    EXPECT_NO_THROW(CancelToken().throwIfCancelled());
}

TEST(TaskHandle, DestroyingTheOwnerMidWaitStopsItsLoopSafely)
{
    int seen = 0;
    auto ticker = std::make_unique<Ticker>(&seen);
    ASSERT_TRUE(waitUntil([&] { return seen >= 2; }, 5s));
    ticker.reset(); // ASan reports any later touch of the freed owner
    const int atDestruction = seen;
    pumpEvents(40ms);
    EXPECT_EQ(seen, atDestruction);
}

TEST(TaskHandle, StartingAgainCancelsThePreviousTask)
{
    TaskHandle handle;
    auto first = handle.start([](CancelToken t) -> QCoro::Task<> { return sleepFor(10s, t); });
    auto second = handle.start([](CancelToken t) -> QCoro::Task<> { return sleepFor(10s, t); });
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    TaskHandle moved = std::move(handle);
    EXPECT_FALSE(second.isCancelled());
    moved = TaskHandle();
    EXPECT_TRUE(second.isCancelled());
}
