#pragma once

// A conversation store over the fake transport (wrapped in the scripted recorder, which can fail
// the requests the fake never fails and hold any request until released) and a hand-released ticker.

#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/SessionsTestSupport.h"
#include "tests/support/RecordingConversationTransport.h"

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

// One store over the demo session, its scripted transport and a hand-released ticker.
struct StoreRig {
    // `wait`: the store's pauses (a read of a hole in the log waits one out first).
    explicit StoreRig(Session session = sessionWith(LifecycleStatusParent::busy, ListSignal::running),
                      std::vector<TranscriptItem> transcript = {}, std::vector<EventEnvelope> events = {},
                      IntervalWait wait = &sleepFor)
        : fake(std::make_shared<FakeConversationTransport>(std::move(session), std::move(transcript),
                                                           std::move(events))),
          transport(std::make_shared<RecordingConversationTransport>(fake)),
          ticker(std::make_shared<ManualBusyTicker>()),
          store(std::make_unique<ConversationStore>(QStringLiteral("sess_1"), transport, ticker, std::move(wait)))
    {
    }

    std::shared_ptr<FakeConversationTransport> fake;
    std::shared_ptr<RecordingConversationTransport> transport;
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
