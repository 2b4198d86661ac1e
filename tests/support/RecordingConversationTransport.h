#pragma once

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/sessions/ConversationTransport.h"

#include <map>
#include <memory>
#include <vector>

namespace vexlor::test {

// The scripted conversation transport of the tests. Forwards every request to the wrapped
// transport (a fake, usually) and records the idempotency key and body of every mutating one; of
// a secrets submission it keeps the field id, and the values apart (only a test that checks they
// went untrimmed reads them). On request it fails what the fake never fails (capabilities, replay,
// the next answers or submissions), drops the session from submission receipts, and holds every
// request at `gate` while `holdRequests` is set, until the test releases it; while `holdReplays` is
// set, each replay waits at a gate of its own (`heldReplays`, in the order they were asked for).
class RecordingConversationTransport final : public ConversationTransporting {
public:
    explicit RecordingConversationTransport(std::shared_ptr<ConversationTransporting> inner) : inner(std::move(inner))
    {
    }

    std::shared_ptr<ConversationTransporting> inner;

    // ---- recorded ----
    std::vector<QString> keys;
    std::vector<QuestionAnswerRequest> answers;
    std::vector<QString> secretFieldIds;
    std::vector<std::map<QString, QString>> secretValues;
    int capabilitiesCalls = 0;

    // ---- scripted ----
    bool failCapabilities = false; // "No capabilities"
    bool failReplay = false;       // "Replay broke"
    int failAnswers = 0;           // the next answers fail: "Answer lost"
    int failSecrets = 0;           // the next submissions fail, unrecorded but for their values: "Vault unavailable"
    bool dropReceiptSessions = false;
    bool holdRequests = false;
    ManualBusyTicker gate;
    bool holdReplays = false;
    std::vector<std::shared_ptr<ManualBusyTicker>> heldReplays;

    QCoro::Task<Session> getSession(QString id, std::optional<CancelToken> cancel = std::nullopt) override
    {
        co_await hold();
        co_return co_await inner->getSession(id, cancel);
    }
    QCoro::Task<TranscriptPage> transcriptPage(QString id, std::optional<QString> cursor, std::optional<qint64> limit,
                                               std::optional<CancelToken> cancel = std::nullopt) override
    {
        co_await hold();
        co_return co_await inner->transcriptPage(id, cursor, limit, cancel);
    }
    QCoro::Task<EventReplayPage> replayEvents(QString id, std::optional<qint64> after,
                                              std::optional<CancelToken> cancel = std::nullopt) override
    {
        co_await hold();
        if (holdReplays) {
            const auto replayGate = std::make_shared<ManualBusyTicker>();
            heldReplays.push_back(replayGate);
            co_await replayGate->tick(CancelToken());
        }
        if (failReplay)
            throw VexlorAPIError(QStringLiteral("internal"), QStringLiteral("Replay broke"), 500);
        co_return co_await inner->replayEvents(id, after, cancel);
    }
    QCoro::Task<Session> interrupt(QString id, QString key) override
    {
        co_await hold();
        keys.push_back(key);
        co_return co_await inner->interrupt(id, key);
    }
    QCoro::Task<> deleteSession(QString id, QString key) override
    {
        co_await hold();
        keys.push_back(key);
        co_await inner->deleteSession(id, key);
    }
    QCoro::Task<Session> answerQuestion(QString id, QuestionAnswerRequest body, QString key) override
    {
        co_await hold();
        keys.push_back(key);
        answers.push_back(body);
        if (failAnswers > 0) {
            --failAnswers;
            throw VexlorAPIError(QStringLiteral("internal"), QStringLiteral("Answer lost"), 500);
        }
        co_return co_await inner->answerQuestion(id, body, key);
    }
    QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString id, SessionSecretsSubmitRequest body,
                                                            QString key) override
    {
        co_await hold();
        secretValues.push_back(body.values);
        if (failSecrets > 0) {
            --failSecrets;
            throw VexlorAPIError(QStringLiteral("internal"), QStringLiteral("Vault unavailable"), 500);
        }
        keys.push_back(key);
        secretFieldIds.push_back(body.fieldId);
        SessionSecretsSubmitResponse receipt = co_await inner->submitSecrets(id, body, key);
        if (dropReceiptSessions)
            receipt.session.reset();
        co_return receipt;
    }
    QCoro::Task<QByteArray> attachmentData(QString id, QString attachmentId) override
    {
        co_await hold();
        co_return co_await inner->attachmentData(id, attachmentId);
    }
    QCoro::Task<Capabilities> capabilities() override
    {
        ++capabilitiesCalls;
        co_await hold();
        if (failCapabilities)
            throw VexlorAPIError(QStringLiteral("internal"), QStringLiteral("No capabilities"), 500);
        co_return co_await inner->capabilities();
    }

private:
    QCoro::Task<> hold()
    {
        if (holdRequests)
            co_await gate.tick(CancelToken());
    }
};

} // namespace vexlor::test
