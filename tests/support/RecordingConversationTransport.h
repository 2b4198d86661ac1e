#pragma once

#include "VexlorOS/sessions/ConversationTransport.h"

#include <memory>
#include <vector>

namespace vexlor::test {

// Records the idempotency key and body of every mutating conversation request, then forwards to
// the wrapped transport (a fake, usually). Of a secrets submission it keeps the field id only.
class RecordingConversationTransport : public ConversationTransporting {
public:
    explicit RecordingConversationTransport(std::shared_ptr<ConversationTransporting> inner) : inner(std::move(inner))
    {
    }

    std::shared_ptr<ConversationTransporting> inner;
    std::vector<QString> keys;
    std::vector<QuestionAnswerRequest> answers;
    std::vector<QString> secretFieldIds;

    QCoro::Task<Session> getSession(QString id, std::optional<CancelToken> cancel = std::nullopt) override
    {
        return inner->getSession(id, cancel);
    }
    QCoro::Task<TranscriptPage> transcriptPage(QString id, std::optional<QString> c, std::optional<qint64> l,
                                               std::optional<CancelToken> cancel = std::nullopt) override
    {
        return inner->transcriptPage(id, c, l, cancel);
    }
    QCoro::Task<EventReplayPage> replayEvents(QString id, std::optional<qint64> after,
                                              std::optional<CancelToken> cancel = std::nullopt) override
    {
        return inner->replayEvents(id, after, cancel);
    }
    QCoro::Task<Session> interrupt(QString id, QString key) override
    {
        keys.push_back(key);
        return inner->interrupt(id, key);
    }
    QCoro::Task<> deleteSession(QString id, QString key) override
    {
        keys.push_back(key);
        return inner->deleteSession(id, key);
    }
    QCoro::Task<Session> answerQuestion(QString id, QuestionAnswerRequest body, QString key) override
    {
        keys.push_back(key);
        answers.push_back(body);
        return inner->answerQuestion(id, body, key);
    }
    QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString id, SessionSecretsSubmitRequest body,
                                                            QString key) override
    {
        keys.push_back(key);
        secretFieldIds.push_back(body.fieldId);
        return inner->submitSecrets(id, body, key);
    }
    QCoro::Task<QByteArray> attachmentData(QString id, QString attachmentId) override
    {
        return inner->attachmentData(id, attachmentId);
    }
    QCoro::Task<Capabilities> capabilities() override { return inner->capabilities(); }
};

} // namespace vexlor::test
