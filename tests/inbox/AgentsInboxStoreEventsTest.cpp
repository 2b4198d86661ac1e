/*
 * Feeds hand-built events to AgentsInboxStore::applyEvent and checks what they leave in the
 * session cache, the rows, the project flags and the load state. A table pairs the events of a
 * case with a check; one test loads the fixture sessions into a fresh store for each case, applies
 * the events in order and runs the check. Two further tests cover a store scoped to one project
 * and a store whose first load failed. Events go straight to the store, so no stream is involved.
 */
#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace agents_inbox_store_events_test {

namespace {

using L = LifecycleStatusParent;
using E = EventType;

// The text must hold a JSON object, since the result of asObject is dereferenced without a check.
JSONObject obj(const char *json)
{
    return *decodeJSONValue(QByteArrayView(json)).asObject();
}

// One row of the table: events are applied in the order given, and the name labels failures.
struct EventCase {
    const char *name;
    std::vector<EventEnvelope> events;
    // Checked against the store after the events; the fixture sessions are loaded first.
    std::function<void(const InboxRig &)> check;
};

std::vector<EventCase> eventCases()
{
    // Cases can all use the id "e1" because each gets its own store; within one store a repeated
    // id is dropped, even when its data differs. The last case pins that a delete alone does not
    // work out the running flags again.
    return {
        {"the same id twice: the second delivery changes nothing",
         {inboxEvent(E::sessionTitleUpdated, u"e1"_s, u"s_idle"_s, obj(R"({"title":"First"})")),
          inboxEvent(E::sessionTitleUpdated, u"e1"_s, u"s_idle"_s, obj(R"({"title":"Second"})"))},
         [](const InboxRig &rig) { EXPECT_EQ(rig.row(u"s_idle"_s)->title, u"First"_s); }},
        {"busy gives running at the event's time, title kept",
         {inboxEvent(E::sessionStatus, u"e1"_s, u"s_idle"_s, obj(R"({"lifecycleStatus":"busy"})"),
                     u"2026-07-12T11:45:00Z"_s)},
         [](const InboxRig &rig) {
             const Session s = rig.store->sessionCache().value(u"s_idle"_s);
             EXPECT_EQ(s.lifecycleStatus, L::busy);
             // The event names only the lifecycle status; the signal is derived from it.
             EXPECT_EQ(s.listSignal, ListSignal::running);
             EXPECT_EQ(s.updatedAt, u"2026-07-12T11:45:00Z"_s);
             EXPECT_EQ(s.title, u"Quiet row polish"_s);
             // 11:45 is now the newest time in the list, so the row moves to the top.
             EXPECT_EQ(rig.rowIds().front(), u"s_idle"_s);
         }},
        {"a paused conflict needs a decision",
         {inboxEvent(E::sessionSync, u"e1"_s, u"s_idle"_s, obj(R"({"syncStatus":"paused_conflict"})"))},
         [](const InboxRig &rig) {
             // The sync status alone is enough to change the signal, without a lifecycle status in
             // the event.
             EXPECT_EQ(rig.store->sessionCache().value(u"s_idle"_s).listSignal, ListSignal::needsDecision);
         }},
        {"a failed session stays danger whatever its sync",
         {inboxEvent(E::sessionSync, u"e1"_s, u"s_failed"_s, obj(R"({"syncStatus":"paused_conflict"})"))},
         [](const InboxRig &rig) {
             // The same event as in the case before, but the failed lifecycle outranks the paused
             // sync.
             EXPECT_EQ(rig.store->sessionCache().value(u"s_failed"_s).listSignal, ListSignal::danger);
         }},
        {"an empty title never clears one, and the time still moves",
         {inboxEvent(E::sessionTitleUpdated, u"e1"_s, u"s_idle"_s, obj(R"({"title":""})"), u"2026-07-12T11:50:00Z"_s)},
         [](const InboxRig &rig) {
             const Session s = rig.store->sessionCache().value(u"s_idle"_s);
             EXPECT_EQ(s.title, u"Quiet row polish"_s);
             // The time comes from the envelope and is applied even though the title was refused.
             EXPECT_EQ(s.updatedAt, u"2026-07-12T11:50:00Z"_s);
         }},
        {"values of the wrong kind or outside their list are ignored",
         {inboxEvent(E::sessionUpdated, u"e1"_s, u"s_idle"_s,
                     obj(R"({"lifecycleStatus":"sleeping","syncStatus":3,"title":null,"childrenRunning":"yes",)"
                         R"("updatedAt":"2026-07-12T11:55:00Z"})"))},
         [](const InboxRig &rig) {
             // Bad values are skipped one by one: "sleeping" is no known status, 3 and "yes" have
             // the wrong type, and the title is null. The event as a whole still counts.
             const Session s = rig.store->sessionCache().value(u"s_idle"_s);
             EXPECT_EQ(s.lifecycleStatus, L::idle);
             EXPECT_EQ(s.syncStatus, SyncStatus::ready);
             EXPECT_EQ(s.childrenRunning, std::nullopt);
             // The one good value in the data is applied, which shows that the event was not
             // thrown away.
             EXPECT_EQ(s.updatedAt, u"2026-07-12T11:55:00Z"_s);
         }},
        {"a new session from its envelope's project",
         {inboxEvent(E::sessionCreated, u"e1"_s, u"s_new"_s, obj(R"({"title":"Fresh"})"), u"2026-07-12T11:58:00Z"_s,
                     u"ws_b"_s)},
         [](const InboxRig &rig) {
             // The event gives only a title, so status, sync, signal and model fall back to
             // defaults.
             const Session s = rig.store->sessionCache().value(u"s_new"_s);
             EXPECT_EQ(s.lifecycleStatus, L::idle);
             EXPECT_EQ(s.syncStatus, SyncStatus::ready);
             EXPECT_EQ(s.listSignal, ListSignal::unread);
             EXPECT_EQ(s.model, (ModelRef{u"unknown"_s, u"vexlor"_s, std::nullopt}));
             // With no times in the data, both the creation and the update time come from the
             // envelope.
             EXPECT_EQ(s.createdAt, u"2026-07-12T11:58:00Z"_s);
             EXPECT_EQ(s.updatedAt, u"2026-07-12T11:58:00Z"_s);
             EXPECT_EQ(rig.row(u"s_new"_s)->title, u"Fresh"_s);
         }},
        {"a new session without any project is not added",
         {inboxEvent(E::sessionCreated, u"e1"_s, u"s_new"_s, obj(R"({"title":"Fresh"})"))},
         [](const InboxRig &rig) { EXPECT_FALSE(rig.store->sessionCache().contains(u"s_new"_s)); }},
        {"the session id from data, then the project from data",
         {inboxEvent(
             E::sessionCreated, u"e1"_s, std::nullopt,
             obj(R"({"sessionId":"s_data","id":"ignored","workspaceId":"ws_a","createdAt":"2026-07-01T00:00:00Z"})"))},
         [](const InboxRig &rig) {
             // "sessionId" wins over "id" when the data holds both, and with no project on the
             // envelope the data's workspaceId is used.
             const Session s = rig.store->sessionCache().value(u"s_data"_s);
             EXPECT_EQ(s.workspaceId, u"ws_a"_s);
             EXPECT_EQ(s.createdAt, u"2026-07-01T00:00:00Z"_s);
             // An untitled session has a row too, with this text in place of a title.
             EXPECT_EQ(rig.row(u"s_data"_s)->title, u"New session"_s);
         }},
        {"a delete by data id",
         {inboxEvent(E::sessionDeleted, u"e1"_s, std::nullopt, obj(R"({"id":"s_idle"})"))},
         [](const InboxRig &rig) {
             // A delete takes its id from "id" in the data when the envelope has none. The next
             // case shows that "sessionId" does not serve here, unlike for a creation.
             EXPECT_EQ(rig.row(u"s_idle"_s), nullptr);
             EXPECT_FALSE(rig.store->sessionCache().contains(u"s_idle"_s));
         }},
        {"a delete never reads data sessionId",
         {inboxEvent(E::sessionDeleted, u"e1"_s, std::nullopt, obj(R"({"sessionId":"s_idle"})"))},
         [](const InboxRig &rig) { EXPECT_NE(rig.row(u"s_idle"_s), nullptr); }},
        {"other event types change nothing",
         {inboxEvent(E::serverConnected, u"e1"_s, u"s_idle"_s, obj(R"({"title":"Nope"})")),
          inboxEvent(E::assistantTextDelta, u"e2"_s, u"s_idle"_s, obj(R"({"title":"Nope"})"))},
         [](const InboxRig &rig) { EXPECT_EQ(rig.row(u"s_idle"_s)->title, u"Quiet row polish"_s); }},
        {"deleting the only running session keeps its project's flag",
         {inboxEvent(E::sessionDeleted, u"e1"_s, u"s_busy"_s, {})},
         [](const InboxRig &rig) { EXPECT_TRUE(rig.store->workspaces()[0].hasRunning); }},
    };
}

TEST(AgentsInboxStoreEvents, EventTable)
{
    for (const EventCase &c : eventCases()) {
        SCOPED_TRACE(c.name);
        InboxRig rig;
        // The fixture sessions must be in place first, since several cases change or delete them.
        runTask(rig.store->onAppear());
        for (const EventEnvelope &event : c.events)
            rig.store->applyEvent(event);
        c.check(rig);
        // Holds after every case: sections exist exactly when there are rows.
        EXPECT_EQ(rig.store->sections().size() > 0, !rig.store->rows().empty());
    }
}

TEST(AgentsInboxStoreEvents, AnEventOfAnotherProjectLeavesAProjectInboxAlone)
{
    InboxRig rig(AgentsInboxScope::repo(u"ws_a"_s, u"vexlor-ios"_s));
    runTask(rig.store->onAppear());
    const std::vector<QString> before = rig.rowIds();
    const AgentsInboxWorkspaces flags = rig.store->workspaces();
    // The session is busy, so a leak would show in the flags as well as in the rows: ws_b would
    // turn to running.
    rig.store->applyEvent(inboxEvent(E::sessionCreated, u"e1"_s, u"s_b"_s, obj(R"({"lifecycleStatus":"busy"})"),
                                     u"2026-07-12T11:58:00Z"_s, u"ws_b"_s));
    EXPECT_EQ(rig.rowIds(), before);
    EXPECT_EQ(rig.store->workspaces(), flags);
    // The event is dropped before it reaches the cache, not just hidden from the rows.
    EXPECT_FALSE(rig.store->sessionCache().contains(u"s_b"_s));
}

TEST(AgentsInboxStoreEvents, EventsTurnAnErrorPhaseBackIntoRows)
{
    InboxRig rig;
    // Planted before the first load, so the store has no rows to fall back on and ends in the
    // error phase.
    rig.fake->failListWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Down"_s, 500));
    runTask(rig.store->onAppear());
    ASSERT_EQ(rig.store->loadState().kind, AgentsInboxLoadState::Kind::error);
    rig.store->applyEvent(inboxEvent(E::sessionCreated, u"e1"_s, u"s_new"_s, {}, u"2026-07-12T11:58:00Z"_s, u"ws_a"_s));
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::ready());
    rig.store->applyEvent(inboxEvent(E::sessionDeleted, u"e2"_s, u"s_new"_s, {}));
    // The phase follows the rows: once the last one goes the store is empty, and the earlier error
    // does not return.
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::empty());
    EXPECT_TRUE(rig.store->sections().empty());
}

} // namespace

} // namespace agents_inbox_store_events_test
