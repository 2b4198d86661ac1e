#pragma once

#include "VexlorOS/client/RecentEventWindow.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vexlor {

class VexlorSSESubscription;

// How a session runner learns what happens in its session: its own event stream, the seeding at
// start, and the durable sequence numbers it has taken in, with catch-ups from the replay API
// that bring what the stream missed and repair the stream. Every durable event is handed on
// once, live or replayed. Main thread only.
class LocalRunnerIntake : public QObject {
public:
    static constexpr qint64 pageLimit = 100;

    // Where the intake hands on what it learns.
    struct Handlers {
        // The session's earlier conversation, read once by the seeding.
        std::function<void(const std::vector<TranscriptItem> &)> seeded;
        // A new event of the session, live or from a catch-up page, to be acted upon; also, once,
        // a reply in the history that no runner acted on (see `seed`).
        std::function<void(const EventEnvelope &)> dispatch;
        // Events of the session's history, never acted upon but for their admitted prompts:
        // queues those not seen before (and not taken up by a turn already) and returns how many.
        std::function<size_t(const std::vector<EventEnvelope> &)> enqueueAdmittedPrompts;
        // The control plane's event log was reset: the numbers seen so far no longer compare
        // with the new ones.
        std::function<void()> logReset;
    };

    // `api` reads the session's transcript, replays its events and opens its stream.
    LocalRunnerIntake(VexlorGeneratedClient api, QString sessionId, LocalRuntimeIntervals intervals, Handlers handlers);
    ~LocalRunnerIntake() override;

    // (Re)opens the event stream of the session.
    void subscribe();
    // Waits until the stream opened by the last `subscribe` is open or has failed, at most the
    // stream open limit.
    QCoro::Task<> waitForStream(CancelToken token);
    // Once at start: the conversation, the position in the log and the waiting prompts. Every
    // event the log holds by then is history, up to the newest: only a prompt admitted and not
    // yet taken up is owed, and a reply to the runner's own question that no runner acted on
    // (`LocalRunnerWork::replyNotActedOn`) is dispatched. A log that cannot be read is read by the
    // next catch-up instead.
    QCoro::Task<> seed(CancelToken token);
    // Replays what came after the last taken-in event and repairs the stream. A catch-up while
    // another runs ends at once.
    QCoro::Task<> catchUp(CancelToken token);
    // Takes in nothing more: the stream closes, catch-ups end.
    void close();

    // Stable order of a replay page: by durable sequence number, events without one last.
    static std::vector<EventEnvelope> sortedPage(std::vector<EventEnvelope> envelopes);

    qint64 lastDurableSeq() const { return m_lastDurableSeq; }
    bool sseFailed() const { return m_sseFailed; }
    bool isCatchingUp() const { return m_catchUpRunning; }
    // Whether the stream of the last `subscribe` has opened (its head arrived).
    bool isStreamOpen() const { return m_streamOpen; }

private:
    void handleServerEvent(const EventEnvelope &envelope, bool fromCatchUp);
    // Reads the whole log as history (position, taken-in events, owed prompts); false when it
    // could not be read.
    QCoro::Task<bool> readHistory(CancelToken token);
    // Records a durable event as taken in; false when it was taken in before.
    bool takeIn(const EventEnvelope &envelope);
    void startCatchUp();
    void startRewindCheck();
    void onStreamOpened(quint64 streamGeneration);
    void onStreamError(quint64 streamGeneration);
    // Whether the control plane's event log was found reset (and the position moved back).
    QCoro::Task<bool> detectRewind(CancelToken token);
    // Whether prompts that the stream missed were found on the first replay page and queued.
    QCoro::Task<bool> adoptFirstPagePrompts(CancelToken token);

    const VexlorGeneratedClient m_api;
    const QString m_sessionId;
    const LocalRuntimeIntervals m_intervals;
    const Handlers m_handlers;
    bool m_closed = false;
    std::shared_ptr<VexlorSSESubscription> m_subscription;
    quint64 m_streamGeneration = 0; // errors of an older stream are ignored
    bool m_sseFailed = false;
    bool m_streamOpen = false;
    // Cancelled once the current stream has opened or failed: ends the start's wait for it.
    CancelToken m_streamSettled;
    bool m_catchUpRunning = false;
    qint64 m_lastDurableSeq = -1;
    bool m_seeded = false;      // the seeding has run (whether or not it could read the log)
    bool m_historyRead = false; // the log as it stood at start has been taken in
    // Durable events already taken in (the newest few thousand).
    RecentEventWindow m_takenEvents;
    TaskHandle m_catchUpTask;
    TaskHandle m_rewindTask;
};

} // namespace vexlor
