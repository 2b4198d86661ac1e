/*
 * Checks how the engine creates, keeps, replaces and resumes the runners of sessions, seen through
 * the claims that reach a fake control plane. Each test builds a rig first and makes its engines
 * from it, so the bindings and the recorded claims outlast any single engine. Runners work
 * asynchronously: tests wait for a condition before they count claims, while checks placed
 * directly after a call show what the engine has done by the time it returns.
 */
#include "tests/local_runtime/LocalRuntimeRig.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::LocalRuntimeRig;
using vexlor::test::waitUntil;
using vexlor::test::waitUntilDeleted;
using KnownSession = LocalWorkspaceBindings::KnownSession;

TEST(LocalAgentEngine, TwoCallsForOneSessionMakeOneRunnerAndOneClaim)
{
    LocalRuntimeRig rig;
    auto engine = rig.makeEngine();
    engine->runner(u"s1"_s, u"p1"_s);
    LocalSessionRunner *first = engine->existingRunner(u"s1"_s);
    ASSERT_NE(first, nullptr);
    // The second call must find the runner of the first; the same pointer afterwards shows that it
    // was not replaced.
    engine->runner(u"s1"_s, u"p1"_s);
    EXPECT_EQ(engine->existingRunner(u"s1"_s), first);
    EXPECT_EQ(rig.controlPlane.claims().size(), 0u) << "the claim goes out after the call returns";

    // Once the runner's start has ended, its claim is behind it.
    ASSERT_TRUE(waitUntil([&] { return first->isIntakeReady(); }));
    EXPECT_EQ(rig.controlPlane.claims().size(), 1u);
    EXPECT_EQ(engine->runnerCount(), 1);
    EXPECT_EQ(rig.bindings->knownSessions(), (std::vector<KnownSession>{{u"s1"_s, u"p1"_s}}));
}

TEST(LocalAgentEngine, AProjectWithoutAUsableFolderGetsNoRunnerAndIsNotRemembered)
{
    LocalRuntimeRig rig;
    // Two ways to have no usable folder: p1 stays bound but its directory is gone, while the
    // project of s2 was never bound.
    QDir(rig.dir.filePath(u"p1"_s)).removeRecursively();
    auto engine = rig.makeEngine();
    engine->runner(u"s1"_s, u"p1"_s);
    engine->runner(u"s2"_s, u"never-bound"_s);
    EXPECT_EQ(engine->runnerCount(), 0);
    EXPECT_TRUE(rig.bindings->knownSessions().empty());

    // Once the folder is back, the next call makes a runner whose claim is the only one.
    ASSERT_TRUE(QDir().mkpath(rig.dir.filePath(u"p1"_s)));
    engine->runner(u"s1"_s, u"p1"_s);
    LocalSessionRunner *runner = engine->existingRunner(u"s1"_s);
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(waitUntil([&] { return runner->isIntakeReady(); }));
    // Exactly one claim also shows that the two calls without a folder sent none.
    const auto claims = rig.controlPlane.claims();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].request.path, "/api/v1/sessions/s1/runner/claim");
}

TEST(LocalAgentEngine, ResumeSkipsUnboundProjectsAndKeepsThemKnown)
{
    LocalRuntimeRig rig;
    rig.bindings->rememberSession(u"s2"_s, u"p2"_s); // p2 has no folder (its binding was cleared)
    rig.bindings->rememberSession(u"s1"_s, u"p1"_s);
    {
        // The engine is destroyed at the end of this block, like an app that quits, while the
        // rig's bindings keep the known sessions for the next one.
        auto engine = rig.makeEngine();
        engine->resumeKnownSessions();
        EXPECT_EQ(engine->runnerCount(), 1);
        EXPECT_NE(engine->existingRunner(u"s1"_s), nullptr);
        EXPECT_EQ(engine->existingRunner(u"s2"_s), nullptr);
        ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.claims().size() == 1; }));
        EXPECT_EQ(rig.controlPlane.claims()[0].request.path, "/api/v1/sessions/s1/runner/claim");
        // Resuming re-remembers s1, so it moves behind s2; s2 stays known.
        EXPECT_EQ(rig.bindings->knownSessions(), (std::vector<KnownSession>{{u"s2"_s, u"p2"_s}, {u"s1"_s, u"p1"_s}}));
    }

    // Once p2 has a folder again, the next launch resumes s2 too.
    QDir().mkpath(rig.dir.filePath(u"p2"_s));
    rig.bindings->setFolder(QUrl::fromLocalFile(rig.dir.filePath(u"p2"_s)), u"p2"_s);
    auto nextLaunch = rig.makeEngine();
    nextLaunch->resumeKnownSessions();
    EXPECT_EQ(nextLaunch->runnerCount(), 2);
    // One claim from the first launch plus two from this one, for s1 and s2.
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.claims().size() == 3; }));
}

TEST(LocalAgentEngine, AStoppedRunnerIsReplacedByAFreshOneThatClaimsAgain)
{
    LocalRuntimeRig rig;
    auto engine = rig.makeEngine();
    engine->runner(u"s1"_s, u"p1"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.claims().size() == 1; }));
    // A QPointer turns null when its object is deleted, so the wait below can see the runner go
    // without touching freed memory.
    QPointer<LocalSessionRunner> first = engine->existingRunner(u"s1"_s);
    first->stop(/*forget=*/false);
    // The engine stops offering the runner as soon as it is stopped, before the object itself is
    // deleted.
    EXPECT_EQ(engine->existingRunner(u"s1"_s), nullptr);
    ASSERT_TRUE(waitUntilDeleted(first));

    engine->runner(u"s1"_s, u"p1"_s);
    EXPECT_NE(engine->existingRunner(u"s1"_s), nullptr);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.claims().size() == 2; }));
}

// A session resumed while the control plane cannot be reached keeps its runner: the claim is tried
// again after its pause, and at once when the app becomes active.
TEST(LocalAgentEngine, ARunnerWhoseClaimFailsOnTheNetworkStaysAndClaimsWhenTheAppBecomesActive)
{
    LocalRuntimeRig rig;
    // Declared before the engine, so it is still there while the engine and its runner are torn
    // down.
    vexlor::test::ManualWaits waits;
    rig.intervals.wait = waits.gated();
    rig.controlPlane.onClaim([](const RunnerClaimRequest &, size_t index) {
        // Claims 0 and 1 come too late; the third, index 2, gets its lease at once.
        if (index >= 2)
            return vexlor::test::FakeRunnerControlPlane::lease(1, 0);
        // No answer in time: the request fails on the network (its time limit), not with a refusal.
        vexlor::test::ScriptedResponse late = vexlor::test::FakeRunnerControlPlane::lease(1, 0);
        // Well beyond the request timeout of 1 s given to the engine below.
        late.delay = 4s;
        return late;
    });
    auto engine = rig.makeEngine(/*requestTimeout=*/1s);
    engine->runner(u"s1"_s, u"p1"_s);
    const QPointer<LocalSessionRunner> runner = engine->existingRunner(u"s1"_s);
    ASSERT_TRUE(runner);

    // A pending wait means that the first claim has timed out and the runner is in its retry
    // pause.
    ASSERT_TRUE(waitUntil([&] { return waits.pendingCount() == 1; }))
        << rig.controlPlane.claims().size() << " claims, runner " << (runner ? "alive" : "gone");
    EXPECT_EQ(rig.controlPlane.claims().size(), 1u);
    waits.releaseFirst();
    // Two pauses were asked for in all and one is still held: the released one led to a second
    // claim, which timed out as well.
    ASSERT_TRUE(waitUntil([&] { return waits.gatedCount() == 2 && waits.pendingCount() == 1; }))
        << rig.controlPlane.claims().size() << " claims, " << waits.gatedCount() << " pauses, " << waits.pendingCount()
        << " waiting, runner " << (runner ? "alive" : "gone");
    EXPECT_EQ(rig.controlPlane.claims().size(), 2u);
    EXPECT_EQ(engine->runnerCount(), 1);
    // The pause doubles after the second failure.
    EXPECT_EQ(waits.intervals(), (std::vector<std::chrono::milliseconds>{rig.intervals.retryPauseFirst,
                                                                         rig.intervals.retryPauseFirst * 2}));

    // The second pause is still held, so the third claim can only come from this call and not from
    // the retry timer.
    engine->applicationBecameActive();
    ASSERT_TRUE(waitUntil([&] { return runner && runner->holdsLease(); }));
    EXPECT_EQ(rig.controlPlane.claims().size(), 3u);
    // The lease went to the runner made at the start, not to a replacement.
    EXPECT_EQ(engine->existingRunner(u"s1"_s), runner.data());
    // Lets go of any wait still held before the test's objects are destroyed.
    waits.releaseAll();
}
