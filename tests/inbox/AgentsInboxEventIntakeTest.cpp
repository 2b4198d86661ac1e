/*
 * Exercises the intake that takes live events one at a time and answers with the change a session
 * event asks for, or with nothing. Each test starts with one cached session, s_idle, and a fresh
 * intake, then passes events to take together with that cache. The ids taken so far are the state
 * that links the calls: a known id gives no change, and the set is cut once it grows past its
 * limit, after which a dropped id counts as new again.
 */
#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/inbox/AgentsInboxEventIntake.h"
#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using E = EventType;

JSONObject obj(const char *json)
{
    // The text must hold a JSON object, because the result of asObject is dereferenced without a
    // check. The decoded value is a temporary, so the object is returned by value.
    return *decodeJSONValue(QByteArrayView(json)).asObject();
}

// Every event is taken once, whatever its kind: events that change nothing count as seen too.
TEST(AgentsInboxEventIntake, EachEventIsTakenOnceAndOnlySessionEventsChangeAnything)
{
    AgentsInboxSessionCache cache;
    cache.insert(blankSession(u"s_idle"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s, u"Kept"_s));
    AgentsInboxEventIntake intake;

    // The payload has a title and names a cached session, so only the event type can keep it from
    // becoming a change.
    EXPECT_FALSE(intake.take(inboxEvent(E::serverConnected, u"e1"_s, u"s_idle"_s, obj(R"({"title":"Nope"})")), cache));
    EXPECT_FALSE(
        intake.take(inboxEvent(E::assistantTextDelta, u"e2"_s, u"s_idle"_s, obj(R"({"title":"Nope"})")), cache));
    EXPECT_EQ(intake.seenEventIds().size(), 2);

    const EventEnvelope titled = inboxEvent(E::sessionTitleUpdated, u"e3"_s, u"s_idle"_s, obj(R"({"title":"New"})"));
    const auto change = intake.take(titled, cache);
    ASSERT_TRUE(change && change->upsert);
    EXPECT_EQ(change->upsert->title, u"New"_s);
    EXPECT_EQ(change->deletedId, std::nullopt);
    EXPECT_FALSE(intake.take(titled, cache)) << "the second delivery of an id";

    // A deletion fills deletedId alone; a change here never carries both an id to delete and a
    // session to upsert.
    const auto deleted = intake.take(inboxEvent(E::sessionDeleted, u"e4"_s, u"s_idle"_s, {}), cache);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->deletedId, u"s_idle"_s);
    EXPECT_EQ(deleted->upsert, std::nullopt);
}

TEST(AgentsInboxEventIntake, TheDuplicateFilterIsCutTo1000AfterItPasses2000)
{
    AgentsInboxSessionCache cache;
    cache.insert(blankSession(u"s_idle"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s));
    AgentsInboxEventIntake intake;
    for (int i = 0; i < 2000; ++i)
        intake.take(inboxEvent(E::serverConnected, u"ev%1"_s.arg(i), std::nullopt, {}), cache);
    // Exactly 2000 ids is still within the limit; the 2001st sets off the cut.
    EXPECT_EQ(intake.seenEventIds().size(), 2000);
    intake.take(inboxEvent(E::serverConnected, u"ev2000"_s, std::nullopt, {}), cache);
    EXPECT_EQ(intake.seenEventIds().size(), 1000);

    // A dropped id is taken again when it comes back.
    QString dropped;
    // Looks for the first missing id instead of assuming which were dropped. One must exist, as
    // 2001 ids went in and 1000 are left.
    for (int i = 0; i <= 2000 && dropped.isEmpty(); ++i)
        if (!intake.seenEventIds().contains(u"ev%1"_s.arg(i)))
            dropped = u"ev%1"_s.arg(i);
    ASSERT_FALSE(dropped.isEmpty());
    const auto again =
        intake.take(inboxEvent(E::sessionTitleUpdated, dropped, u"s_idle"_s, obj(R"({"title":"Again"})")), cache);
    ASSERT_TRUE(again && again->upsert);
    EXPECT_EQ(again->upsert->title, u"Again"_s);
    EXPECT_EQ(intake.seenEventIds().size(), 1001);
}

// The cut keeps the newest ids, so the event just taken and those before it are still known: a
// reconnect's replay of recent events changes nothing, and only the oldest can come back.
TEST(AgentsInboxEventIntake, TheCutKeepsTheNewestIdsTheOneJustTakenAmongThem)
{
    AgentsInboxSessionCache cache;
    cache.insert(blankSession(u"s_idle"_s, u"ws_a"_s, u"2026-07-12T10:00:00Z"_s, u"Kept"_s));
    AgentsInboxEventIntake intake;
    for (int i = 0; i < 2000; ++i)
        intake.take(inboxEvent(E::serverConnected, u"ev%1"_s.arg(i), std::nullopt, {}), cache);
    // The 2001st event is a title change rather than a serverConnected, so the first take has a
    // visible result and an empty second one proves the id is still known.
    const EventEnvelope last = inboxEvent(E::sessionTitleUpdated, u"ev2000"_s, u"s_idle"_s, obj(R"({"title":"New"})"));
    ASSERT_TRUE(intake.take(last, cache));
    ASSERT_EQ(intake.seenEventIds().size(), 1000);
    EXPECT_FALSE(intake.take(last, cache)) << "the id just taken survives the cut";
    // Ids ev1001 to ev2000 are the 1000 kept; ev0 to ev1000 are gone.
    for (int i = 0; i <= 2000; ++i)
        EXPECT_EQ(intake.seenEventIds().contains(u"ev%1"_s.arg(i)), i > 1000) << i;

    // The next cut, a thousand events later, again keeps the thousand newest.
    for (int i = 2001; i <= 3001; ++i)
        intake.take(inboxEvent(E::serverConnected, u"ev%1"_s.arg(i), std::nullopt, {}), cache);
    // The 1000 kept ids and the 1001 from ev2001 to ev3001 make 2001, which passes the limit again
    // and leaves ev2002 to ev3001.
    EXPECT_EQ(intake.seenEventIds().size(), 1000);
    EXPECT_TRUE(intake.seenEventIds().contains(u"ev3001"_s));
    EXPECT_TRUE(intake.seenEventIds().contains(u"ev2002"_s));
    EXPECT_FALSE(intake.seenEventIds().contains(u"ev2001"_s));
}

} // namespace
