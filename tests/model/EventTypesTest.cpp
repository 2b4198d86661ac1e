/*
 * Pins the JSON form of event envelopes, replay pages and the runner's requests and results. Two
 * tables hold bodies that must fail and bodies that must decode, and shared helpers run them; the
 * remaining tests build their JSON or records directly. Together they fix which members are
 * required, how null and unknown members are treated, and the exact bytes written for a record.
 */
#include "RecordTestSupport.h"

#include "VexlorOS/model/EventTypes.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// Two envelope members without the enclosing braces, so that a test can add the remaining members
// and close the object itself.
const char *const kEnvelopeHead = R"("createdAt":"2026-07-11T13:00:00Z","id":"evt_1")";

// Covers missing members, wrong JSON kinds and near misses in spelling. Nothing is converted to
// fit: the text "3" is no generation, 3.5 is no whole number and 1 is no boolean.
TEST(EventTypes, BodiesThatFail)
{
    // The last text of each row is the path to the member at fault, counted from the outermost
    // record with array positions from zero. An unknown type in the second event of a page is thus
    // "data[1].type", and a bad seq inside durable is "durable.seq". A change that lost the outer
    // part of the path would fail the nested rows.
    const FailureCase cases[] = {
        VEXLOR_FAILS(EventEnvelope, "envelope without data",
                     R"({"createdAt":"2026-07-11T13:00:00Z","id":"e","type":"session.created"})", "data"),
        VEXLOR_FAILS(EventEnvelope, "data null", R"({"createdAt":"t","data":null,"id":"e","type":"session.created"})",
                     "data"),
        VEXLOR_FAILS(EventEnvelope, "data not an object",
                     R"({"createdAt":"t","data":[],"id":"e","type":"session.created"})", "data"),
        VEXLOR_FAILS(EventEnvelope, "transcript item type as event type",
                     R"({"createdAt":"t","data":{},"id":"e","type":"indexing_progress"})", "type"),
        VEXLOR_FAILS(EventEnvelope, "event type in capitals",
                     R"({"createdAt":"t","data":{},"id":"e","type":"Session.created"})", "type"),
        VEXLOR_FAILS(EventEnvelope, "event type with a trailing blank",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created "})", "type"),
        VEXLOR_FAILS(EventEnvelope, "number as id", R"({"createdAt":"t","data":{},"id":42,"type":"session.created"})",
                     "id"),
        VEXLOR_FAILS(EventEnvelope, "generation as text",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created","generation":"3"})", "generation"),
        VEXLOR_FAILS(EventEnvelope, "generation with a fraction",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created","generation":3.5})", "generation"),
        VEXLOR_FAILS(EventEnvelope, "liveOnly as a number",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created","liveOnly":1})", "liveOnly"),
        VEXLOR_FAILS(DurableRef, "aggregate key with a lower-case d", R"({"aggregateId":"s","seq":1,"version":1})",
                     "aggregateID"),
        VEXLOR_FAILS(EventEnvelope, "bad seq inside durable",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created",)"
                     R"("durable":{"aggregateID":"s","seq":"9","version":1}})",
                     "durable.seq"),
        VEXLOR_FAILS(EventReplayPage, "one unknown event type fails the page",
                     R"({"cursor":{},"data":[{"createdAt":"t","data":{},"id":"e1","type":"session.created"},)"
                     R"({"createdAt":"t","data":{},"id":"e2","type":"session.exploded"}]})",
                     "data[1].type"),
        VEXLOR_FAILS(EventReplayPage, "page without cursor", R"({"data":[]})", "cursor"),
        VEXLOR_FAILS(RunnerLease, "lease without generation",
                     R"({"lastClientSeq":0,"leaseExpiresAt":"t","runnerId":"r","sessionId":"s"})", "generation"),
        VEXLOR_FAILS(RunnerAppendResult, "accepted as text", R"({"accepted":"2","duplicates":0,"lastClientSeq":1})",
                     "accepted"),
        VEXLOR_FAILS(RunnerAppendRequest, "payload that is not an object",
                     R"({"events":[{"clientSeq":1,"kind":"status","status":"busy"}],"generation":1,"runnerId":"r"})",
                     "events[0].status"),
        VEXLOR_FAILS(RunnerEvent, "kind missing", R"({"clientSeq":1})", "kind"),
    };
    expectFailures(cases);
}

// Each row gives a body and the JSON expected when the decoded record is written again, so the
// second text shows what was kept. The two differ where nulls or unknown members are dropped and
// agree elsewhere.
TEST(EventTypes, BodiesThatDecode)
{
    // Null means absent only for optional members: "generation":null disappears, while "data":null
    // is among the failures above. Inside data, null is an ordinary value of a free-form map, so
    // {"x":null} survives. Key spelling is exact, too: "Durable" is dropped as unknown instead of
    // being read as durable, whose seq would then be checked.
    const ReadCase cases[] = {
        VEXLOR_READS(EventEnvelope, "empty data is an empty map",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created"})",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created"})"),
        VEXLOR_READS(EventEnvelope, "null optionals are absent",
                     R"({"createdAt":"t","data":{"x":null},"id":"e","type":"session.created","durable":null,)"
                     R"("generation":null,"liveOnly":null,"sessionId":null,"subagentId":null,"workspaceId":null})",
                     R"({"createdAt":"t","data":{"x":null},"id":"e","type":"session.created"})"),
        VEXLOR_READS(EventEnvelope, "unknown members are dropped",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created","Durable":{"seq":1},"extra":[1]})",
                     R"({"createdAt":"t","data":{},"id":"e","type":"session.created"})"),
        VEXLOR_READS(EventReplayPage, "aggregate key with a capital D is unknown",
                     R"({"aggregateID":"s","cursor":{},"data":[]})", R"({"cursor":{},"data":[]})"),
        VEXLOR_READS(RunnerEvent, "status kind writes only its keys",
                     R"({"clientSeq":5,"kind":"status","status":{"lifecycleStatus":"idle"}})",
                     R"({"clientSeq":5,"kind":"status","status":{"lifecycleStatus":"idle"}})"),
        VEXLOR_READS(RunnerEvent, "a kind outside the runner's own, without payload",
                     R"({"clientSeq":6,"kind":"heartbeat"})", R"({"clientSeq":6,"kind":"heartbeat"})"),
        VEXLOR_READS(RunnerEvent, "kind and payload are not checked against each other",
                     R"({"clientSeq":7,"kind":"plan","usage":{"tokens":3}})",
                     R"({"clientSeq":7,"kind":"plan","usage":{"tokens":3}})"),
        VEXLOR_READS(RunnerAppendRequest, "an empty batch keeps its events key",
                     R"({"events":[],"generation":1,"runnerId":"r"})",
                     R"({"events":[],"generation":1,"runnerId":"r"})"),
    };
    expectReads(cases);
}

// Goes through allCases, so a new event type is covered without an edit here. Only the type varies
// between rounds; data stays an empty object because it is required but may be empty.
TEST(EventTypes, EnvelopeKeepsEveryEventType)
{
    for (const EventType type : allCases<EventType>()) {
        // The raw text is copied with its explicit length, since a view need not end in a null
        // character. For session.created the body ends in "type":"session.created"}.
        const QByteArray json = "{" + QByteArray(kEnvelopeHead) + R"(,"data":{},"type":")" +
                                QByteArray(rawView(type).data(), qsizetype(rawView(type).size())) + "\"}";
        EXPECT_EQ(decodeJSON<EventEnvelope>(QByteArrayView(json)).type, type) << json.constData();
    }
}

// Compares whole texts, so a payload that is not set must leave no key behind, not even a null
// one. The order of the keys is part of the expectation as well.
TEST(EventTypes, RunnerRequestsWriteOnlyWhatIsSet)
{
    // A renewal names only the runner; the first claim adds the display name and lease length.
    EXPECT_EQ(encodeJSON(RunnerClaimRequest{.runnerId = u"runner_1"_s}), QByteArray(R"({"runnerId":"runner_1"})"));
    // Sets one payload out of several that a runner event can carry; usage, for one, stays unset
    // and must not show up in the output.
    const RunnerEvent status{
        .clientSeq = 3, .kind = u"status"_s, .status = JSONObject{{u"lifecycleStatus"_s, JSONValue(u"busy"_s)}}};
    EXPECT_EQ(encodeJSON(status), QByteArray(R"({"clientSeq":3,"kind":"status","status":{"lifecycleStatus":"busy"}})"));
}

TEST(EventTypes, EnvelopeBuiltFromItsFourRequiredFields)
{
    // What the server-events client builds itself when a block does not decode.
    EventEnvelope built{
        .createdAt = u"2026-07-11T13:00:00Z"_s, .data = {}, .id = u"evt_9"_s, .type = EventType::serverConnected};
    // The empty data map is still written as {}, because the decoder refuses an envelope without
    // it, while the unset optional members are left out.
    EXPECT_EQ(encodeJSON(built),
              QByteArray(R"({"createdAt":"2026-07-11T13:00:00Z","data":{},"id":"evt_9","type":"server.connected"})"));
    // The copy differs from the original only in durable, so the comparison must take optional
    // members into account and not just the four required ones.
    auto other = built;
    other.durable = DurableRef{u"s"_s, 1, 1};
    EXPECT_NE(other, built);
}

} // namespace
