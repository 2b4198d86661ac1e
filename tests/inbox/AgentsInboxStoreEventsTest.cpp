#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/sessions/AgentsInboxRelativeTime.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using L = LifecycleStatusParent;
using E = EventType;

JSONObject obj(const char *json)
{
    return *decodeJSONValue(QByteArrayView(json)).asObject();
}

struct EventCase {
    const char *name;
    std::vector<EventEnvelope> events;
    // Checked against the store after the events; the fixture sessions are loaded first.
    std::function<void(const InboxRig &)> check;
};

std::vector<EventCase> eventCases()
{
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
             EXPECT_EQ(s.listSignal, ListSignal::running);
             EXPECT_EQ(s.updatedAt, u"2026-07-12T11:45:00Z"_s);
             EXPECT_EQ(s.title, u"Quiet row polish"_s);
             EXPECT_EQ(rig.rowIds().front(), u"s_idle"_s);
         }},
        {"a paused conflict needs a decision",
         {inboxEvent(E::sessionSync, u"e1"_s, u"s_idle"_s, obj(R"({"syncStatus":"paused_conflict"})"))},
         [](const InboxRig &rig) {
             EXPECT_EQ(rig.store->sessionCache().value(u"s_idle"_s).listSignal, ListSignal::needsDecision);
         }},
        {"a failed session stays danger whatever its sync",
         {inboxEvent(E::sessionSync, u"e1"_s, u"s_failed"_s, obj(R"({"syncStatus":"paused_conflict"})"))},
         [](const InboxRig &rig) {
             EXPECT_EQ(rig.store->sessionCache().value(u"s_failed"_s).listSignal, ListSignal::danger);
         }},
        {"an empty title never clears one, and the time still moves",
         {inboxEvent(E::sessionTitleUpdated, u"e1"_s, u"s_idle"_s, obj(R"({"title":""})"), u"2026-07-12T11:50:00Z"_s)},
         [](const InboxRig &rig) {
             const Session s = rig.store->sessionCache().value(u"s_idle"_s);
             EXPECT_EQ(s.title, u"Quiet row polish"_s);
             EXPECT_EQ(s.updatedAt, u"2026-07-12T11:50:00Z"_s);
         }},
        {"values of the wrong kind or outside their list are ignored",
         {inboxEvent(E::sessionUpdated, u"e1"_s, u"s_idle"_s,
                     obj(R"({"lifecycleStatus":"sleeping","syncStatus":3,"title":null,"childrenRunning":"yes",)"
                         R"("updatedAt":"2026-07-12T11:55:00Z"})"))},
         [](const InboxRig &rig) {
             const Session s = rig.store->sessionCache().value(u"s_idle"_s);
             EXPECT_EQ(s.lifecycleStatus, L::idle);
             EXPECT_EQ(s.syncStatus, SyncStatus::ready);
             EXPECT_EQ(s.childrenRunning, std::nullopt);
             EXPECT_EQ(s.updatedAt, u"2026-07-12T11:55:00Z"_s);
         }},
        {"a new session from its envelope's project",
         {inboxEvent(E::sessionCreated, u"e1"_s, u"s_new"_s, obj(R"({"title":"Fresh"})"), u"2026-07-12T11:58:00Z"_s,
                     u"ws_b"_s)},
         [](const InboxRig &rig) {
             const Session s = rig.store->sessionCache().value(u"s_new"_s);
             EXPECT_EQ(s.lifecycleStatus, L::idle);
             EXPECT_EQ(s.syncStatus, SyncStatus::ready);
             EXPECT_EQ(s.listSignal, ListSignal::unread);
             EXPECT_EQ(s.model, (ModelRef{u"unknown"_s, u"vexlor"_s, std::nullopt}));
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
             const Session s = rig.store->sessionCache().value(u"s_data"_s);
             EXPECT_EQ(s.workspaceId, u"ws_a"_s);
             EXPECT_EQ(s.createdAt, u"2026-07-01T00:00:00Z"_s);
             EXPECT_EQ(rig.row(u"s_data"_s)->title, u"New session"_s);
         }},
        {"a delete by data id",
         {inboxEvent(E::sessionDeleted, u"e1"_s, std::nullopt, obj(R"({"id":"s_idle"})"))},
         [](const InboxRig &rig) {
             EXPECT_EQ(rig.row(u"s_idle"_s), nullptr);
             EXPECT_FALSE(rig.store->sessionCache().contains(u"s_idle"_s));
         }},
        {"a delete never reads data sessionId",
         {inboxEvent(E::sessionDeleted, u"e1"_s, std::nullopt, obj(R"({"sessionId":"s_idle"})"))},
         [](const InboxRig &rig) { EXPECT_NE(rig.row(u"s_idle"_s), nullptr); }},
        {"other event types change nothing",
         {inboxEvent(E::serverConnected, u"e1"_s, u"s_idle"_s, obj(R"({"title":"Nope"})")),
          inboxEvent(E::assistantTextDelta, u"e2"_s, u"s_idle"_s, obj(R"({"title":"Nope"})"))},
         [](const InboxRig &rig) {
             EXPECT_EQ(rig.row(u"s_idle"_s)->title, u"Quiet row polish"_s);
             EXPECT_EQ(rig.store->seenEventIds().size(), 2);
         }},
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
        runTask(rig.store->onAppear());
        for (const EventEnvelope &event : c.events)
            rig.store->applyEvent(event);
        c.check(rig);
        EXPECT_EQ(rig.store->sections().size() > 0, !rig.store->rows().empty());
    }
}

TEST(AgentsInboxStoreEvents, AnEventOfAnotherProjectLeavesAProjectInboxAlone)
{
    InboxRig rig(AgentsInboxScope::repo(u"ws_a"_s, u"vexlor-ios"_s));
    runTask(rig.store->onAppear());
    const std::vector<QString> before = rig.rowIds();
    const AgentsInboxWorkspaces flags = rig.store->workspaces();
    rig.store->applyEvent(inboxEvent(E::sessionCreated, u"e1"_s, u"s_b"_s, obj(R"({"lifecycleStatus":"busy"})"),
                                     u"2026-07-12T11:58:00Z"_s, u"ws_b"_s));
    EXPECT_EQ(rig.rowIds(), before);
    EXPECT_EQ(rig.store->workspaces(), flags);
    EXPECT_FALSE(rig.store->sessionCache().contains(u"s_b"_s));
}

TEST(AgentsInboxStoreEvents, TheDuplicateFilterIsCutTo1000AfterItPasses2000)
{
    InboxRig rig;
    runTask(rig.store->onAppear());
    for (int i = 0; i < 2000; ++i)
        rig.store->applyEvent(inboxEvent(E::serverConnected, u"ev%1"_s.arg(i), std::nullopt, {}));
    EXPECT_EQ(rig.store->seenEventIds().size(), 2000);
    rig.store->applyEvent(inboxEvent(E::serverConnected, u"ev2000"_s, std::nullopt, {}));
    EXPECT_EQ(rig.store->seenEventIds().size(), 1000);

    // A dropped id is applied again when it comes back.
    QString dropped;
    for (int i = 0; i <= 2000 && dropped.isEmpty(); ++i)
        if (!rig.store->seenEventIds().contains(u"ev%1"_s.arg(i)))
            dropped = u"ev%1"_s.arg(i);
    ASSERT_FALSE(dropped.isEmpty());
    rig.store->applyEvent(inboxEvent(E::sessionTitleUpdated, dropped, u"s_idle"_s, obj(R"({"title":"Again"})")));
    EXPECT_EQ(rig.row(u"s_idle"_s)->title, u"Again"_s);
    EXPECT_EQ(rig.store->seenEventIds().size(), 1001);
}

TEST(AgentsInboxStoreEvents, EventsTurnAnErrorPhaseBackIntoRows)
{
    InboxRig rig;
    rig.fake->failListWith = std::make_exception_ptr(VexlorAPIError(u"internal"_s, u"Down"_s, 500));
    runTask(rig.store->onAppear());
    ASSERT_EQ(rig.store->loadState().kind, AgentsInboxLoadState::Kind::error);
    rig.store->applyEvent(inboxEvent(E::sessionCreated, u"e1"_s, u"s_new"_s, {}, u"2026-07-12T11:58:00Z"_s, u"ws_a"_s));
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::ready());
    rig.store->applyEvent(inboxEvent(E::sessionDeleted, u"e2"_s, u"s_new"_s, {}));
    EXPECT_EQ(rig.store->loadState(), AgentsInboxLoadState::empty());
    EXPECT_TRUE(rig.store->sections().empty());
}

// The sections a full placement of `rows` at `now` gives: each row in its day bucket, the buckets
// in the order their first rows come.
AgentsInboxSections sectionsOf(const AgentsInboxRows &rows, const QDateTime &now)
{
    AgentsInboxSections sections;
    for (const AgentsInboxRowModel &row : rows) {
        const QString title = AgentsInboxRelativeTime::bucket(row.updatedAt, now);
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const AgentsInboxSection &s) { return s.title == title; });
        if (section == sections.end())
            section = sections.insert(sections.end(), AgentsInboxSection{title, {}});
        section->rows.push_back(row);
    }
    return sections;
}

// "Title: id id …" per section, for a readable difference.
QStringList describe(const AgentsInboxSections &sections)
{
    QStringList lines;
    for (const AgentsInboxSection &section : sections) {
        QString line = section.title + u':';
        for (const AgentsInboxRowModel &row : section.rows)
            line += u' ' + row.id;
        lines << line;
    }
    return lines;
}

QString sectionOf(const InboxRig &rig, const QString &id)
{
    for (const AgentsInboxSection &section : rig.store->sections())
        for (const AgentsInboxRowModel &row : section.rows)
            if (row.id == id)
                return section.title;
    return {};
}

// A live event moves only its own row; the list and its sections must still be exactly what
// placing every row again gives, also when the clock crosses a day or the seven-day line, or goes
// back.
TEST(AgentsInboxStoreEvents, AMovedRowLeavesTheSectionsAsAFullPlacementWould)
{
    struct Step {
        const char *now;
        const char *id;
        const char *updatedAt;
        // The section the step's row, or another, ends in.
        const char *watchId;
        const char *expectedSection;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // Fixtures at noon of 12 July: s_busy and s_idle today, s_conflict yesterday, s_sync two days
    // back, s_failed seven days back at noon (just "Older").
    const Case cases[] = {
        {"a row leaves the only row of its section",
         {{"2026-07-12T12:00:00Z", "s_sync", "2026-07-12T11:30:00Z", "s_sync", "Today"}}},
        {"a row in the future leads its section to the top, and back",
         {{"2026-07-12T12:00:00Z", "s_new", "2026-07-14T00:00:00Z", "s_new", "Previous 7 Days"},
          {"2026-07-12T12:00:00Z", "s_new", "2026-07-12T11:59:00Z", "s_new", "Today"}}},
        {"the day changes between two events",
         {{"2026-07-12T12:00:00Z", "s_idle", "2026-07-12T11:40:00Z", "s_idle", "Today"},
          {"2026-07-13T00:30:00Z", "s_conflict", "2026-07-13T00:20:00Z", "s_busy", "Yesterday"}}},
        {"a row of the eighth day back passes seven days within the day",
         {{"2026-07-12T12:00:00Z", "s_late", "2026-07-05T18:00:00Z", "s_late", "Previous 7 Days"},
          {"2026-07-12T19:00:00Z", "s_idle", "2026-07-12T18:59:00Z", "s_late", "Older"}}},
        {"the clock goes back",
         {{"2026-07-12T19:00:00Z", "s_late", "2026-07-05T18:00:00Z", "s_late", "Older"},
          {"2026-07-12T12:00:00Z", "s_idle", "2026-07-12T11:59:00Z", "s_late", "Previous 7 Days"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InboxRig rig;
        runTask(rig.store->onAppear());
        for (const Step &step : c.steps) {
            rig.now = utc(step.now);
            rig.store->upsertSession(FakeAgentsInboxFixtures::session(QString::fromLatin1(step.id), u"ws_a"_s, u"Row"_s,
                                                                      L::busy, SyncStatus::ready,
                                                                      QString::fromLatin1(step.updatedAt)));
            const AgentsInboxRows &rows = rig.store->rows();
            EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
                return AgentsInboxStore::inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id);
            }));
            const AgentsInboxSections expected = sectionsOf(rows, rig.now);
            EXPECT_EQ(describe(rig.store->sections()), describe(expected)) << "at " << step.now;
            EXPECT_TRUE(rig.store->sections() == expected) << "the rows in the sections are the list's rows";
            EXPECT_EQ(sectionOf(rig, QString::fromLatin1(step.watchId)), QString::fromLatin1(step.expectedSection));
        }
    }
}

} // namespace
