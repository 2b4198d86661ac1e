#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/platform/async/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// Everything an open conversation asks of the control plane. Every operation either returns its
// result or throws what the client or the HTTP transport threw, unchanged. The reads that loads and
// catch-ups repeat take the caller's token: cancelling it aborts the request (CancelledError).
class ConversationTransporting {
public:
    // A replay page holds at most this many events.
    static constexpr qint64 replayPageLimit = 100;

    virtual ~ConversationTransporting() = default;

    // Whether a replay page holds every event up to the end of the log as it stood when the page
    // was answered: a page that is not full and names no next page.
    static bool reachesLogEnd(const EventReplayPage &page)
    {
        return !page.cursor.next && qint64(page.data.size()) < replayPageLimit;
    }

    virtual QCoro::Task<Session> getSession(QString sessionId, std::optional<CancelToken> cancel = std::nullopt) = 0;
    virtual QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, std::optional<QString> cursor,
                                                       std::optional<qint64> limit,
                                                       std::optional<CancelToken> cancel = std::nullopt) = 0;
    // At most one page of 100 events after `afterSeq` (all of them when absent); never a cursor.
    virtual QCoro::Task<EventReplayPage> replayEvents(QString sessionId, std::optional<qint64> afterSeq,
                                                      std::optional<CancelToken> cancel = std::nullopt) = 0;
    virtual QCoro::Task<Session> interrupt(QString sessionId, QString idempotencyKey) = 0;
    virtual QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) = 0;
    virtual QCoro::Task<Session> answerQuestion(QString sessionId, QuestionAnswerRequest body,
                                                QString idempotencyKey) = 0;
    // The values in `body` are secrets: implementations hand them on and keep nothing of them.
    virtual QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString sessionId, SessionSecretsSubmitRequest body,
                                                                    QString idempotencyKey) = 0;
    // The attachment's bytes exactly as the server sent them, whatever their type.
    virtual QCoro::Task<QByteArray> attachmentData(QString sessionId, QString attachmentId) = 0;
    virtual QCoro::Task<Capabilities> capabilities() = 0;
};

// The conversation transport over the generated client: every request is one of its operations.
// Nothing is retried, cached, mapped or logged here.
class LiveConversationTransport final : public ConversationTransporting {
public:
    // Replay pages are fixed at this size; the store never follows a cursor.
    static constexpr qint64 replayLimit = replayPageLimit;

    explicit LiveConversationTransport(VexlorGeneratedClient client) : m_client(std::move(client)) {}

    const VexlorGeneratedClient &client() const { return m_client; }

    QCoro::Task<Session> getSession(QString sessionId, std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, std::optional<QString> cursor,
                                               std::optional<qint64> limit,
                                               std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<EventReplayPage> replayEvents(QString sessionId, std::optional<qint64> afterSeq,
                                              std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<Session> interrupt(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<> deleteSession(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<Session> answerQuestion(QString sessionId, QuestionAnswerRequest body, QString idempotencyKey) override;
    QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString sessionId, SessionSecretsSubmitRequest body,
                                                            QString idempotencyKey) override;
    QCoro::Task<QByteArray> attachmentData(QString sessionId, QString attachmentId) override;
    QCoro::Task<Capabilities> capabilities() override;

private:
    const VexlorGeneratedClient m_client;
};

} // namespace vexlor
