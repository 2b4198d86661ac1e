#pragma once

#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#ifndef Q_MOC_RUN
#include "VexlorOS/sessions/ConversationPageMapping.h"
#include "VexlorOS/sessions/NarrativeStream.h"
#endif
#include "VexlorOS/sessions/ConversationTransport.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// What one catch-up round found, for the conversation to apply in this order: the page, the
// replayed events, the session.
struct ConversationCatchUpRound {
    Session session;
    // When the session was asked for, on the conversation's clock of reads.
    std::optional<qint64> sessionAskedAt;
    // Whether the session ran (as the conversation showed it) when the round's session arrived.
    bool wasRunning = false;
    std::vector<TranscriptItem> page;
    // The page holds the newest items alone (it has a cursor to earlier ones).
    bool pageNewestOnly = false;
    // The rows of the page's items the conversation had not made yet, made on a worker when they
    // hold a long text (mapsOnAWorker); else none.
    std::vector<TranscriptItem> mappedItems;
    MappedItems mapped;
    // The events after `replayedAfter` (the conversation's last sequence, or where the events it
    // never took in begin); none when the replay failed.
    std::vector<EventEnvelope> events;
    std::optional<qint64> replayedAfter;
    // Whether the replay came back, and whether it reached the end of the log.
    bool replayed = false;
    bool replayReachedEnd = false;
    // The cleaning of the events' long answer texts, done on a worker (narrativeWork).
    detail::PreparedNarratives narratives;
    // When the replay was asked for, on the conversation's clock of reads (after the page came).
    std::optional<qint64> replayAskedAt;
};

// Polls an open conversation while its session runs: one round at once, then one after every
// tick of the busy ticker, until the session stops running or the poll is cancelled. A round
// fetches the session, one transcript page and one replay, and hands what it found over in one
// `roundFound`; a round that fails hands over nothing (the next tick tries again), and one
// cancelled hands over what it had once its page came (a page fetched is applied, as a round
// that runs its course applies it before it asks for the events).
// The poll only reads its conversation: whether the session runs, and the last sequence it has
// (the replay starts after it). Each poll runs on a token of its own, which a cancel (and the
// poll's end) cancels: a task that wakes to a cancelled token ends without touching anything, so
// one that wakes late leaves the poll that followed it alone.
//
// No round starts beside a load or another round: a load fetches what a round fetches, and a
// round cancelled a moment ago may still wait for its answer. Whatever asks for a start meanwhile
// (an event the load replays, a session handed over, the screen shown again) is answered when the
// last of them ends. `startIfNeeded` is the one place that starts rounds, and it holds to this.
//
// While the conversation's screen is away (between `leave` and `appear`) nothing polls; shown
// again, a conversation whose session runs catches up at once and follows per tick again.
class ConversationCatchUp : public QObject {
    Q_OBJECT

public:
    // Page size of a load and of a catch-up round; cursors are never followed.
    static constexpr qint64 transcriptPageLimit = 200;

    // What the poll reads of its conversation, on the GUI thread.
    struct Readings {
        std::function<bool()> sessionRuns;
        std::function<std::optional<qint64>()> lastSeq;
        // The items of a page the conversation would make into rows again (all of them: none given).
        std::function<std::vector<TranscriptItem>(const std::vector<TranscriptItem> &)> unmappedItems;
        // The conversation's clock of reads, moved on once per call.
        std::function<qint64()> readClock;
        // The cleaning a replay's long answer texts will cost, to be done ahead on a worker.
        std::function<std::optional<detail::NarrativeWork>(const std::vector<EventEnvelope> &)> narrativeWork;
        // An answer in the log has no stored form yet (none given: always so).
        std::function<bool()> storedFormOwed;
    };

    ConversationCatchUp(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                        std::shared_ptr<ConversationBusyTicker> ticker, Readings readings, QObject *parent = nullptr);
    ~ConversationCatchUp() override;

    bool isRunning() const { return m_run.has_value(); }

    // How a load ended, for the poll to follow: it got the session (the poll follows it), or it
    // did not (the poll is left as it was, unless something asked for it while the load ran).
    enum class LoadEnd { fetchedSession, fetchedNothing };

    // Held by a load from its first request to its end. Ending it (or letting it go, which counts
    // as `fetchedNothing`) follows the session as the load's end says, once no other load runs.
    class LoadInFlight {
    public:
        explicit LoadInFlight(ConversationCatchUp *poll);
        ~LoadInFlight();
        LoadInFlight(const LoadInFlight &) = delete;
        LoadInFlight &operator=(const LoadInFlight &) = delete;
        void end(LoadEnd how);

    private:
        QPointer<ConversationCatchUp> m_poll;
    };
    LoadInFlight loadBegins() { return LoadInFlight(this); }

    // Starts polling when the session runs and no poll does; the first round runs at once, or as
    // soon as the load or the cancelled round on its way has ended.
    void startIfNeeded();
    void cancel();
    // The conversation's screen went away: the poll stops, and nothing starts it again (a load
    // still on its way that ends now included) until the screen shows the conversation again.
    void leave();
    // The screen shows the conversation (again): while its session runs, the poll starts at once.
    void appear();
    // Starts or cancels as the session runs or not.
    void followSession();
    // The session stopped running, as an event of its log said. The server may store the last
    // answers after the page read last, and list them on the page alone: while an answer has no
    // stored form, one round more reads them, once no load or round runs, unless the session runs
    // again by then (the poll reads them). Cancelling the poll leaves it be; leaving the screen
    // puts it off until the screen shows the conversation again.
    void runEnded();

Q_SIGNALS:
    void roundFound(const vexlor::ConversationCatchUpRound &round);

private:
    class RoundInFlight;

    void loadEnded(LoadEnd how);
    // A load or a round has ended: a start asked for meanwhile is made now, once nothing else runs.
    void startIfAsked();
    void startClosingIfAsked();
    void startClosingRound();
    QCoro::Task<> closingRound(CancelToken token);
    QCoro::Task<> run(CancelToken token);
    // One round; it stops (with nothing) as soon as `token` is cancelled.
    QCoro::Task<std::optional<ConversationCatchUpRound>> round(CancelToken token);

    const QString m_sessionId;
    const std::shared_ptr<ConversationTransporting> m_transport;
    const std::shared_ptr<ConversationBusyTicker> m_ticker;
    const Readings m_readings;
    // The token of the running poll.
    std::optional<CancelToken> m_run;
    int m_loadsInFlight = 0;
    // Rounds waiting for an answer, a cancelled one included.
    int m_roundsInFlight = 0;
    // A start asked for while a load or a round was on its way.
    bool m_startDeferred = false;
    // The round after a run's end, asked for and not made yet, and the token of the one running.
    bool m_closingAsked = false;
    bool m_closingPosted = false;
    std::optional<CancelToken> m_closing;
    // Between `leave` and `appear`.
    bool m_away = false;
};

} // namespace vexlor
