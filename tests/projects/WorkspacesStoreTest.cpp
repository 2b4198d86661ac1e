// The project list store over the fake projects service: phases, the cache, paging, creation,
// archiving and the detail.

#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/WorkspacesFixtures.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "tests/projects/DelayedWorkspacesService.h"
#include "tests/support/RunTask.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::DelayedWorkspacesService;
using vexlor::test::runTask;
using vexlor::test::waitUntil;

namespace {

using Phase = WorkspacesLoadPhase;
using namespace std::chrono_literals;

// Copies the degraded fixture and replaces only its id, so lists built from it differ by id alone.
// numbered(10) has the id "ws_10", which is also what the paging tests expect as the cursor.
WorkspaceProduct numbered(int n)
{
    WorkspaceProduct made = WorkspacesFixtures::degraded();
    made.id = u"ws_"_s + QString::number(n);
    return made;
}

std::vector<QString> ids(const std::vector<WorkspaceRowModel> &rows)
{
    std::vector<QString> result;
    for (const auto &row : rows)
        result.push_back(row.id);
    return result;
}

// The status is 400 whatever the code. The tests expect a different error kind for each of
// "forbidden", "service_unavailable" and "conflict", so the store has to tell them apart by the
// code string, not by the HTTP status. The fakes take the error as an exception_ptr; setting it to
// nullptr turns the failure off again.
std::exception_ptr apiError(const QString &code)
{
    return std::make_exception_ptr(VexlorAPIError(code, u"failed"_s, 400));
}

// GoogleTest builds a new fixture for each TEST_F, so errors, delays and list edits made on the
// service in one test don't reach the next. The service must be declared before the store: members
// are initialised in declaration order and the store is built from it.
struct StoreFixture : ::testing::Test {
    std::shared_ptr<DelayedWorkspacesService> service =
        std::make_shared<DelayedWorkspacesService>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                                   AddRepoFixtures::installations(), AddRepoFixtures::repos());
    WorkspacesStore store{service};
};

TEST_F(StoreFixture, FirstLoadFailsToErrorThenRecoversToReady)
{
    service->listError = apiError(u"forbidden"_s);
    runTask(store.load(false));
    EXPECT_EQ(store.phase(), Phase::error);
    EXPECT_TRUE(store.rows().empty());
    ASSERT_TRUE(store.error());
    EXPECT_EQ(store.error()->kind(), WorkspacesSafeError::Kind::forbidden);

    // The injected error stays in force until it is cleared, so the second load could not succeed
    // without this. The store must then drop the old error as well as fill the rows.
    service->listError = nullptr;
    runTask(store.load(false));
    EXPECT_EQ(store.phase(), Phase::ready);
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_EQ(ids(store.rows()), (std::vector{u"ws_fixture_1"_s, u"ws_fixture_2"_s, u"ws_fixture_3"_s}));
    EXPECT_EQ(store.github(), AddRepoFixtures::connected());
    EXPECT_FALSE(store.needsGithubAttention());
}

TEST_F(StoreFixture, ReloadShowsTheCacheAtOnceAndFallsBackToItAsStale)
{
    runTask(store.load(false));
    // Set only after the first load, so the cache is filled without a wait and just the reload is
    // slow.
    service->delay = 20ms;
    service->listError = apiError(u"service_unavailable"_s);
    // A QCoro task starts running when it is called and returns at its first suspension. The phase
    // can therefore be checked right away, before the event loop has turned and before the
    // injected error arrives.
    auto reload = store.load(true);
    // Before any answer: the cached rows are on screen, marked as refreshing.
    EXPECT_EQ(store.phase(), Phase::refreshing);
    EXPECT_TRUE(store.isRefreshing());
    EXPECT_EQ(store.rows().size(), 3u);
    runTask(std::move(reload));
    EXPECT_EQ(store.phase(), Phase::stale);
    EXPECT_FALSE(store.isRefreshing());
    EXPECT_EQ(store.rows().size(), 3u);
    ASSERT_TRUE(store.error());
    EXPECT_EQ(store.error()->kind(), WorkspacesSafeError::Kind::controlPlaneUnreachable);
    // The GitHub status of the last good load stays.
    EXPECT_EQ(store.github(), AddRepoFixtures::connected());
}

TEST_F(StoreFixture, ListAndGithubConnectionAreRequestedTogether)
{
    // The delay makes both answers arrive later than both requests. Had the store awaited the list
    // before asking for the status, "end list" would come before "start github" and the event
    // order below would differ.
    service->delay = 30ms;
    runTask(store.load(false));
    // Both requests were under way before either answered: the load waited for one delay, not two.
    EXPECT_EQ(service->events, (QStringList{u"start list"_s, u"start github"_s, u"end list"_s, u"end github"_s}));
    EXPECT_EQ(store.phase(), Phase::ready);
}

TEST_F(StoreFixture, AFailedGithubStatusOnlyHidesTheConnection)
{
    struct FailingGithub : DelayedWorkspacesService {
        using DelayedWorkspacesService::DelayedWorkspacesService;
        QCoro::Task<GithubConnectionStatus> githubConnection() override
        {
            throw VexlorAPIError(u"service_unavailable"_s, u"down"_s, 503);
            // Never reached, but its presence makes the function a coroutine. The exception is
            // then stored in the returned task and surfaces where the store awaits it, instead of
            // being thrown out of the call itself.
            co_return {};
        }
    };
    auto failing = std::make_shared<FailingGithub>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                                   AddRepoFixtures::installations(), AddRepoFixtures::repos());
    WorkspacesStore local(failing);
    runTask(local.load(false));
    EXPECT_EQ(local.phase(), Phase::ready);
    EXPECT_EQ(local.github(), std::nullopt);
    EXPECT_EQ(local.error(), std::nullopt);
    EXPECT_FALSE(local.needsGithubAttention());
}

TEST_F(StoreFixture, ThePageShowsWithoutWaitingForAStalledGithubStatus)
{
    // The GitHub status answers only when the test says so.
    struct StalledGithub : DelayedWorkspacesService {
        using DelayedWorkspacesService::DelayedWorkspacesService;
        QCoro::Task<GithubConnectionStatus> githubConnection() override
        {
            // Polls the flag and yields to the event loop between looks, so the list answer and
            // the test's own checks can proceed while the status is pending.
            while (!released)
                co_await sleepFor(1ms, CancelToken());
            // The qualified call goes straight to the base fake. An unqualified one would be a
            // virtual call back into this override.
            co_return co_await FakeWorkspacesService::githubConnection();
        }
        // Must be set to true before the load is awaited to its end, or the loop above keeps the
        // load pending for good.
        bool released = false;
    };
    auto stalled = std::make_shared<StalledGithub>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                                   AddRepoFixtures::installations(), AddRepoFixtures::repos());
    // Both rounds use the same service, so the flag and the list error are set anew before each
    // load, while the store is new each time and starts with no rows, error or status.
    for (const bool pageFails : {true, false}) {
        SCOPED_TRACE(pageFails ? "failed page" : "page");
        stalled->released = false;
        stalled->listError = pageFails ? apiError(u"forbidden"_s) : nullptr;
        WorkspacesStore local(stalled);
        auto load = local.load(false);
        // The load task is still unfinished here, as the status has not been released. Waiting for
        // the phase to change, not for the task, is what shows that the page did not wait for the
        // status.
        ASSERT_TRUE(waitUntil([&] { return local.phase() != Phase::loading; }));
        EXPECT_EQ(local.phase(), pageFails ? Phase::error : Phase::ready);
        EXPECT_EQ(local.error().has_value(), pageFails);
        EXPECT_EQ(local.github(), std::nullopt);
        stalled->released = true;
        runTask(std::move(load));
        // The status applies when it lands, and only beside a page that loaded.
        EXPECT_EQ(local.github().has_value(), !pageFails);
    }
}

// The fake service whose list answers wait until the test lets each one through: every answer
// holds the projects as they were when its request was sent, as the control plane's would.
struct GatedListService : DelayedWorkspacesService {
    using DelayedWorkspacesService::DelayedWorkspacesService;
    // One gate per list request, in the order the requests were sent: index 0 belongs to the first
    // load and index 1 to the forced one. Cancelling a gate only lets its answer through; the
    // request itself is not cancelled.
    std::vector<CancelToken> gates;

    QCoro::Task<WorkspaceProductList> listWorkspaces(std::optional<QString> cursor,
                                                     std::optional<qint64> limit) override
    {
        ++listCalls;
        // The answer is taken before the wait. Were it fetched after the gate opened, an older
        // request would also see the project added later, and the out-of-order case would prove
        // nothing.
        WorkspaceProductList answer = co_await FakeWorkspacesService::listWorkspaces(std::move(cursor), limit);
        const CancelToken gate;
        // The copy in the vector shares its state with the local token, so a cancel() through the
        // copy emits the signal that the local one waits for below.
        gates.push_back(gate);
        auto released = qCoro(gate.state(), &CancelState::cancelled);
        co_await std::move(released);
        co_return answer;
    }
};

TEST(WorkspacesStoreLoads, AnUnforcedLoadJoinsTheOneInFlightAndAForcedOneAsksAgain)
{
    // The fixture list holds 3 projects and the test adds a fourth after the first request. A
    // joined load makes 1 call and shows 3 rows; a forced one makes 2 calls and must end with 4
    // rows, whichever answer lands first.
    const struct {
        const char *name;
        bool secondForced;
        bool newerLandsFirst;
        int listCalls;
        size_t rowsShown;
    } cases[] = {
        // An unforced ask while a load is on its way takes that load's answer.
        {"unforced", false, false, 1, 3},
        // A forced one (a repository was attached meanwhile) shows what changed since.
        {"forced, answers in order", true, false, 2, 4},
        {"forced, the newer answer first", true, true, 2, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<GatedListService>(WorkspacesFixtures::list().data, AddRepoFixtures::connected(),
                                                          AddRepoFixtures::installations(), AddRepoFixtures::repos());
        WorkspacesStore store(service);
        auto first = store.load(false);
        ASSERT_EQ(service->gates.size(), 1u);
        // The list changes after the first request went out.
        WorkspaceProduct added = numbered(99);
        // Put at the front so that the first row also tells which answer is shown. The first
        // request already holds its 3 projects, so this insertion cannot change its answer.
        service->workspaces.insert(service->workspaces.begin(), added);
        auto second = store.load(c.secondForced);
        EXPECT_EQ(service->listCalls, c.listCalls);
        // Has to hold before gates[1] is used below; with a joined load there is only gates[0].
        ASSERT_EQ(service->gates.size(), size_t(c.listCalls));

        if (c.newerLandsFirst) {
            service->gates[1].cancel();
            runTask(std::move(second));
            EXPECT_EQ(store.rows().size(), c.rowsShown);
            // The older answer, with 3 projects, lands last. The store has to discard it: if it
            // were applied, the row count checked after this branch would fall from 4 back to 3.
            service->gates[0].cancel();
            runTask(std::move(first));
        } else {
            for (const CancelToken &gate : service->gates)
                gate.cancel();
            runTask(std::move(first));
            runTask(std::move(second));
        }
        EXPECT_EQ(store.phase(), Phase::ready);
        EXPECT_EQ(store.rows().size(), c.rowsShown);
        EXPECT_EQ(store.rows().front().id == added.id, c.rowsShown == 4u);
        EXPECT_EQ(store.cachedRows(), store.rows());
    }
}

TEST_F(StoreFixture, LoadsAskedForWhileOneIsInFlightShareItAndTheNextOneAsksAgain)
{
    service->delay = 20ms;
    auto first = store.load(false);
    EXPECT_EQ(store.phase(), Phase::loading);
    // The second task is awaited first on purpose. If it returned at once without joining, the
    // phase would still be loading at the check after it.
    auto unforced = store.load(false);
    runTask(std::move(unforced));
    // The joined load ends with the first one's answer, not before.
    EXPECT_EQ(store.phase(), Phase::ready);
    EXPECT_EQ(store.rows().size(), WorkspacesFixtures::list().data.size());
    runTask(std::move(first));
    EXPECT_EQ(service->listCalls, 1);
    EXPECT_EQ(service->events.count(u"start github"_s), 1);

    // Not a cache: a refresh asked for once that load has ended goes out.
    runTask(store.load(true));
    EXPECT_EQ(service->listCalls, 2);
    EXPECT_EQ(service->events.count(u"start github"_s), 2);
}

TEST_F(StoreFixture, PagingAppendsOnlyNewProjectsAndStopsWithoutACursor)
{
    // With 12 projects the first page holds ws_1 to ws_10 and the cursor is the id of its last
    // row, "ws_10".
    service->workspaces.clear();
    for (int n = 1; n <= 12; ++n)
        service->workspaces.push_back(numbered(n));
    runTask(store.load(false));
    EXPECT_EQ(store.rows().size(), 10u);
    EXPECT_EQ(store.nextCursor(), u"ws_10"_s);

    // A project already shown comes again on the next page (the list moved): it is not doubled.
    service->workspaces.insert(service->workspaces.begin() + 10, numbered(3));
    runTask(store.loadMore());
    EXPECT_EQ(ids(store.rows()).size(), 12u);
    EXPECT_EQ(store.rows().back().id, u"ws_12"_s);
    EXPECT_EQ(store.nextCursor(), std::nullopt);
    EXPECT_EQ(store.cachedRows(), store.rows());
    EXPECT_FALSE(store.isLoadingMore());

    // Without a cursor loadMore must return before it reaches the service, so the call count stays
    // as it was.
    const int calls = service->listCalls;
    runTask(store.loadMore());
    EXPECT_EQ(service->listCalls, calls);
}

TEST_F(StoreFixture, InvalidCursorReloadsFromTheFirstPageWithoutAnError)
{
    service->workspaces.clear();
    for (int n = 1; n <= 11; ++n)
        service->workspaces.push_back(numbered(n));
    runTask(store.load(false));
    // The project the cursor names goes away, so the fake refuses the cursor.
    service->workspaces.erase(service->workspaces.begin() + 9);
    runTask(store.loadMore());
    // Call 1 is the first load, call 2 the refused page and call 3 the reload from the start. Ten
    // projects remain, ws_1 to ws_9 and ws_11, so they fit in one page that ends with ws_11.
    EXPECT_EQ(service->listCalls, 3);
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_EQ(store.phase(), Phase::ready);
    EXPECT_EQ(store.rows().size(), 10u);
    EXPECT_EQ(store.rows().back().id, u"ws_11"_s);
    EXPECT_FALSE(store.isLoadingMore());
}

TEST_F(StoreFixture, OtherPagingFailuresKeepTheRows)
{
    service->workspaces.clear();
    for (int n = 1; n <= 11; ++n)
        service->workspaces.push_back(numbered(n));
    runTask(store.load(false));
    service->listError = apiError(u"forbidden"_s);
    runTask(store.loadMore());
    ASSERT_TRUE(store.error());
    EXPECT_EQ(store.error()->kind(), WorkspacesSafeError::Kind::forbidden);
    EXPECT_EQ(store.rows().size(), 10u);
    // The cursor is kept along with the rows, so the same page can be asked for again. The phase
    // stays ready too: unlike a failed first load, a failed page does not replace what is on
    // screen.
    EXPECT_EQ(store.nextCursor(), u"ws_10"_s);
    EXPECT_EQ(store.phase(), Phase::ready);
}

TEST_F(StoreFixture, CreateTrimsRefusesBlankNamesAndPutsTheNewRowFirst)
{
    runTask(store.load(false));
    // Only whitespace, including a newline, which is empty after trimming. The store answers with
    // its own message and never calls the service.
    store.setCreateDisplayName(u"  \n "_s);
    EXPECT_EQ(runTask(store.create()), std::nullopt);
    EXPECT_EQ(store.createError(), WorkspacesSafeError::generic(u"Enter a project name."_s));
    EXPECT_FALSE(service->createCalled);

    store.setCreateDisplayName(u"  New one \t"_s);
    const auto row = runTask(store.create());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->displayName, u"New one"_s);
    EXPECT_EQ(store.rows().front(), *row);
    EXPECT_EQ(store.cachedRows().front(), *row);
    EXPECT_EQ(store.createDisplayName(), u""_s);
    EXPECT_EQ(store.createError(), std::nullopt);
    EXPECT_FALSE(store.isCreating());

    // After a refused creation the typed name stays in the field, whereas a successful one clears
    // it.
    service->createError = apiError(u"conflict"_s);
    store.setCreateDisplayName(u"Again"_s);
    EXPECT_EQ(runTask(store.create()), std::nullopt);
    ASSERT_TRUE(store.createError());
    EXPECT_EQ(store.createError()->kind(), WorkspacesSafeError::Kind::alreadyConnected);
    EXPECT_EQ(store.createDisplayName(), u"Again"_s);
}

TEST_F(StoreFixture, ArchiveRemovesTheRowOnlyOnSuccessAndRefusesADoubleArchive)
{
    runTask(store.load(false));
    service->deleteError = apiError(u"forbidden"_s);
    EXPECT_EQ(runTask(store.archive(u"ws_fixture_1"_s)), WorkspacesStore::ArchiveOutcome::failed);
    EXPECT_EQ(store.rows().size(), 3u);
    ASSERT_TRUE(store.archiveError());
    EXPECT_TRUE(store.archivingIDs().isEmpty());

    service->deleteError = nullptr;
    service->delay = 20ms;
    // Left unfinished, so the id is marked as archiving while the second call for the same project
    // comes in. Starting it also clears the error of the failed attempt above.
    auto first = store.archive(u"ws_fixture_1"_s);
    EXPECT_TRUE(store.archivingIDs().contains(u"ws_fixture_1"_s));
    EXPECT_EQ(store.archiveError(), std::nullopt);
    EXPECT_EQ(runTask(store.archive(u"ws_fixture_1"_s)), WorkspacesStore::ArchiveOutcome::alreadyArchiving);
    EXPECT_EQ(store.archiveError(), std::nullopt) << "the archive turned into nothing reported a failure";
    EXPECT_EQ(runTask(std::move(first)), WorkspacesStore::ArchiveOutcome::archived);
    // One call for the refused attempt and one for the successful one. The duplicate was turned
    // away before it reached the service.
    EXPECT_EQ(service->deleteCalls, 2);
    EXPECT_EQ(ids(store.rows()), (std::vector{u"ws_fixture_2"_s, u"ws_fixture_3"_s}));
    EXPECT_TRUE(store.archivingIDs().isEmpty());

    service->delay = 0ms;
    // Two rows are left; once both are gone the phase must turn to empty instead of staying ready
    // with no rows.
    runTask(store.archive(u"ws_fixture_2"_s));
    runTask(store.archive(u"ws_fixture_3"_s));
    EXPECT_EQ(store.phase(), Phase::empty);
    EXPECT_TRUE(store.cachedRows().empty());
}

TEST_F(StoreFixture, DetailOfARemovedProjectShowsItAndDropsItsRow)
{
    // Here the service still answers with the project, only marked as removed. The detail is
    // therefore shown together with a not-found error, while in the next test the service no
    // longer has the project and the detail is cleared.
    WorkspaceProduct removed = WorkspacesFixtures::degraded();
    removed.availability = WorkspaceProductAvailability::removed;
    service->workspaces[1] = removed;
    runTask(store.load(false));
    runTask(store.loadDetail(u"ws_fixture_2"_s));
    ASSERT_TRUE(store.detail());
    EXPECT_TRUE(store.detail()->isRemoved);
    EXPECT_EQ(store.detailError(), WorkspacesSafeError::notFound());
    EXPECT_EQ(ids(store.rows()), (std::vector{u"ws_fixture_1"_s, u"ws_fixture_3"_s}));
    EXPECT_EQ(store.phase(), Phase::ready);
}

TEST_F(StoreFixture, DetailAnsweredNotFoundDropsTheRowAndTheDetail)
{
    runTask(store.load(false));
    runTask(store.loadDetail(u"ws_fixture_3"_s));
    ASSERT_TRUE(store.detail());
    // Takes ws_fixture_3, the last project, out of the service while the store still shows its row
    // and its detail.
    service->workspaces.pop_back();
    runTask(store.loadDetail(u"ws_fixture_3"_s));
    EXPECT_EQ(store.detail(), std::nullopt);
    EXPECT_EQ(store.detailError(), WorkspacesSafeError::notFound());
    EXPECT_EQ(store.rows().size(), 2u);
    EXPECT_EQ(store.cachedRows().size(), 2u);

    // Another failure keeps the detail shown.
    runTask(store.loadDetail(u"ws_fixture_1"_s));
    // The list error also makes the detail request fail. Only a not-found answer means that the
    // project is gone, so after this one the earlier detail stays beside the new error.
    service->listError = apiError(u"forbidden"_s);
    runTask(store.loadDetail(u"ws_fixture_1"_s));
    ASSERT_TRUE(store.detail());
    EXPECT_EQ(store.detailError(), WorkspacesSafeError::forbidden());
}

TEST_F(StoreFixture, RemovingTheDetailedProjectClearsTheDetail)
{
    runTask(store.load(false));
    runTask(store.loadDetail(u"ws_fixture_1"_s));
    // A plain call with no request behind it. The detail goes with the row and no error is left,
    // since the removal is not a failure.
    store.removeRow(u"ws_fixture_1"_s);
    EXPECT_EQ(store.detail(), std::nullopt);
    EXPECT_EQ(store.detailError(), std::nullopt);
    EXPECT_EQ(store.rows().size(), 2u);
}

TEST_F(StoreFixture, GithubAttentionByConnectionState)
{
    const struct {
        QString state;
        bool attention;
    } cases[] = {{u"connected"_s, false}, {u"revoked"_s, true}, {u"needs_attention"_s, true}, {u"paused"_s, true}};
    // No load has run yet, so there is no status at all, and that must not count as a connection
    // in trouble.
    EXPECT_FALSE(store.needsGithubAttention());
    for (const auto &c : cases) {
        service->connection = GithubConnectionStatus{.state = c.state};
        runTask(store.load(true));
        EXPECT_EQ(store.needsGithubAttention(), c.attention) << c.state.toStdString();
    }
}

TEST_F(StoreFixture, DestroyingTheStoreDuringALoadIsSafe)
{
    service->delay = 20ms;
    // A store of its own, since the fixture's member cannot be destroyed before the test ends. The
    // fixture's store never loads here, so all recorded events come from this one.
    auto doomed = std::make_unique<WorkspacesStore>(service);
    auto load = doomed->load(false);
    // The load is suspended in the delayed requests at this point. Its task outlives the store and
    // must still finish, without touching the destroyed object when the answers arrive.
    doomed.reset();
    runTask(std::move(load));
    // Four events are the start and end of both the list and the GitHub request. The wait allows
    // for the load task ending before the requests do.
    EXPECT_TRUE(waitUntil([&] { return service->events.size() == 4; }));
}

} // namespace
