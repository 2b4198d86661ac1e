#include "VexlorOS/local_runtime/LocalRunnerLease.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::ManualWaits;
using vexlor::test::runTask;
using vexlor::test::waitUntil;

namespace {

RunnerLease lease(qint64 generation, qint64 lastClientSeq)
{
    RunnerLease granted;
    granted.generation = generation;
    granted.lastClientSeq = lastClientSeq;
    return granted;
}

// One lease over a scripted control plane. Every claim is answered from the event loop by
// `answer` (by the claim's index: 0 is the first claim); renewal intervals pass only when the
// test lets them. What happens goes into `trace` in order.
struct LeaseRig {
    struct Log {
        std::vector<std::string> trace;
        std::function<RunnerLease(size_t index)> answer;
        size_t claims = 0;
    };

    static QCoro::Task<RunnerLease> claim(std::shared_ptr<Log> log, bool first, CancelToken token)
    {
        log->trace.push_back(first ? "claim" : "renew");
        const size_t index = log->claims++;
        co_await sleepFor(0ms, token);
        co_return log->answer(index);
    }

    static QCoro::Task<> afterRenewal(std::shared_ptr<Log> log)
    {
        log->trace.push_back("after");
        co_return;
    }

    LocalRunnerLease &make()
    {
        LocalRuntimeIntervals intervals;
        intervals.leaseRenewal = 5min;
        intervals.wait = renewal.gatedAt(intervals.leaseRenewal, retries.gated());
        subject = std::make_unique<LocalRunnerLease>(
            intervals, [log = log](bool first, CancelToken token) { return claim(log, first, std::move(token)); },
            [log = log](bool forget) { log->trace.push_back(forget ? "lost:forget" : "lost:keep"); },
            [log = log](CancelToken) { return afterRenewal(log); });
        return *subject;
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    ManualWaits renewal;
    ManualWaits retries; // every pause other than the renewal interval
    std::unique_ptr<LocalRunnerLease> subject;
};

} // namespace

TEST(LocalRunnerLease, FirstClaimTable)
{
    struct Case {
        const char *name;
        std::function<RunnerLease(size_t)> answer;
        bool granted;
        std::vector<std::string> trace;
    };
    const std::vector<Case> table = {
        {"granted", [](size_t) { return lease(7, 41); }, true, {"claim"}},
        {"the control plane does not know the session",
         [](size_t) -> RunnerLease { throw VexlorAPIError(u"not_found"_s, u"gone"_s, 404); },
         false,
         {"claim", "lost:forget"}},
        {"another runner holds it",
         [](size_t) -> RunnerLease { throw VexlorAPIError(u"conflict"_s, u"taken"_s, 409); },
         false,
         {"claim", "lost:keep"}},
        {"an unexpected failure",
         [](size_t) -> RunnerLease { throw std::runtime_error("refused"); },
         false,
         {"claim", "lost:keep"}},
        {"the network session is gone",
         [](size_t) -> RunnerLease {
             throw NetworkError(QNetworkReply::OperationCanceledError, u"The network session is gone"_s);
         },
         false,
         {"claim", "lost:keep"}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        LeaseRig rig;
        rig.log->answer = c.answer;
        LocalRunnerLease &subject = rig.make();
        const std::optional<RunnerLease> answer = runTask(subject.claim(CancelToken()));
        EXPECT_EQ(rig.log->trace, c.trace);
        EXPECT_EQ(answer.has_value(), c.granted);
        EXPECT_EQ(subject.holdsLease(), c.granted);
        if (c.granted) {
            EXPECT_EQ(answer->lastClientSeq, 41);
            EXPECT_EQ(subject.generation(), 7);
        }
    }
}

TEST(LocalRunnerLease, EachRenewalWaitsItsIntervalAndIsFollowedByTheAfterStepUntilAConflict)
{
    LeaseRig rig;
    // The first renewal fails on the way, the second grants generation 3, the third meets a
    // runner that took the session over.
    rig.log->answer = [](size_t index) -> RunnerLease {
        if (index == 1)
            throw VexlorAPIError(u"service_unavailable"_s, u"down"_s, 503);
        if (index == 3)
            throw VexlorAPIError(u"conflict"_s, u"taken"_s, 409);
        return lease(qint64(index) + 1, 5);
    };
    LocalRunnerLease &subject = rig.make();
    ASSERT_TRUE(runTask(subject.claim(CancelToken())).has_value());
    subject.startRenewals();
    ASSERT_TRUE(waitUntil([&] { return rig.renewal.gatedCount() == 1; }));
    EXPECT_EQ(rig.log->trace, std::vector<std::string>{"claim"}) << "a renewal went before its interval";

    rig.renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return rig.renewal.gatedCount() == 2; }));
    EXPECT_EQ(subject.generation(), 1) << "a failed renewal changed the generation";
    rig.renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return rig.renewal.gatedCount() == 3; }));
    EXPECT_EQ(subject.generation(), 3);
    rig.renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return rig.log->trace.back() == "lost:keep"; }));

    const std::vector<std::string> expected = {"claim", "renew", "after", "renew", "after", "renew", "lost:keep"};
    EXPECT_EQ(rig.log->trace, expected);
    EXPECT_EQ(rig.renewal.gatedCount(), 3) << "the renewals went on after the conflict";
}

// Started while offline: the first claim fails on the network and is tried again, after a pause
// of 1 second doubling up to 30, for as long as it takes; when the app becomes active the waiting
// claim goes at once. Nothing is lost meanwhile.
TEST(LocalRunnerLease, AClaimThatFailsOnTheNetworkIsTriedAgainUntilItIsGranted)
{
    LeaseRig rig;
    rig.log->answer = [](size_t index) -> RunnerLease {
        if (index < 7)
            throw NetworkError(index % 2 ? QNetworkReply::TimeoutError : QNetworkReply::ConnectionRefusedError,
                               u"offline"_s);
        return lease(3, 12);
    };
    LocalRunnerLease &subject = rig.make();
    auto claim = subject.claim(CancelToken());
    for (int pause = 1; pause <= 6; ++pause) {
        ASSERT_TRUE(waitUntil([&] { return rig.retries.pendingCount() == 1 && rig.retries.gatedCount() == pause; }));
        EXPECT_EQ(rig.log->claims, size_t(pause));
        rig.retries.releaseFirst();
    }
    // The seventh pause is cut short: the app became active.
    ASSERT_TRUE(waitUntil([&] { return rig.retries.pendingCount() == 1 && rig.retries.gatedCount() == 7; }));
    subject.retryNow();
    const std::optional<RunnerLease> granted = test::runTask(std::move(claim));
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(granted->lastClientSeq, 12);
    EXPECT_TRUE(subject.holdsLease());
    EXPECT_EQ(subject.generation(), 3);
    EXPECT_EQ(rig.log->trace, std::vector<std::string>(8, "claim"));
    EXPECT_EQ(rig.retries.intervals(), (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));

    // A runner stopped while its claim waits to be tried again sends nothing more.
    LeaseRig stopped;
    stopped.log->answer = [](size_t) -> RunnerLease { throw NetworkError(QNetworkReply::HostNotFoundError, u"x"_s); };
    CancelToken token;
    auto waiting = stopped.make().claim(token);
    ASSERT_TRUE(waitUntil([&] { return stopped.retries.pendingCount() == 1; }));
    token.cancel();
    EXPECT_FALSE(test::runTask(std::move(waiting)).has_value());
    EXPECT_EQ(stopped.log->trace, std::vector<std::string>{"claim"});
}
