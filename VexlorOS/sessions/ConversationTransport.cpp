/*
 * Passes each conversation request straight to the generated client and hands back the task that
 * client returns. The three reads first go through withToken, which binds the request to the
 * caller's cancel token when there is one; the remaining calls use the stored client directly.
 * Arguments are moved along, and since no method awaits anything here, results and exceptions
 * reach the caller from the client's own task.
 */
#include "VexlorOS/sessions/ConversationTransport.h"

namespace vexlor {
namespace {

// The client as the caller's token asks: bound to it when one is given.
VexlorGeneratedClient withToken(const VexlorGeneratedClient &client, const std::optional<CancelToken> &cancel)
{
    // The result is a separate client value either way, so one call's token is not carried over to
    // the next.
    return cancel ? client.cancellable(*cancel) : client;
}

} // namespace

QCoro::Task<Session> LiveConversationTransport::getSession(QString sessionId, std::optional<CancelToken> cancel)
{
    return withToken(m_client, cancel).sessionGet(std::move(sessionId));
}

QCoro::Task<TranscriptPage> LiveConversationTransport::transcriptPage(QString sessionId, std::optional<QString> cursor,
                                                                      std::optional<qint64> limit,
                                                                      std::optional<CancelToken> cancel)
{
    return withToken(m_client, cancel).sessionTranscriptGet(std::move(sessionId), std::move(cursor), limit);
}

QCoro::Task<EventReplayPage> LiveConversationTransport::replayEvents(QString sessionId, std::optional<qint64> afterSeq,
                                                                     std::optional<CancelToken> cancel)
{
    // The nullopt is the cursor, which is left out: paging goes by afterSeq. The size matches the
    // one reachesLogEnd compares with, so 100 events mean there may be more, and 40 with no next
    // page mean the end.
    return withToken(m_client, cancel).sessionEventsReplay(std::move(sessionId), afterSeq, std::nullopt, replayLimit);
}

QCoro::Task<Session> LiveConversationTransport::interrupt(QString sessionId, QString idempotencyKey)
{
    return m_client.sessionInterrupt(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<> LiveConversationTransport::deleteSession(QString sessionId, QString idempotencyKey)
{
    return m_client.sessionDelete(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<Session> LiveConversationTransport::answerQuestion(QString sessionId, QuestionAnswerRequest body,
                                                               QString idempotencyKey)
{
    return m_client.sessionQuestionAnswer(std::move(sessionId), std::move(body), std::move(idempotencyKey));
}

QCoro::Task<SessionSecretsSubmitResponse>
LiveConversationTransport::submitSecrets(QString sessionId, SessionSecretsSubmitRequest body, QString idempotencyKey)
{
    return m_client.sessionSecretsSubmit(std::move(sessionId), std::move(body), std::move(idempotencyKey));
}

QCoro::Task<QByteArray> LiveConversationTransport::attachmentData(QString sessionId, QString attachmentId)
{
    return m_client.sessionAttachmentGet(std::move(sessionId), std::move(attachmentId));
}

QCoro::Task<Capabilities> LiveConversationTransport::capabilities()
{
    return m_client.capabilitiesGet();
}

} // namespace vexlor
