#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/TaskHandle.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::LogCapture;
using vexlor::test::runTask;
using vexlor::test::waitUntil;

Q_LOGGING_CATEGORY(lcAsyncTest, "vexlor.asynctest", QtWarningMsg)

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

TEST(Sleep, FinishesAfterItsDurationAndNotBefore)
{
    // Ordered by the durations alone: a shorter sleep started later still ends first.
    std::vector<int> order;
    auto sleeper = [](std::chrono::milliseconds duration, int name, std::vector<int> &finished) -> QCoro::Task<> {
        co_await sleepFor(duration, CancelToken());
        finished.push_back(name);
    };
    auto slow = sleeper(60ms, 2, order);
    auto fast = sleeper(1ms, 1, order);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(runTask(sleepThenAnswer(CancelToken(), 1ms, 7)), 7);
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
        co_await sleepFor(std::chrono::hours(1), t);
        flag = true;
    };
    // Cancelled from the event loop once the wait is under way; the wait itself would last an
    // hour, far past runTask's limit, so only the cancellation can end it.
    auto task = body(token, ranAfterWait);
    QTimer::singleShot(0ms, [token] { token.cancel(); });
    // The body has ended once its task threw: nothing of it can run later.
    EXPECT_THROW(runTask(std::move(task), 5s), CancelledError);
    EXPECT_FALSE(ranAfterWait);
}

TEST(CancelToken, CancellationWhileSuspendedIsSeenAtTheNextCheck)
{
    CancelToken token;
    int checkedAt = -1;
    int woken = 0;
    auto body = [](CancelToken t, int &step, int &wakes) -> QCoro::Task<> {
        for (int i = 0; i < 1000; ++i) {
            co_await QCoro::sleepFor(1ms); // a wait that cannot itself be cancelled
            ++wakes;
            if (t.isCancelled()) {
                step = i;
                co_return;
            }
        }
    };
    auto task = body(token, checkedAt, woken);
    ASSERT_TRUE(waitUntil([&] { return woken >= 2; })); // the loop is under way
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
    // A second ticker on the same interval, started later: by its second tick the first one's
    // timer, had it lived on, would have fired too.
    int laterSeen = 0;
    auto later = std::make_unique<Ticker>(&laterSeen);
    ASSERT_TRUE(waitUntil([&] { return laterSeen >= 2; }, 5s));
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

TEST(Detached, AFailureIsLoggedOnceUnderItsCategoryAndACancellationNotAtAll)
{
    LogCapture capture;
    startDetached(
        []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("disk full");
        }(),
        lcAsyncTest(), "index rebuild");
    startDetached(
        []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(1ms);
            throw CancelledError();
        }(),
        lcAsyncTest(), "cancelled work");
    CancelToken cancelled;
    cancelled.cancel();
    startDetached(sleepFor(1ms, cancelled), lcAsyncTest(), "cancelled sleep");
    // A failure that comes after all three have ended: the cancelled ones wake on 1 ms timers or a
    // queued cancellation, all due before this one's longer timer.
    startDetached(
        []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(50ms);
            throw std::runtime_error("later");
        }(),
        lcAsyncTest(), "later task");
    ASSERT_TRUE(waitUntil([&] { return capture.lines().size() >= 2; }));

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, u"later task failed: later"_qs);
    EXPECT_EQ(lines[0].category, u"vexlor.asynctest"_qs);
    EXPECT_EQ(lines[0].type, QtWarningMsg);
    EXPECT_EQ(lines[0].text, u"index rebuild failed: disk full"_qs);
}

TEST(Detached, ATaskHandleLogsWhatEscapesItsBody)
{
    LogCapture capture;
    TaskHandle handle;
    handle.start(
        [](CancelToken) -> QCoro::Task<> {
            // A coroutine that fails before its first suspension: the failure is caught all the same.
            throw std::runtime_error("boom");
            co_return;
        },
        lcAsyncTest(), "sync");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, u"vexlor.asynctest"_qs);
    EXPECT_EQ(lines[0].text, u"sync failed: boom"_qs);
}
