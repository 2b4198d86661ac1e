#pragma once

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/screen_context/ScreenContext.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationTranscriptMeasure.h"
#include "VexlorOS/screens/session/ConversationTranscriptRows.h"
#include "VexlorOS/screens/session/SessionScreenTimers.h"
#include "VexlorOS/sessions/ConversationScrollGate.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QPlainTextEdit;

namespace vexlor {

class ComposerFocusObserver;
class ComposerOutsideDismiss;
class ComposerStore;
class ComposerTransporting;
class ContextStore;
class ContextUsageServing;
class SheetBinding;
class SubagentChromePill;
class SubagentServing;
class SuggestionPillsBarView;
class VexlorPrimaryButton;
class VexlorRenderScheduler;
class VexlorSwitcher;
class VexlorTaskScope;

// The sheet in which the user edits one of their prompts before sending it again.
class EditMessageSheet : public QWidget {
    Q_OBJECT
public:
    EditMessageSheet(const QString &draft, std::function<void(const QString &)> onDraftChanged,
                     std::function<void()> onCancel, std::function<void()> onSend, QWidget *parent = nullptr);
    QPlainTextEdit *editor() const { return m_editor; }
    VexlorPrimaryButton *sendButton() const { return m_send; }

private:
    void updateSend();
    QPlainTextEdit *m_editor;
    VexlorPrimaryButton *m_send;
};

// What a conversation gets beside its stores' services. The defaults are the application's.
struct ConversationViewOptions {
    // With a service the subagent pill sits at the top-trailing corner and subagent cards load
    // their subagent; without one there is no pill and cards are plain.
    std::shared_ptr<SubagentServing> subagentService;
    // The composer's dictation and image chooser (the live ones when not given).
    std::optional<ComposerViewEnvironment> composerEnvironment;
    // The pill's polling.
    SessionScreenTimers subagentTimers;
    std::chrono::milliseconds cardPollInterval{1500};
    std::chrono::nanoseconds scrollCoalesce = std::chrono::milliseconds(80);
    IntervalWait scrollWait = &sleepFor;
};

// One session's conversation: the transcript, the suggestion pills, the composer and the subagent
// pill, with the session's composer and context stores kept in step with the conversation store.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    ConversationView(ConversationStore *store, std::shared_ptr<ComposerTransporting> composerTransport,
                     std::shared_ptr<ContextUsageServing> contextService, ScreenContext context = {},
                     ConversationViewOptions options = {}, QWidget *parent = nullptr);
    ~ConversationView() override;

    ConversationStore *store() const { return m_store; }
    ComposerStore *composerStore() const { return m_composerStore; }
    ComposerView *composer() const { return m_composer; }
    // Present only with a subagent service.
    SubagentChromePill *subagentPill() const { return m_subagentPill; }
    ContextStore *contextStore();
    VexlorVirtualList *transcript() const { return m_list; }
    SuggestionPillsBarView *pillsBar() const { return m_pills; }
    // Whether the composer's field has focus, as the composer reports it.
    bool composerFocused() const { return m_composerFocused; }
    // The number of subagent cards in the transcript, handed to the pill.
    int cardSignal() const { return m_cardSignal; }
    VexlorSwitcher *content() const { return m_switcher; }
    ConversationScrollGate &scrollGate() { return m_gate; }

    // How many scrolls the list performed (each request that survived the gate).
    int scrollCount() const { return m_scrolls; }
    const std::optional<ConversationTranscriptEntry> &editingEntry() const { return m_editingEntry; }
    SheetBinding *editSheet() const { return m_editBinding; }

    std::optional<QString> editBlockedReason() const;
    void beginEdit(const ConversationTranscriptEntry &entry);
    void cancelEdit();
    void sendEdit();
    void setEditDraft(const QString &draft) { m_editDraft = draft; }
    // The refresh command (F5, Ctrl+R).
    void refreshFromUser();
    // Renders what the store changed so far (the list also renders on the next event-loop turn).
    void flushRender();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum Region : quint32 { transcriptRegion = 0x1, contentRegion = 0x2, pillsRegion = 0x4, reactionsRegion = 0x8 };

    void bind();
    void wireComposerCallbacks();
    void render(quint32 regions);
    void renderContent();
    void renderTranscript();
    void renderReactions();
    void syncSessionChrome();
    TranscriptRowContext rowContext() const;
    RowSpec rowSpec(const ConversationTranscriptSegment &segment, const TranscriptRowContext &ctx) const;
    std::vector<RowSpec> allRows(const TranscriptRowContext &ctx) const;

    void requestScroll(bool coalesce, bool animated);
    void performScroll(bool animated);
    void trackBottom();
    void rebindRow(const QString &key);
    void updateCardSignal(ConversationEntriesChange change);
    QWidget *makeSubagentCard(const ConversationTranscriptEntry &entry, QWidget *parent) const;
    static QCoro::Task<> appearTask(QPointer<ConversationView> self, CancelToken token);

    void answer(const QString &entryId, const QString &questionId, const std::vector<QString> &optionIds);
    static QCoro::Task<> answerTask(QPointer<ConversationView> self, QPointer<ConversationStore> store, QString entryId,
                                    QString questionId, std::vector<QString> optionIds);
    static QCoro::Task<> secretsTask(QPointer<ConversationView> self, QPointer<ConversationStore> store,
                                     QString entryId, QString fieldId, std::map<QString, QString> values);
    static QCoro::Task<> resendTask(QPointer<ConversationView> self, QPointer<ConversationStore> store,
                                    QPointer<ComposerStore> composer, ConversationTranscriptEntry entry, QString text);

    QPointer<ConversationStore> m_store;
    ComposerStore *m_composerStore;
    std::shared_ptr<ContextUsageServing> m_contextService;
    ContextStore *m_contextStore = nullptr;
    ScreenContext m_context;
    std::shared_ptr<SubagentServing> m_subagentService;
    std::chrono::milliseconds m_cardPollInterval;
    ConversationScrollGate m_gate;
    TranscriptRowActions m_actions;

    VexlorRenderScheduler *m_scheduler;
    VexlorSwitcher *m_switcher;
    VexlorVirtualList *m_list = nullptr;
    std::unique_ptr<ConversationTranscriptMeasure> m_measure;
    SuggestionPillsBarView *m_pills;
    ComposerView *m_composer;
    ComposerFocusObserver *m_focusObserver;
    ComposerOutsideDismiss *m_outsideDismiss;
    SubagentChromePill *m_subagentPill = nullptr;
    SheetBinding *m_editBinding;
    VexlorTaskScope *m_tasks;

    // The transcript as the list shows it, and what changed since the last render.
    ConversationTranscriptSegments m_segments;
    std::optional<qsizetype> m_changedFrom; // nothing: no entry change; -1: everything
    TranscriptRowContext m_shownContext;
    bool m_shownStale = false;
    bool m_shownWorking = false;
    size_t m_shownEntryCount = 0;
    QString m_shownSignature;
    std::optional<ConversationInteractionGate> m_shownGate;
    bool m_shownFollow = true;

    // Values the reactions compare against.
    std::optional<std::optional<SessionStatusPresentation>> m_lastStatus;
    std::optional<ConversationInteractionGate> m_lastGate;
    std::optional<bool> m_lastPending;
    std::optional<std::optional<VexlorStatusKind>> m_lastKind;

    std::optional<ConversationTranscriptEntry> m_editingEntry;
    QString m_editDraft;
    int m_admitStarts = 0;
    int m_scrolls = 0;
    int m_cardSignal = 0;
    bool m_composerFocused = false;
    bool m_shown = false;
};

// The conversation as a screen of its own: owns its store, loads it when first shown and lets it
// go when removed. With a stream coordinator it also keeps the store live while on screen: it
// takes the session's stream when shown (resuming after the events it already has), follows the
// stream's drops and reconnects, and gives the stream back when it leaves, so that the scope the
// sidebar or the inbox asked for before opens again.
class ConversationScreen : public QWidget {
    Q_OBJECT
public:
    ConversationScreen(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                       std::shared_ptr<ComposerTransporting> composerTransport,
                       std::shared_ptr<ContextUsageServing> contextService, ScreenContext context = {},
                       ConversationViewOptions options = {}, std::shared_ptr<ConversationBusyTicker> ticker = nullptr,
                       SessionStreamCoordinator *streamCoordinator = nullptr, QWidget *parent = nullptr);
    ~ConversationScreen() override;

    ConversationStore *store() const { return m_store; }
    ConversationView *view() const { return m_view; }
    SessionStreamCoordinator *streamCoordinator() const { return m_coordinator; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void appear();
    void leave();
    bool holdsTheStream() const;
    // Shows a stream that is down as reconnecting, whatever a load just concluded.
    void followStreamStatus();
    void reloadAfterReconnect();
    static QCoro::Task<> settle(QPointer<ConversationScreen> self, QPointer<ConversationStore> store,
                                bool afterReconnect);

    ConversationStore *m_store;
    ConversationView *m_view;
    QPointer<SessionStreamCoordinator> m_coordinator;
    bool m_onScreen = false;
};

// The feature entry point that builds conversation screens over one set of services.
struct ConversationFeature {
    std::shared_ptr<ConversationTransporting> transport{};
    std::shared_ptr<ComposerTransporting> composerTransport{};
    std::shared_ptr<ContextUsageServing> contextService{};
    std::function<void(const QString &sessionId, const QString &subagentId)> onOpenSubagent{};
    std::function<void(const QString &sessionId)> onOpenContext{};
    // What a window's conversation adds: the subagent pill and cards, the toolbar's "Session info",
    // the indexing block's project settings and the end of an archive. All optional.
    std::shared_ptr<SubagentServing> subagentService{};
    std::function<void(const QString &sessionId)> onOpenSessionInfo{};
    std::function<void(const QString &workspaceId, const QString &displayName)> onOpenProjectSettings{};
    std::function<void()> onArchived{};
    std::optional<ComposerViewEnvironment> composerEnvironment{};
    // Keeps an open conversation live; without one it moves only by its loads and catch-up.
    SessionStreamCoordinator *streamCoordinator{};
    std::function<void()> onFollowAwayNeeded{};

    ConversationScreen *makeConversationScreen(const QString &sessionId, ScreenContext context = {},
                                               QWidget *parent = nullptr) const;
};

} // namespace vexlor
