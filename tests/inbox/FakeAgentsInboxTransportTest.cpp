/*
 * Exercises the fake inbox transport, using runTask to drive its calls to the end. The transport
 * tests each build their own fake from the fixture sessions and workspaces and then call it in
 * sequence, so later expectations rest on the state left by earlier calls. Outcomes are read from
 * the returned values and also from the fake's public session list, call counters and failure
 * slots. The last test looks at the fixture sessions alone.
 */
#include "tests/inbox/AgentsInboxTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// Makes a new fake on each call, so changes a test makes to sessions, flags or counters do not
// carry over into another test.
std::unique_ptr<FakeAgentsInboxTransport> fixtureFake()
{
    return std::make_unique<FakeAgentsInboxTransport>(
        FakeAgentsInboxFixtures::sessions(),
        std::vector<Workspace>{FakeAgentsInboxFixtures::workspaceA(), FakeAgentsInboxFixtures::workspaceB()},
        std::map<std::optional<QString>, std::optional<QString>>{{std::nullopt, std::nullopt}});
}

// Keeps the page's order, so one comparison checks both which sessions came back and how they were
// sorted.
std::vector<QString> ids(const SessionList &page)
{
    std::vector<QString> out;
    for (const Session &session : page.data)
        out.push_back(session.id);
    return out;
}

TEST(FakeAgentsInboxTransport, ListsFiltersAndPages)
{
    struct Case {
        const char *name;
        std::optional<QString> workspaceId;
        std::optional<QString> cursor;
        std::optional<qint64> limit;
        std::optional<QString> query;
        std::vector<QString> ids;
        std::optional<QString> next;
    };
    // The unfiltered listing order; the paging rows below are consecutive slices of it.
    const std::vector<QString> all{u"s_busy"_s, u"s_idle"_s, u"s_conflict"_s, u"s_sync"_s, u"s_failed"_s};
    // A cursor is the id of the last session already seen. With limit 2, cursor s_idle gives
    // s_conflict and s_sync, and next is s_sync because s_failed remains. From s_sync only
    // s_failed is left, so next is empty.
    const std::vector<Case> cases{
        {"everything", {}, {}, {}, {}, all, {}},
        {"one project", u"ws_b"_s, {}, {}, {}, {u"s_conflict"_s, u"s_sync"_s}, {}},
        {"status raw value, any case", {}, {}, {}, u"PAUSED"_s, {u"s_conflict"_s, u"s_sync"_s}, {}},
        {"model id", {}, {}, {}, u"m2"_s, all, {}},
        {"title word", {}, {}, {}, u"density"_s, {u"s_busy"_s}, {}},
        {"one space is not trimmed", {}, {}, {}, u" "_s, all, {}},
        {"first page of two", {}, {}, 2, {}, {u"s_busy"_s, u"s_idle"_s}, u"s_idle"_s},
        {"second page", {}, u"s_idle"_s, 2, {}, {u"s_conflict"_s, u"s_sync"_s}, u"s_sync"_s},
        {"last page", {}, u"s_sync"_s, 2, {}, {u"s_failed"_s}, {}},
        {"limit zero", {}, {}, 0, {}, {}, {}},
        {"unknown cursor restarts", {}, u"nope"_s, 2, {}, {u"s_busy"_s, u"s_idle"_s}, u"s_idle"_s},
    };
    auto fake = fixtureFake();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SessionList page = runTask(fake->listSessions(c.workspaceId, c.cursor, c.limit, c.query));
        EXPECT_EQ(ids(page), c.ids);
        EXPECT_EQ(page.cursor.next, c.next);
        EXPECT_EQ(page.cursor.previous, std::nullopt);
    }
    // One fake serves all the rows, so the counter ends at the number of rows, the one with limit
    // zero included.
    EXPECT_EQ(fake->listCalls, qint64(cases.size()));
}

TEST(FakeAgentsInboxTransport, BadCursorChildSessionsAndFailures)
{
    auto fake = fixtureFake();
    Session child = FakeAgentsInboxFixtures::session(u"s_child"_s, u"ws_a"_s, u"Child"_s, LifecycleStatusParent::idle,
                                                     SyncStatus::ready, u"2026-07-12T11:59:00Z"_s);
    child.parentID = u"s_busy"_s;
    // Goes straight into the fake's list, which now holds six sessions, while the unfiltered
    // listing below must still return five.
    fake->sessions.push_back(child);
    try {
        runTask(fake->listSessions({}, u"bad"_s, {}, {}));
        FAIL() << "the cursor \"bad\" must be refused";
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error, VexlorAPIError(u"invalid_cursor"_s, u"Invalid cursor"_s, 400));
    }
    // With the flag off, the cursor that was refused above lists from the start, as an unknown
    // cursor does.
    fake->invalidCursorRestart = false;
    EXPECT_EQ(ids(runTask(fake->listSessions({}, u"bad"_s, {}, {}))).front(), u"s_busy"_s);
    EXPECT_EQ(ids(runTask(fake->listSessions({}, {}, {}, {}))).size(), 5u); // never the child

    fake->failListWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Down"_s, 500));
    EXPECT_THROW(runTask(fake->listSessions({}, {}, {}, {})), VexlorAPIError);
    // The four calls are the refused cursor, its accepted repeat, the plain listing and the
    // injected failure, so calls that throw are counted too.
    EXPECT_EQ(fake->listCalls, 4);
}

TEST(FakeAgentsInboxTransport, CreateInterruptAndDelete)
{
    auto fake = fixtureFake();
    const Session first = runTask(fake->createSession(u"ws_a"_s, std::nullopt, SessionRuntime::local, u"k1"_s));
    // Repeating key k1 returns the first session instead of adding another: five fixtures plus one
    // make six, though createCalls counts both calls.
    const Session again = runTask(fake->createSession(u"ws_a"_s, std::nullopt, SessionRuntime::local, u"k1"_s));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.id, u"created-k1"_s);
    EXPECT_EQ(first.title, u"New session"_s);
    EXPECT_EQ(first.runtime, SessionRuntime::local);
    EXPECT_EQ(fake->sessions.size(), 6u);
    EXPECT_EQ(fake->createCalls, 2);
    EXPECT_EQ(ids(runTask(fake->listSessions({}, {}, {}, {}))).front(), u"created-k1"_s);

    // Interrupting the busy session changes its status, signal and time, and also puts it ahead of
    // the session just created.
    const Session interrupted = runTask(fake->interruptSession(u"s_busy"_s, u"k"_s));
    EXPECT_EQ(interrupted.lifecycleStatus, LifecycleStatusParent::idle);
    EXPECT_EQ(interrupted.listSignal, ListSignal::unread);
    EXPECT_EQ(interrupted.updatedAt, u"2026-07-12T12:01:00Z"_s);
    EXPECT_EQ(ids(runTask(fake->listSessions({}, {}, {}, {}))).front(), u"s_busy"_s);
    const Session idle = FakeAgentsInboxFixtures::sessions()[1];
    // An idle session comes back equal to its fixture, and an unknown id throws; both calls still
    // count.
    EXPECT_EQ(runTask(fake->interruptSession(u"s_idle"_s, u"k"_s)), idle);
    EXPECT_THROW(runTask(fake->interruptSession(u"missing"_s, u"k"_s)), VexlorAPIError);
    EXPECT_EQ(fake->interruptCalls, 3);

    // Deleting an unknown id completes without an error, unlike interrupting one.
    runTask(fake->deleteSession(u"missing"_s, u"k"_s));
    // The injected error leaves the session in place, so the size stays at six until the slot is
    // cleared and the delete repeated.
    fake->failDeleteWith = std::make_exception_ptr(VexlorAPIError(u"conflict"_s, u"No"_s, 409));
    EXPECT_THROW(runTask(fake->deleteSession(u"s_idle"_s, u"k"_s)), VexlorAPIError);
    EXPECT_EQ(fake->sessions.size(), 6u);
    fake->failDeleteWith = nullptr;
    runTask(fake->deleteSession(u"s_idle"_s, u"k"_s));
    EXPECT_EQ(fake->sessions.size(), 5u);
    EXPECT_EQ(fake->deleteCalls, 3);

    const qint64 listCalls = fake->listCalls;
    const WorkspaceList projects = runTask(fake->listWorkspaces());
    EXPECT_EQ(projects.data.size(), 2u);
    EXPECT_EQ(projects.data[0].id, u"ws_a"_s);
    EXPECT_EQ(fake->listCalls, listCalls);
}

TEST(FakeAgentsInboxTransport, FixtureSessionsCarryTheirSignals)
{
    const std::vector<Session> sessions = FakeAgentsInboxFixtures::sessions();
    const std::vector<ListSignal> signals{ListSignal::running, ListSignal::unread, ListSignal::needsDecision,
                                          ListSignal::needsDecision, ListSignal::danger};
    // Pairs the two lists by position, so signals needs an entry for each fixture session, in the
    // same order.
    for (size_t i = 0; i < sessions.size(); ++i)
        EXPECT_EQ(sessions[i].listSignal, signals[i]) << sessions[i].id.toStdString();
    EXPECT_EQ(sessions[2].automationId, u"auto_1"_s);
    EXPECT_EQ(sessions[4].title, std::nullopt);
    // Running children do not decide the signal here: the entry expected for this session above is
    // danger, not running.
    EXPECT_EQ(sessions[4].childrenRunning, true);
}

} // namespace
