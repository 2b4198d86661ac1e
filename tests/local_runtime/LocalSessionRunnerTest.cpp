#include "tests/local_runtime/ClientSequences.h"
#include "tests/local_runtime/LocalRuntimeRig.h"
#include "tests/support/Latch.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace local_session_runner_test {
using vexlor::test::FakeRunnerControlPlane;
using vexlor::test::Latch;
using vexlor::test::LocalRuntimeRig;
using vexlor::test::ManualWaits;
using vexlor::test::ScriptedResponse;
using vexlor::test::waitUntil;
using vexlor::test::waitUntilDeleted;
using KnownSession = LocalWorkspaceBindings::KnownSession;

namespace {

// Starts the runner of s1 and waits until its start has ended: the lease taken, the stream tried
// and the (empty) history seeded.
LocalSessionRunner *startRunner(LocalRuntimeRig &rig, LocalAgentEngine &engine, qint64 expectedNextSeq = 1)
{
    engine.runner(u"s1"_s, u"p1"_s);
    LocalSessionRunner *runner = engine.existingRunner(u"s1"_s);
    EXPECT_NE(runner, nullptr);
    EXPECT_TRUE(waitUntil([&] { return runner->holdsLease() && runner->isIntakeReady(); }));
    EXPECT_GE(rig.controlPlane.claims().size(), 1u);
    EXPECT_EQ(runner->nextClientSeq(), expectedNextSeq);
    return runner;
}

// Once the runner is gone and no request of it is left on the wire, nothing more can reach the
// control plane: every send is made by a task of the runner.
bool runnerGoneAndQuiet(LocalRuntimeRig &rig, const QPointer<LocalSessionRunner> &runner)
{
    return waitUntilDeleted(runner) && waitUntil([&] {
               QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
               return rig.network.findChildren<QNetworkReply *>().isEmpty();
           });
}

} // namespace

TEST(LocalSessionRunner, ClaimNamesThisComputerAndNumberingContinuesAfterTheLease)
{
    LocalRuntimeRig rig;
    rig.controlPlane.onClaim([](const RunnerClaimRequest &, size_t) { return FakeRunnerControlPlane::lease(7, 41); });
    auto engine = rig.makeEngine();
    LocalSessionRunner *runner = startRunner(rig, *engine, 42);
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->generation(), 7);

    const auto claim = rig.controlPlane.claims().at(0);
    EXPECT_EQ(claim.request.path, "/api/v1/sessions/s1/runner/claim");
    EXPECT_FALSE(claim.request.hasHeader("Idempotency-Key"));
    EXPECT_EQ(claim.body, (RunnerClaimRequest{u"Test Box"_s, 60, rig.bindings->runnerId()}));

    runner->emitStatus(u"busy"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.appends().size() == 1; }));
    const auto append = rig.controlPlane.appends()[0];
    EXPECT_EQ(append.request.path, "/api/v1/sessions/s1/runner/events");
    EXPECT_FALSE(append.request.hasHeader("Idempotency-Key"));
    EXPECT_EQ(append.body.generation, 7);
    EXPECT_EQ(append.body.runnerId, rig.bindings->runnerId());
    ASSERT_EQ(append.body.events.size(), 1u);
    EXPECT_EQ(append.body.events[0].clientSeq, 42);
}

TEST(LocalSessionRunner, EventsQueuedBeforeTheLeaseWaitForItAndAreNumberedFromIt)
{
    LocalRuntimeRig rig;
    auto claimed = std::make_shared<Latch>();
    rig.controlPlane.onClaim([claimed](const RunnerClaimRequest &, size_t) {
        claimed->wait();
        return FakeRunnerControlPlane::lease(7, 41);
    });
    auto engine = rig.makeEngine();
    engine->runner(u"s1"_s, u"p1"_s);
    LocalSessionRunner *runner = engine->existingRunner(u"s1"_s);
    ASSERT_TRUE(runner);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.claims().size() == 1; }));

    // The claim is on its way: the event waits, under a number that is not yet its own.
    runner->emitStatus(u"busy"_s);
    EXPECT_FALSE(runner->holdsLease());
    EXPECT_FALSE(runner->isFlushing());
    claimed->open();
    ASSERT_TRUE(waitUntil([&] { return runner->holdsLease() && runner->outbox().empty() && !runner->isFlushing(); }));
    runner->emitStatus(u"idle"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.appends().size() == 2 && !runner->isFlushing(); }));

    // Nothing went before the lease (it would carry generation 1 and number 1), and the event
    // queued after it did not reuse the number of the one queued before.
    const auto appends = rig.controlPlane.appends();
    EXPECT_EQ(appends[0].body.generation, 7);
    EXPECT_EQ(sequenceNumbers(appends[0].body.events), sequenceRange(42, 42));
    EXPECT_EQ(sequenceNumbers(appends[1].body.events), sequenceRange(43, 43));
    EXPECT_EQ(runner->nextClientSeq(), 44);
}

TEST(LocalSessionRunner, FirstClaimFailuresStopTheRunner)
{
    struct Case {
        const char *name;
        ScriptedResponse answer;
        bool stillKnown;
    };
    const std::vector<Case> table = {
        {"404: the control plane does not know the session", FakeRunnerControlPlane::error(404, "not_found"), false},
        {"conflict: another runner holds it", FakeRunnerControlPlane::error(409, "conflict"), true},
        {"service unavailable", FakeRunnerControlPlane::error(503, "service_unavailable"), true},
        {"a lease that does not decode", ScriptedResponse::json(200, R"({"generation":"one"})"), true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        LocalRuntimeRig rig;
        rig.controlPlane.onClaim([answer = c.answer](const RunnerClaimRequest &, size_t) { return answer; });
        auto engine = rig.makeEngine();
        engine->runner(u"s1"_s, u"p1"_s);
        QPointer<LocalSessionRunner> runner = engine->existingRunner(u"s1"_s);
        ASSERT_TRUE(runner);
        ASSERT_TRUE(waitUntilDeleted(runner));
        EXPECT_EQ(engine->existingRunner(u"s1"_s), nullptr);
        EXPECT_EQ(rig.bindings->knownSessions().size(), c.stillKnown ? 1u : 0u);
        EXPECT_EQ(rig.controlPlane.claims().size(), 1u);
    }
}

TEST(LocalSessionRunner, RenewsTheLeaseOnItsIntervalAndCarriesTheNewGeneration)
{
    LocalRuntimeRig rig;
    // A renewal interval passes only when the test lets it: the first event is queued before any.
    rig.intervals.leaseRenewal = 5min;
    ManualWaits renewal;
    rig.intervals.wait = renewal.gatedAt(rig.intervals.leaseRenewal, rig.intervals.wait);
    // The first renewal fails at the transport's level; that changes nothing, the next one follows.
    rig.controlPlane.onClaim([](const RunnerClaimRequest &, size_t index) {
        if (index == 1)
            return FakeRunnerControlPlane::error(503, "service_unavailable");
        return FakeRunnerControlPlane::lease(qint64(index) + 1, 5);
    });
    // Appends are refused until one carries the generation the second renewal grants: the outbox
    // empties only if its retries take up the renewed lease. (Judged by what the append carries,
    // not by how many claims have arrived: an append sent before a renewal may reach the server
    // after it.)
    rig.controlPlane.onAppend([](const RunnerAppendRequest &request, size_t) {
        return request.generation < 3 ? FakeRunnerControlPlane::error(503, "service_unavailable")
                                      : FakeRunnerControlPlane::acknowledgeAll(request);
    });
    auto engine = rig.makeEngine();
    LocalSessionRunner *runner = startRunner(rig, *engine, 6);
    runner->emitStatus(u"busy"_s); // queued under generation 1
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.appends().size() >= 1; }));

    renewal.letThrough(3);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.claims().size() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return runner->outbox().empty() && !runner->isFlushing(); }));
    EXPECT_FALSE(runner->isStopped());
    const auto claims = rig.controlPlane.claims();
    for (size_t i = 1; i < claims.size(); ++i) {
        SCOPED_TRACE(i);
        // Renewals leave out the display name and keep the runner id.
        EXPECT_EQ(claims[i].body, (RunnerClaimRequest{std::nullopt, 60, rig.bindings->runnerId()}));
    }
    EXPECT_EQ(runner->nextClientSeq(), 7) << "a renewal does not touch the numbering";
    // Every renewal came after one full renewal interval.
    const auto renewals = renewal.intervals();
    const auto renewalWaits = std::count(renewals.begin(), renewals.end(), rig.intervals.leaseRenewal);
    EXPECT_GE(renewalWaits, qsizetype(claims.size()) - 1);
    EXPECT_EQ(claims.size(), 4u) << "a renewal went without its interval";
    const auto appends = rig.controlPlane.appends();
    EXPECT_EQ(appends.front().body.generation, 1);
    EXPECT_GE(appends.back().body.generation, 3) << "the retry of an older event carries the renewed generation";
    EXPECT_EQ(sequenceNumbers(appends.back().body.events), sequenceRange(6, 6));
}

TEST(LocalSessionRunner, ARenewalConflictStopsWithoutForgetting)
{
    LocalRuntimeRig rig;
    rig.intervals.leaseRenewal = 20ms;
    rig.controlPlane.onClaim([](const RunnerClaimRequest &, size_t index) {
        return index == 0 ? FakeRunnerControlPlane::lease(1, 0) : FakeRunnerControlPlane::error(409, "conflict");
    });
    auto engine = rig.makeEngine();
    engine->runner(u"s1"_s, u"p1"_s);
    QPointer<LocalSessionRunner> runner = engine->existingRunner(u"s1"_s);
    ASSERT_TRUE(runner);
    ASSERT_TRUE(runnerGoneAndQuiet(rig, runner));
    EXPECT_EQ(engine->runnerCount(), 0);
    EXPECT_EQ(rig.bindings->knownSessions(), (std::vector<KnownSession>{{u"s1"_s, u"p1"_s}}));
    EXPECT_EQ(rig.controlPlane.claims().size(), 2u) << "no renewal after the stop";
    EXPECT_EQ(std::count(rig.waits->begin(), rig.waits->end(), rig.intervals.leaseRenewal), 1)
        << "the renewal loop waited again after the conflict";
}

TEST(LocalSessionRunner, StopIsFinalAndQueuesNothingAfterwards)
{
    LocalRuntimeRig rig;
    auto engine = rig.makeEngine();
    LocalSessionRunner *runner = startRunner(rig, *engine);
    QPointer<LocalSessionRunner> guard = runner;
    runner->stop(/*forget=*/true);
    runner->stop(/*forget=*/false);
    EXPECT_TRUE(runner->isStopped());
    EXPECT_TRUE(rig.bindings->knownSessions().empty()) << "a later stop does not bring the session back";

    runner->emitStatus(u"idle"_s);
    runner->emitEvent(u"tool.called"_s, {});
    EXPECT_TRUE(runner->outbox().empty());
    EXPECT_EQ(runner->nextClientSeq(), 1);
    ASSERT_TRUE(waitUntilDeleted(guard));
    EXPECT_TRUE(rig.controlPlane.appends().empty());
}

TEST(LocalSessionRunner, AppendRefusalsStopTheRunner)
{
    struct Case {
        const char *name;
        ScriptedResponse answer;
        bool stillKnown;
    };
    const std::vector<Case> table = {
        {"conflict", FakeRunnerControlPlane::error(409, "conflict"), true},
        {"not found", FakeRunnerControlPlane::error(404, "not_found"), false},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        LocalRuntimeRig rig;
        rig.controlPlane.onAppend([answer = c.answer](const RunnerAppendRequest &, size_t) { return answer; });
        auto engine = rig.makeEngine();
        QPointer<LocalSessionRunner> runner = startRunner(rig, *engine);
        runner->emitStatus(u"busy"_s);
        ASSERT_TRUE(runnerGoneAndQuiet(rig, runner));
        EXPECT_EQ(engine->runnerCount(), 0);
        EXPECT_EQ(rig.bindings->knownSessions().size(), c.stillKnown ? 1u : 0u);
        EXPECT_EQ(rig.controlPlane.appends().size(), 1u) << "nothing is retried after the stop";
        EXPECT_TRUE(rig.retryWaits().empty()) << "a retry was waited for after the stop";
    }
}

TEST(LocalSessionRunner, DestroyingTheRunnerMidFlushClosesTheAppendAtOnce)
{
    LocalRuntimeRig rig;
    // An append whose answer never completes: its head comes, its JSON body is only whitespace.
    rig.controlPlane.onAppend([](const RunnerAppendRequest &, size_t) {
        ScriptedResponse held = FakeRunnerControlPlane::acknowledge(1);
        held.body.clear();
        held.holdOpen = true;
        held.heartbeat = 10ms;
        return held;
    });
    auto engine = rig.makeEngine();
    LocalSessionRunner *runner = startRunner(rig, *engine);
    runner->emitStatus(u"busy"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.appends().size() == 1; }));
    ASSERT_TRUE(runner->isFlushing());

    engine.reset(); // the runner goes with its engine, its flush still waiting for the answer
    EXPECT_TRUE(waitUntil([&] { return rig.controlPlane.server().endedStreams() == 1; }))
        << "the control plane still holds the append of a runner that is gone";
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return rig.network.findChildren<QNetworkReply *>().isEmpty();
    }));
}

} // namespace local_session_runner_test
