/*
 * Exercises how AgentsInboxStore creates, reuses, archives, interrupts and opens sessions, against
 * a fake control plane and a transport that records the arguments of its calls. Tests that need
 * listed sessions run onAppear first, then drive a store coroutine to its end with runTask, or
 * hold the returned task to look at the state half way through. Outcomes are read from three
 * sides: the store's rows and cache, the recorded calls, and rig.opened, the ids of sessions that
 * were opened. Failures are planted in the fake before the call that should meet them.
 */
#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/sessions/StartComposerError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using L = LifecycleStatusParent;

// Gives createSession a project to work in; a rig built without a scope covers all projects and
// has no such target.
const AgentsInboxScope projectA = AgentsInboxScope::repo(u"ws_a"_s, u"vexlor-ios"_s);

// Asks the cache rather than the rows, so a session that is gone can be told from one that merely
// has no row.
bool cached(const InboxRig &rig, const QString &id)
{
    return rig.store->sessionCache().contains(id);
}

// True once a delete was requested for the id, whatever its key. A request that the fake then
// refuses is recorded too, so this does not prove that the session went away.
bool deleted(const InboxRig &rig, const QString &id)
{
    for (const auto &[sessionId, key] : rig.transport->deleteArgs)
        if (sessionId == id)
            return true;
    return false;
}

TEST(AgentsInboxStoreActions, CreateReusesTheNewestBlankSessionAndArchivesTheOthers)
{
    // Within ws_a the 10:00 session is the newest blank one. The 11:00 session is newer still but
    // belongs to ws_b, so it must be neither picked nor archived.
    InboxRig rig(projectA, {blankSession(u"blank_new"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s),
                            blankSession(u"blank_old"_s, u"ws_a"_s, u"2026-07-12T08:00:00Z"_s, u"New session"_s),
                            blankSession(u"other_project"_s, u"ws_b"_s, u"2026-07-12T11:00:00Z"_s)});
    runTask(rig.store->onAppear());
    runTask(rig.store->createSession());
    EXPECT_EQ(rig.fake->createCalls, 0);
    EXPECT_EQ(rig.opened, std::vector<QString>{u"blank_new"_s});
    EXPECT_EQ(rig.store->createdSessionId(), u"blank_new"_s);
    // Comparing the whole list shows that exactly one delete went out, and that its key is built
    // from the session id alone.
    EXPECT_EQ(rig.transport->deleteArgs,
              (std::vector<std::pair<QString, QString>>{{u"blank_old"_s, u"inbox-archive-blank_old"_s}}));
    EXPECT_EQ(rig.rowIds(), std::vector<QString>{u"blank_new"_s});
    // The reuse path must clear the project's mark as well, though no create was sent.
    EXPECT_TRUE(rig.store->creatingWorkspaceIds().isEmpty());
}

// A session interrupted before it was titled still reads "New session"; its conversation must
// survive the next start in its project.
TEST(AgentsInboxStoreActions, ASessionWithATranscriptItemIsNeitherReusedNorArchived)
{
    // By time alone "talked" would win: it is an hour newer than "empty" and shares its title and
    // status. Only the transcript item planted below sets the two apart.
    InboxRig rig(projectA,
                 {blankSession(u"talked"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s, u"New session"_s, L::interrupted),
                  blankSession(u"empty"_s, u"ws_a"_s, u"2026-07-12T09:00:00Z"_s, u"New session"_s, L::interrupted),
                  blankSession(u"spare"_s, u"ws_a"_s, u"2026-07-12T08:00:00Z"_s)});
    rig.fake->transcripts[u"talked"_s] = {promptItem(u"i1"_s)};
    runTask(rig.store->onAppear());

    runTask(rig.store->createSession());
    EXPECT_EQ(rig.opened, std::vector<QString>{u"empty"_s}); // the truly empty one is reused
    EXPECT_FALSE(deleted(rig, u"talked"_s));
    // "spare" is blank too but older than the reused session, so the same call archives it.
    EXPECT_TRUE(deleted(rig, u"spare"_s));
    EXPECT_TRUE(cached(rig, u"talked"_s));
    EXPECT_EQ(rig.fake->createCalls, 0);

    // Once known to hold an item it is not taken for blank again, and nothing archives it.
    runTask(rig.store->archiveBlankSessions(u"ws_a"_s));
    EXPECT_FALSE(deleted(rig, u"talked"_s));
    // "empty" is now the newest blank session of its project, and the newest one is kept.
    EXPECT_TRUE(cached(rig, u"empty"_s));
}

TEST(AgentsInboxStoreActions, WithOnlyATalkedSessionACreateMakesANewOne)
{
    // The only candidate for reuse holds a transcript item, so no blank session is left to take.
    InboxRig rig(projectA,
                 {blankSession(u"talked"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s, u"New session"_s, L::interrupted)});
    rig.fake->transcripts[u"talked"_s] = {promptItem(u"i1"_s)};
    runTask(rig.store->onAppear());
    runTask(rig.store->createSession());
    EXPECT_EQ(rig.fake->createCalls, 1);
    ASSERT_EQ(rig.opened.size(), 1u);
    // The fake's id carries the start of the create key, so this also shows which project and
    // runtime were asked for.
    EXPECT_TRUE(rig.opened.front().startsWith(u"created-inbox-create-ws_a-cloud-"_s));
    EXPECT_TRUE(rig.transport->deleteArgs.empty());
    EXPECT_TRUE(cached(rig, u"talked"_s));
}

TEST(AgentsInboxStoreActions, TheOptimisticRowStandsInUntilTheControlPlaneAnswers)
{
    InboxRig rig(projectA);
    runTask(rig.store->onAppear());
    // 30 ms, in nanoseconds: the create stays pending while the placeholder is checked. It is set
    // after onAppear, just before the create it is meant for.
    rig.fake->createDelayNs = 30'000'000;
    // A QCoro task starts running when it is called, so the placeholder is already there on
    // return. The task is kept and run to its end further down.
    QCoro::Task<> create = rig.store->createSession();

    ASSERT_TRUE(rig.store->optimisticSessionId().has_value());
    const QString optimisticId = *rig.store->optimisticSessionId();
    EXPECT_TRUE(optimisticId.startsWith(u"local-new-"_s));
    EXPECT_EQ(rig.rowIds().front(), optimisticId); // stamped now: the newest row
    // A copy, because the rows change once the create finishes.
    const AgentsInboxRowModel placeholder = rig.store->rows().front();
    EXPECT_EQ(placeholder.title, u"New session"_s);
    EXPECT_EQ(placeholder.updatedAt, u"2026-07-12T12:00:00Z"_s);
    EXPECT_TRUE(rig.store->creatingWorkspaceIds().contains(u"ws_a"_s));

    // Opening the placeholder does nothing; a second create for the project gives up.
    rig.store->openRow(placeholder);
    EXPECT_TRUE(rig.opened.empty());
    // This ends while the first create is still pending. The recorded arguments, not the finished
    // creates, show that no second request went out.
    runTask(rig.store->createSession());
    EXPECT_EQ(rig.transport->createArgs.size(), 1u);

    runTask(std::move(create));
    EXPECT_EQ(rig.fake->createCalls, 1);
    EXPECT_EQ(rig.store->optimisticSessionId(), std::nullopt);
    // The placeholder has to leave both the cache and the rows, or it would stand beside the
    // session that replaced it.
    EXPECT_FALSE(cached(rig, optimisticId));
    EXPECT_EQ(rig.row(optimisticId), nullptr);
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.store->createdSessionId(), rig.opened.front());
    EXPECT_NE(rig.row(rig.opened.front()), nullptr);
    EXPECT_TRUE(rig.store->creatingWorkspaceIds().isEmpty());
}

TEST(AgentsInboxStoreActions, AFailedCreateRemovesThePlaceholderAndShowsTheMessage)
{
    InboxRig rig(projectA);
    runTask(rig.store->onAppear());
    // The second argument is the text the user sees; the code and the status do not appear in
    // lastErrorMessage.
    rig.fake->failCreateWith = std::make_exception_ptr(VexlorAPIError(u"quota_exceeded"_s, u"Out of runs"_s, 429));
    runTask(rig.store->createSession());
    EXPECT_EQ(rig.store->lastErrorMessage(), u"Out of runs"_s);
    EXPECT_EQ(rig.store->optimisticSessionId(), std::nullopt);
    // A project left in this set would look as if its create were still running.
    EXPECT_TRUE(rig.store->creatingWorkspaceIds().isEmpty());
    for (const QString &id : rig.rowIds())
        EXPECT_FALSE(id.startsWith(u"local-new-"_s));
    EXPECT_TRUE(rig.opened.empty());
}

TEST(AgentsInboxStoreActions, WithoutAProjectTheAllProjectsInboxAsksForOne)
{
    InboxRig rig;
    int asked = 0;
    // The store is also the context object, so the connection ends with it.
    QObject::connect(rig.store.get(), &AgentsInboxStore::projectNeeded, rig.store.get(), [&] { ++asked; });
    runTask(rig.store->createSession());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rig.fake->createCalls, 0);
    EXPECT_TRUE(rig.store->rows().empty());
    // createSession answers a missing project with the signal, while startFromComposer throws out
    // of its task. FAIL catches the case where the start returns normally.
    try {
        runTask(rig.store->startFromComposer());
        FAIL() << "a start without a project must fail";
    } catch (const StartComposerError &error) {
        EXPECT_EQ(error, StartComposerError::needsWorkspace());
    }
}

TEST(AgentsInboxStoreActions, AComposerStartWaitsForTheInboxCreateAndReusesItsSession)
{
    InboxRig rig(projectA);
    runTask(rig.store->onAppear());
    rig.fake->createDelayNs = 30'000'000;
    QCoro::Task<> create = rig.store->createSession();
    // Called while the inbox create is pending: the start must wait for that create and return its
    // session instead of sending a second request.
    const Session started = runTask(rig.store->startFromComposer());
    runTask(std::move(create));
    EXPECT_EQ(rig.fake->createCalls, 1);
    // One opening for two callers: the inbox create opens the session, and the composer start only
    // returns it.
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(started.id, rig.opened.front());
    EXPECT_TRUE(rig.store->creatingWorkspaceIds().isEmpty());
}

TEST(AgentsInboxStoreActions, ComposerStartsSendTheRuntimeAndTheirKeys)
{
    // No sessions at all, so the first start has nothing to reuse.
    InboxRig rig(projectA, {});
    const Session local = runTask(rig.store->startFromComposer(std::nullopt, SessionRuntime::local));
    ASSERT_EQ(rig.transport->createArgs.size(), 1u);
    EXPECT_EQ(rig.transport->createArgs[0].runtime, SessionRuntime::local);
    EXPECT_TRUE(rig.transport->createArgs[0].key.startsWith(u"inbox-create-ws_a-local-"_s));
    // The new session is remembered as one that no list has shown yet, which lets it outlast a
    // reload whose page lacks it.
    EXPECT_TRUE(rig.store->sessionCache().awaitingListIds().contains(local.id));

    // The local session is blank but of the other runtime: a cloud start makes its own.
    const Session cloud = runTask(rig.store->startFromComposer(u"ignored"_s, SessionRuntime::cloud, u"given-key"_s));
    ASSERT_EQ(rig.transport->createArgs.size(), 2u);
    // Cloud is sent as no runtime at all, although generated keys still spell out "cloud".
    EXPECT_EQ(rig.transport->createArgs[1].runtime, std::nullopt);
    EXPECT_EQ(rig.transport->createArgs[1].key, u"given-key"_s);
    // The scope's project wins over the workspace id passed by the caller, here "ignored".
    EXPECT_EQ(rig.transport->createArgs[1].workspaceId, u"ws_a"_s);

    // A second cloud start reuses the blank cloud session.
    EXPECT_EQ(runTask(rig.store->startFromComposer()).id, cloud.id);
    EXPECT_EQ(rig.fake->createCalls, 2);

    // Keys of new creates differ on every attempt.
    rig.fake->sessions.clear();
    // The title stops the cloud session from counting as blank, and the local one has the wrong
    // runtime, so the next cloud start has to create.
    rig.store->upsertSession(blankSession(cloud.id, u"ws_a"_s, cloud.updatedAt, u"Now titled"_s));
    (void)runTask(rig.store->startFromComposer());
    EXPECT_NE(rig.transport->createArgs[2].key, rig.transport->createArgs[0].key);
    EXPECT_TRUE(rig.transport->createArgs[2].key.startsWith(u"inbox-create-ws_a-cloud-"_s));
}

TEST(AgentsInboxStoreActions, ArchiveBlankSessionsKeepsTheNewestOfEachRuntime)
{
    // A and B leave the runtime out and fall into one group with C, which says cloud; the newest
    // of the three, A, stays. D is the oldest of all but the only local one, so it stays too.
    InboxRig rig(
        projectA,
        {blankSession(u"A"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s),
         blankSession(u"B"_s, u"ws_a"_s, u"2026-07-12T09:00:00Z"_s),
         blankSession(u"C"_s, u"ws_a"_s, u"2026-07-12T08:00:00Z"_s, std::nullopt, L::idle, SessionRuntime::cloud),
         blankSession(u"D"_s, u"ws_a"_s, u"2026-07-12T07:00:00Z"_s, std::nullopt, L::idle, SessionRuntime::local)});
    runTask(rig.store->onAppear());
    runTask(rig.store->archiveBlankSessions(u"ws_a"_s));
    EXPECT_EQ(rig.rowIds(), (std::vector<QString>{u"A"_s, u"D"_s}));
    EXPECT_TRUE(deleted(rig, u"B"_s));
    EXPECT_TRUE(deleted(rig, u"C"_s));
}

TEST(AgentsInboxStoreActions, ArchiveAndInterruptKeysAndFailures)
{
    InboxRig rig;
    runTask(rig.store->onAppear());
    rig.fake->failDeleteWith = std::make_exception_ptr(VexlorAPIError(u"conflict"_s, u"Still running"_s, 409));
    runTask(rig.store->archiveSession(u"s_idle"_s));
    // A retry after a failure must send the same id and key as the first attempt, which the
    // comparison of the two recorded pairs checks.
    runTask(rig.store->archiveSession(u"s_idle"_s));
    EXPECT_EQ(rig.store->lastErrorMessage(), u"Still running"_s);
    EXPECT_NE(rig.row(u"s_idle"_s), nullptr);
    ASSERT_EQ(rig.transport->deleteArgs.size(), 2u);
    EXPECT_EQ(rig.transport->deleteArgs[0], rig.transport->deleteArgs[1]);

    rig.fake->failDeleteWith = nullptr;
    runTask(rig.store->archiveSession(u"s_idle"_s));
    EXPECT_EQ(rig.row(u"s_idle"_s), nullptr);
    EXPECT_FALSE(cached(rig, u"s_idle"_s));
    // A successful archive also clears the message left by the failed ones.
    EXPECT_EQ(rig.store->lastErrorMessage(), std::nullopt);

    const auto listsBefore = rig.fake->listCalls;
    runTask(rig.store->interruptSession(u"s_busy"_s));
    EXPECT_EQ(rig.fake->listCalls, listsBefore + 1); // reloaded
    ASSERT_NE(rig.row(u"s_busy"_s), nullptr);
    EXPECT_EQ(rig.row(u"s_busy"_s)->status.label, u"Unread"_s);
    // The request for an unknown id is still sent and recorded; the error comes back from the
    // fake.
    runTask(rig.store->interruptSession(u"missing"_s));
    EXPECT_EQ(rig.store->lastErrorMessage(), u"Session not found"_s);
    EXPECT_EQ(rig.fake->listCalls, listsBefore + 1); // no reload after a failure
    ASSERT_EQ(rig.transport->interruptArgs.size(), 2u);
    EXPECT_EQ(rig.transport->interruptArgs[0].second, u"inbox-interrupt-s_busy"_s);
}

TEST(AgentsInboxStoreActions, OpeningARowMarksOnlyUnreadSessionsRead)
{
    InboxRig rig;
    runTask(rig.store->onAppear());
    // Signals of the three sessions that are not unread, taken before opening so that a change
    // would show.
    std::map<QString, ListSignal> before;
    for (const QString &id : {u"s_busy"_s, u"s_conflict"_s, u"s_failed"_s})
        before[id] = rig.store->sessionCache().value(id).listSignal;
    for (const QString &id : {u"s_busy"_s, u"s_conflict"_s, u"s_failed"_s, u"s_idle"_s})
        rig.store->openRow(*rig.row(id));
    for (const auto &[id, signal] : before) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(rig.store->sessionCache().value(id).listSignal, signal);
        EXPECT_EQ(rig.store->sessionCache().value(id).lastReadAt, std::nullopt);
    }
    const Session read = rig.store->sessionCache().value(u"s_idle"_s);
    EXPECT_EQ(read.listSignal, ListSignal::old);
    // The read time is the session's own updatedAt, not the current time, so a later change can be
    // told from what was read.
    EXPECT_EQ(read.lastReadAt, read.updatedAt);
    // All four rows open, whether or not they were marked read.
    EXPECT_EQ(rig.opened.size(), 4u);

    // A session already read stays as it is.
    Session old = read;
    rig.store->markRead(u"s_idle"_s);
    EXPECT_EQ(rig.store->sessionCache().value(u"s_idle"_s), old);
}

TEST(AgentsInboxStoreActions, OpenAutomationsNamesTheScopedProjectOnly)
{
    std::vector<QString> opened;
    InboxRig project(projectA);
    const auto record = [&](const QString &id) { opened.push_back(id); };
    QObject::connect(project.store.get(), &AgentsInboxStore::openAutomations, project.store.get(), record);
    project.store->openProjectAutomations();
    InboxRig all;
    QObject::connect(all.store.get(), &AgentsInboxStore::openAutomations, all.store.get(), record);
    all.store->openProjectAutomations();
    // Both stores report into one list, so a signal from the all-projects store would add a second
    // entry, even with an empty id.
    EXPECT_EQ(opened, std::vector<QString>{u"ws_a"_s});
}

} // namespace

namespace {

// The page of a reload that began while the create ran must not bring the finished placeholder
// back.
TEST(AgentsInboxStoreActions, APlaceholderGoneDuringAReloadStaysGone)
{
    InboxRig rig(projectA);
    runTask(rig.store->onAppear());
    rig.fake->createDelayNs = 30'000'000;
    QCoro::Task<> create = rig.store->createSession();
    // Set only now: with lists held from the start, onAppear would wait at a gate that nobody
    // opens.
    rig.transport->holdLists = true;
    QCoro::Task<> reload = rig.store->refresh();
    // The create ends first, while the reload that began with the placeholder present still waits
    // for its page.
    runTask(std::move(create));
    ASSERT_EQ(rig.transport->listGates.size(), 1u);
    rig.transport->listGates.front()->releaseAll();
    runTask(std::move(reload));
    for (const QString &id : rig.rowIds())
        EXPECT_FALSE(id.startsWith(u"local-new-"_s));
    ASSERT_EQ(rig.opened.size(), 1u);
    // The late page must not push out the session that took the placeholder's place.
    EXPECT_NE(rig.row(rig.opened.front()), nullptr);
}

} // namespace
