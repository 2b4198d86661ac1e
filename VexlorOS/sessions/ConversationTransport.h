#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationRequestBodies.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// Everything an open conversation asks of the control plane. Every operation either returns its
// result or throws what the client or the HTTP transport threw, unchanged.
class ConversationTransporting {
public:
    virtual ~ConversationTransporting() = default;

    virtual QCoro::Task<Session> getSession(QString sessionId) = 0;
    virtual QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, std::optional<QString> cursor,
                                                       std::optional<qint64> limit) = 0;
    // At most one page of 100 events after `afterSeq` (all of them when absent); never a cursor.
    virtual QCoro::Task<EventReplayPage> replayEvents(QString sessionId, std::optional<qint64> afterSeq) = 0;
    virtual QCoro::Task<Session> interrupt(QString sessionId, QString idempotencyKey) = 0;
    virtual QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) = 0;
    virtual QCoro::Task<Session> answerQuestion(QString sessionId, QuestionAnswerRequestBody body,
                                                QString idempotencyKey) = 0;
    // The values in `body` are secrets: implementations hand them on and keep nothing of them.
    virtual QCoro::Task<SessionSecretsSubmitReceipt>
    submitSecrets(QString sessionId, SessionSecretsSubmitRequestBody body, QString idempotencyKey) = 0;
    // The attachment's bytes exactly as the server sent them, whatever their type.
    virtual QCoro::Task<QByteArray> attachmentData(QString sessionId, QString attachmentId) = 0;
    virtual QCoro::Task<Capabilities> capabilities() = 0;
};

// The conversation transport over the generated client. Three requests the client has no
// operation for (answer, secrets, attachment bytes) go straight through the client's HTTP
// transport. Nothing is retried, cached, mapped or logged here.
class LiveConversationTransport final : public ConversationTransporting {
public:
    // Replay pages are fixed at this size; the store never follows a cursor.
    static constexpr qint64 replayLimit = 100;

    explicit LiveConversationTransport(VexlorGeneratedClient client) : m_client(std::move(client)) {}

    const VexlorGeneratedClient &client() const { return m_client; }

    QCoro::Task<Session> getSession(QString sessionId) override;
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, std::optional<QString> cursor,
                                               std::optional<qint64> limit) override;
    QCoro::Task<EventReplayPage> replayEvents(QString sessionId, std::optional<qint64> afterSeq) override;
    QCoro::Task<Session> interrupt(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<Session> answerQuestion(QString sessionId, QuestionAnswerRequestBody body,
                                        QString idempotencyKey) override;
    QCoro::Task<SessionSecretsSubmitReceipt> submitSecrets(QString sessionId, SessionSecretsSubmitRequestBody body,
                                                           QString idempotencyKey) override;
    QCoro::Task<QByteArray> attachmentData(QString sessionId, QString attachmentId) override;
    QCoro::Task<Capabilities> capabilities() override;

    // "/sessions/{id}" + tail, the id kept as one path segment.
    static QString sessionPath(const QString &sessionId, const QString &tail);

private:
    const VexlorGeneratedClient m_client;
};

} // namespace vexlor
