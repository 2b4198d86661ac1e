#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/RecentEventWindow.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/platform/async/TaskHandle.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#include "VexlorOS/sessions/ConversationEntriesChange.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#include "VexlorOS/sessions/ConversationTransport.h"
#include "VexlorOS/sessions/ConversationViewState.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"
#endif

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

class ConversationStore;

// Why a load runs. Only the first load of a screen shows the loading state.
enum class ConversationLoadTrigger { initial, refresh, reconnect };

using ConversationEntries = std::vector<ConversationTranscriptEntry>;
using OptionalChrome = std::optional<ConversationChromeModel>;
using OptionalContextUsage = std::optional<ContextUsage>;
using OptionalText = std::optional<QString>;
using OptionalSeq = std::optional<qint64>;
using SuggestionPills = std::vector<SuggestionPillContent>;

// Everything one open conversation shows: the transcript of one session, its header, the load
// and stream states, the interaction gate, the latest suggestion pills, the context usage and the
// capabilities the control plane grants. Lives on the GUI thread; every published field is a
// property whose signal fires on every assignment, also when the value stays the same.
//
// The store reaches the control plane only through its transport. Live events come in through
// `ingest` (the conversation screen routes the stream coordinator's events here; the store does
// not subscribe). While the session runs, a catch-up task re-fetches the session, one transcript
// page and one replay once per tick. Asynchronous operations never throw (except
// `loadAttachment`) and may outlive the store: after every wait they check that it still exists.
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
    // Page sizes of a load and of a catch-up round; cursors are never followed.
    static constexpr qint64 transcriptPageLimit = 200;

    static inline const QString textTitleUpdatedPrefix = QStringLiteral("Session title updated to ");
    static inline const QString textStatusUnknown = QStringLiteral("Status unknown");
    static inline const QString textCannotEdit = QStringLiteral("This session can\u2019t accept edits.");
    static inline const QString textAnswerToContinue = QStringLiteral("Answer the question above to continue.");
    static inline const QString textSecretToContinue = QStringLiteral("Enter the requested secret above to continue.");

    ConversationStore(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                      std::shared_ptr<ConversationBusyTicker> busyTicker, QObject *parent = nullptr);
    ~ConversationStore() override;

    // ---- published state ----
    const QString &sessionId() const { return m_sessionId; }
    const OptionalChrome &chrome() const { return m_chrome; }
    const ConversationEntries &entries() const { return m_entries; }
    const ConversationLoadState &loadState() const { return m_loadState; }
    const ConversationStreamState &streamState() const { return m_streamState; }
    bool followMode() const { return m_followMode; }
    void setFollowMode(bool follow);
    bool hasUnseenContent() const { return m_hasUnseenContent; }
    void setHasUnseenContent(bool unseen);
    const OptionalText &lastErrorMessage() const { return m_lastErrorMessage; }
    const OptionalSeq &lastSeq() const { return m_lastSeq; }
    const OptionalText &selectedSubagentId() const { return m_selectedSubagentId; }
    void setSelectedSubagentId(OptionalText id);
    ConversationInteractionGate interactionGate() const { return m_interactionGate; }
    const SuggestionPills &latestSuggestionPills() const { return m_latestSuggestionPills; }
    const OptionalText &titleAnnouncement() const { return m_titleAnnouncement; }
    const OptionalText &statusAnnouncement() const { return m_statusAnnouncement; }
    const OptionalContextUsage &contextUsage() const { return m_contextUsage; }
    const QSet<QString> &capabilityFeatures() const { return m_capabilityFeatures; }
    bool isArchiving() const { return m_isArchiving; }

    // ---- hooks the screens install; called synchronously on the GUI thread ----
    std::function<void(const QString &sessionId, const QString &subagentId)> onOpenSubagent;
    std::function<void(const QString &sessionId)> onOpenContext;
    std::function<void(const QString &sessionId)> onOpenSessionInfo;
    std::function<void(const QString &workspaceId, const QString &title)> onOpenProjectSettings;
    std::function<void()> onArchived;
    std::function<void()> onFollowAwayNeeded;

    // ---- unpublished state ----
    bool hasLoadedOnce() const { return m_hasLoadedOnce; }
    // The newest events taken in, to drop repeats; bounded, so a long session costs fixed memory.
    const RecentEventWindow &seenEventIds() const { return m_seenEventIds; }
    bool holdBusyUntilReply() const { return m_holdBusyUntilReply; }
    const OptionalText &holdBusyAnchorId() const { return m_holdBusyAnchorId; }
    const AskAnswers &askAnswers() const { return m_askAnswers; }
    const QSet<QString> &submittedSecretFieldIds() const { return m_submittedSecretFieldIds; }
    qint64 catchUpEpoch() const { return m_catchUpEpoch; }
    bool isCatchUpRunning() const { return m_catchUpTask.has_value(); }

    // ---- loading and catch-up ----
    // Loads once (the first time), then reports the stream as connecting or live.
    QCoro::Task<> start();
    QCoro::Task<> refresh();
    QCoro::Task<> reconnect();
    // Capabilities, the session, one transcript page and one replay, in that order.
    QCoro::Task<> load(ConversationLoadTrigger trigger);
    void updateStreamState();
    // The live stream dropped and is on its way back: reconnecting until updateStreamState().
    void markStreamReconnecting();
    // Cancels the catch-up and sends one quiet session fetch (which marks the session read).
    void leave();
    void startCatchUpIfNeeded();
    void cancelCatchUp();
    // One round: session, transcript page, replay, then the session applied.
    QCoro::Task<> catchUpRound();

    // ---- derived readings ----
    void refreshInteractionGate();
    static ConversationEntries markSecretFieldsSubmitted(ConversationEntries entries, const QSet<QString> &fieldIds);
    static QSet<QString> storedSecretFieldIds(const std::vector<TranscriptItem> &items);
    // The session as an open conversation sees it: read by the user.
    static Session normalizedSession(Session session);
    bool showsPendingActivity() const;
    bool hasCapability(const QString &id) const { return m_capabilityFeatures.contains(id); }
    bool allowsAskQuestion() const;
    bool allowsChatSecrets() const;
    QString statusAccessibilityLabel() const;

    // ---- user actions ----
    QCoro::Task<> interrupt();
    QCoro::Task<> archive();
    // The bytes of an attachment; the one operation that throws (the caller shows its own failure).
    QCoro::Task<QByteArray> loadAttachment(QString attachmentId);
    QCoro::Task<> answerQuestion(QString entryId, QString questionId, std::vector<QString> optionIds,
                                 std::optional<QString> freeText = std::nullopt);
    QCoro::Task<> submitSecrets(QString entryId, QString fieldId, std::map<QString, QString> values);
    void recordAnswer(const QString &entryId, const std::vector<QString> &optionIds);
    std::optional<QString> questionId(const QString &forEntryId) const;
    void recordSecretSubmitted(const QString &entryId, const QString &fieldId);

    // ---- live events and the session apply ----
    void ingest(const EventEnvelope &event);
    std::optional<ConversationChromeModel> chromeUpdated(const EventEnvelope &event) const;
    void applyGate(const JSONObject &eventData);
    std::optional<ContextUsage> contextUsage(const EventEnvelope &event) const;
    void applyTitle(const QString &title);
    static bool hasReply(const ConversationEntries &entries, const std::optional<QString> &anchorId);
    void reconcileInteractiveState();
    void syncCatchUpWithStatus();
    void applySession(const Session &session, bool expectingReply);
    static std::optional<qint64> integerValue(const JSONValue *value);
    static std::optional<SessionStatusPresentation> awaitingPresentation(const QString &lifecycleText);
    // Kind running, "Running", "Agent running", interruptible, not terminal.
    static SessionStatusPresentation runningPresentation();

    // ---- composer hand-offs and edits ----
    void beginAdmit();
    void echoPrompt(const QString &text, const QString &idempotencyKey);
    void retractPrompt(const QString &idempotencyKey);
    void truncate(const QString &fromEntryId);
    std::optional<QString> editBlockedReason() const;
    bool canEdit() const { return !editBlockedReason().has_value(); }
    void openProjectSettings();

    // The text shown for a failure: the control plane's message, else the error's description.
    static QString failureMessage(const std::exception_ptr &error);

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

private:
    // Awaits one transport call of a user action. A failure is published as the last error (when the
    // store is still here) and comes back as nothing; after a success the caller still checks the store.
    template <typename T> QCoro::Task<std::optional<T>> resultOrReport(QCoro::Task<T> call);
    QCoro::Task<bool> succeededOrReport(QCoro::Task<> call);

    // Every published assignment goes through one of these, which always notify.
    void setChrome(OptionalChrome chrome);
    void setEntries(ConversationEntries entries);
    // A streamed text delta for a row shown already, in place and without comparing the other
    // rows; false (nothing done) when the event needs the full path.
    bool appendStreamedText(const EventEnvelope &event);
    void normalizeEntries();
    void setLoadState(ConversationLoadState state);
    void setStreamState(ConversationStreamState state);
    void setLastErrorMessage(OptionalText message);
    void setLastSeq(OptionalSeq seq);
    void setInteractionGate(ConversationInteractionGate gate);
    void setLatestSuggestionPills(SuggestionPills pills);
    void setTitleAnnouncement(OptionalText text);
    void setStatusAnnouncement(OptionalText text);
    void setContextUsage(OptionalContextUsage usage);
    void setCapabilityFeatures(QSet<QString> features);
    void setArchiving(bool archiving);

    // `empty` without entries, else `ready`.
    ConversationLoadState settledLoadState() const;
    bool chromeIsRunning() const;
    void clearHold();
    std::optional<QString> lastUserPromptId() const;
    // The item steps of a load or catch-up round on one transcript page.
    void applyTranscriptItems(const std::vector<TranscriptItem> &items);
    void runCatchUpInto(TaskHandle &handle, qint64 epoch);
    QCoro::Task<> runCatchUp(CancelToken token, qint64 epoch);
    // A round that stops as soon as `token` is cancelled or the store is gone.
    QCoro::Task<> catchUpRound(CancelToken token);
    // One getSession whose result and failure are dropped. Holds only the transport.
    static QCoro::Task<> quietSessionFetch(std::shared_ptr<ConversationTransporting> transport, QString sessionId);

    const QString m_sessionId;
    OptionalChrome m_chrome;
    ConversationEntries m_entries;
    ConversationLoadState m_loadState;
    ConversationStreamState m_streamState;
    bool m_followMode = true;
    bool m_hasUnseenContent = false;
    OptionalText m_lastErrorMessage;
    OptionalSeq m_lastSeq;
    OptionalText m_selectedSubagentId;
    ConversationInteractionGate m_interactionGate = ConversationInteractionGate::open;
    SuggestionPills m_latestSuggestionPills;
    OptionalText m_titleAnnouncement;
    OptionalText m_statusAnnouncement;
    OptionalContextUsage m_contextUsage;
    QSet<QString> m_capabilityFeatures;
    bool m_isArchiving = false;

    const std::shared_ptr<ConversationTransporting> m_transport;
    const std::shared_ptr<ConversationBusyTicker> m_busyTicker;
    bool m_hasLoadedOnce = false;
    RecentEventWindow m_seenEventIds;
    std::optional<TaskHandle> m_catchUpTask;
    qint64 m_catchUpEpoch = 0;
    bool m_holdBusyUntilReply = false;
    OptionalText m_holdBusyAnchorId;
    AskAnswers m_askAnswers;
    QSet<QString> m_submittedSecretFieldIds;
    // The entries are what `reconcileInteractiveState` makes of them with the answers and submitted
    // fields recorded now: one row per question, answers and submissions applied, in order.
    bool m_entriesReconciled = false;
};

} // namespace vexlor
