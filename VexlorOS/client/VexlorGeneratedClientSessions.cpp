// Sessions, their sub-resources and the event log.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QCoro::Task<AttachmentUploadResponse> upload(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request,
                                             QByteArray data, QString filename, QString mimeType)
{
    co_return co_await transport->uploadMultipart<AttachmentUploadResponse>(
        std::move(request.method), std::move(request.path), std::move(request.query), request.auth, std::move(data),
        std::move(filename), std::move(mimeType), std::move(request.idempotencyKey), std::move(request.cancelToken));
}

} // namespace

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

QCoro::Task<Session> VexlorGeneratedClient::sessionPatch(QString sessionId, SessionPatchRequest body,
                                                         Key idempotencyKey) const
{
    return send<Session, SessionPatchRequest>(
        request(generatedOperationIndex("session.patch"), {sessionId}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<> VexlorGeneratedClient::sessionDelete(QString sessionId, Key idempotencyKey) const
{
    return sendWithoutResult(
        request(generatedOperationIndex("session.delete"), {sessionId}, {}, std::move(idempotencyKey)));
}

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
    VexlorQuery query;
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<TranscriptPage>(request(generatedOperationIndex("session.transcript.get"), {sessionId}, query));
}

QCoro::Task<EventReplayPage> VexlorGeneratedClient::sessionEventsReplay(QString sessionId, Integer afterSeq,
                                                                        Text cursor, Integer limit) const
{
    VexlorQuery query;
    putQuery(query, u"afterSeq"_s, afterSeq);
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<EventReplayPage>(request(generatedOperationIndex("session.events.replay"), {sessionId}, query));
}

QCoro::Task<QByteArray> VexlorGeneratedClient::sessionAttachmentGet(QString sessionId, QString attachmentId) const
{
    // An attachment is read for its bytes, so its body comes back as received.
    return fetchData(request(generatedOperationIndex("session.attachment.get"), {sessionId, attachmentId}));
}

QCoro::Task<AttachmentUploadResponse> VexlorGeneratedClient::sessionAttachmentUpload(QString sessionId, QByteArray data,
                                                                                     QString filename, QString mimeType,
                                                                                     Key idempotencyKey) const
{
    VexlorRequest built =
        request(generatedOperationIndex("session.attachment.upload"), {sessionId}, {}, std::move(idempotencyKey));
    built.cancelToken = m_cancelToken;
    return upload(m_transport, std::move(built), std::move(data), std::move(filename), std::move(mimeType));
}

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
    return send<RunnerAppendResult, RunnerAppendRequest>(
        request(generatedOperationIndex("session.runner.append"), {sessionId}), std::move(body));
}

QCoro::Task<EventReplayPage> VexlorGeneratedClient::eventsReplay(QString aggregateId, Integer afterSeq, Text cursor,
                                                                 Integer limit) const
{
    // The one required query parameter: sent even when empty.
    VexlorQuery query{{u"aggregateId"_s, aggregateId}};
    putQuery(query, u"afterSeq"_s, afterSeq);
    putQuery(query, u"cursor"_s, cursor);
    putQuery(query, u"limit"_s, limit);
    return send<EventReplayPage>(request(generatedOperationIndex("events.replay"), {}, std::move(query)));
}

std::shared_ptr<VexlorSSESubscription> VexlorGeneratedClient::eventsStream(Text aggregateId, Integer afterSeq,
                                                                           Text workspaceId, Text lastEventId,
                                                                           VexlorSSEHandlers handlers) const
{
    VexlorQuery query;
    putQuery(query, u"aggregateId"_s, aggregateId);
    putQuery(query, u"afterSeq"_s, afterSeq);
    putQuery(query, u"workspaceId"_s, workspaceId);
    const VexlorRequest stream = request(generatedOperationIndex("events.stream"), {}, std::move(query));
    return m_transport->subscribeEvents(stream.path, stream.query, stream.auth, std::move(lastEventId),
                                        std::move(handlers));
}

} // namespace vexlor
