// The operations of VexlorGeneratedClient for sessions and what hangs off them.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// Covers a session from creation to deletion, along with its prompts, questions, transcript,
// events, attachments and runner. Each method turns its arguments into a request for one table
// row, then picks a helper by the shape of the exchange: send() for records, sendWithoutResult()
// for deletion, fetchData() for raw bytes and sendFile() for an upload. The helpers attach the
// client's cancel token, and the task they return is passed on without being awaited. No session
// state is kept here, so callers order dependent calls themselves, for example by awaiting
// sessionCreate before prompting the new session.
QCoro::Task<SessionList> VexlorGeneratedClient::sessionList(Text cursor, Integer limit, Text workspaceId, Text q,
                                                            Text order) const
{
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    putQuery(query, u"workspaceId"_s, workspaceId);
    putQuery(query, u"q"_s, q);
    putQuery(query, u"order"_s, order);
    return send<SessionList>(request(generatedOperationIndex("session.list"), {}, std::move(query)));
}

QCoro::Task<Session> VexlorGeneratedClient::sessionCreate(SessionCreateRequest body, Key idempotencyKey) const
{
    return send<Session, SessionCreateRequest>(
        request(generatedOperationIndex("session.create"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<Session> VexlorGeneratedClient::sessionGet(QString sessionId) const
{
    return send<Session>(request(generatedOperationIndex("session.get"), {sessionId}));
}

// The id names the session in the path and the changes travel in the body; the updated record is
// taken from the answer, not merged locally.
QCoro::Task<Session> VexlorGeneratedClient::sessionPatch(QString sessionId, SessionPatchRequest body,
                                                         Key idempotencyKey) const
{
    return send<Session, SessionPatchRequest>(
        request(generatedOperationIndex("session.patch"), {sessionId}, {}, std::move(idempotencyKey)), std::move(body));
}

// The task carries no value, so awaiting it is how the caller finds out whether the deletion
// failed.
QCoro::Task<> VexlorGeneratedClient::sessionDelete(QString sessionId, Key idempotencyKey) const
{
    return sendWithoutResult(
        request(generatedOperationIndex("session.delete"), {sessionId}, {}, std::move(idempotencyKey)));
}

// Interrupting and abandoning have the same signature and result and differ in the table row
// alone, so the id string is what keeps them apart.
QCoro::Task<Session> VexlorGeneratedClient::sessionInterrupt(QString sessionId, Key idempotencyKey) const
{
    return send<Session>(
        request(generatedOperationIndex("session.interrupt"), {sessionId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<Session> VexlorGeneratedClient::sessionAbandon(QString sessionId, Key idempotencyKey) const
{
    return send<Session>(
        request(generatedOperationIndex("session.abandon"), {sessionId}, {}, std::move(idempotencyKey)));
}

QCoro::Task<Session> VexlorGeneratedClient::sessionCompact(QString sessionId, CompactRequest body,
                                                           Key idempotencyKey) const
{
    return send<Session, CompactRequest>(
        request(generatedOperationIndex("session.compact"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

// Answers with a receipt instead of the Session that most neighbouring operations return, so a
// caller that wants the session record has to fetch it separately.
QCoro::Task<PromptAdmitReceipt> VexlorGeneratedClient::sessionPrompt(QString sessionId, PromptAdmitRequest body,
                                                                     Key idempotencyKey) const
{
    return send<PromptAdmitReceipt, PromptAdmitRequest>(
        request(generatedOperationIndex("session.prompt"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

QCoro::Task<Session> VexlorGeneratedClient::sessionModelSwitch(QString sessionId, ModelSwitchRequest body,
                                                               Key idempotencyKey) const
{
    return send<Session, ModelSwitchRequest>(
        request(generatedOperationIndex("session.model.switch"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

// Answering and cancelling use distinct body types, so passing the wrong one fails to compile. The
// path names just the session; anything that singles out a question has to be in the body.
QCoro::Task<Session> VexlorGeneratedClient::sessionQuestionAnswer(QString sessionId, QuestionAnswerRequest body,
                                                                  Key idempotencyKey) const
{
    return send<Session, QuestionAnswerRequest>(
        request(generatedOperationIndex("session.question.answer"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

QCoro::Task<Session> VexlorGeneratedClient::sessionQuestionCancel(QString sessionId, QuestionCancelRequest body,
                                                                  Key idempotencyKey) const
{
    return send<Session, QuestionCancelRequest>(
        request(generatedOperationIndex("session.question.cancel"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

// The submitted values go in the body, not in the path or query, and this method keeps no copy:
// the record is moved on into the request's coroutine.
QCoro::Task<SessionSecretsSubmitResponse> VexlorGeneratedClient::sessionSecretsSubmit(QString sessionId,
                                                                                      SessionSecretsSubmitRequest body,
                                                                                      Key idempotencyKey) const
{
    return send<SessionSecretsSubmitResponse, SessionSecretsSubmitRequest>(
        request(generatedOperationIndex("session.secrets.submit"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

QCoro::Task<ContextUsage> VexlorGeneratedClient::sessionContextGet(QString sessionId) const
{
    return send<ContextUsage>(request(generatedOperationIndex("session.context.get"), {sessionId}));
}

QCoro::Task<TranscriptPage> VexlorGeneratedClient::sessionTranscriptGet(QString sessionId, Text cursor,
                                                                        Integer limit) const
{
    // An absent cursor and limit leave the query without those entries, and the choice of page is
    // then up to the control plane. To read on, the caller passes a cursor in a new call; nothing
    // here loops over pages.
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<TranscriptPage>(request(generatedOperationIndex("session.transcript.get"), {sessionId}, query));
}

QCoro::Task<EventReplayPage> VexlorGeneratedClient::sessionEventsReplay(QString sessionId, Integer afterSeq,
                                                                        Text cursor, Integer limit) const
{
    VexlorQuery query;
    // The parameter names are set in one shared helper. afterSeq and limit have the same type, so
    // swapping them would still compile: for afterSeq 40 and limit 100 the call must read 40,
    // cursor, 100.
    putReplayPage(query, afterSeq, cursor, limit);
    return send<EventReplayPage>(request(generatedOperationIndex("session.events.replay"), {sessionId}, query));
}

// Path values fill the route by position, session first and attachment second. Both are strings,
// so a swapped pair would compile and address the wrong resource.
QCoro::Task<QByteArray> VexlorGeneratedClient::sessionAttachmentGet(QString sessionId, QString attachmentId) const
{
    // An attachment is read for its bytes, so its body comes back as received.
    return fetchData(request(generatedOperationIndex("session.attachment.get"), {sessionId, attachmentId}));
}

QCoro::Task<AttachmentUploadResponse> VexlorGeneratedClient::sessionAttachmentUpload(QString sessionId, QByteArray data,
                                                                                     QString filename, QString mimeType,
                                                                                     Key idempotencyKey) const
{
    // The bytes are moved at each step down to the transport call, which avoids copying a large
    // file. Filename and mimeType are both strings, so their order must follow sendFile(). Result
    // is the one template argument because there is no record body.
    return sendFile<AttachmentUploadResponse>(
        request(generatedOperationIndex("session.attachment.upload"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(data), std::move(filename), std::move(mimeType));
}

// Returns the lease that the control plane grants. The key is passed on here, in contrast to
// sessionRunnerAppend, which has no key parameter.
QCoro::Task<RunnerLease> VexlorGeneratedClient::sessionRunnerClaim(QString sessionId, RunnerClaimRequest body,
                                                                   Key idempotencyKey) const
{
    return send<RunnerLease, RunnerClaimRequest>(
        request(generatedOperationIndex("session.runner.claim"), {sessionId}, {}, std::move(idempotencyKey)),
        std::move(body));
}

QCoro::Task<RunnerAppendResult> VexlorGeneratedClient::sessionRunnerAppend(QString sessionId,
                                                                           RunnerAppendRequest body) const
{
    // Leaving out the last two arguments of request() gives an empty query and no key. A caller
    // that repeats an append must therefore send the same body, since nothing else in the request
    // marks it as a repeat.
    return send<RunnerAppendResult, RunnerAppendRequest>(
        request(generatedOperationIndex("session.runner.append"), {sessionId}), std::move(body));
}
} // namespace vexlor
