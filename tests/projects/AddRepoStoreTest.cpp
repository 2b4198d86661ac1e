// The add-a-project flow over the fake projects service and the recording browser hand-off.

#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/fixtures/WorkspacesFixtures.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <gtest/gtest.h>

#include <coroutine>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::runTask;
using vexlor::test::waitUntil;

namespace {

using namespace std::chrono_literals;
using Flow = AddRepoFlowState;

// The fake service, also counting what the flow asked for.
struct CountingService : FakeWorkspacesService {
    using FakeWorkspacesService::FakeWorkspacesService;
    // Each listing call appends one entry here and one to repoInstallations, so the same index in
    // both describes the same call.
    std::vector<std::optional<QString>> repoQueries;
    std::vector<std::optional<QString>> repoInstallations;
    std::vector<GithubAuthorizeCallback> completed;
    // While this is set, listing calls are still recorded and then fail with it; setting it back
    // to null lets them through to the base fake again.
    std::exception_ptr reposError;
    // When set, each completion answers only once this pause ends.
    IntervalWait completionHold;

    QCoro::Task<GithubRepoList> listGithubRepositories(std::optional<QString> installationId,
                                                       std::optional<QString> query, std::optional<QString> cursor,
                                                       std::optional<qint64> limit) override
    {
        // Recording comes before the error check, so a refused listing is counted as asked for
        // too.
        repoQueries.push_back(query);
        repoInstallations.push_back(installationId);
        if (reposError)
            std::rethrow_exception(reposError);
        co_return co_await FakeWorkspacesService::listGithubRepositories(installationId, query, cursor, limit);
    }
    // An entry in completed means the completion was requested, not that it has finished: the
    // callback is stored before the optional hold, and the base fake answers after it.
    QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) override
    {
        completed.push_back(callback);
        // With a gated ManualWaits behind it, the 1ms is only a nominal interval and the pause
        // lasts until the test releases it. The fresh CancelToken is shared with nobody, so
        // cancelling the flow does not cut the hold short.
        if (completionHold)
            co_await completionHold(1ms, CancelToken());
        co_return co_await FakeWorkspacesService::completeGithubAuthorization(callback);
    }
};

// A browser hand-off that waits as the desktop's does: open until answered, and cancel() answers
// the wait with nothing on a later turn of the event loop, never inside cancel() itself.
class LaterTurnHandoff final : public SystemBrowserHandoffing {
public:
    // QCoro tasks start running when called, so the state and the wait are in place by the time
    // the caller gets the task back. The coroutine then stays suspended until the timer set by
    // cancel() resumes it.
    QCoro::Task<std::optional<QUrl>> openAuthorizationURL(QUrl, QString state) override
    {
        m_pendingState = state;
        // The wait is shared between this coroutine, m_wait and later the timer's lambda, so it
        // stays alive after cancel() has emptied m_wait.
        auto wait = std::make_shared<Wait>();
        m_wait = wait;
        Awaiter awaiter{wait};
        std::optional<QUrl> answer = co_await awaiter;
        co_return answer;
    }
    std::optional<QString> pendingState() const override { return m_pendingState; }
    // The state is forgotten at once, but the coroutine is woken later. A second call finds no
    // wait and schedules nothing, so one wait is answered once.
    void cancel() override
    {
        m_pendingState.reset();
        // Emptying m_wait here makes isWaiting() false as soon as cancel() returns, although the
        // coroutine has not been resumed yet. The test that handles a link during the wait checks
        // this right after the call.
        const std::shared_ptr<Wait> wait = std::exchange(m_wait, nullptr);
        if (!wait)
            return;
        // The zero timer fires only when the event loop runs, so a test must spin the loop, as
        // runTask does, before the empty answer arrives. The lambda holds its own reference to the
        // wait because m_wait has already let go of it.
        QTimer::singleShot(0, QCoreApplication::instance(), [wait] {
            // The flag is set before the handle is looked at: a coroutine that had not suspended
            // yet would then see await_ready() return true and carry on without needing a resume.
            wait->answered = true;
            // The handle is taken out before it is resumed, so it cannot be resumed twice, even if
            // the resumed coroutine runs to its end and destroys its frame.
            if (const auto waiter = std::exchange(wait->waiter, {}))
                waiter.resume();
        });
    }
    // True from the opening until cancel() is called, not until the answer has been delivered.
    bool isWaiting() const { return m_wait != nullptr; }

private:
    struct Wait {
        bool answered = false;
        std::coroutine_handle<> waiter;
    };
    // The awaiter carries no URL: however the wait ends, it yields nullopt, which the store sees
    // as a browser that gave no callback.
    struct Awaiter {
        std::shared_ptr<Wait> wait;
        bool await_ready() const noexcept { return wait->answered; }
        // Only the handle is stored, without owning the coroutine; its frame belongs to the task
        // the caller holds.
        void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiter = handle; }
        std::optional<QUrl> await_resume() const { return std::nullopt; }
    };
    std::optional<QString> m_pendingState;
    std::shared_ptr<Wait> m_wait;
};

// GoogleTest builds a new fixture for each test, so a test may freely change the service, the
// browser and the store. The store is declared last because its initializer uses the three members
// above it, and it is therefore destroyed first.
struct AddRepoFixture : ::testing::Test {
    std::shared_ptr<CountingService> service =
        std::make_shared<CountingService>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                          AddRepoFixtures::installations(), AddRepoFixtures::repos());
    std::shared_ptr<RecordingSystemBrowserHandoff> browser = std::make_shared<RecordingSystemBrowserHandoff>();
    test::ManualWaits waits;
    // The 30ms is the search debounce. Through waits.gated() it is recorded and then held until a
    // test releases it, so no test depends on real time passing.
    AddRepoStore store{service, browser, 30ms, waits.gated()};
};

TEST_F(AddRepoFixture, TwoInstallationsStopAtTheChoice)
{
    runTask(store.start());
    EXPECT_EQ(store.uiStep(), AddRepoUIStep::pathChoice);
    EXPECT_EQ(store.flowState(), Flow::installationSelection);
    ASSERT_EQ(store.installations().size(), 2u);
    EXPECT_EQ(store.installations()[1].title, AddRepoFixtures::organisationLabel);
    // While the choice between installations is open, no repositories have been requested at all;
    // the first listing comes with the selection below.
    EXPECT_TRUE(service->repoQueries.empty());

    runTask(store.selectInstallation(u"inst_org"_s));
    EXPECT_EQ(store.flowState(), Flow::repoList);
    EXPECT_EQ(service->repoInstallations.back(), u"inst_org"_s);
    EXPECT_EQ(store.repos().size(), 2u);
}

TEST_F(AddRepoFixture, OneInstallationIsChosenAutomaticallyAndItsRepositoriesListed)
{
    // Cutting the fixture down to one installation removes the choice step, so start() goes
    // straight on to the repositories. Other tests below use the same line to reach the list
    // quickly.
    service->installations.resize(1);
    store.attachWorkspaceId = u"ws_fixture_repoless"_s;
    runTask(store.start());
    EXPECT_EQ(store.uiStep(), AddRepoUIStep::githubConnect);
    EXPECT_EQ(store.selectedInstallationId(), u"inst_user"_s);
    EXPECT_EQ(store.flowState(), Flow::repoList);
    // Comparing the whole vector also proves that the automatic choice lists the repositories
    // exactly once.
    EXPECT_EQ(service->repoInstallations, (std::vector<std::optional<QString>>{u"inst_user"_s}));
}

TEST_F(AddRepoFixture, ConnectionStatesMapToTheFlow)
{
    // The state text is matched with its case: "Connected" with a capital is expected to land on
    // disconnected, not to pass as a connection.
    const std::pair<QString, Flow> cases[] = {{u"needs_attention"_s, Flow::expiredRevoked},
                                              {u"org_approval_pending"_s, Flow::expiredRevoked},
                                              {u"revoked"_s, Flow::expiredRevoked},
                                              {u"Connected"_s, Flow::disconnected},
                                              {u"disconnected"_s, Flow::disconnected}};
    // One store runs through all the cases, so each start() must replace the flow state left by
    // the one before. The step from "revoked" to "Connected" would fail if an old expiredRevoked
    // stuck.
    for (const auto &[state, flow] : cases) {
        service->connection = GithubConnectionStatus{.state = state};
        runTask(store.start());
        EXPECT_EQ(store.flowState(), flow) << state.toStdString();
    }
}

TEST_F(AddRepoFixture, EmptyListWithoutQueryIsNoReposAndWithAQueryStaysRepoList)
{
    service->installations.resize(1);
    service->repos.clear();
    runTask(store.start());
    EXPECT_EQ(store.flowState(), Flow::noRepos);
    // The query is trimmed when it is set: "  zzz " is read back as "zzz". An empty result for a
    // real query means nothing matched, so the flow must not claim that there are no repositories.
    store.setSearchQuery(u"  zzz "_s);
    // Refreshing directly does not go through the debounce; nothing releases the gated waits here,
    // and the task still finishes.
    runTask(store.refreshRepos());
    EXPECT_EQ(store.searchQuery(), u"zzz"_s);
    EXPECT_EQ(store.flowState(), Flow::repoList);
}

TEST_F(AddRepoFixture, TenQuickKeystrokesSendOneSearch)
{
    service->installations.resize(1);
    runTask(store.start());
    // start() has already listed once without a search, so that entry is dropped to leave only
    // what the typing causes.
    service->repoQueries.clear();
    const QString typed = u"edge-kit!!"_s;
    // The prefixes grow from "e" to the full ten characters, each set and announced like one
    // keystroke.
    for (qsizetype n = 1; n <= typed.size(); ++n) {
        store.setSearchQuery(typed.left(n));
        store.searchQueryChanged();
    }
    EXPECT_TRUE(service->repoQueries.empty()); // nothing before the pause
    // Each keystroke restarted the debounce; the earlier pauses end cancelled, without a search.
    EXPECT_EQ(waits.intervals(), std::vector<std::chrono::milliseconds>(typed.size(), 30ms));
    // Of the ten pauses, nine end by cancellation and one is still pending. Cancelled pauses may
    // finish on later turns of the event loop, hence waiting for the count instead of checking it
    // at once.
    ASSERT_TRUE(waitUntil([&] { return waits.endedCount() == typed.size() - 1; }));
    ASSERT_EQ(waits.pendingCount(), 1);
    EXPECT_TRUE(service->repoQueries.empty());
    // The only pause left belongs to the last keystroke, so releasing the first pending one lets
    // exactly that search go out.
    waits.releaseFirst();
    ASSERT_TRUE(waitUntil([&] { return waits.endedCount() == typed.size(); }));
    // One entry with the complete text shows both that no prefix was searched and that nothing was
    // sent twice.
    EXPECT_EQ(service->repoQueries, (std::vector<std::optional<QString>>{typed}));
}

TEST_F(AddRepoFixture, SuggestedRepositoryComesFirstIgnoringCaseAndSpaces)
{
    service->installations.resize(1);
    // The preferred name differs from the listed one in letter case and by a trailing space. It is
    // set before start() so that it is known when the list arrives.
    store.preferredRepoFullName = AddRepoFixtures::organisation.toUpper() + u"/EDGE-KIT "_s;
    runTask(store.start());
    ASSERT_EQ(store.repos().size(), 2u);
    EXPECT_EQ(store.repos()[0].id, u"repo_2"_s);
    EXPECT_TRUE(store.isSuggestedRepo(store.repos()[0]));
    EXPECT_FALSE(store.isSuggestedRepo(store.repos()[1]));
}

TEST_F(AddRepoFixture, AttachingAWriteDeniedProjectAndAWriteDeniedAnswer)
{
    WorkspaceProduct denied = WorkspacesFixtures::writeDenied();
    denied.id = u"ws_denied"_s;
    service->connectedWorkspace = denied;
    service->repos.push_back(GithubRepo{.fullName = u"x/y"_s, .id = u"repo_3"_s, .name = u"y"_s});
    // Connecting an unknown repository answers the template, here write-denied.
    runTask(store.attachRepository(u"repo_x"_s));
    EXPECT_EQ(store.flowState(), Flow::writeDenied);
    ASSERT_TRUE(store.connectedWorkspace());
    EXPECT_EQ(store.connectedWorkspace()->id, u"ws_denied"_s);
    // A write-denied workspace is a successful answer: the flow state tells the user, the
    // workspace is kept, and no error is set.
    EXPECT_EQ(store.error(), std::nullopt);

    // This failure and the "forbidden" one further down both carry status 403, so the store has to
    // tell them apart by the error code.
    service->connectError = std::make_exception_ptr(VexlorAPIError(u"github_write_denied"_s, u"no push"_s, 403));
    runTask(store.attachRepository(u"repo_1"_s));
    EXPECT_EQ(store.flowState(), Flow::writeDenied);
    EXPECT_EQ(store.error(), WorkspacesSafeError::generic(u"Can't update shared project."_s));

    // Any other failure reloads the repositories and keeps its own error on screen.
    service->connectError = std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"no"_s, 403));
    runTask(store.attachRepository(u"repo_1"_s));
    EXPECT_EQ(store.flowState(), Flow::repoList);
    EXPECT_EQ(store.error(), WorkspacesSafeError::forbidden());
}

TEST_F(AddRepoFixture, AFailedAttachWhoseListCannotBeReadEitherOffersBackAndRetry)
{
    service->installations.resize(1);
    // The flow is brought to the list first, so that the failed attach has a state to come back
    // to.
    runTask(store.start());
    ASSERT_EQ(store.flowState(), Flow::repoList);
    service->connectError = std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"no"_s, 403));
    // Both the attach and the reload after it now fail. The attach's "forbidden" must win over the
    // reload's "service_unavailable", since it is what the user asked for and can retry.
    service->reposError = std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u""_s, 503));
    runTask(store.attachRepository(u"repo_1"_s));
    // Not stuck in "connecting": the list it came from, with the attach's own error and its retry.
    EXPECT_EQ(store.flowState(), Flow::repoList);
    EXPECT_EQ(store.error(), WorkspacesSafeError::forbidden());
    EXPECT_EQ(store.failedAttachRepoId(), std::optional<QString>(u"repo_1"_s));

    service->connectError = nullptr;
    service->reposError = nullptr;
    // The retry uses the id the store remembered from the failure. Success clears both that id and
    // the error.
    runTask(store.attachRepository(*store.failedAttachRepoId()));
    EXPECT_EQ(store.flowState(), Flow::ready);
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_EQ(store.failedAttachRepoId(), std::nullopt);
}

TEST_F(AddRepoFixture, BrowserCallbackWithTheFlowsOwnStateCompletesAndIsUsedOnce)
{
    service->connection = AddRepoFixtures::disconnected();
    // The fake runs onOpen before it answers with stubCallbackURL, which lets the callback link be
    // built with the very state the flow has just handed out.
    browser->onOpen = [&](const QUrl &, const QString &state) {
        browser->stubCallbackURL =
            QUrl(u"vexloros://github/callback?state="_s + state + u"&installation_id=inst_org&setup_action=install"_s);
    };
    runTask(store.beginGithubAuthorization());
    EXPECT_EQ(browser->lastOpenedURL, QUrl(u"https://github.com/apps/vexlor/installations/new"_s));
    ASSERT_EQ(service->completed.size(), 1u);
    EXPECT_EQ(service->completed[0].state, u"demo_xsrf_tok"_s);
    EXPECT_EQ(service->completed[0].installationId, u"inst_org"_s);
    EXPECT_EQ(service->completed[0].setupAction, u"install"_s);
    EXPECT_EQ(store.flowState(), Flow::installationSelection);
    // Completing the authorization clears the pending state; this is what makes the replay below
    // match nothing.
    EXPECT_EQ(store.pendingAuthState(), std::nullopt);

    // The same link again (a replay) is refused: the state was used.
    const auto replay = parseGithubCallbackURL(*browser->stubCallbackURL);
    ASSERT_TRUE(replay);
    // The replay parses correctly and carries the right values, but the count of completions must
    // stay at one.
    runTask(store.handleGithubCallback(*replay));
    EXPECT_EQ(service->completed.size(), 1u);
}

TEST_F(AddRepoFixture, CallbacksWithoutTheirOwnStateOrWithAnotherAreIgnored)
{
    // From the browser: an installation but no state is not completed with the pending state.
    const QUrl noState(u"vexloros://github/callback?installation_id=inst_org&setup_action=install"_s);
    browser->stubCallbackURL = noState;
    runTask(store.beginGithubAuthorization());
    EXPECT_TRUE(service->completed.empty());
    // An ignored callback is neither a failure nor a cancellation, so the flow remains in
    // authorizing and shows no error.
    EXPECT_EQ(store.flowState(), Flow::authorizing);
    EXPECT_EQ(store.error(), std::nullopt);

    // From the browser, another authorization's state: nothing is sent and the flow still waits.
    browser->stubCallbackURL = QUrl(u"vexloros://github/callback?state=other&installation_id=inst_org"_s);
    runTask(store.beginGithubAuthorization());
    EXPECT_TRUE(service->completed.empty());
    EXPECT_EQ(store.flowState(), Flow::authorizing);
    EXPECT_EQ(store.error(), std::nullopt);
    // With the link without a state planted again, each begin below returns from the browser but
    // leaves its authorization pending, ready for the links handled by hand.
    browser->stubCallbackURL = noState;

    // From a link: no state, another state, or an error with another state (a stale tab, another
    // authorization of this app) end nothing: neither this flow nor the browser's wait, which
    // another flow may be the one waiting on.
    const GithubAuthorizeCallback foreign[] = {
        {.installationId = u"inst_evil"_s, .state = u""_s},
        {.installationId = u"inst_evil"_s, .state = u"attacker_state"_s},
        {.error = u"access_denied"_s, .state = u"attacker_state"_s},
    };
    for (const auto &callback : foreign) {
        runTask(store.beginGithubAuthorization());
        // The count is taken after the begin, so the comparison below covers only cancels caused
        // by handling the foreign link.
        const int cancels = browser->cancelCount;
        runTask(store.handleGithubCallback(callback));
        EXPECT_TRUE(service->completed.empty());
        EXPECT_EQ(store.flowState(), Flow::authorizing);
        EXPECT_EQ(store.error(), std::nullopt);
        EXPECT_EQ(store.pendingAuthState(), u"demo_xsrf_tok"_s);
        EXPECT_EQ(browser->cancelCount, cancels);
        EXPECT_EQ(browser->pendingState(), u"demo_xsrf_tok"_s);
    }
    // The authorization's own callback still completes it afterwards.
    runTask(store.handleGithubCallback({.installationId = u"inst_org"_s, .state = u"demo_xsrf_tok"_s}));
    ASSERT_EQ(service->completed.size(), 1u);
    EXPECT_EQ(service->completed[0].installationId, u"inst_org"_s);

    // With nothing pending, not even a well-formed callback is taken, nor does it say anything.
    AddRepoStore fresh(service, browser, 30ms);
    // This store has never begun an authorization, so there is no pending state to compare with,
    // whatever the callback carries. The count stays at the one completion made by the other
    // store.
    runTask(fresh.start(std::nullopt, GithubAuthorizeCallback{.installationId = u"inst_org"_s, .state = u"s"_s}));
    EXPECT_EQ(service->completed.size(), 1u);
    EXPECT_EQ(fresh.flowState(), Flow::disconnected);
    EXPECT_EQ(fresh.error(), std::nullopt);
}

TEST_F(AddRepoFixture, ACallbackWithoutAnInstallationKeepsTheStateForTheInstallationThatFollows)
{
    // The first callback only reports progress (an installation waiting for an owner's approval);
    // the installation's own callback, with the same state, follows.
    const GithubAuthorizeCallback progress[] = {
        {.setupAction = u"request"_s, .state = u"demo_xsrf_tok"_s},
        {.installationId = u"   "_s, .setupAction = u"install"_s, .state = u"demo_xsrf_tok"_s},
    };
    // The second case has setup action "install" but an installation id of three spaces: a blank
    // id counts as none, so it is handled as progress too.
    for (const auto &first : progress) {
        // The label dereferences setupAction, so an entry added to the table must set it.
        SCOPED_TRACE(first.setupAction->toStdString());
        service->completed.clear();
        browser->stubCallbackURL = QUrl(u"vexloros://github/callback?setup_action=request"_s);
        // The planted link has no state, so the browser's answer is ignored and the authorization
        // stays open for the callback delivered next.
        runTask(store.beginGithubAuthorization());
        runTask(store.handleGithubCallback(first));
        EXPECT_TRUE(service->completed.empty());
        EXPECT_EQ(store.flowState(), Flow::authorizing);
        // Keeping the state here is what allows the second callback to match. If progress used it
        // up, the installation that follows would be ignored.
        EXPECT_EQ(store.pendingAuthState(), u"demo_xsrf_tok"_s);

        const GithubAuthorizeCallback installed{
            .installationId = u"inst_org"_s, .setupAction = u"install"_s, .state = u"demo_xsrf_tok"_s};
        runTask(store.handleGithubCallback(installed));
        ASSERT_EQ(service->completed.size(), 1u);
        EXPECT_EQ(service->completed[0].installationId, u"inst_org"_s);
        EXPECT_EQ(store.flowState(), Flow::installationSelection);
        EXPECT_EQ(store.pendingAuthState(), std::nullopt);
        // Completed, the state is used: the same link again sends nothing.
        runTask(store.handleGithubCallback(installed));
        EXPECT_EQ(service->completed.size(), 1u);
    }
}

// A link that reaches the store while the browser wait is still open ends that wait, whose empty
// answer comes a turn later: it is not the user closing the browser, whether the link completes
// the authorization (still on its way then) or only reports progress.
TEST_F(AddRepoFixture, ALinkHandledWhileTheBrowserWaitsIsNotTakenForClosingIt)
{
    service->connection = AddRepoFixtures::disconnected();
    // For each case, completions is both the number of completions held while the browser's wait
    // ends and the number recorded at the end. whileWaitEnds is checked before the hold is
    // released, after once it has been.
    const struct {
        const char *name;
        GithubAuthorizeCallback callback;
        size_t completions;
        Flow whileWaitEnds;
        Flow after;
    } cases[] = {
        {"installed",
         {.installationId = u"inst_org"_s, .setupAction = u"install"_s, .state = u"demo_xsrf_tok"_s},
         1,
         Flow::connecting,
         Flow::installationSelection},
        {"awaiting approval",
         {.setupAction = u"request"_s, .state = u"demo_xsrf_tok"_s},
         0,
         Flow::authorizing,
         Flow::authorizing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own hand-off, waits and store, so no open wait or pending state
        // carries over; the service is shared, which is why its record is cleared.
        auto handoff = std::make_shared<LaterTurnHandoff>();
        test::ManualWaits completion;
        service->completionHold = completion.gated();
        service->completed.clear();
        AddRepoStore local(service, handoff, 30ms);

        // The task is kept instead of run to its end, because it cannot finish until the hand-off
        // is cancelled.
        QCoro::Task<> authorizing = local.beginGithubAuthorization();
        ASSERT_TRUE(waitUntil([&] { return handoff->isWaiting(); }));
        // For the installed case this runs up to the held completion and stays there; for the
        // approval case there is no completion to hold. Either way the browser's wait has already
        // been cancelled when the call returns.
        QCoro::Task<> handling = local.handleGithubCallback(c.callback);
        EXPECT_FALSE(handoff->isWaiting());
        // The browser's empty answer arrives while a completion is still held.
        runTask(std::move(authorizing));
        EXPECT_EQ(completion.pendingCount(), static_cast<int>(c.completions));
        EXPECT_EQ(local.flowState(), c.whileWaitEnds);
        EXPECT_EQ(local.error(), std::nullopt);

        // With one completion held, this lets it answer and the flow moves from connecting to the
        // installation choice. With none held, the flow simply stays in authorizing.
        completion.releaseAll();
        runTask(std::move(handling));
        EXPECT_EQ(service->completed.size(), c.completions);
        EXPECT_EQ(local.flowState(), c.after);
        EXPECT_EQ(local.error(), std::nullopt);
    }
}

TEST_F(AddRepoFixture, CallbackOutcomes)
{
    runTask(store.beginGithubAuthorization());
    // No callback is planted, so the begin above has already ended as a closed browser. Its state
    // is still accepted afterwards, and a link arriving late replaces the closing message with its
    // own outcome.
    runTask(store.handleGithubCallback({.error = u"access_denied"_s, .state = u"demo_xsrf_tok"_s}));
    EXPECT_EQ(store.flowState(), Flow::deniedCancelled);
    EXPECT_EQ(store.error(), WorkspacesSafeError::generic(u"Authorization was cancelled or denied."_s));
    EXPECT_TRUE(service->completed.empty());

    runTask(store.beginGithubAuthorization());
    runTask(store.handleGithubCallback({.installationId = u"   "_s, .state = u"demo_xsrf_tok"_s}));
    // The late progress link takes the flow from deniedCancelled back to authorizing, still
    // without a completion.
    EXPECT_EQ(store.flowState(), Flow::authorizing);
    EXPECT_TRUE(service->completed.empty());

    // Its completion fails with whatever code the test has set, and neither records the callback
    // nor waits for the hold, since it does not call the version it overrides.
    struct Rejecting : CountingService {
        using CountingService::CountingService;
        QString code;
        QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback) override
        {
            throw VexlorAPIError(code, u"x"_s, 400);
            // Never reached, but it makes the function a coroutine: the exception is then stored
            // in the task and thrown where the task is awaited, not at the call.
            co_return {};
        }
    };
    auto rejecting = std::make_shared<Rejecting>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                                 AddRepoFixtures::installations(), AddRepoFixtures::repos());
    AddRepoStore local(rejecting, browser, 30ms);
    // Both rejections arrive with status 400, so the flow they lead to is decided by the code
    // alone.
    const std::pair<QString, Flow> cases[] = {{u"github_installation_revoked"_s, Flow::expiredRevoked},
                                              {u"not_found"_s, Flow::deniedCancelled}};
    for (const auto &[code, flow] : cases) {
        rejecting->code = code;
        runTask(local.beginGithubAuthorization());
        runTask(local.handleGithubCallback({.installationId = u"i"_s, .state = u"demo_xsrf_tok"_s}));
        EXPECT_EQ(local.flowState(), flow) << code.toStdString();
    }
    // This checks the error of the last case, "not_found", so the order of the table matters.
    EXPECT_EQ(local.error(), WorkspacesSafeError::notFound());
}

TEST_F(AddRepoFixture, ClosingTheBrowserEndsBeginAndReconnectDifferently)
{
    runTask(store.beginGithubAuthorization());
    EXPECT_EQ(store.flowState(), Flow::deniedCancelled);
    EXPECT_EQ(store.error(), WorkspacesSafeError::generic(u"Authorization was cancelled. Try again."_s));
    // The same empty answer ends differently here: a reconnect returns to expiredRevoked, the
    // connection that needed repair, while a first authorization ends in deniedCancelled. The
    // message is the same for both.
    runTask(store.reconnectGithub());
    EXPECT_EQ(store.flowState(), Flow::expiredRevoked);
    EXPECT_TRUE(service->reconnectCalled);
    EXPECT_EQ(store.error(), WorkspacesSafeError::generic(u"Authorization was cancelled. Try again."_s));

    service->authorizeBegin.authorizationUrl = u"not a url"_s;
    runTask(store.reconnectGithub());
    // The error before this was the cancellation message, so a leftover cannot satisfy the check.
    EXPECT_EQ(store.error(), WorkspacesSafeError::generic(u"Reconnect URL was invalid."_s));
}

TEST_F(AddRepoFixture, BlankProjectNeedsANameAndKeepsItsOwnErrorAfterTheConnectionRead)
{
    store.setBlankName(u"   "_s);
    // A name of only spaces is refused before any request, as createCalled shows.
    runTask(store.createBlankProject());
    EXPECT_EQ(store.error(), WorkspacesSafeError::generic(u"Enter a project name."_s));
    EXPECT_FALSE(service->createCalled);

    service->createError = std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"no"_s, 403));
    store.setBlankName(u" Notes "_s);
    runTask(store.createBlankProject());
    // After the failure the connection is read, which brings the flow to the installation choice.
    // That successful read must not wipe the create error.
    EXPECT_EQ(store.error(), WorkspacesSafeError::forbidden());
    EXPECT_EQ(store.flowState(), Flow::installationSelection);

    service->createError = nullptr;
    // The name is not set again: it survived the failed attempt, and " Notes " ends up as the
    // display name "Notes". Only success empties the field.
    runTask(store.createBlankProject());
    ASSERT_TRUE(store.connectedWorkspace());
    EXPECT_EQ(store.connectedWorkspace()->displayName, u"Notes"_s);
    EXPECT_EQ(store.blankName(), u""_s);
    EXPECT_EQ(store.flowState(), Flow::ready);
    EXPECT_TRUE(runTask(store.startFirstTask()).has_value());
}

TEST_F(AddRepoFixture, ManageAccessRefreshesOnlyAfterItOpenedAPage)
{
    runTask(store.start());
    // start() stops at the choice of two installations, so no access page has been opened and the
    // refresh that follows must send nothing.
    const int before = int(service->repoQueries.size());
    runTask(store.refreshAfterManageAccess());
    EXPECT_EQ(int(service->repoQueries.size()), before);

    runTask(store.selectInstallation(u"inst_org"_s));
    std::optional<QUrl> opened;
    // The opener is passed in, so the test receives the URL without a browser; it is called before
    // openManageAccess returns, as the next line relies on.
    store.openManageAccess([&](const QUrl &url) { opened = url; });
    EXPECT_EQ(opened, QUrl(AddRepoFixtures::installations()[1].manageAccessUrl.value()));
    EXPECT_EQ(store.lastManageAccessURL(), opened);
    runTask(store.refreshAfterManageAccess());
    // The first refresh uses up the note that a page was opened, so this second one sends nothing.
    runTask(store.refreshAfterManageAccess());
    EXPECT_EQ(int(service->repoQueries.size()), before + 2); // the selection, then one refresh
}

TEST_F(AddRepoFixture, BackToPathChoiceWhileAttachingChangesNothing)
{
    // With a workspace to attach to, only the GitHub path makes sense: neither going back nor
    // choosing a local project may leave githubConnect.
    store.attachWorkspaceId = u"ws_fixture_repoless"_s;
    store.chooseGithub();
    store.backToPathChoice();
    store.chooseLocalCreate();
    EXPECT_EQ(store.uiStep(), AddRepoUIStep::githubConnect);
}

TEST(ParseGithubCallbackURL, ReadsItsOwnStateAndNothingElse)
{
    // Without a non-empty state the whole result is nullopt, even when an installation is given.
    // Of repeated keys the first counts, so state s1 beats s2, and the earlier installationId=8
    // beats installation_id=9. Values are decoded ("a%20b" becomes "a b"), and "error=" gives an
    // empty string, not an absent error.
    const struct {
        const char16_t *url;
        std::optional<GithubAuthorizeCallback> expected;
    } cases[] = {
        {u"vexloros://github/callback?state=s1&installation_id=9&setup_action=install",
         GithubAuthorizeCallback{.installationId = u"9"_s, .setupAction = u"install"_s, .state = u"s1"_s}},
        {u"vexloros://github/callback?installationId=8&installation_id=9&state=s1&state=s2&error=",
         GithubAuthorizeCallback{.error = u""_s, .installationId = u"8"_s, .state = u"s1"_s}},
        {u"vexloros://github/callback?state=a%20b&code", GithubAuthorizeCallback{.state = u"a b"_s}},
        {u"vexloros://github/callback?installation_id=9", std::nullopt},
        {u"vexloros://github/callback?state=", std::nullopt},
        {u"vexloros://github/callback?state", std::nullopt},
        {u"vexloros://github/callback", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseGithubCallbackURL(QUrl(QString::fromUtf16(c.url))), c.expected)
            << QString::fromUtf16(c.url).toStdString();
}

// Qt takes a plain function as its message handler, which cannot capture a local list, so the
// target is reached through this pointer. While it is null, messages are dropped.
QStringList *capturedLog = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The message type is ignored, so anything logged through Qt during the capture is collected,
    // and the size check in the test covers all of it.
    if (capturedLog)
        *capturedLog << message;
}

TEST_F(AddRepoFixture, TheCallbackLogLineNamesKeysButNoValues)
{
    QStringList log;
    capturedLog = &log;
    QLoggingCategory::setFilterRules(u"vexlor.projects.info=true"_s);
    // Between here and the restoring lines there must be no ASSERT: it would return early and
    // leave the handler installed with capturedLog pointing at a destroyed list.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    browser->stubCallbackURL =
        QUrl(u"vexloros://github/callback?state=secret_state&code=c0de&installation_id=9&flag"_s);
    runTask(store.beginGithubAuthorization());
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    capturedLog = nullptr;

    ASSERT_EQ(log.size(), 1);
    // The keys are sorted, not in link order: state, code, installation_id, flag becomes code,
    // flag, installation_id, state. A key without a value, such as flag, is listed as well.
    EXPECT_EQ(log[0], u"github callback host=github keys=code,flag,installation_id,state"_s);
}

TEST(RecordingSystemBrowserHandoff, RecordsAndAnswersWhatWasPlanted)
{
    RecordingSystemBrowserHandoff browser;
    // With nothing planted the fake answers nullopt, which other tests rely on to stand for a user
    // closing the browser.
    EXPECT_EQ(runTask(browser.openAuthorizationURL(QUrl(u"https://a"_s), u"s1"_s)), std::nullopt);
    browser.onOpen = [&](const QUrl &, const QString &state) {
        browser.stubCallbackURL = QUrl(u"vexloros://cb?state="_s + state);
    };
    EXPECT_EQ(runTask(browser.openAuthorizationURL(QUrl(u"https://b"_s), u"s2"_s)), QUrl(u"vexloros://cb?state=s2"_s));
    EXPECT_EQ(browser.lastOpenedURL, QUrl(u"https://b"_s));
    EXPECT_EQ(browser.pendingState(), u"s2"_s);
    // Cancelling clears the pending state but keeps the last opened URL, so tests can still check
    // it afterwards.
    browser.cancel();
    EXPECT_EQ(browser.pendingState(), std::nullopt);
    EXPECT_EQ(browser.lastOpenedURL, QUrl(u"https://b"_s));
}

} // namespace
