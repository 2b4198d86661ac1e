#include "VexlorOS/sessions/ConversationTransport.h"

#include "VexlorOS/client/VexlorHTTPPath.h"

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// The transport is held by the frame, so a request in flight outlives whoever started it.
template <class Result, class Body>
QCoro::Task<Result> postJSON(std::shared_ptr<VexlorHTTPTransporting> transport, QString path, Body body,
                             QString idempotencyKey)
{
    std::optional<Body> payload(std::move(body));
    std::optional<QString> key(std::move(idempotencyKey));
    QCoro::Task<Result> send =
        transport->send<Result, Body>(u"POST"_s, std::move(path), VexlorQuery{}, VexlorAuthRequirement::deployment,
                                      std::move(payload), std::move(key));
    co_return co_await std::move(send);
}

QCoro::Task<QByteArray> fetchBytes(std::shared_ptr<VexlorHTTPTransporting> transport, QString path)
{
    // Built as a local: g++ 12 destroys a braced temporary inside a co_await expression twice.
    VexlorRequest request{u"GET"_s,     std::move(path), VexlorQuery{}, VexlorAuthRequirement::deployment,
                          std::nullopt, std::nullopt};
    QCoro::Task<QByteArray> fetch = transport->fetchData(std::move(request));
    co_return co_await std::move(fetch);
}

} // namespace

QString LiveConversationTransport::sessionPath(const QString &sessionId, const QString &tail)
{
    return u"/sessions/"_s + VexlorHTTPPath::encodeSegment(sessionId) + tail;
}

QCoro::Task<Session> LiveConversationTransport::getSession(QString sessionId)
{
    return m_client.sessionGet(std::move(sessionId));
}

QCoro::Task<TranscriptPage> LiveConversationTransport::transcriptPage(QString sessionId, std::optional<QString> cursor,
                                                                      std::optional<qint64> limit)
{
    return m_client.sessionTranscriptGet(std::move(sessionId), std::move(cursor), limit);
}

QCoro::Task<EventReplayPage> LiveConversationTransport::replayEvents(QString sessionId, std::optional<qint64> afterSeq)
{
    return m_client.sessionEventsReplay(std::move(sessionId), afterSeq, std::nullopt, replayLimit);
}

QCoro::Task<Session> LiveConversationTransport::interrupt(QString sessionId, QString idempotencyKey)
{
    return m_client.sessionInterrupt(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<> LiveConversationTransport::deleteSession(QString sessionId, QString idempotencyKey)
{
    return m_client.sessionDelete(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<Session> LiveConversationTransport::answerQuestion(QString sessionId, QuestionAnswerRequestBody body,
                                                               QString idempotencyKey)
{
    return postJSON<Session>(m_client.transport(), sessionPath(sessionId, u"/question/answer"_s), std::move(body),
                             std::move(idempotencyKey));
}

QCoro::Task<SessionSecretsSubmitReceipt> LiveConversationTransport::submitSecrets(QString sessionId,
                                                                                  SessionSecretsSubmitRequestBody body,
                                                                                  QString idempotencyKey)
{
    return postJSON<SessionSecretsSubmitReceipt>(m_client.transport(), sessionPath(sessionId, u"/secrets"_s),
                                                 std::move(body), std::move(idempotencyKey));
}

QCoro::Task<QByteArray> LiveConversationTransport::attachmentData(QString sessionId, QString attachmentId)
{
    return fetchBytes(m_client.transport(),
                      sessionPath(sessionId, u"/attachments/"_s + VexlorHTTPPath::encodeSegment(attachmentId)));
}

QCoro::Task<Capabilities> LiveConversationTransport::capabilities()
{
    return m_client.capabilitiesGet();
}

} // namespace vexlor
