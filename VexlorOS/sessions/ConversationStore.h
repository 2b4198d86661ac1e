#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/EventIdSet.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/sessions/ConversationActions.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#include "VexlorOS/sessions/ConversationCatchUp.h"
#include "VexlorOS/sessions/ConversationEntriesChange.h"
#include "VexlorOS/sessions/ConversationFollowState.h"
#include "VexlorOS/sessions/ConversationHeader.h"
#include "VexlorOS/sessions/ConversationTranscript.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#include "VexlorOS/sessions/ConversationTransport.h"
#include "VexlorOS/sessions/ConversationViewState.h"
#endif
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

class ConversationStore;

// Why a load runs. Only the first load of a screen shows the loading state.
enum class ConversationLoadTrigger { initial, refresh, reconnect };

using OptionalChrome = std::optional<ConversationChromeModel>;
using OptionalContextUsage = std::optional<ContextUsage>;
using OptionalText = std::optional<QString>;
using OptionalSeq = std::optional<qint64>;

// Everything one open conversation shows: the transcript of one session, its header, the load
// and stream states, the interaction gate, the latest suggestion pills, the context usage and the
// capabilities the control plane grants. Lives on the GUI thread; every published field is a
// property whose signal fires when its value changes, with two kinds of exception: `entriesChanged`
// fires on every assignment of the rows (`entriesChangedAt` only on a change), and the title and
// status announcements fire each time one is made, so that a repeated one is spoken again.
//
// The store is the one object the screens observe; it routes what comes in to its parts and
// derives the rest. The transcript owns the rows, the header the session's title, status and usage
// (with the busy hold), the follow state what the reader follows, the catch-up the polling while
// the session runs, and the actions the user's requests. The store reaches the control plane only
// through its transport. Live events come in through `ingest`, which the conversation screen
// connects to its claim on the stream coordinator (the store does not subscribe itself). Where the
// user goes from here (a subagent, the context, the session info, the project settings, away
// after an archive) the store says through its signals. Asynchronous operations never
// throw (except `loadAttachment`) and may outlive the store: after every wait they check that it
// still exists.
class ConversationStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
    Q_PROPERTY(vexlor::OptionalChrome chrome READ chrome NOTIFY chromeChanged)
    Q_PROPERTY(vexlor::ConversationEntries entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(vexlor::ConversationLoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(vexlor::ConversationStreamState streamState READ streamState NOTIFY streamStateChanged)
    Q_PROPERTY(bool followMode READ followMode WRITE setFollowMode NOTIFY followModeChanged)
    Q_PROPERTY(bool hasUnseenContent READ hasUnseenContent WRITE setHasUnseenContent NOTIFY hasUnseenContentChanged)
    Q_PROPERTY(vexlor::OptionalText lastErrorMessage READ lastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(vexlor::OptionalSeq lastSeq READ lastSeq NOTIFY lastSeqChanged)
    Q_PROPERTY(vexlor::OptionalText selectedSubagentId READ selectedSubagentId WRITE setSelectedSubagentId NOTIFY
                   selectedSubagentIdChanged)
    Q_PROPERTY(vexlor::ConversationInteractionGate interactionGate READ interactionGate NOTIFY interactionGateChanged)
    Q_PROPERTY(
        vexlor::SuggestionPills latestSuggestionPills READ latestSuggestionPills NOTIFY latestSuggestionPillsChanged)
    Q_PROPERTY(vexlor::OptionalText titleAnnouncement READ titleAnnouncement NOTIFY titleAnnouncementChanged)
    Q_PROPERTY(vexlor::OptionalText statusAnnouncement READ statusAnnouncement NOTIFY statusAnnouncementChanged)
    Q_PROPERTY(vexlor::OptionalContextUsage contextUsage READ contextUsage NOTIFY contextUsageChanged)
    Q_PROPERTY(QSet<QString> capabilityFeatures READ capabilityFeatures NOTIFY capabilityFeaturesChanged)
    Q_PROPERTY(bool isArchiving READ isArchiving NOTIFY isArchivingChanged)

public:
    static inline const QString textCannotEdit = QStringLiteral("This session can't accept edits.");
    static inline const QString textAnswerToContinue = QStringLiteral("Answer the question above to continue.");
    static inline const QString textSecretToContinue = QStringLiteral("Enter the requested secret above to continue.");

    // A hole in the log is read once no other was seen for this long (holes seen close together
    // share one read), at most this many such waits after the first; a failed read is asked again
    // after the first back-off, twice as long each time up to the last.
    static constexpr std::chrono::milliseconds holeReadQuiet{100};
    static constexpr int holeReadMostWaits = 5;
    static constexpr std::chrono::milliseconds holeReadFirstBackOff{1000};
    static constexpr std::chrono::milliseconds holeReadLastBackOff{30000};

    ConversationStore(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                      std::shared_ptr<ConversationBusyTicker> busyTicker, IntervalWait wait = &sleepFor,
                      QObject *parent = nullptr);
    ~ConversationStore() override;

    // ---- published state ----
    const QString &sessionId() const { return m_sessionId; }
    const OptionalChrome &chrome() const { return m_header.chrome(); }
    const ConversationEntries &entries() const { return m_transcript.entries(); }
    const ConversationLoadState &loadState() const { return m_loadState; }
    const ConversationStreamState &streamState() const { return m_streamState; }
    bool followMode() const { return m_follow.followMode(); }
    void setFollowMode(bool follow) { m_follow.setFollowMode(follow); }
    bool hasUnseenContent() const { return m_follow.hasUnseenContent(); }
    void setHasUnseenContent(bool unseen) { m_follow.setHasUnseenContent(unseen); }
    const OptionalText &lastErrorMessage() const { return m_lastErrorMessage; }
    const OptionalSeq &lastSeq() const { return m_lastSeq; }
    const OptionalText &selectedSubagentId() const { return m_selectedSubagentId; }
    void setSelectedSubagentId(OptionalText id);
    ConversationInteractionGate interactionGate() const { return m_interactionGate; }
    const SuggestionPills &latestSuggestionPills() const { return m_latestSuggestionPills; }
    const OptionalText &titleAnnouncement() const { return m_header.titleAnnouncement(); }
    const OptionalText &statusAnnouncement() const { return m_header.statusAnnouncement(); }
    const OptionalContextUsage &contextUsage() const { return m_header.contextUsage(); }
    const QSet<QString> &capabilityFeatures() const { return m_capabilityFeatures; }
    bool isArchiving() const { return m_isArchiving; }

    // ---- unpublished state, read through the parts that own it ----
    bool hasLoadedOnce() const { return m_hasLoadedOnce; }
    // The ids of every event taken in since the store was made, to drop repeats; never trimmed.
    const EventIdSet &seenEventIds() const { return m_seenEventIds; }
    const ConversationTranscript &transcript() const { return m_transcript; }
    const ConversationHeader &header() const { return m_header; }
    const ConversationCatchUp &catchUp() const { return m_catchUp; }

    // ---- loading ----
    // Loads once (the first time), then reports the stream as connecting or live.
    QCoro::Task<> start();
    QCoro::Task<> refresh();
    QCoro::Task<> reconnect();
    // Capabilities, the session, one transcript page and one replay, in that order.
    QCoro::Task<> load(ConversationLoadTrigger trigger);
    void updateStreamState();
    // The live stream dropped and is on its way back: reconnecting until updateStreamState().
    void markStreamReconnecting();
    // Cancels the catch-up and sends one quiet session fetch (which marks the session read). Until
    // `appear`, nothing starts the catch-up again: a load still on its way ends without it.
    void leave();
    // The screen shows the conversation (again): its loads and the session may start the catch-up,
    // and while the session runs a round catches up at once (once the load on its way has ended).
    void appear() { m_catchUp.appear(); }
    // The session as this opening of the conversation fetched it, for every part of the screen
    // that needs it as it opens (the first load, the composer): the fetch on its way is joined, a
    // fetch that has landed since the screen last left is taken, and only otherwise is the session
    // fetched. A failed fetch is not kept. Throws the fetch's failure.
    QCoro::Task<Session> openingSession();
    // Stops the catch-up until the session is seen running again.
    void cancelCatchUp() { m_catchUp.cancel(); }

    // ---- derived readings ----
    bool showsPendingActivity() const;
    bool allowsAskQuestion() const;
    bool allowsChatSecrets() const;

    // ---- user actions ----
    QCoro::Task<> interrupt();
    QCoro::Task<> archive();
    // The bytes of an attachment; the one operation that throws (the caller shows its own failure).
    QCoro::Task<QByteArray> loadAttachment(QString attachmentId);
    // An answer and a submission come back with the failure's text when the control plane did not
    // take them (also published as `lastErrorMessage`), so the block that sent them can say why
    // beside itself; nothing when they went through or there was nothing to send.
    QCoro::Task<std::optional<QString>> answerQuestion(QString entryId, QString questionId,
                                                       std::vector<QString> optionIds,
                                                       std::optional<QString> freeText = std::nullopt);
    QCoro::Task<std::optional<QString>> submitSecrets(QString entryId, QString fieldId,
                                                      std::map<QString, QString> values);

    // ---- live events and sessions from elsewhere ----
    // An event from the live stream (or from anywhere but a replay the store asked for), taken in
    // at once; while a load reads the log from its first event, after the log, so that the
    // transcript meets every event in the log's order.
    void ingest(const EventEnvelope &event);
    // A session the control plane returned; `expectingReply` holds the header busy until the agent replies.
    void applySession(const Session &session, bool expectingReply);

    // ---- composer hand-offs and edits ----
    void beginAdmit();
    void echoPrompt(const QString &text, const QString &idempotencyKey);
    void retractPrompt(const QString &idempotencyKey);
    // Cuts the entries from the edited prompt on; pages read before the control plane took the
    // edit do not bring them back (ConversationTranscript::truncate).
    void truncate(const QString &fromEntryId);
    // The edit after a truncate did not go through: the next page brings the cut entries back.
    void cancelTruncate() { m_transcript.restoreCutRows(); }
    std::optional<QString> editBlockedReason() const;
    bool canEdit() const { return !editBlockedReason().has_value(); }

    // ---- where the user goes from here: each says so through its signal ----
    // Selects the subagent and asks for its screen (`openSubagent`).
    void selectSubagent(const QString &subagentId);
    void requestContext() { Q_EMIT openContext(m_sessionId); }
    void requestSessionInfo() { Q_EMIT openSessionInfo(m_sessionId); }
    // The settings of the session's project (`openProjectSettings`); nothing before the session
    // is known or when it belongs to no project.
    void requestProjectSettings();

    // The text shown for a failure (kept here for the stores that say failures as this one does).
    static QString failureMessage(const std::exception_ptr &error)
    {
        return ConversationActions::failureMessage(error);
    }

Q_SIGNALS:
    void chromeChanged();
    void entriesChanged();
    // Beside every `entriesChanged` that altered the entries: which of them changed (nothing is
    // emitted for an assignment that left them equal).
    void entriesChangedAt(vexlor::ConversationEntriesChange change);
    void loadStateChanged();
    void streamStateChanged();
    void followModeChanged();
    void hasUnseenContentChanged();
    void lastErrorMessageChanged();
    void lastSeqChanged();
    void selectedSubagentIdChanged();
    void interactionGateChanged();
    void latestSuggestionPillsChanged();
    void titleAnnouncementChanged();
    void statusAnnouncementChanged();
    void contextUsageChanged();
    void capabilityFeaturesChanged();
    void isArchivingChanged();
    // A load read the session, as the control plane gave it (before the transcript is read).
    void sessionLoaded(const vexlor::Session &session);
    // The conversation learnt that the prompt with this message id was admitted: by its stream's
    // `prompt.admitted` or a page's prompt. Once per message id.
    void promptAdmittedSeen(const QString &messageId);

    // Where the user asked to go; the composition connects them to its navigation.
    void openSubagent(const QString &sessionId, const QString &subagentId);
    void openContext(const QString &sessionId);
    void openSessionInfo(const QString &sessionId);
    void openProjectSettings(const QString &workspaceId, const QString &title);
    // The archive went through. A receiver may hand the conversation away (and end the store).
    void archived();
    // A prompt (or a secret without a session in reply) is on its way to the agent.
    void followAwayNeeded();

private:
    // Every published assignment of the store's own fields goes through one of these, which notify
    // only on a change.
    void setLoadState(ConversationLoadState state);
    void setStreamState(ConversationStreamState state);
    void setLastErrorMessage(OptionalText message);
    void setLastSeq(OptionalSeq seq);
    void setInteractionGate(ConversationInteractionGate gate);
    void setLatestSuggestionPills(SuggestionPills pills);
    void setCapabilityFeatures(QSet<QString> features);
    void setArchiving(bool archiving);

    // `empty` without entries, else `ready`.
    ConversationLoadState settledLoadState() const;
    // The rows normalised, then the pills and the gate derived from them.
    void reconcileInteractiveState();
    void refreshInteractionGate();
    void applyGate(const JSONObject &eventData);
    // The steps of a load; `holdsLiveEvents` says whether the load holds live events back.
    QCoro::Task<ConversationCatchUp::LoadEnd> loadSteps(ConversationLoadTrigger trigger, bool &holdsLiveEvents);
    void holdLiveEvents(bool &holds);
    // The rows of a load or catch-up page, then what they decide.
    // `arrivedAt`: when the page came, on the clock of reads.
    // `newestOnly`: the page holds the newest items alone (it has a cursor to earlier ones).
    void applyTranscriptItems(const std::vector<TranscriptItem> &items, std::optional<qint64> arrivedAt,
                              bool newestOnly = false);
    // A replay page the store asked for, after a page of the transcript, in order.
    // `after`: where the replay began (after that sequence; nothing: the log's beginning).
    // `askedAt`: when it was asked for, on the clock of reads.
    // `prepared`: the cleaning of its long answer texts, done ahead (ConversationTranscript::narrativeWork).
    void ingestReplay(const std::vector<EventEnvelope> &events, bool reachesLogEnd, std::optional<qint64> after,
                      std::optional<qint64> askedAt, const detail::PreparedNarratives &prepared = {});
    // Where the next page's replay begins: after the conversation's last sequence, or, in a session
    // that writes answers without item id, where the log stops being known whole.
    std::optional<qint64> replayStart() const;
    // One event in the log's order: applied to every part, or retaken when seen before.
    // `replayed`: a replay the store asked for brought it.
    void takeEvent(const EventEnvelope &event, bool replayed = false);
    void retakeEvent(const EventEnvelope &event, bool replayed);
    void takeLiveEvent(const EventEnvelope &event);
    void takeLiveEvent(const EventEnvelope &event, const detail::PreparedNarratives &prepared);
    QCoro::Task<> takeAfterNarrativeWork(EventEnvelope event, detail::NarrativeWork work);
    // A load that held live events back has ended: when no other holds them, they are taken in.
    void releaseLiveEvents();
    // Events were taken in past a hole in the log (the stream skipped some, or a replay stopped
    // short of the log's end): one read at a time reads from where the log stops being known whole,
    // shortly, so that holes seen close together share it; a read that fails is asked again by
    // itself, after a longer wait each time.
    // The live stream stopped, to start again after the end of the log known then.
    // `heardAt`: when it did, on the clock of reads (a restart held back behind other live events).
    void streamRestarts(std::optional<qint64> heardAt = std::nullopt);
    void readLogHoleIfNeeded();
    bool needsLogRead() const;
    QCoro::Task<> readLogHoles(CancelToken token);
    // What a catch-up round found: its page, its events, then its session.
    void applyCatchUpRound(const ConversationCatchUpRound &round);
    void sendMarkRead(const char *why);

    // One fetch of the session and how it ended; `landed` is cancelled (opened) when it ends.
    struct SessionFetch {
        CancelToken landed;
        std::optional<Session> value;
        std::exception_ptr failure;
    };

    const QString m_sessionId;
    ConversationLoadState m_loadState;
    ConversationStreamState m_streamState;
    OptionalText m_lastErrorMessage;
    OptionalSeq m_lastSeq;
    OptionalText m_selectedSubagentId;
    ConversationInteractionGate m_interactionGate = ConversationInteractionGate::open;
    SuggestionPills m_latestSuggestionPills;
    QSet<QString> m_capabilityFeatures;
    bool m_isArchiving = false;

    const std::shared_ptr<ConversationTransporting> m_transport;
    const ConversationActions m_actions;
    bool m_hasLoadedOnce = false;
    EventIdSet m_seenEventIds;
    ConversationTranscript m_transcript;
    // The busy hold's reading of the rows: whether a narrative with text follows the anchor.
    const ConversationBusyHold::Replied m_replied = [this](const std::optional<QString> &anchorId) {
        return m_transcript.hasReply(anchorId);
    };
    ConversationHeader m_header;
    ConversationFollowState m_follow;
    ConversationCatchUp m_catchUp;
    // The session fetch of this opening, until the screen leaves.
    std::shared_ptr<SessionFetch> m_openingFetch;
    // Loads holding live events back, and the live events held.
    int m_liveEventHolds = 0;
    // (Nothing where the stream started again meanwhile.) Each with the time of the clock of reads
    // it was heard at: one heard before a page came came before it.
    struct HeldLiveEvent {
        std::optional<EventEnvelope> event;
        qint64 heardAt = 0;
    };
    std::vector<HeldLiveEvent> m_heldLiveEvents;
    // While held events are let go: when the one taken now was heard.
    std::optional<qint64> m_heardAt;
    const IntervalWait m_wait;
    // The read of the log's holes, while one is waiting or on its way, and how many times a hole
    // was seen (a read waits while they keep coming).
    std::optional<CancelToken> m_holeRead;
    int m_holesSeen = 0;
    // When the replay of that read now on its way was asked for (none while it waits).
    std::optional<qint64> m_holeReadAskedAt;
    // Moves on as pages come and replays are asked for: a page that came before a replay was asked
    // for holds no stored form of an answer begun past the log's end that replay found.
    qint64 m_readClock = 0;
    // When the last page came, and whether a read of the log to its end asked for after it is still
    // owed: pairing the answers with the page's stored forms needs one, also once the session stopped
    // and no round reads on.
    qint64 m_pageArrivedAt = 0;
    bool m_logReadOwed = false;
    // When the stream last told the session's status, on the same clock: a session fetched before
    // that is older than what the header shows.
    std::optional<qint64> m_statusToldAt;
    // Whether the stream told the status after a fetch asked for at `askedAt` (on the clock of reads).
    bool statusToldSince(qint64 askedAt) const;
    // The message ids of the admitted prompts said so far.
    QSet<QString> m_admittedMessageIds;
    void noteAdmitted(const QString &messageId);
};

} // namespace vexlor
