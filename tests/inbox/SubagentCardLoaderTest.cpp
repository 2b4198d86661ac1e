/*
 * Drives a subagent card loader through its polling loop: fetch the subagent, publish the card,
 * pause, and fetch again while the status counts as running. Fetches are answered by a scripted
 * service and pauses by ManualWaits, so a test decides what each fetch returns and whether a pause
 * ends at once or is held. The number of recorded calls and pauses then shows how far the loop
 * went. Answers have to be queued before polling starts, unless the test wants the fetch left
 * pending.
 */
#include "VexlorOS/inbox/SubagentCardLoader.h"
#include "VexlorOS/inbox/SubagentStatusCopy.h"

#include "tests/inbox/SubagentTestSupport.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using S = LifecycleStatusChild;

namespace {

// The loader is declared last because its construction uses service and pauses, which must already
// exist. Being last it is also destroyed first, while both are still alive. Tests may reset it
// early and go on reading the other two.
struct Fixture {
    // With `holdPauses`, each pause between two fetches lasts until the test releases it;
    // otherwise each ends at once.
    explicit Fixture(bool holdPauses = false, std::optional<QString> hint = std::nullopt)
        : loader(std::make_unique<SubagentCardLoader>(u"sess_1"_s, u"child_1"_s, service, std::move(hint),
                                                      std::function<void()>{}, SubagentCardLoader::defaultPollInterval,
                                                      nullptr, holdPauses ? pauses.gated() : pauses.passing()))
    {
    }
    std::shared_ptr<test::ScriptedSubagentService> service = std::make_shared<test::ScriptedSubagentService>();
    test::ManualWaits pauses;
    std::unique_ptr<SubagentCardLoader> loader;

    // Polls until the task ends by itself.
    void pollToEnd()
    {
        // A failed ASSERT_TRUE returns from this helper only, so the test body continues and its
        // own checks still report.
        loader->startPolling();
        ASSERT_TRUE(test::waitUntil([&] { return !loader->isPolling(); }));
    }
};

Subagent child(S status)
{
    return test::makeSubagent(u"child_1"_s, status, u"2026-07-12T09:00:00Z"_s, u"Child"_s);
}

} // namespace

TEST(SubagentCardLoader, Placeholders)
{
    struct Case {
        std::optional<QString> hint;
        QString title;
    };
    // A missing hint and an empty one both give "Subagent", while " Fix " is shown with its
    // spaces, so the hint is not trimmed.
    for (const Case &c :
         std::vector<Case>{{std::nullopt, u"Subagent"_s}, {u""_s, u"Subagent"_s}, {u" Fix "_s, u" Fix "_s}}) {
        Fixture f(false, c.hint);
        SubagentCardModel starting;
        starting.id = u"child_1"_s;
        starting.parentSessionId = u"sess_1"_s;
        starting.title = c.title;
        starting.status = S::running;
        starting.mode = SubagentMode::readOnly;
        starting.teaser = u"Starting\u2026"_s;
        // No polling has started, so this card comes from the two ids and the hint alone.
        EXPECT_EQ(f.loader->displayedCard(), starting);
        // The unavailable card differs from the starting one in status and teaser only; ids, title
        // and mode stay.
        SubagentCardModel unavailable = starting;
        unavailable.status = S::failed;
        unavailable.teaser = u"Unavailable"_s;
        EXPECT_EQ(f.loader->unavailablePlaceholder(), unavailable);
    }
}

// Fetched at each interval while running; the fetch that returns a finished state is the last.
TEST(SubagentCardLoader, PollsWhileRunningThenStops)
{
    Fixture f;
    int modelChanges = 0;
    QObject::connect(f.loader.get(), &SubagentCardLoader::modelChanged, [&] { ++modelChanges; });
    f.service->gets.queue(child(S::queued));
    f.service->gets.queue(child(S::running));
    f.service->gets.queue(child(S::completed));
    f.service->gets.queue(child(S::running)); // never asked for
    f.pollToEnd();
    EXPECT_EQ(f.service->calls, (std::vector{u"get child_1"_s, u"get child_1"_s, u"get child_1"_s}));
    // One change for each fetch, as the three answers differ in status.
    EXPECT_EQ(modelChanges, 3);
    ASSERT_TRUE(f.loader->model());
    EXPECT_EQ(f.loader->displayedCard().status, S::completed);
    // A pause before each further fetch, at the product's interval; none after the last.
    EXPECT_EQ(f.pauses.intervals(), std::vector(2, SubagentCardLoader::defaultPollInterval));
}

TEST(SubagentCardLoader, OneFetchWhenNotRunning)
{
    struct Case {
        const char *name;
        std::optional<S> answer; // none: the fetch fails
        S shownStatus;
        bool loadFailed;
    };
    // The two paused states end polling although they are not final: the loop depends on whether
    // the status counts as running, not on whether the subagent has finished. A failed first fetch
    // ends it too, since there is no card to keep up to date.
    const std::vector<Case> cases = {
        {"first fetch fails", std::nullopt, S::failed, true},
        {"paused for sync", S::pausedSync, S::pausedSync, false},
        {"paused on a conflict", S::pausedConflict, S::pausedConflict, false},
        {"already cancelled", S::cancelled, S::cancelled, false},
    };
    for (const Case &c : cases) {
        Fixture f;
        if (c.answer)
            f.service->gets.queue(child(*c.answer));
        else
            f.service->gets.queueFailure();
        f.service->gets.queue(child(S::running)); // a second fetch would get this
        f.pollToEnd();
        EXPECT_EQ(f.service->calls.size(), 1u) << c.name;
        EXPECT_EQ(f.loader->displayedCard().status, c.shownStatus) << c.name;
        EXPECT_EQ(f.loader->loadFailed(), c.loadFailed) << c.name;
        if (c.loadFailed) {
            EXPECT_EQ(f.loader->displayedCard().teaser, u"Unavailable"_s);
            EXPECT_EQ(f.loader->displayedCard().statusKind(), VexlorStatusKind::danger);
            EXPECT_EQ(SubagentStatusCopy::statusLabel(f.loader->displayedCard().status), u"Failed"_s);
        }
    }
}

// The failure counts differently before and after the first card: with a card loaded it is passed
// over and the next interval tries again, without one it ends the polling.
TEST(SubagentCardLoader, FailureAfterALoadKeepsTheCardAndPolling)
{
    Fixture f;
    int failedChanges = 0;
    QObject::connect(f.loader.get(), &SubagentCardLoader::loadFailedChanged, [&] { ++failedChanges; });
    auto running = child(S::running);
    running.title = u"First"_s;
    f.service->gets.queue(running);
    f.service->gets.queueFailure();
    f.service->gets.queue(child(S::completed));
    f.pollToEnd();
    EXPECT_EQ(f.service->calls.size(), 3u);
    // Zero signals, not just a false flag at the end, shows that the failure in the middle was not
    // published even for a moment.
    EXPECT_EQ(failedChanges, 0);
    EXPECT_FALSE(f.loader->loadFailed());
    EXPECT_EQ(f.loader->model()->status, S::completed);

    // After a first failure, a later successful fetch (a new polling task) shows the card.
    Fixture g;
    // The first failure ends the polling task but not the loader: startPolling may be called
    // again, and the successful fetch clears loadFailed.
    g.service->gets.queueFailure();
    g.pollToEnd();
    EXPECT_TRUE(g.loader->loadFailed());
    g.service->gets.queue(child(S::completed));
    g.pollToEnd();
    EXPECT_FALSE(g.loader->loadFailed());
    EXPECT_EQ(g.loader->displayedCard().title, u"Child"_s);
}

// Leaving the screen ends the wait early; the card takes one last fetch and stops.
TEST(SubagentCardLoader, StopDuringTheWaitFetchesOnceMore)
{
    // Pauses are held, so after its first fetch the loop stays in the wait until stopPolling ends
    // it. Both answers say running, so it is the stop and not the status that ends the loop.
    Fixture f(true);
    f.service->gets.queue(child(S::running));
    f.service->gets.queue(child(S::running));
    f.loader->startPolling();
    ASSERT_TRUE(test::waitUntil([&] { return f.loader->model().has_value(); }));
    EXPECT_TRUE(f.loader->isPolling());
    f.loader->stopPolling();
    ASSERT_TRUE(test::waitUntil([&] { return !f.loader->isPolling(); }));
    EXPECT_EQ(f.service->calls.size(), 2u);
}

// A loader that goes away, while a fetch is pending or during the wait, changes nothing and asks
// nothing more.
TEST(SubagentCardLoader, DestroyedWhilePolling)
{
    {
        Fixture f;
        f.loader->startPolling();
        // The count is checked right after startPolling, so the first fetch is made before that
        // call returns. With nothing queued it stays pending.
        ASSERT_EQ(f.service->gets.pendingCount(), 1u);
        f.loader.reset();
        // A running status would make a live loader pause and fetch again, so the absence of both
        // shows that the destroyed one stopped.
        f.service->gets.answerPending(child(S::running));
        ASSERT_TRUE(test::waitUntil([&] { return f.service->gets.deliveredCount() == 1; }));
        EXPECT_TRUE(f.pauses.intervals().empty()) << "no pause, no further fetch";
        EXPECT_EQ(f.service->calls.size(), 1u);
    }
    {
        Fixture f(true);
        f.service->gets.queue(child(S::running));
        f.loader->startPolling();
        // A pending pause means that the first fetch is over and the loop is inside the wait,
        // which is the moment this half is about.
        ASSERT_TRUE(test::waitUntil([&] { return f.pauses.pendingCount() == 1; }));
        f.loader.reset();
        // The pause ends cancelled, and the loop leaves without another fetch.
        ASSERT_TRUE(test::waitUntil([&] { return f.pauses.endedCount() == 1; }));
        EXPECT_EQ(f.pauses.intervals().size(), 1u);
        EXPECT_EQ(f.service->calls.size(), 1u);
    }
}

TEST(SubagentCardLoader, ActivationPerformsTheAction)
{
    auto service = std::make_shared<test::ScriptedSubagentService>();
    int performed = 0;
    // Activation needs no polling and no loaded card. Each call runs the action, with no guard
    // against repeats, and the title is still the hint because nothing was fetched.
    SubagentCardLoader loader(u"sess_1"_s, u"child_1"_s, service, u"Hint"_s, [&] { ++performed; });
    loader.activate();
    loader.activate();
    EXPECT_EQ(performed, 2);
    EXPECT_EQ(loader.displayedCard().title, u"Hint"_s);
}
