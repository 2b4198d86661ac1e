/*
 * Checks how AgentsInboxStore loads, pages, searches and reloads its list, and how an answer is
 * merged with what the store already knows. While the transport's holdLists is set, a list request
 * waits at its own gate in listGates, so a test decides the order in which answers arrive. That
 * order matters because an older answer may come in after a newer search or event and must not
 * undo it. Other tests follow the recorded list arguments, the sequence of change signals, the
 * error phases and the running flags of projects.
 */
#include "tests/inbox/AgentsInboxTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using K = AgentsInboxLoadState::Kind;

// Reads the phase as each signal arrives, so the sink holds the whole sequence and not just the
// last phase. The sink is captured by reference and must stay alive while the store can still
// signal.
void phasesOf(AgentsInboxStore &store, std::vector<K> &sink)
{
    QObject::connect(&store, &AgentsInboxStore::loadStateChanged, &store,
                     [&] { sink.push_back(store.loadState().kind); });
}

// `count` idle sessions of "ws_a", one minute apart, newest first.
std::vector<Session> manySessions(int count)
{
    std::vector<Session> sessions;
    // Index 0 becomes "p000" at 11:00 and index 59 becomes "p059" at 10:01. The padded number
    // makes the id show the place in the list, which the cursor checks rely on.
    for (int i = 0; i < count; ++i)
        sessions.push_back(FakeAgentsInboxFixtures::session(
            u"p%1"_s.arg(i, 3, 10, QChar(u'0')), u"ws_a"_s, u"Page row %1"_s.arg(i), LifecycleStatusParent::idle,
            SyncStatus::ready,
            QDateTime(QDate(2026, 7, 12), QTime(11, 0), Qt::UTC).addSecs(-60 * i).toString(Qt::ISODate)));
    return sessions;
}

TEST(AgentsInboxStoreLoad, FirstAppearanceLoadsAndARevisitFetchesNoProjects)
{
    InboxRig rig;
    std::vector<K> phases;
    // Connected before onAppear, or the loading phase would be missed.
    phasesOf(*rig.store, phases);
    runTask(rig.store->onAppear());
    EXPECT_EQ(phases, (std::vector<K>{K::loading, K::ready}));
    EXPECT_EQ(rig.transport->workspaceCalls, 1);
    // Newest first, across both projects.
    EXPECT_EQ(rig.rowIds(),
              (std::vector<QString>{u"s_busy"_s, u"s_idle"_s, u"s_conflict"_s, u"s_sync"_s, u"s_failed"_s}));
    EXPECT_EQ(rig.store->workspaces(),
              (AgentsInboxWorkspaces{{u"ws_a"_s, u"vexlor-ios"_s, true}, {u"ws_b"_s, u"vexlor-api"_s, false}}));
    // In order: workspace, cursor, page size and search query. An inbox of all projects names no
    // workspace.
    EXPECT_EQ(rig.transport->listArgs.front(), (ListArgs{std::nullopt, std::nullopt, 50, std::nullopt}));
    EXPECT_EQ(rig.row(u"s_conflict"_s)->workspaceDisplayName, u"vexlor-api"_s);
    EXPECT_TRUE(rig.store->hasLoadedOnce());

    phases.clear();
    runTask(rig.store->onAppear());
    // The revisit does ask for the list again; only the project list is not fetched a second time.
    EXPECT_EQ(rig.fake->listCalls, 2);
    EXPECT_EQ(rig.transport->workspaceCalls, 1);
    EXPECT_EQ(rig.store->loadState().kind, K::ready);
    EXPECT_TRUE(phases.empty()); // no loading phase, and ready stays ready without a word
}

TEST(AgentsInboxStoreLoad, RefreshFetchesThePageAndRefreshAllTheProjectsToo)
{
    InboxRig rig;
    runTask(rig.store->onAppear());
    std::vector<bool> refreshing;
    QObject::connect(rig.store.get(), &AgentsInboxStore::isRefreshingChanged, rig.store.get(),
                     [&] { refreshing.push_back(rig.store->isRefreshing()); });
    runTask(rig.store->refresh());
    EXPECT_EQ(rig.transport->workspaceCalls, 1);
    runTask(rig.store->refreshAll());
    EXPECT_EQ(rig.transport->workspaceCalls, 2);
    // One true and false pair per call: refreshAll fetches two things but shows as a single
    // refresh.
    EXPECT_EQ(refreshing, (std::vector<bool>{true, false, true, false}));
}

TEST(AgentsInboxStoreLoad, SearchSendsTheTrimmedQueryAndEmptyPhasesFollowIt)
{
    InboxRig rig(AgentsInboxScope::repo(u"ws_b"_s, u"vexlor-api"_s));
    rig.store->setSearchText(u"  nothing matches  "_s);
    // Loads without an onAppear before it.
    runTask(rig.store->submitSearch());
    EXPECT_EQ(rig.transport->listArgs.back(), (ListArgs{u"ws_b"_s, std::nullopt, 50, u"nothing matches"_s}));
    // No rows while a query is set gives the filtered phase, so the inbox is not reported as
    // empty.
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::filteredEmpty());

    rig.fake->sessions.clear();
    // Only white space, which trims to nothing: the query is then left out of the request and the
    // plain empty phase applies.
    rig.store->setSearchText(u" \n "_s);
    runTask(rig.store->submitSearch());
    EXPECT_EQ(rig.transport->listArgs.back().query, std::nullopt);
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::empty());

    rig.store->setSearchText(u"x"_s);
    // Clears the text and reloads in one step, so the last request carries no query.
    runTask(rig.store->clearSearch());
    EXPECT_EQ(rig.store->searchText(), QString());
    EXPECT_EQ(rig.transport->listArgs.back().query, std::nullopt);
}

TEST(AgentsInboxStoreLoad, AFailedLoadShowsAnErrorWithoutRowsAndStaleWithThem)
{
    InboxRig rig;
    rig.fake->failListWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"The list broke"_s, 500));
    runTask(rig.store->onAppear());
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::error(u"The list broke"_s));
    EXPECT_EQ(rig.store->lastErrorMessage(), u"The list broke"_s);
    // A failed first load counts as a load too.
    EXPECT_TRUE(rig.store->hasLoadedOnce());
    EXPECT_EQ(rig.store->workspaces().size(), 2u); // the project list fetched before stays applied

    rig.fake->failListWith = nullptr;
    runTask(rig.store->refresh());
    ASSERT_EQ(rig.store->rows().size(), 5u);
    EXPECT_EQ(rig.store->lastErrorMessage(), std::nullopt);

    rig.fake->failListWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Again"_s, 500));
    runTask(rig.store->refresh());
    // With rows on screen a failure keeps them and marks them stale; the error phase is for a
    // store that has none.
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::stale());
    EXPECT_EQ(rig.store->rows().size(), 5u);
    // The flag has to fall after a failure as well.
    EXPECT_FALSE(rig.store->isRefreshing());
}

TEST(AgentsInboxStoreLoad, AnInvalidCursorRestartsFromTheFirstPageWithoutAnError)
{
    // 60 sessions with a page size of 50 make one full page, p000 to p049, and a second one of
    // ten.
    InboxRig rig(AgentsInboxScope::allRepos(), manySessions(60));
    runTask(rig.store->onAppear());
    ASSERT_EQ(rig.store->rows().size(), 50u);
    // The cursor is the id of the last session on the page.
    ASSERT_EQ(rig.store->nextCursor(), u"p049"_s);

    runTask(rig.store->loadMore());
    EXPECT_EQ(rig.store->rows().size(), 60u);
    EXPECT_EQ(rig.store->nextCursor(), std::nullopt);
    EXPECT_EQ(rig.transport->listArgs.back().cursor, u"p049"_s);

    // Back to the first page, so that the cursor is p049 again and loadMore has something to ask
    // for.
    runTask(rig.store->refresh());
    // Fails a single list request; the restart that follows it is answered normally.
    rig.transport->failNextList =
        std::make_exception_ptr(VexlorAPIError(u"invalid_cursor"_s, u"Invalid cursor"_s, 400));
    std::vector<bool> loadingMore;
    QObject::connect(rig.store.get(), &AgentsInboxStore::isLoadingMoreChanged, rig.store.get(),
                     [&] { loadingMore.push_back(rig.store->isLoadingMore()); });
    const auto callsBefore = rig.transport->listArgs.size();
    runTask(rig.store->loadMore());
    EXPECT_EQ(rig.transport->listArgs.size(), callsBefore + 2); // the page, then the first page again
    EXPECT_EQ(rig.transport->listArgs.back().cursor, std::nullopt);
    EXPECT_EQ(rig.store->rows().size(), 50u);
    EXPECT_EQ(rig.store->lastErrorMessage(), std::nullopt);
    // Both requests fall within one loading span, so the flag does not flicker between them.
    EXPECT_EQ(loadingMore, (std::vector<bool>{true, false}));

    // Any other failure of a further page shows its message and changes nothing else.
    rig.transport->failNextList = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Page broke"_s, 500));
    runTask(rig.store->loadMore());
    EXPECT_EQ(rig.store->lastErrorMessage(), u"Page broke"_s);
    EXPECT_EQ(rig.store->rows().size(), 50u);
    // The cursor is kept, so the same page can be asked for again.
    EXPECT_EQ(rig.store->nextCursor(), u"p049"_s);
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::ready());
}

TEST(AgentsInboxStoreLoad, LoadMoreWithoutCursorOrWhileRunningDoesNothing)
{
    InboxRig rig(AgentsInboxScope::allRepos(), manySessions(60));
    runTask(rig.store->onAppear());
    rig.transport->holdLists = true;
    // Stops at the gate with its request sent, which leaves the store in the middle of loading a
    // page.
    QCoro::Task<> first = rig.store->loadMore();
    ASSERT_TRUE(rig.store->isLoadingMore());
    runTask(rig.store->loadMore());
    // The first page and the held one. The second loadMore ended at once; had it sent a request,
    // it would be waiting at a closed gate.
    EXPECT_EQ(rig.transport->listArgs.size(), 2u);
    rig.transport->listGates.front()->releaseAll();
    runTask(std::move(first));
    EXPECT_EQ(rig.store->nextCursor(), std::nullopt);
    // The list is at its end now, so with no cursor this sends nothing either.
    runTask(rig.store->loadMore());
    EXPECT_EQ(rig.transport->listArgs.size(), 2u);
}

TEST(AgentsInboxStoreLoad, AnOlderLoadFinishingLateDoesNotOverwriteANewerOne)
{
    InboxRig rig;
    runTask(rig.store->onAppear());
    // From here on, requests wait at gates stored in the order they were sent: index 0 is the
    // "density" search and index 1 the "paused" one.
    rig.transport->holdLists = true;
    rig.store->setSearchText(u"density"_s);
    QCoro::Task<> older = rig.store->submitSearch();
    rig.store->setSearchText(u"paused"_s);
    QCoro::Task<> newer = rig.store->submitSearch();
    ASSERT_EQ(rig.transport->listGates.size(), 2u);

    // The newer search is answered first; the older answer then arrives last.
    rig.transport->listGates[1]->releaseAll();
    runTask(std::move(newer));
    const std::vector<QString> paused{u"s_conflict"_s, u"s_sync"_s};
    EXPECT_EQ(rig.rowIds(), paused);
    rig.transport->listGates[0]->releaseAll();
    runTask(std::move(older));
    // The late answer is dropped, even though it was a valid one for its own query.
    EXPECT_EQ(rig.rowIds(), paused);
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::ready());
}

TEST(AgentsInboxStoreLoad, AFurtherPageOfAnEarlierListIsDroppedAfterANewLoad)
{
    InboxRig rig(AgentsInboxScope::allRepos(), manySessions(60));
    runTask(rig.store->onAppear());
    rig.transport->holdLists = true;
    QCoro::Task<> page = rig.store->loadMore();
    rig.store->setSearchText(u"Page row 1"_s); // p001 and p010..p019; the held page is p050..p059
    QCoro::Task<> search = rig.store->submitSearch();
    // Gate 1 belongs to the search and gate 0 to the held page.
    rig.transport->listGates[1]->releaseAll();
    runTask(std::move(search));
    const std::vector<QString> searched = rig.rowIds();
    ASSERT_EQ(searched.size(), 11u);
    rig.transport->listGates[0]->releaseAll();
    runTask(std::move(page));
    EXPECT_EQ(rig.rowIds(), searched);
    // The eleven matches fit on one page. The dropped page must not bring back a cursor of the old
    // list.
    EXPECT_EQ(rig.store->nextCursor(), std::nullopt);
    // Dropping the page must still end its loading state, because loadMore does nothing while that
    // is set.
    EXPECT_FALSE(rig.store->isLoadingMore());
}

// A list answers as the sessions stood when it was served. What the stream told while it was on
// its way is newer and stays; what it told before the list was asked for, the list holds.
struct ToldCase {
    const char *name;
    EventEnvelope told;
    // Tells whether the event is applied before or after the reload sends its list request; the
    // two orders have opposite outcomes.
    bool beforeTheAsk;
    std::function<void(const InboxRig &)> check;
};

// Shared by the first and the last case, so the only difference between those two is when the
// event arrives.
EventEnvelope runBegan()
{
    return inboxEvent(EventType::sessionStatus, u"e1"_s, u"s_idle"_s,
                      JSONObject{{u"lifecycleStatus"_s, JSONValue(u"busy"_s)}}, u"2026-07-12T11:45:00Z"_s);
}

// GoogleTest finds this overload by the argument's type and prints the case by its name instead of
// its raw bytes.
void PrintTo(const ToldCase &c, std::ostream *out)
{
    *out << c.name;
}

class ToldWhileListingTest : public ::testing::TestWithParam<ToldCase> {};

TEST_P(ToldWhileListingTest, AReloadKeepsWhatTheStreamToldWhileItsListWasOnItsWay)
{
    const ToldCase &c = GetParam();
    InboxRig rig;
    runTask(rig.store->onAppear());
    // Comes after onAppear, so the fixture list is loaded and only the reload waits.
    rig.transport->holdLists = true;
    if (c.beforeTheAsk)
        rig.store->applyEvent(c.told);
    QCoro::Task<> reload = rig.store->refresh();
    // Makes sure that the request is out before the event is applied; otherwise the case would
    // test the wrong order.
    ASSERT_EQ(rig.transport->listGates.size(), 1u);
    if (!c.beforeTheAsk)
        rig.store->applyEvent(c.told);
    // The control plane served the list before the change.
    rig.transport->listGates[0]->releaseAll();
    runTask(std::move(reload));
    c.check(rig);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores. Events go to the store alone, so the fake's list keeps showing s_idle as idle and
// present in all four cases.
INSTANTIATE_TEST_SUITE_P(
    AgentsInboxStoreLoad, ToldWhileListingTest,
    ::testing::Values(
        ToldCase{"a_run_began", runBegan(), false,
                 [](const InboxRig &rig) {
                     // The list says idle, but the event came after the request and wins.
                     EXPECT_EQ(rig.store->sessionCache().value(u"s_idle"_s).lifecycleStatus,
                               LifecycleStatusParent::busy);
                     ASSERT_NE(rig.row(u"s_idle"_s), nullptr);
                     EXPECT_EQ(rig.rowIds().front(), u"s_idle"_s);
                 }},
        ToldCase{"a_session_made",
                 inboxEvent(EventType::sessionCreated, u"e1"_s, u"s_new"_s,
                            JSONObject{{u"title"_s, JSONValue(u"Fresh"_s)}}, u"2026-07-12T11:58:00Z"_s, u"ws_b"_s),
                 false,
                 [](const InboxRig &rig) {
                     // The served page does not hold this session, and its absence there must not
                     // remove it.
                     ASSERT_NE(rig.row(u"s_new"_s), nullptr);
                     EXPECT_EQ(rig.row(u"s_new"_s)->title, u"Fresh"_s);
                 }},
        ToldCase{"a_session_deleted", inboxEvent(EventType::sessionDeleted, u"e1"_s, u"s_idle"_s, JSONObject{}), false,
                 [](const InboxRig &rig) {
                     // The page still lists the session, so without a memory of the delete it
                     // would come back.
                     EXPECT_EQ(rig.row(u"s_idle"_s), nullptr);
                     EXPECT_FALSE(rig.store->sessionCache().contains(u"s_idle"_s));
                 }},
        ToldCase{"told_before_the_ask_the_list_holds", runBegan(), true,
                 [](const InboxRig &rig) {
                     // Same event, told before the request: the list counts as newer, so its idle
                     // status replaces busy.
                     EXPECT_EQ(rig.store->sessionCache().value(u"s_idle"_s).lifecycleStatus,
                               LifecycleStatusParent::idle);
                 }}),
    [](const ::testing::TestParamInfo<ToldCase> &info) { return std::string(info.param.name); });

TEST(AgentsInboxStoreLoad, AReloadReplacesPagedRowsAndKeepsPlaceholdersAndAwaitedSessions)
{
    InboxRig rig(AgentsInboxScope::allRepos(), manySessions(60));
    runTask(rig.store->onAppear());
    runTask(rig.store->loadMore());
    ASSERT_EQ(rig.store->rows().size(), 60u);

    // A placeholder and a created session that the next page does not list yet.
    Session placeholder =
        FakeAgentsInboxFixtures::session(u"local-new-1"_s, u"ws_a"_s, std::nullopt, LifecycleStatusParent::idle,
                                         SyncStatus::ready, u"2026-07-12T11:59:00Z"_s);
    rig.store->upsertSession(placeholder);
    rig.fake->createDelayNs = 0;
    // An inbox of all projects has none of its own, so the workspace is passed in.
    const Session created = runTask(rig.store->startFromComposer(u"ws_a"_s, std::nullopt, u"k1"_s));
    // Relies on the fake holding the new session at the front of its list.
    rig.fake->sessions.erase(rig.fake->sessions.begin()); // the control plane lists it only later
    EXPECT_TRUE(rig.store->sessionCache().awaitingListIds().contains(created.id));

    runTask(rig.store->refresh());
    const std::vector<QString> ids = rig.rowIds();
    // 50 listed sessions plus two that the page lacks: the placeholder, kept for its "local-new-"
    // id, and the created one, kept while it awaits its listing.
    EXPECT_EQ(ids.size(), 52u); // the first page, the placeholder and the created session
    EXPECT_EQ(ids.front(), created.id);
    EXPECT_EQ(ids[1], u"local-new-1"_s);
    // p055 came from the second page. It is neither listed again nor awaited, so the reload drops
    // it.
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), u"p055"_s) == ids.end());
}

TEST(AgentsInboxStoreLoad, ReadMarkersSurviveAReloadUntilTheSessionChanges)
{
    InboxRig rig;
    runTask(rig.store->onAppear());
    rig.store->markRead(u"s_idle"_s);
    ASSERT_EQ(rig.store->sessionCache().value(u"s_idle"_s).listSignal, ListSignal::old);

    // The fake still sends the session as unread; the marker holds because updatedAt has not moved
    // since it was read.
    runTask(rig.store->refresh());
    EXPECT_EQ(rig.store->sessionCache().value(u"s_idle"_s).listSignal, ListSignal::old);
    EXPECT_EQ(rig.row(u"s_idle"_s)->status.label, u"Idle"_s);

    // Index 1 is s_idle. Its new time no longer matches the one it was read at, so the marker
    // lapses.
    rig.fake->sessions[1].updatedAt = u"2026-07-12T11:45:00Z"_s;
    runTask(rig.store->refresh());
    const Session changed = rig.store->sessionCache().value(u"s_idle"_s);
    EXPECT_EQ(changed.listSignal, ListSignal::unread); // as the service sent it
    EXPECT_EQ(changed.lastReadAt, std::nullopt);
}

TEST(AgentsInboxStoreLoad, RunningFlagsFollowCachedSessions)
{
    // No sessions are listed, so at first the flags can come only from the project list.
    InboxRig rig(AgentsInboxScope::allRepos(), {});
    runTask(rig.store->onAppear());
    ASSERT_EQ(rig.store->workspaces()[0].hasRunning, true); // from the project's counts
    rig.store->upsertSession(
        blankSession(u"b1"_s, u"ws_b"_s, u"2026-07-12T11:00:00Z"_s, u"Work"_s, LifecycleStatusParent::busy));
    EXPECT_TRUE(rig.store->workspaces()[1].hasRunning);
    EXPECT_TRUE(rig.store->workspaces()[0].hasRunning); // no cached session of ws_a: kept
    rig.store->upsertSession(
        blankSession(u"a1"_s, u"ws_a"_s, u"2026-07-12T11:00:00Z"_s, u"Done"_s, LifecycleStatusParent::completed));
    // ws_a now has a cached session, and a completed one does not count as running, so the cache
    // overrides the project's counts.
    EXPECT_FALSE(rig.store->workspaces()[0].hasRunning);

    // The running session stops, runs again, then is deleted: the flag follows the cache each time
    // the flags are worked out again.
    const auto b1 = [](LifecycleStatusParent status) {
        return blankSession(u"b1"_s, u"ws_b"_s, u"2026-07-12T11:05:00Z"_s, u"Work"_s, status);
    };
    rig.store->upsertSession(b1(LifecycleStatusParent::idle));
    EXPECT_FALSE(rig.store->workspaces()[1].hasRunning);
    // Retrying counts as running, like busy.
    rig.store->upsertSession(b1(LifecycleStatusParent::retrying));
    EXPECT_TRUE(rig.store->workspaces()[1].hasRunning);
    rig.store->applyEvent(inboxEvent(EventType::sessionDeleted, u"del_1"_s, u"b1"_s, {}));
    // The delete does not refresh the flags by itself; adding an idle session of ws_b makes the
    // store work them out again, now without b1.
    rig.store->upsertSession(
        blankSession(u"b2"_s, u"ws_b"_s, u"2026-07-12T11:10:00Z"_s, u"Other"_s, LifecycleStatusParent::idle));
    EXPECT_FALSE(rig.store->workspaces()[1].hasRunning);
}

TEST(AgentsInboxStoreLoad, AListedSessionOfAnUnknownProjectShowsItsId)
{
    InboxRig rig;
    // ws_gone is not in the project list, so there is no display name to look up.
    rig.fake->sessions.push_back(FakeAgentsInboxFixtures::session(u"s_x"_s, u"ws_gone"_s, u"Elsewhere"_s,
                                                                  LifecycleStatusParent::idle, SyncStatus::ready,
                                                                  u"2026-07-12T08:00:00Z"_s));
    runTask(rig.store->onAppear());
    EXPECT_EQ(rig.row(u"s_x"_s)->workspaceDisplayName, u"ws_gone"_s);
    // The row's second line uses the same fallback, followed by a middle dot as separator.
    EXPECT_TRUE(rig.row(u"s_x"_s)->secondaryLine.startsWith(u"ws_gone \u00B7 "_s));
}

} // namespace
