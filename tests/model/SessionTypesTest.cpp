/*
 * Checks how sessions, and the requests and replies around them, are read from JSON and written
 * back. Two tables hold most of the cases: bodies that must fail, with the path the error names,
 * and bodies that decode, with the JSON expected after a round trip. Their rows are built from
 * string macros holding the required members, to which a row adds what it is about. The remaining
 * tests look at what tables cannot show: exact bytes, decoded members, a long page and the
 * grouping of lifecycles.
 */
#include "RecordTestSupport.h"

#include "VexlorOS/model/SessionTypes.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// The required members of a session without its id and its three enumerations.
#define SESSION_BASE                                                                                                   \
    R"("createdAt":"2026-07-11T12:40:00Z","model":{"modelID":"m","providerID":"p"},)"                                  \
    R"("updatedAt":"2026-07-11T13:00:00Z","workspaceId":"ws")"
// All eight required members.
#define SESSION_REQUIRED                                                                                               \
    SESSION_BASE R"(,"id":"ses_1","lifecycleStatus":"idle","listSignal":"unread","syncStatus":"ready")"

// Paths join members with dots and count list elements from zero, so the second session of a page
// is "data[1]". A missing member is named by the path it would have had. Being optional excuses a
// member from being present, not from being valid: a session that is there but lacks its members
// fails the whole reply.
TEST(SessionTypes, BodiesThatFail)
{
    // Neighbouring string literals join at compile time, and neither macro starts or ends with a
    // comma, so whatever a row adds has to begin with one. Rows that alter an id or an enumeration
    // start from SESSION_BASE and spell out the other members themselves; adding to
    // SESSION_REQUIRED would put the same key in the body twice.
    const FailureCase cases[] = {
        VEXLOR_FAILS(Session, "runtime outside cloud and local", R"({)" SESSION_REQUIRED R"(,"runtime":"remote"})",
                     "runtime"),
        VEXLOR_FAILS(Session, "child lifecycle value",
                     R"({)" SESSION_BASE
                     R"(,"id":"s","lifecycleStatus":"queued","listSignal":"old","syncStatus":"ready"})",
                     "lifecycleStatus"),
        VEXLOR_FAILS(Session, "list signal outside its list",
                     R"({)" SESSION_BASE
                     R"(,"id":"s","lifecycleStatus":"idle","listSignal":"hot","syncStatus":"ready"})",
                     "listSignal"),
        VEXLOR_FAILS(
            Session, "without workspaceId",
            R"({"createdAt":"t","id":"s","lifecycleStatus":"idle","listSignal":"old","model":{"modelID":"m","providerID":"p"},"syncStatus":"ready","updatedAt":"t"})",
            "workspaceId"),
        VEXLOR_FAILS(Session, "null required id",
                     R"({)" SESSION_BASE
                     R"(,"id":null,"lifecycleStatus":"idle","listSignal":"old","syncStatus":"ready"})",
                     "id"),
        VEXLOR_FAILS(Session, "question without options",
                     R"({)" SESSION_REQUIRED R"(,"outstandingQuestion":{"prompt":"p","questionId":"q"}})",
                     "outstandingQuestion.options"),
        VEXLOR_FAILS(Session, "bad pill", R"({)" SESSION_REQUIRED R"(,"suggestionPills":[{"id":"a"}]})",
                     "suggestionPills[0].label"),
        VEXLOR_FAILS(Session, "location without project", R"({)" SESSION_REQUIRED R"(,"location":{"directory":"d"}})",
                     "location.workspaceId"),
        VEXLOR_FAILS(Session, "unknown engine state kind",
                     R"({)" SESSION_REQUIRED R"(,"indexingProgress":{"mnemra":{"state":1}}})",
                     "indexingProgress.mnemra.state"),
        VEXLOR_FAILS(Session, "childrenRunning as a number", R"({)" SESSION_REQUIRED R"(,"childrenRunning":1})",
                     "childrenRunning"),
        VEXLOR_FAILS(SessionList, "unknown runtime fails the page",
                     R"({"cursor":{},"data":[{)" SESSION_REQUIRED R"(},{)" SESSION_REQUIRED R"(,"runtime":"Local"}]})",
                     "data[1].runtime"),
        VEXLOR_FAILS(SessionList, "page without cursor", R"({"data":[]})", "cursor"),
        VEXLOR_FAILS(PromptAdmitReceipt, "seq as text", R"({"messageId":"m","seq":"12","sessionId":"s"})", "seq"),
        VEXLOR_FAILS(PromptAdmitReceipt, "seq with a fraction", R"({"messageId":"m","seq":12.5,"sessionId":"s"})",
                     "seq"),
        VEXLOR_FAILS(AttachmentUploadResponse, "byteSize as text",
                     R"({"byteSize":"10","contentType":"image/png","createdAt":"t","id":"a"})", "byteSize"),
        VEXLOR_FAILS(SessionSecretsSubmitRequest, "value that is not text",
                     R"({"fieldId":"f","values":{"A":"x","B":2}})", "values.B"),
        VEXLOR_FAILS(SessionSecretsSubmitResponse, "without storedKeys", R"({"fieldId":"f"})", "storedKeys"),
        VEXLOR_FAILS(SessionSecretsSubmitResponse, "a broken session fails although it is optional",
                     R"({"fieldId":"f","storedKeys":[],"session":{"id":"s"}})", "session.createdAt"),
        VEXLOR_FAILS(PromptAdmitRequest, "text missing", R"({"delivery":"steer"})", "text"),
    };
    expectFailures(cases);
}

// Null and absent read as the same thing, so a null optional is missing from the written body. An
// empty text, list or map is a value of its own and survives. Unknown keys are skipped without an
// error and are not kept: "parentId" vanishes, while "parentID", the spelling the record knows,
// comes back.
TEST(SessionTypes, BodiesThatDecode)
{
    // The last argument is the body expected after writing, which differs from the one read
    // wherever a null or an unknown key drops out: {"title":null} comes back as {}.
    const ReadCase cases[] = {
        VEXLOR_READS(Session, "only the eight required keys", R"({)" SESSION_REQUIRED R"(})",
                     R"({)" SESSION_REQUIRED R"(})"),
        VEXLOR_READS(Session, "parent key with a lower-case d is unknown",
                     R"({)" SESSION_REQUIRED R"(,"parentId":"ses_0"})", R"({)" SESSION_REQUIRED R"(})"),
        VEXLOR_READS(Session, "parentID is written under its own key",
                     R"({)" SESSION_REQUIRED R"(,"parentID":"ses_0"})",
                     R"({)" SESSION_REQUIRED R"(,"parentID":"ses_0"})"),
        VEXLOR_READS(Session, "null optionals are absent",
                     R"({)" SESSION_REQUIRED R"(,"context":null,"title":null,"suggestionPills":null,"runtime":null})",
                     R"({)" SESSION_REQUIRED R"(})"),
        VEXLOR_READS(SessionList, "empty page", R"({"cursor":{},"data":[]})", R"({"cursor":{},"data":[]})"),
        VEXLOR_READS(SessionPatchRequest, "null title", R"({"title":null})", R"({})"),
        VEXLOR_READS(SessionPatchRequest, "empty title is kept", R"({"title":""})", R"({"title":""})"),
        VEXLOR_READS(PromptAdmitRequest, "empty attachment list is kept", R"({"attachmentIds":[],"text":"hi"})",
                     R"({"attachmentIds":[],"text":"hi"})"),
        VEXLOR_READS(SessionSecretsSubmitRequest, "empty values", R"({"fieldId":"f","values":{}})",
                     R"({"fieldId":"f","values":{}})"),
        VEXLOR_READS(SessionSecretsSubmitResponse, "no session and nothing stored",
                     R"({"fieldId":"f","storedKeys":[],"session":null})", R"({"fieldId":"f","storedKeys":[]})"),
        VEXLOR_READS(PromptAdmitReceipt, "integral seq", R"({"messageId":"m","seq":12,"sessionId":"s"})",
                     R"({"messageId":"m","seq":12,"sessionId":"s"})"),
    };
    expectReads(cases);
}

// These compare bytes, not JSON values as the tables do, so they also pin the order of the keys
// and the lack of spaces. Reordering the written members would pass the tables and fail here.
TEST(SessionTypes, RequestsWriteOnlyWhatTheirSendersSet)
{
    // A patch that sets nothing writes no keys at all, not a null title.
    EXPECT_EQ(encodeJSON(SessionPatchRequest{}), QByteArray("{}"));
    EXPECT_EQ(encodeJSON(CompactRequest{.reason = u"manual"_s}), QByteArray(R"({"reason":"manual"})"));
    EXPECT_EQ(encodeJSON(PromptAdmitRequest{.text = u"hi"_s}), QByteArray(R"({"text":"hi"})"));
    // Designated initializers have to follow the order in which the members are declared, so the
    // order here is not free.
    EXPECT_EQ(
        encodeJSON(PromptAdmitRequest{.delivery = u"queue"_s, .messageId = u"composer-admit-s-1"_s, .text = u"hi"_s}),
        QByteArray(R"({"delivery":"queue","messageId":"composer-admit-s-1","text":"hi"})"));
    EXPECT_EQ(encodeJSON(SessionCreateRequest{
                  .runtime = SessionRuntime::local, .title = u"First task"_s, .workspaceId = u"ws"_s}),
              QByteArray(R"({"runtime":"local","title":"First task","workspaceId":"ws"})"));

    // An unset list and an empty list are different requests: the first leaves the key out, the
    // second writes "attachmentIds":[]. Equality has to keep them apart as well.
    const PromptAdmitRequest none{.text = u"hi"_s};
    PromptAdmitRequest empty = none;
    empty.attachmentIds = std::vector<QString>{};
    EXPECT_NE(none, empty);
}

// A page decodes as a whole or not at all: the 49 good sessions are not returned without the bad
// one, and the error says which one it was.
TEST(SessionTypes, OneBadSessionInFiftyFailsThePage)
{
    QByteArray json = R"({"cursor":{"next":"c2"},"data":[)";
    for (int i = 0; i < 50; ++i) {
        // A comma goes before every session but the first, since JSON allows none after the last.
        if (i)
            json += ',';
        // SESSION_BASE leaves out the id and the enumerations, so they are added here, with a
        // syncStatus outside its list at index 37. The literals around the macro join before any +
        // applies, so the first + already has a QByteArray on its right.
        json += "{" SESSION_BASE R"(,"id":"ses_)" + QByteArray::number(i) +
                R"(","lifecycleStatus":"idle","listSignal":"old","syncStatus":")" + (i == 37 ? "stale" : "ready") +
                "\"}";
    }
    json += "]}";
    // Compares the whole description, so the wording and the quoted value are pinned along with
    // the path. Had the page decoded, the description would be empty.
    EXPECT_EQ(decodeFailure<SessionList>(QByteArrayView(json)),
              u"data[37].syncStatus: unknown SyncStatus value \"stale\""_s);
}

TEST(SessionTypes, LocalRuntimeDecodes)
{
    // Looks at the decoded members themselves; a round trip compares text and would not show which
    // enumerator was chosen.
    const auto session = decodeJSON<Session>(QByteArrayView(R"({)" SESSION_REQUIRED R"(,"runtime":"local"})"));
    EXPECT_EQ(session.runtime, SessionRuntime::local);
    EXPECT_EQ(session.model, (ModelRef{.modelID = u"m"_s, .providerID = u"p"_s}));
}

// The two groups the list signal, the inbox's running count and the live activity share: no
// lifecycle is in both, and the final ones are in neither.
TEST(SessionTypes, LifecycleGroups)
{
    using L = LifecycleStatusParent;
    // The groups a lifecycle belongs to; both flags are false for one in neither, such as idle or
    // failed.
    struct Case {
        L lifecycle;
        bool running;
        bool awaitingUser;
    };
    const Case cases[] = {
        {L::settingUp, true, false},      {L::idle, false, false},        {L::busy, true, false},
        {L::retrying, true, false},       {L::interrupted, false, false}, {L::failed, false, false},
        {L::completed, false, false},     {L::paused, false, true},       {L::awaitingQuestion, false, true},
        {L::awaitingSecret, false, true},
    };
    // Compares the number of rows with the number of enumerators, so a lifecycle added to the
    // enumeration fails here until it is given a row and its groups are decided.
    ASSERT_EQ(std::size(cases), allCases<L>().size());
    for (const Case &c : cases) {
        // The checks below compare plain booleans, so the trace adds the raw name of the lifecycle
        // to a failure message.
        SCOPED_TRACE(toRaw(c.lifecycle).toStdString());
        EXPECT_EQ(isRunningLifecycle(c.lifecycle), c.running);
        EXPECT_EQ(isAwaitingUserLifecycle(c.lifecycle), c.awaitingUser);
    }
}

} // namespace
