#pragma once

#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/TaskHandle.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#include "VexlorOS/sessions/ConversationTransport.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// What one catch-up round found, for the conversation to apply in this order: the page, the
// replayed events, the session.
struct ConversationCatchUpRound {
    Session session;
    // Whether the session ran (as the conversation showed it) when the round's session arrived.
    bool wasRunning = false;
    std::vector<TranscriptItem> page;
    // The events after the conversation's last sequence; none when the replay failed.
    std::vector<EventEnvelope> events;
};

// Polls an open conversation while its session runs: one round at once (or, right after a load,
// after the first tick), then one after every tick of the busy ticker, until the session stops
// running or the poll is cancelled. A round fetches the session, one transcript page and one
// replay, and hands what it found over in one `roundFound`; a round that fails or is cancelled
// hands over nothing (the next tick tries again). The poll only reads its conversation: whether
// the session runs, and the last sequence it has (the replay starts after it). A cancel moves the
// epoch on, so a cancelled task that wakes late ends without touching the poll that followed it.
class ConversationCatchUp : public QObject {
    Q_OBJECT

public:
    // Page size of a load and of a catch-up round; cursors are never followed.
    static constexpr qint64 transcriptPageLimit = 200;

    // What the poll reads of its conversation, on the GUI thread.
    struct Readings {
        std::function<bool()> sessionRuns;
        std::function<std::optional<qint64>()> lastSeq;
    };

    ConversationCatchUp(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                        std::shared_ptr<ConversationBusyTicker> ticker, Readings readings, QObject *parent = nullptr);
    ~ConversationCatchUp() override;

    bool isRunning() const { return m_task.has_value(); }
    qint64 epoch() const { return m_epoch; }

    // Starts polling when the session runs and no poll does. With `afterFetch` the first round
    // waits one tick: what it would fetch has just been fetched.
    void startIfNeeded(bool afterFetch = false);
    void cancel();
    // Starts or cancels as the session runs or not.
    void followSession();
    // The same after a load that fetched the session, a page and a replay just now: a poll it
    // starts waits one tick before its first round, so an opening asks for each of them once.
    void followSessionAfterLoad();

Q_SIGNALS:
    void roundFound(const vexlor::ConversationCatchUpRound &round);

private:
    QCoro::Task<> run(CancelToken token, qint64 epoch, bool waitFirst);
    // One round; it stops (with nothing) as soon as `token` is cancelled or the poll is gone.
    QCoro::Task<std::optional<ConversationCatchUpRound>> round(CancelToken token);

    const QString m_sessionId;
    const std::shared_ptr<ConversationTransporting> m_transport;
    const std::shared_ptr<ConversationBusyTicker> m_ticker;
    const Readings m_readings;
    std::optional<TaskHandle> m_task;
    qint64 m_epoch = 0;
};

} // namespace vexlor
