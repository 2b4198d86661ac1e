#pragma once

// A conversation store over the fake transport and a hand-released ticker, plus a transport that
// can fail the two requests the fake never fails and hold any request until released.

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/SessionsTestSupport.h"

#include <QObject>

#include <memory>

namespace vexlor::test {

inline Session sessionWith(LifecycleStatusParent lifecycle, ListSignal signal,
                           const QString &title = QStringLiteral("Inbox polish"))
{
    Session session = FakeConversationFixtures::session();
    session.lifecycleStatus = lifecycle;
    session.listSignal = signal;
    session.title = title;
    session.childrenRunning = false;
    return session;
}

inline EventEnvelope seqEvent(EventType type, JSONObject data, const QString &id, std::optional<qint64> seq,
                              const QString &createdAt = QStringLiteral("2099-01-01T00:00:00Z"))
{
    EventEnvelope out = event(type, std::move(data), id, createdAt, QStringLiteral("sess_1"));
    if (seq)
        out.durable = DurableRef{QStringLiteral("sess_1"), *seq, 1};
    return out;
}

// Forwards to the fake, failing capabilities or replay on request and, while `holdRequests` is
// set, holding every request at `gate` until the test releases it.
class ScriptedConversationTransport final : public ConversationTransporting {
public:
    explicit ScriptedConversationTransport(std::shared_ptr<FakeConversationTransport> fake) : fake(std::move(fake)) {}

    std::shared_ptr<FakeConversationTransport> fake;
    bool failCapabilities = false;
    bool failReplay = false;
    bool holdRequests = false;
    ManualBusyTicker gate;
    int capabilitiesCalls = 0;

    QCoro::Task<Session> getSession(QString sessionId, std::optional<CancelToken> = std::nullopt) override
    {
        co_await hold();
        co_return co_await fake->getSession(sessionId);
    }
    QCoro::Task<TranscriptPage> transcriptPage(QString sessionId, std::optional<QString> cursor,
                                               std::optional<qint64> limit,
                                               std::optional<CancelToken> = std::nullopt) override
    {
        co_await hold();
        co_return co_await fake->transcriptPage(sessionId, cursor, limit);
    }
    QCoro::Task<EventReplayPage> replayEvents(QString sessionId, std::optional<qint64> afterSeq,
                                              std::optional<CancelToken> = std::nullopt) override
    {
        co_await hold();
        if (failReplay)
            throw VexlorAPIError(QStringLiteral("internal"), QStringLiteral("Replay broke"), 500);
        co_return co_await fake->replayEvents(sessionId, afterSeq);
    }
    QCoro::Task<Session> interrupt(QString sessionId, QString key) override
    {
        co_await hold();
        co_return co_await fake->interrupt(sessionId, key);
    }
    QCoro::Task<> deleteSession(QString sessionId, QString key) override
    {
        co_await hold();
        co_await fake->deleteSession(sessionId, key);
    }
    QCoro::Task<Session> answerQuestion(QString sessionId, QuestionAnswerRequest body, QString key) override
    {
        co_await hold();
        co_return co_await fake->answerQuestion(sessionId, body, key);
    }
    QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString sessionId, SessionSecretsSubmitRequest body,
                                                            QString key) override
    {
        co_await hold();
        co_return co_await fake->submitSecrets(sessionId, body, key);
    }
    QCoro::Task<QByteArray> attachmentData(QString sessionId, QString attachmentId) override
    {
        co_await hold();
        co_return co_await fake->attachmentData(sessionId, attachmentId);
    }
    QCoro::Task<Capabilities> capabilities() override
    {
        ++capabilitiesCalls;
        co_await hold();
        if (failCapabilities)
            throw VexlorAPIError(QStringLiteral("internal"), QStringLiteral("No capabilities"), 500);
        co_return co_await fake->capabilities();
    }

private:
    QCoro::Task<> hold()
    {
        if (holdRequests)
            co_await gate.tick(CancelToken());
    }
};

// One store over the demo session, its transport and a hand-released ticker.
struct StoreRig {
    explicit StoreRig(Session session = sessionWith(LifecycleStatusParent::busy, ListSignal::running),
                      std::vector<TranscriptItem> transcript = {}, std::vector<EventEnvelope> events = {})
        : fake(std::make_shared<FakeConversationTransport>(std::move(session), std::move(transcript),
                                                           std::move(events))),
          transport(std::make_shared<ScriptedConversationTransport>(fake)),
          ticker(std::make_shared<ManualBusyTicker>()),
          store(std::make_unique<ConversationStore>(QStringLiteral("sess_1"), transport, ticker))
    {
    }

    std::shared_ptr<FakeConversationTransport> fake;
    std::shared_ptr<ScriptedConversationTransport> transport;
    std::shared_ptr<ManualBusyTicker> ticker;
    std::unique_ptr<ConversationStore> store;
};

// Counts the emissions of one signal.
template <class Signal> std::shared_ptr<int> countEmissions(ConversationStore &store, Signal signal)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(&store, signal, &store, [count] { ++*count; });
    return count;
}

} // namespace vexlor::test
