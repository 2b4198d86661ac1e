/*
 * Checks the generated API client against a fake transport that records each call and plays back
 * queued answers. Section functions build a table with one row per operation; each row holds a
 * callable that runs the operation and the request it must produce. Two tests walk the whole
 * table, once for the request itself and once for the cancel token. Fixture tests then cover what
 * a row cannot show: absent and empty parameters, id encoding, uploads, event streams and errors.
 * The last test sends a large body straight through the transport to compare its decoding with
 * that of a small one. An answer has to be queued before the call that consumes it.
 */
#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/platform/async/CancelledError.h"

#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"
#include "tests/support/HeldThreadPool.h"
#include "tests/support/RecordingTransport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::HeldThreadPool;
using vexlor::test::RecordedTransportCall;
using vexlor::test::RecordingTransport;
using vexlor::test::runTask;
using Kind = RecordedTransportCall::Kind;
using Auth = VexlorAuthRequirement;

namespace {

// Ids chosen so that a missing or doubled encoding shows: one holds a slash, one a space.
const QString A = u"a/b"_s;
const QString B = u"c d"_s;
// Written out by hand, so the expected paths do not depend on the client's own encoder. A doubled
// encoding of A would give "a%252Fb" and a missing one "a/b"; neither matches.
const QString EncA = u"a%2Fb"_s;
const QString EncB = u"c%20d"_s;

// Short form for the table rows, where it stands for both an absent body and an absent key.
constexpr auto none = std::nullopt;
const VexlorQuery noQuery;
// The query expected from list operations that are called with cursor "cur" and limit 10 and take
// no other parameter.
const VexlorQuery page{{u"cursor"_s, u"cur"_s}, {u"limit"_s, u"10"_s}};

using Perform = std::function<void(const VexlorGeneratedClient &, RecordingTransport &)>;

// Answers with an encoded default result and checks the operation hands back exactly that value.
template <class Result> Perform returns(std::function<QCoro::Task<Result>(const VexlorGeneratedClient &)> call)
{
    // The lambda is run later, after this function has returned, so it holds its own copy of call.
    // The answer is queued before the call starts. Result{} makes a full round trip: encoded here,
    // decoded by the client, then compared with a fresh default, so Result must be
    // default-constructible and comparable.
    return [call](const VexlorGeneratedClient &client, RecordingTransport &fake) {
        fake.enqueue(encodeJSON(Result{}));
        EXPECT_EQ(runTask(call(client)), Result{});
    };
}

// For operations whose task carries no value. Nothing is queued, so the fake must complete such a
// call without a prepared answer, and the row's only proof is the recorded request.
Perform returnsNothing(std::function<QCoro::Task<>(const VexlorGeneratedClient &)> call)
{
    return [call](const VexlorGeneratedClient &client, RecordingTransport &) { runTask(call(client)); };
}

// Answers with bytes that are no JSON at all and checks they come back exactly as sent.
Perform returnsBytes(std::function<QCoro::Task<QByteArray>(const VexlorGeneratedClient &)> call)
{
    return [call](const VexlorGeneratedClient &client, RecordingTransport &fake) {
        // The length is given because the bytes contain a NUL: measured as a C string the array
        // would stop after "\r\n", at 6 bytes instead of 8, and the test would no longer cover
        // binary content.
        const QByteArray bytes("\x89PNG\r\n\x00\xff", 8);
        fake.enqueue(bytes);
        EXPECT_EQ(runTask(call(client)), bytes);
    };
}

// One row of the operation table. Rows are filled by position, so the order of these fields is
// part of every table below, and a new field in the middle would shift all of them. perform runs
// the operation and checks its answer; the remaining fields are compared with the recorded
// request.
struct OperationCase {
    QString operationId;
    Perform perform;
    Kind kind;
    QString method;
    QString path;
    // Holds raw values: percent-encoding is expected in path but not here.
    VexlorQuery query;
    Auth auth;
    std::optional<QByteArray> body; // the encoded body that must be sent; absent: none at all
    // The idempotency key. Each row that passes one uses its own text (k1, k2 and so on), so a key
    // taken from the wrong place shows up as a mismatch.
    std::optional<QString> key;
};

// Encodes the value the row's call is expected to send. A call that passes {} for its request is
// matched by the encoding of a default-constructed request of the type named here, which also pins
// the type the operation accepts.
template <class T> QByteArray bodyOf(const T &value)
{
    return encodeJSON(value);
}

// Returns an optional so that a row reads either key("k1") or none. The text goes through Latin-1,
// which is enough for the plain ASCII keys used here.
std::optional<QString> key(const char *text)
{
    return QString::fromLatin1(text);
}

// The event log rows. Numbers such as afterSeq 5 are expected in the query as decimal text. The
// stream row differs from the others: it returns a subscription instead of a task, so its callable
// is written out and queues no answer.
std::vector<OperationCase> eventLogOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"events.replay"_s, returns<EventReplayPage>([](C c) { return c.eventsReplay(A, 5, u"cur"_s, 10); }),
         Kind::send, u"GET"_s, u"/events/replay"_s,
         VexlorQuery{{u"aggregateId"_s, A}, {u"afterSeq"_s, u"5"_s}, {u"cursor"_s, u"cur"_s}, {u"limit"_s, u"10"_s}},
         Auth::deployment, none, none},
        {u"events.stream"_s,
         [](C c, RecordingTransport &) {
             // "ev-9" is the resume position. It is recorded beside the request and not in the
             // query, which is why the row below does not list it;
             // EventStreamHandsOnResumePositionAndHandlers checks it.
             EXPECT_EQ(c.eventsStream(A, 7, u"w"_s, u"ev-9"_s, {}), nullptr); // the fake's subscription
         },
         Kind::subscribeEvents, u"GET"_s, u"/events/stream"_s,
         VexlorQuery{{u"aggregateId"_s, A}, {u"afterSeq"_s, u"7"_s}, {u"workspaceId"_s, u"w"_s}}, Auth::deployment,
         none, none},
    };
}

// The model rows differ mostly in credentials: listing needs the model key alone, storing a
// default needs proof and model key, and the other two need only the proof. The candidate key to
// be validated travels in the body, so that call does not require a stored model key.
std::vector<OperationCase> modelOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"models.default.get"_s, returns<DefaultModel>([](C c) { return c.modelsDefaultGet(); }), Kind::send, u"GET"_s,
         u"/models/default"_s, noQuery, Auth::deployment, none, none},
        {u"models.default.put"_s, returns<DefaultModel>([](C c) { return c.modelsDefaultPut({}, u"k20"_s); }),
         Kind::send, u"PUT"_s, u"/models/default"_s, noQuery, Auth::deploymentPlusModel, bodyOf(DefaultModel{}),
         key("k20")},
        {u"models.key.validate"_s,
         returns<ModelKeyValidateResponse>([](C c) { return c.modelsKeyValidate({u"candidate"_s}); }), Kind::send,
         u"POST"_s, u"/models/validate-key"_s, noQuery, Auth::deployment,
         bodyOf(ModelKeyValidateRequest{u"candidate"_s}), none},
        {u"models.list"_s, returns<CatalogList>([](C c) { return c.modelsList(); }), Kind::send, u"GET"_s, u"/models"_s,
         noQuery, Auth::modelKey, none, none},
    };
}

// The session rows. Operations that create a session, prompt it, compact it or switch its model
// require deploymentPlusModel; the rest need only deployment. Appending runner events is the one
// POST here that takes no idempotency key. The compact row spells its JSON out by hand, which pins
// the field name "reason" independently of the encoder that bodyOf shares with the client.
std::vector<OperationCase> sessionOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"session.abandon"_s, returns<Session>([](C c) { return c.sessionAbandon(A, u"k24"_s); }), Kind::send,
         u"POST"_s, u"/sessions/"_s + EncA + u"/abandon"_s, noQuery, Auth::deployment, none, key("k24")},
        {u"session.attachment.get"_s, returnsBytes([](C c) { return c.sessionAttachmentGet(A, B); }), Kind::fetchData,
         u"GET"_s, u"/sessions/"_s + EncA + u"/attachments/"_s + EncB, noQuery, Auth::deployment, none, none},
        {u"session.attachment.upload"_s, returns<AttachmentUploadResponse>([](C c) {
             // The file is not part of the JSON request, so the row expects no body. The bytes,
             // file name and MIME type are recorded separately and checked in
             // UploadHandsTheFileToTheTransport.
             return c.sessionAttachmentUpload(A, QByteArray("\x89PNG", 4), u"a.png"_s, u"image/png"_s, u"k25"_s);
         }),
         Kind::uploadMultipart, u"POST"_s, u"/sessions/"_s + EncA + u"/attachments"_s, noQuery, Auth::deployment, none,
         key("k25")},
        {u"session.compact"_s,
         returns<Session>([](C c) { return c.sessionCompact(A, CompactRequest{u"manual"_s}, u"k26"_s); }), Kind::send,
         u"POST"_s, u"/sessions/"_s + EncA + u"/compact"_s, noQuery, Auth::deploymentPlusModel,
         QByteArray(R"({"reason":"manual"})"), key("k26")},
        {u"session.context.get"_s, returns<ContextUsage>([](C c) { return c.sessionContextGet(A); }), Kind::send,
         u"GET"_s, u"/sessions/"_s + EncA + u"/context"_s, noQuery, Auth::deployment, none, none},
        {u"session.create"_s, returns<Session>([](C c) { return c.sessionCreate({}, u"k27"_s); }), Kind::send,
         u"POST"_s, u"/sessions"_s, noQuery, Auth::deploymentPlusModel, bodyOf(SessionCreateRequest{}), key("k27")},
        {u"session.delete"_s, returnsNothing([](C c) { return c.sessionDelete(A, u"k28"_s); }), Kind::sendWithoutResult,
         u"DELETE"_s, u"/sessions/"_s + EncA, noQuery, Auth::deployment, none, key("k28")},
        {u"session.events.replay"_s,
         returns<EventReplayPage>([](C c) { return c.sessionEventsReplay(A, 0, u"cur"_s, 10); }), Kind::send, u"GET"_s,
         u"/sessions/"_s + EncA + u"/events"_s,
         VexlorQuery{{u"afterSeq"_s, u"0"_s}, {u"cursor"_s, u"cur"_s}, {u"limit"_s, u"10"_s}}, Auth::deployment, none,
         none},
        {u"session.get"_s, returns<Session>([](C c) { return c.sessionGet(A); }), Kind::send, u"GET"_s,
         u"/sessions/"_s + EncA, noQuery, Auth::deployment, none, none},
        {u"session.interrupt"_s, returns<Session>([](C c) { return c.sessionInterrupt(A, u"k29"_s); }), Kind::send,
         u"POST"_s, u"/sessions/"_s + EncA + u"/interrupt"_s, noQuery, Auth::deployment, none, key("k29")},
        {u"session.list"_s,
         returns<SessionList>([](C c) { return c.sessionList(u"cur"_s, 10, u"w"_s, u"fix bug"_s, u"desc"_s); }),
         Kind::send, u"GET"_s, u"/sessions"_s,
         VexlorQuery{{u"cursor"_s, u"cur"_s},
                     {u"limit"_s, u"10"_s},
                     {u"workspaceId"_s, u"w"_s},
                     {u"q"_s, u"fix bug"_s},
                     {u"order"_s, u"desc"_s}},
         Auth::deployment, none, none},
        {u"session.model.switch"_s, returns<Session>([](C c) { return c.sessionModelSwitch(A, {}, u"k30"_s); }),
         Kind::send, u"POST"_s, u"/sessions/"_s + EncA + u"/model"_s, noQuery, Auth::deploymentPlusModel,
         bodyOf(ModelSwitchRequest{}), key("k30")},
        {u"session.patch"_s, returns<Session>([](C c) { return c.sessionPatch(A, {}, u"k31"_s); }), Kind::send,
         u"PATCH"_s, u"/sessions/"_s + EncA, noQuery, Auth::deployment, bodyOf(SessionPatchRequest{}), key("k31")},
        {u"session.prompt"_s, returns<PromptAdmitReceipt>([](C c) { return c.sessionPrompt(A, {}, u"k32"_s); }),
         Kind::send, u"POST"_s, u"/sessions/"_s + EncA + u"/prompt"_s, noQuery, Auth::deploymentPlusModel,
         bodyOf(PromptAdmitRequest{}), key("k32")},
        {u"session.question.answer"_s, returns<Session>([](C c) { return c.sessionQuestionAnswer(A, {}, u"k33"_s); }),
         Kind::send, u"POST"_s, u"/sessions/"_s + EncA + u"/question/answer"_s, noQuery, Auth::deployment,
         bodyOf(QuestionAnswerRequest{}), key("k33")},
        {u"session.question.cancel"_s, returns<Session>([](C c) { return c.sessionQuestionCancel(A, {}, u"k34"_s); }),
         Kind::send, u"POST"_s, u"/sessions/"_s + EncA + u"/question/cancel"_s, noQuery, Auth::deployment,
         bodyOf(QuestionCancelRequest{}), key("k34")},
        {u"session.runner.append"_s, returns<RunnerAppendResult>([](C c) { return c.sessionRunnerAppend(A, {}); }),
         Kind::send, u"POST"_s, u"/sessions/"_s + EncA + u"/runner/events"_s, noQuery, Auth::deployment,
         bodyOf(RunnerAppendRequest{}), none},
        {u"session.runner.claim"_s, returns<RunnerLease>([](C c) { return c.sessionRunnerClaim(A, {}, u"k35"_s); }),
         Kind::send, u"POST"_s, u"/sessions/"_s + EncA + u"/runner/claim"_s, noQuery, Auth::deployment,
         bodyOf(RunnerClaimRequest{}), key("k35")},
        {u"session.secrets.submit"_s,
         returns<SessionSecretsSubmitResponse>([](C c) { return c.sessionSecretsSubmit(A, {}, u"k36"_s); }), Kind::send,
         u"POST"_s, u"/sessions/"_s + EncA + u"/secrets"_s, noQuery, Auth::deployment,
         bodyOf(SessionSecretsSubmitRequest{}), key("k36")},
        {u"session.transcript.get"_s,
         returns<TranscriptPage>([](C c) { return c.sessionTranscriptGet(A, u"cur"_s, 10); }), Kind::send, u"GET"_s,
         u"/sessions/"_s + EncA + u"/transcript"_s, page, Auth::deployment, none, none},
    };
}

// The session id always fills the first segment, the subagent id the second.
std::vector<OperationCase> subagentOperations()
{
    using C = const VexlorGeneratedClient &;
    // A and B encode differently, so swapping the two ids would change the path:
    // "/sessions/a%2Fb/subagents/c%20d" against "/sessions/c%20d/subagents/a%2Fb". Launch and list
    // take only the session id and end at "/subagents".
    return {
        {u"subagent.cancel"_s, returns<Subagent>([](C c) { return c.subagentCancel(A, B, u"k37"_s); }), Kind::send,
         u"POST"_s, u"/sessions/"_s + EncA + u"/subagents/"_s + EncB + u"/cancel"_s, noQuery, Auth::deployment, none,
         key("k37")},
        {u"subagent.context.get"_s, returns<ContextUsage>([](C c) { return c.subagentContextGet(A, B); }), Kind::send,
         u"GET"_s, u"/sessions/"_s + EncA + u"/subagents/"_s + EncB + u"/context"_s, noQuery, Auth::deployment, none,
         none},
        {u"subagent.events.replay"_s,
         returns<EventReplayPage>([](C c) { return c.subagentEventsReplay(A, B, 3, u"cur"_s, 10); }), Kind::send,
         u"GET"_s, u"/sessions/"_s + EncA + u"/subagents/"_s + EncB + u"/events"_s,
         VexlorQuery{{u"afterSeq"_s, u"3"_s}, {u"cursor"_s, u"cur"_s}, {u"limit"_s, u"10"_s}}, Auth::deployment, none,
         none},
        {u"subagent.get"_s, returns<Subagent>([](C c) { return c.subagentGet(A, B); }), Kind::send, u"GET"_s,
         u"/sessions/"_s + EncA + u"/subagents/"_s + EncB, noQuery, Auth::deployment, none, none},
        {u"subagent.launch"_s, returns<Subagent>([](C c) { return c.subagentLaunch(A, {}, u"k38"_s); }), Kind::send,
         u"POST"_s, u"/sessions/"_s + EncA + u"/subagents"_s, noQuery, Auth::deployment,
         bodyOf(SubagentLaunchRequest{}), key("k38")},
        {u"subagent.list"_s, returns<SubagentList>([](C c) { return c.subagentList(A, u"cur"_s, 10); }), Kind::send,
         u"GET"_s, u"/sessions/"_s + EncA + u"/subagents"_s, page, Auth::deployment, none, none},
        {u"subagent.retry"_s, returns<Subagent>([](C c) { return c.subagentRetry(A, B, u"k39"_s); }), Kind::send,
         u"POST"_s, u"/sessions/"_s + EncA + u"/subagents/"_s + EncB + u"/retry"_s, noQuery, Auth::deployment, none,
         key("k39")},
        {u"subagent.transcript.get"_s,
         returns<TranscriptPage>([](C c) { return c.subagentTranscriptGet(A, B, u"cur"_s, 10); }), Kind::send, u"GET"_s,
         u"/sessions/"_s + EncA + u"/subagents/"_s + EncB + u"/transcript"_s, page, Auth::deployment, none, none},
    };
}

// The automation rows. Enable, disable, duplicate and run are POSTs to a sub-route with no body,
// so the path alone tells them apart. In the list row the workspace id "w/1" stays unencoded,
// because query values are handed to the transport raw while path ids are encoded by the client.
std::vector<OperationCase> automationOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"automation.create"_s, returns<Automation>([](C c) { return c.automationCreate({}, u"k1"_s); }), Kind::send,
         u"POST"_s, u"/automations"_s, noQuery, Auth::deployment, bodyOf(AutomationCreateRequest{}), key("k1")},
        {u"automation.delete"_s, returnsNothing([](C c) { return c.automationDelete(A, u"k2"_s); }),
         Kind::sendWithoutResult, u"DELETE"_s, u"/automations/"_s + EncA, noQuery, Auth::deployment, none, key("k2")},
        {u"automation.disable"_s, returns<Automation>([](C c) { return c.automationDisable(A, u"k3"_s); }), Kind::send,
         u"POST"_s, u"/automations/"_s + EncA + u"/disable"_s, noQuery, Auth::deployment, none, key("k3")},
        {u"automation.duplicate"_s, returns<Automation>([](C c) { return c.automationDuplicate(A, u"k4"_s); }),
         Kind::send, u"POST"_s, u"/automations/"_s + EncA + u"/duplicate"_s, noQuery, Auth::deployment, none,
         key("k4")},
        {u"automation.enable"_s, returns<Automation>([](C c) { return c.automationEnable(A, u"k5"_s); }), Kind::send,
         u"POST"_s, u"/automations/"_s + EncA + u"/enable"_s, noQuery, Auth::deployment, none, key("k5")},
        {u"automation.get"_s, returns<Automation>([](C c) { return c.automationGet(A); }), Kind::send, u"GET"_s,
         u"/automations/"_s + EncA, noQuery, Auth::deployment, none, none},
        {u"automation.list"_s, returns<AutomationList>([](C c) { return c.automationList(u"cur"_s, 10, u"w/1"_s); }),
         Kind::send, u"GET"_s, u"/automations"_s,
         VexlorQuery{{u"cursor"_s, u"cur"_s}, {u"limit"_s, u"10"_s}, {u"workspaceId"_s, u"w/1"_s}}, Auth::deployment,
         none, none},
        {u"automation.patch"_s, returns<Automation>([](C c) { return c.automationPatch(A, {}, u"k6"_s); }), Kind::send,
         u"PATCH"_s, u"/automations/"_s + EncA, noQuery, Auth::deployment, bodyOf(AutomationPatchRequest{}), key("k6")},
        {u"automation.run"_s, returns<AutomationRun>([](C c) { return c.automationRun(A, u"k7"_s); }), Kind::send,
         u"POST"_s, u"/automations/"_s + EncA + u"/run"_s, noQuery, Auth::deployment, none, key("k7")},
        {u"automation.runs.list"_s,
         returns<AutomationRunList>([](C c) { return c.automationRunsList(A, u"cur"_s, 10); }), Kind::send, u"GET"_s,
         u"/automations/"_s + EncA + u"/runs"_s, page, Auth::deployment, none, none},
    };
}

// Health and readiness use noneOrDeployment, so they can be asked before any proof is stored,
// while the capabilities call requires one. None of the three takes a parameter.
std::vector<OperationCase> statusOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"capabilities.get"_s, returns<Capabilities>([](C c) { return c.capabilitiesGet(); }), Kind::send, u"GET"_s,
         u"/capabilities"_s, noQuery, Auth::deployment, none, none},
        {u"health.get"_s, returns<HealthStatus>([](C c) { return c.healthGet(); }), Kind::send, u"GET"_s, u"/health"_s,
         noQuery, Auth::noneOrDeployment, none, none},
        {u"ready.get"_s, returns<ReadyStatus>([](C c) { return c.readyGet(); }), Kind::send, u"GET"_s, u"/ready"_s,
         noQuery, Auth::noneOrDeployment, none, none},
    };
}

// Registering is a POST with a body to the collection, and unregistering is a DELETE on the
// encoded id that returns nothing. The push-to-start routes sit below "/live-activities", so a
// mix-up with the plain live activity calls shows only in the path and the body type.
std::vector<OperationCase> deviceOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"device.register"_s, returns<DeviceRegistration>([](C c) { return c.deviceRegister({}, u"k8"_s); }),
         Kind::send, u"POST"_s, u"/devices"_s, noQuery, Auth::deployment, bodyOf(DeviceRegisterRequest{}), key("k8")},
        {u"device.unregister"_s, returnsNothing([](C c) { return c.deviceUnregister(A, u"k9"_s); }),
         Kind::sendWithoutResult, u"DELETE"_s, u"/devices/"_s + EncA, noQuery, Auth::deployment, none, key("k9")},
        {u"liveActivity.pushToStart.register"_s,
         returns<LiveActivityRegistration>([](C c) { return c.liveActivityPushToStartRegister({}, u"k10"_s); }),
         Kind::send, u"POST"_s, u"/live-activities/push-to-start"_s, noQuery, Auth::deployment,
         bodyOf(PushToStartRegisterRequest{}), key("k10")},
        {u"liveActivity.pushToStart.unregister"_s,
         returnsNothing([](C c) { return c.liveActivityPushToStartUnregister(A, u"k11"_s); }), Kind::sendWithoutResult,
         u"DELETE"_s, u"/live-activities/push-to-start/"_s + EncA, noQuery, Auth::deployment, none, key("k11")},
        {u"liveActivity.register"_s,
         returns<LiveActivityRegistration>([](C c) { return c.liveActivityRegister({}, u"k12"_s); }), Kind::send,
         u"POST"_s, u"/live-activities"_s, noQuery, Auth::deployment, bodyOf(LiveActivityRegisterRequest{}),
         key("k12")},
        {u"liveActivity.unregister"_s, returnsNothing([](C c) { return c.liveActivityUnregister(A, u"k13"_s); }),
         Kind::sendWithoutResult, u"DELETE"_s, u"/live-activities/"_s + EncA, noQuery, Auth::deployment, none,
         key("k13")},
    };
}

// The GitHub rows. Beginning an authorization and reconnecting return the same type and send no
// body, so only the route separates them. Revoke returns nothing although it is a POST, which
// shows that the kind of call does not follow from the HTTP method. In the repository row the
// search text keeps its space, since query values are recorded raw.
std::vector<OperationCase> githubOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"github.authorize.begin"_s,
         returns<GithubAuthorizeBegin>([](C c) { return c.githubAuthorizeBegin(u"k14"_s); }), Kind::send, u"POST"_s,
         u"/github/authorize"_s, noQuery, Auth::deployment, none, key("k14")},
        {u"github.authorize.callback"_s,
         returns<GithubConnectionStatus>([](C c) { return c.githubAuthorizeCallback({}, u"k15"_s); }), Kind::send,
         u"POST"_s, u"/github/authorize/callback"_s, noQuery, Auth::deployment, bodyOf(GithubAuthorizeCallback{}),
         key("k15")},
        {u"github.connect"_s, returns<Workspace>([](C c) { return c.githubConnect({}, u"k16"_s); }), Kind::send,
         u"POST"_s, u"/github/connect"_s, noQuery, Auth::deployment, bodyOf(GithubConnectRequest{}), key("k16")},
        {u"github.connection.disconnect"_s, returnsNothing([](C c) { return c.githubConnectionDisconnect(u"k17"_s); }),
         Kind::sendWithoutResult, u"DELETE"_s, u"/github/connection"_s, noQuery, Auth::deployment, none, key("k17")},
        {u"github.connection.get"_s, returns<GithubConnectionStatus>([](C c) { return c.githubConnectionGet(); }),
         Kind::send, u"GET"_s, u"/github/connection"_s, noQuery, Auth::deployment, none, none},
        {u"github.installations.list"_s,
         returns<GithubInstallationList>([](C c) { return c.githubInstallationsList(u"cur"_s, 10); }), Kind::send,
         u"GET"_s, u"/github/installations"_s, page, Auth::deployment, none, none},
        {u"github.reconnect"_s, returns<GithubAuthorizeBegin>([](C c) { return c.githubReconnect(u"k18"_s); }),
         Kind::send, u"POST"_s, u"/github/reconnect"_s, noQuery, Auth::deployment, none, key("k18")},
        {u"github.repos.list"_s,
         returns<GithubRepoList>([](C c) { return c.githubReposList(u"cur"_s, 10, u"my repo"_s, u"77"_s); }),
         Kind::send, u"GET"_s, u"/github/repos"_s,
         VexlorQuery{
             {u"cursor"_s, u"cur"_s}, {u"limit"_s, u"10"_s}, {u"q"_s, u"my repo"_s}, {u"installationId"_s, u"77"_s}},
         Auth::deployment, none, none},
        {u"github.revoke"_s, returnsNothing([](C c) { return c.githubRevoke(u"k19"_s); }), Kind::sendWithoutResult,
         u"POST"_s, u"/github/revoke"_s, noQuery, Auth::deployment, none, key("k19")},
    };
}

// Search is a POST because its parameters travel in a body; it takes no idempotency key, unlike
// most POSTs in the table.
std::vector<OperationCase> memoryOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"memory.search"_s, returns<MemorySearchResponse>([](C c) { return c.memorySearch(A, {}); }), Kind::send,
         u"POST"_s, u"/workspaces/"_s + EncA + u"/memory/search"_s, noQuery, Auth::deployment,
         bodyOf(MemorySearchRequest{}), none},
        {u"memory.status.get"_s, returns<MemoryStatus>([](C c) { return c.memoryStatusGet(A); }), Kind::send, u"GET"_s,
         u"/workspaces/"_s + EncA + u"/memory/status"_s, noQuery, Auth::deployment, none, none},
    };
}

// Notification preferences use one type for both the request body and the answer, so the put row
// encodes the same type it expects back. The OAuth begin call sends only its key, while the
// callback call carries a body.
std::vector<OperationCase> accountOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"notificationPreferences.get"_s,
         returns<NotificationPreferences>([](C c) { return c.notificationPreferencesGet(); }), Kind::send, u"GET"_s,
         u"/notification-preferences"_s, noQuery, Auth::deployment, none, none},
        {u"notificationPreferences.put"_s,
         returns<NotificationPreferences>([](C c) { return c.notificationPreferencesPut({}, u"k21"_s); }), Kind::send,
         u"PUT"_s, u"/notification-preferences"_s, noQuery, Auth::deployment, bodyOf(NotificationPreferences{}),
         key("k21")},
        {u"oauth.vexlor.begin"_s, returns<VexlorOAuthBeginResponse>([](C c) { return c.oauthVexlorBegin(u"k22"_s); }),
         Kind::send, u"POST"_s, u"/oauth/vexlor/begin"_s, noQuery, Auth::deployment, none, key("k22")},
        {u"oauth.vexlor.callback"_s,
         returns<VexlorOAuthCallbackResponse>([](C c) { return c.oauthVexlorCallback({}, u"k23"_s); }), Kind::send,
         u"POST"_s, u"/oauth/vexlor/callback"_s, noQuery, Auth::deployment, bodyOf(VexlorOAuthCallbackRequest{}),
         key("k23")},
    };
}

// The workspace rows. Attach is the only one that combines an encoded id in the path with a body
// and a key; create sends its body to the bare collection route.
std::vector<OperationCase> workspaceOperations()
{
    using C = const VexlorGeneratedClient &;
    return {
        {u"workspace.attach"_s, returns<Workspace>([](C c) { return c.workspaceAttach(A, {}, u"k40"_s); }), Kind::send,
         u"POST"_s, u"/workspaces/"_s + EncA + u"/attach"_s, noQuery, Auth::deployment,
         bodyOf(WorkspaceAttachRequest{}), key("k40")},
        {u"workspace.create"_s, returns<Workspace>([](C c) { return c.workspaceCreate({}, u"k41"_s); }), Kind::send,
         u"POST"_s, u"/workspaces"_s, noQuery, Auth::deployment, bodyOf(WorkspaceCreateRequest{}), key("k41")},
        {u"workspace.delete"_s, returnsNothing([](C c) { return c.workspaceDelete(A, u"k42"_s); }),
         Kind::sendWithoutResult, u"DELETE"_s, u"/workspaces/"_s + EncA, noQuery, Auth::deployment, none, key("k42")},
        {u"workspace.get"_s, returns<Workspace>([](C c) { return c.workspaceGet(A); }), Kind::send, u"GET"_s,
         u"/workspaces/"_s + EncA, noQuery, Auth::deployment, none, none},
        {u"workspace.list"_s, returns<WorkspaceList>([](C c) { return c.workspaceList(u"cur"_s, 10); }), Kind::send,
         u"GET"_s, u"/workspaces"_s, page, Auth::deployment, none, none},
    };
}

// Joins the sections into one table, built afresh on each call. A new section function has to be
// added to the list here, or its rows are never run.
std::vector<OperationCase> allOperations()
{
    std::vector<OperationCase> all;
    // The braces hold pointers to functions that share one signature. The range-based for keeps
    // the vector returned by section() alive for the length of its loop, so its rows can be moved
    // out instead of copied.
    for (auto section : {&automationOperations, &statusOperations, &deviceOperations, &eventLogOperations,
                         &githubOperations, &memoryOperations, &modelOperations, &accountOperations, &sessionOperations,
                         &subagentOperations, &workspaceOperations})
        for (OperationCase &c : section())
            all.push_back(std::move(c));
    return all;
}

// Every operation of the table, called once through the recording transport: exactly one call of
// the right kind, with the route, query, credentials, body and key the operation must send, and
// the answer handed back unchanged.
TEST(VexlorGeneratedClient, EveryOperationMakesOneTransportCallFromItsRow)
{
    const auto cases = allOperations();
    std::set<QString> covered;
    for (const OperationCase &expected : cases) {
        SCOPED_TRACE(expected.operationId.toStdString());
        covered.insert(expected.operationId);
        // A new transport per row, so the call count starts at zero and neither a leftover answer
        // nor an earlier request can satisfy this row.
        auto fake = std::make_shared<RecordingTransport>();
        const VexlorGeneratedClient client(fake);
        // Also checks the answer, so this step can already fail before the request is looked at.
        expected.perform(client, *fake);

        // ASSERT instead of EXPECT: with no call there is no last call to read, and with several
        // the comparison below would describe only one of them.
        ASSERT_EQ(fake->callCount(), 1u);
        const RecordedTransportCall call = fake->lastCall();
        EXPECT_EQ(call.kind, expected.kind);
        EXPECT_EQ(call.request.method, expected.method);
        EXPECT_EQ(call.request.path, expected.path);
        EXPECT_EQ(call.request.query, expected.query);
        EXPECT_EQ(call.request.auth, expected.auth);
        // Both sides are optional, so a row without a body also fails if the client sends an empty
        // one.
        EXPECT_EQ(call.request.jsonBody, expected.body);
        EXPECT_EQ(call.request.idempotencyKey, expected.key);
    }
    // The set drops repeated ids. With 73 rows and one id used twice it would hold 72, and the
    // sizes would differ.
    EXPECT_EQ(covered.size(), cases.size()) << "an operation appears twice";
    std::set<std::string> missing;
    // Compares the table with the client's own list of operations, so an operation added there
    // without a row here fails by name. Gathering the names first reports all the gaps in one run
    // instead of stopping at the first.
    for (const QString &id : GeneratedOperationMeta::operationIds())
        if (!covered.contains(id))
            missing.insert(id.toStdString());
    EXPECT_EQ(missing, std::set<std::string>{});
}

// Performs each row twice on the same transport, first with the plain client and then with the
// cancellable one, so that the two recorded requests can be compared directly.
TEST(VexlorGeneratedClient, ACancellableClientBindsEveryRequestToItsToken)
{
    const CancelToken token;
    for (const OperationCase &expected : allOperations()) {
        if (expected.kind == Kind::subscribeEvents)
            continue; // a stream is stopped through its subscription
        SCOPED_TRACE(expected.operationId.toStdString());
        auto fake = std::make_shared<RecordingTransport>();
        const VexlorGeneratedClient plain(fake);
        expected.perform(plain, *fake);
        // Checked before the second call, because lastCall() then moves on to the request that
        // carries the token.
        EXPECT_EQ(fake->lastCall().request.cancelToken, std::nullopt);
        // cancellable() yields a client bound to the token while plain stays as it was. The bound
        // client is a temporary that lives until perform returns, which is long enough because
        // perform runs the task to its end.
        expected.perform(plain.cancellable(token), *fake);
        EXPECT_EQ(fake->lastCall().request.cancelToken, token);
        // The first recorded request has no token and the last one has, yet they must compare
        // equal. Request equality therefore has to leave the token out, which is why the token is
        // checked on its own just above.
        EXPECT_EQ(fake->lastCall().request, fake->calls().front().request) << "the token changes nothing else";
    }
}

// googletest builds a new fixture for each test, so queued answers and recorded calls do not carry
// over. fake is declared before client because members are initialized in that order and client is
// built from it.
struct ClientFixture : ::testing::Test {
    std::shared_ptr<RecordingTransport> fake = std::make_shared<RecordingTransport>();
    VexlorGeneratedClient client{fake};

    // Returns a copy, which stays valid when later calls are recorded.
    VexlorRequest lastRequest() const { return fake->lastCall().request; }
};

TEST_F(ClientFixture, RecordsTheContractItWasMadeFor)
{
    // Changes with the set of operations; the table above has to grow or shrink by the same number
    // of rows.
    EXPECT_EQ(client.operationCount(), 73);
    EXPECT_EQ(client.openApiSha256().toStdString(), GeneratedOperationMeta::openApiSha256);
    // Compares pointers: the client must keep the very transport it was given, not a wrapper
    // around it.
    EXPECT_EQ(client.transport(), fake);
}

// Absent parameters are left out entirely; present ones are sent as given, zero and negative
// numbers included, and the one required parameter is sent even when empty.
TEST_F(ClientFixture, QueryHoldsExactlyThePresentParameters)
{
    fake->enqueue(encodeJSON(SessionList{}));
    runTask(client.sessionList());
    // With no arguments the query is empty, not a list of names with empty values, and the path
    // gets no suffix.
    EXPECT_EQ(lastRequest().query, VexlorQuery{});
    EXPECT_EQ(lastRequest().path, u"/sessions"_s);

    fake->enqueue(encodeJSON(SessionList{}));
    runTask(client.sessionList(std::nullopt, 0));
    // Zero is a value here and not a sign for "not set"; the absent cursor before it leaves no
    // trace.
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"limit"_s, u"0"_s}}));

    fake->enqueue(encodeJSON(SessionList{}));
    runTask(client.sessionList(u""_s, -1));
    // An empty cursor differs from an absent one, and -1 is passed on without clamping or
    // rejection, so the client leaves range checks to others.
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"cursor"_s, u""_s}, {u"limit"_s, u"-1"_s}}));

    fake->enqueue(encodeJSON(EventReplayPage{}));
    runTask(client.sessionEventsReplay(u"s"_s, 0));
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"afterSeq"_s, u"0"_s}}));

    fake->enqueue(encodeJSON(EventReplayPage{}));
    runTask(client.eventsReplay(u""_s));
    // aggregateId is the required parameter. The three optional ones are left at their defaults
    // and stay out.
    EXPECT_EQ(lastRequest().query, (VexlorQuery{{u"aggregateId"_s, u""_s}}));
}

// An absent key sends no header; an empty one is still a key.
TEST_F(ClientFixture, IdempotencyKeyIsHandedOnAsGiven)
{
    fake->enqueue(encodeJSON(Session{}));
    runTask(client.sessionCreate({}));
    // The client does not make up a key when the caller gives none.
    EXPECT_EQ(lastRequest().idempotencyKey, std::nullopt);

    fake->enqueue(encodeJSON(Session{}));
    runTask(client.sessionCreate({}, u""_s));
    EXPECT_EQ(lastRequest().idempotencyKey, u""_s);
}

// Ids are encoded before they go into the route, so an id that looks like a placeholder, or that
// holds a reserved character, stays inside its own segment.
TEST_F(ClientFixture, PathParametersStayInTheirOwnSegments)
{
    // Both ids as the caller passes them and the complete path expected from them.
    struct Case {
        QString sessionId;
        QString subagentId;
        QString path;
    };
    // The first row guards the order of work. If raw ids were put in one after the other, the
    // session id "{subagentId}" would be taken for the second placeholder and replaced. In the
    // second, "50%;x" becomes "50%25%3Bx", so a percent sign already in the id is escaped too. In
    // the third, é is escaped as its two UTF-8 bytes while the listed punctuation stays as it is.
    // Empty ids leave empty segments, and both slashes remain.
    const std::vector<Case> cases{
        {u"{subagentId}"_s, u"{sessionId}"_s, u"/sessions/%7BsubagentId%7D/subagents/%7BsessionId%7D"_s},
        {u"a?b#c"_s, u"50%;x"_s, u"/sessions/a%3Fb%23c/subagents/50%25%3Bx"_s},
        {u"é"_s, u"..-_~!$&'()*+,=:@"_s, u"/sessions/%C3%A9/subagents/..-_~!$&'()*+,=:@"_s},
        {u""_s, u""_s, u"/sessions//subagents/"_s},
    };
    for (const Case &c : cases) {
        fake->enqueue(encodeJSON(Subagent{}));
        runTask(client.subagentGet(c.sessionId, c.subagentId));
        // Compared as std::string, which googletest prints as plain text when the paths differ.
        EXPECT_EQ(lastRequest().path.toStdString(), c.path.toStdString());
    }
}

TEST_F(ClientFixture, UploadHandsTheFileToTheTransport)
{
    // A non-default id, so that a result which was never decoded from the answer cannot pass as
    // equal.
    AttachmentUploadResponse answer;
    answer.id = u"att-1"_s;
    fake->enqueue(encodeJSON(answer));
    // The idempotency key is left out here, unlike in the table row, so both forms of the call are
    // covered.
    const auto result =
        runTask(client.sessionAttachmentUpload(u"s"_s, QByteArray("\x01\x02\x03", 3), u"a.png"_s, u"image/png"_s));
    EXPECT_EQ(result, answer);
    const auto call = fake->lastCall();
    EXPECT_EQ(call.kind, Kind::uploadMultipart);
    // The bytes must arrive unchanged, with the name and type in their own fields and not
    // exchanged; the two strings differ for that reason.
    EXPECT_EQ(call.fileBytes, QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(call.fileName, u"a.png"_s);
    EXPECT_EQ(call.mimeType, u"image/png"_s);
    EXPECT_EQ(call.request.idempotencyKey, std::nullopt);
}

TEST_F(ClientFixture, EventStreamHandsOnResumePositionAndHandlers)
{
    // Counts calls of onOpen. The handlers capture it by reference, so it has to outlive every use
    // of them in this test.
    int opened = 0;
    VexlorSSEHandlers handlers;
    handlers.onOpen = [&opened] { ++opened; };
    // Everything absent: the query stays empty and no resume position is recorded.
    client.eventsStream(std::nullopt, std::nullopt, std::nullopt, std::nullopt, handlers);
    auto call = fake->lastCall();
    EXPECT_EQ(call.kind, Kind::subscribeEvents);
    EXPECT_EQ(call.request.path, u"/events/stream"_s);
    EXPECT_EQ(call.request.query, VexlorQuery{});
    EXPECT_EQ(call.lastEventId, std::nullopt);

    // The empty resume position must reach the transport as an empty string, distinct from the
    // nullopt above, and must not turn up in the query. The sequence number 41 goes into the query
    // as text.
    client.eventsStream(u"s-1"_s, 41, std::nullopt, u""_s, handlers);
    call = fake->lastCall();
    EXPECT_EQ(call.request.query, (VexlorQuery{{u"aggregateId"_s, u"s-1"_s}, {u"afterSeq"_s, u"41"_s}}));
    EXPECT_EQ(call.lastEventId, u""_s);
    // Calls the handler as the transport received it. The counter moving from 0 to 1 shows that it
    // is the caller's own function that was handed on.
    fake->lastHandlers().onOpen();
    EXPECT_EQ(opened, 1);

    // This failure is thrown by eventsStream itself and not through a task, so the call is checked
    // without runTask. The failure is set up for the next subscription only.
    fake->failNextSubscribe(std::make_exception_ptr(VexlorAPIError(u"invalid_request"_s, u"Bad URL"_s, 0)));
    EXPECT_THROW(client.eventsStream(std::nullopt, std::nullopt, std::nullopt, std::nullopt, handlers), VexlorAPIError);
}

// Whatever the transport throws reaches the caller as it was thrown, for every kind of call.
TEST_F(ClientFixture, FailuresPassThroughUnchanged)
{
    // Sets each part of the error, including request id and details, so that an error rebuilt from
    // only some of them would not compare equal.
    const VexlorAPIError notFound(u"not_found"_s, u"No such session"_s, 404, u"req-1"_s,
                                  JSONObject{{u"id"_s, JSONValue(u"s"_s)}});
    // Takes auto because the tasks carry different result types, one of them none. The task is
    // moved in, since a QCoro task cannot be copied. A task that completes without throwing is
    // reported as a failure.
    const auto expectSame = [&](auto task) {
        try {
            runTask(std::move(task));
            ADD_FAILURE() << "no failure";
        } catch (const VexlorAPIError &error) {
            EXPECT_EQ(error, notFound);
        }
    };
    // Three kinds of call follow: a plain send, one without a result and an upload. Each needs its
    // own queued error, as a queued entry serves one call.
    fake->enqueueError(notFound);
    expectSame(client.sessionGet(u"s"_s));
    fake->enqueueError(notFound);
    expectSame(client.sessionDelete(u"s"_s));
    fake->enqueueError(notFound);
    expectSame(client.sessionAttachmentUpload(u"s"_s, {}, u"f"_s, u"text/plain"_s));

    // A different exception type, to show that transport errors are not turned into VexlorAPIError
    // on the way.
    fake->enqueueError(NetworkError(QNetworkReply::TimeoutError, u"timed out"_s));
    EXPECT_THROW(runTask(client.sessionGet(u"s"_s)), NetworkError);

    // A success body that is not the result type fails with the decoder's error.
    fake->enqueue(QByteArray(R"({"data":"not a list"})"));
    // The body is valid JSON, but "data" holds a string where a list belongs, so it is the typed
    // decoding that fails and not the parsing.
    EXPECT_THROW(runTask(client.subagentList(u"s"_s)), DecodeError);
}

// A large body is decoded away from the caller's thread; what the caller gets (a value, the
// decoder's error, or the cancellation of its request) is what a small body gives.
TEST(TypedSend, ALargeBodyDecodesAsASmallOneDoes)
{
    // Three items, of which only the middle one is large. The small neighbours show that order and
    // item boundaries survive, and the accented letters and the emoji that multi-byte text does.
    TranscriptPage page;
    for (int i = 0; i < 3; ++i) {
        TranscriptItem item;
        item.id = u"tr_%1"_s.arg(i);
        item.type = TranscriptItemType::assistantNarrative;
        // The text is 17 bytes in UTF-8, so 30,000 repeats give 510,000 bytes for this one item.
        item.text = u"\u00E9t\u00E9 \U0001F44D words "_s.repeated(i == 1 ? 30'000 : 1);
        // The seconds are a single digit after a fixed zero, so the pattern holds for fewer than
        // ten items.
        item.createdAt = u"2026-12-16T10:00:0%1Z"_s.arg(i);
        page.data.push_back(std::move(item));
    }
    const QByteArray body = encodeJSON(page);
    // Precondition for the whole test: below this size the body would not take the path that is
    // being checked. If the threshold is raised, the repeat count above has to follow.
    ASSERT_GE(body.size(), VexlorHTTPTransporting::workerDecodeBytes);
    // A GET without a body; the empty optional is there only to name a body type for the template.
    // The token defaults to none, so the first two calls run without cancellation.
    const auto get = [](RecordingTransport &transport, std::optional<CancelToken> token = std::nullopt) {
        return transport.send<TranscriptPage>(u"GET"_s, u"/t"_s, {}, Auth::deployment, std::optional<VexlorEmpty>(),
                                              std::nullopt, std::move(token));
    };
    RecordingTransport fake;
    fake.enqueue(body);
    // Equality with the original page covers the complete round trip, the long text included.
    EXPECT_EQ(runTask(get(fake)), page);

    QByteArray broken = body;
    // Turns "data":[...] into "data":7,"x":[...]. The result is still well-formed JSON and
    // slightly longer than before, so it stays above the threshold and fails on the type of
    // "data", not on syntax.
    broken.replace("\"data\"", "\"data\":7,\"x\"");
    fake.enqueue(broken);
    EXPECT_THROW(runTask(get(fake)), DecodeError);

    // Cancelled while the body waits to be decoded: the pool's one thread is held until then.
    HeldThreadPool pool;
    const CancelToken token;
    fake.enqueue(body);
    // A QCoro task starts running when it is called, so the request is already under way when the
    // token is cancelled on the next line.
    QCoro::Task<TranscriptPage> cancelled = get(fake, token);
    // Cancelling has to come before the release. In the other order the decoding could finish
    // first and the call might return a page. Without any release the waiting decode would have no
    // thread to run on.
    token.cancel();
    pool.release();
    // The full, valid body is already there, yet the caller must get the cancellation and not the
    // decoded page.
    EXPECT_THROW(runTask(std::move(cancelled)), CancelledError);
}

} // namespace
