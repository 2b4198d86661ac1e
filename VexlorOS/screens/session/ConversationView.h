#pragma once

#include "VexlorOS/screen_context/ScreenContext.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationEditFlow.h"
#include "VexlorOS/screens/session/ConversationFollowScroller.h"
#include "VexlorOS/screens/session/ConversationTranscriptMeasure.h"
#include "VexlorOS/screens/session/ConversationTranscriptRows.h"
#include "VexlorOS/screens/session/ConversationViewLogic.h"
#include "VexlorOS/screens/session/SessionScreenTimers.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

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
class VexlorRenderScheduler;
class VexlorSwitcher;
class VexlorTaskScope;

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
    // The number of subagent cards in the transcript, handed to the pill.
    int cardSignal() const { return m_cardSignal; }
    VexlorSwitcher *content() const { return m_switcher; }

    // How many scrolls the list performed (each request that survived the gate).
    int scrollCount() const { return m_follow.scrollCount(); }
    const std::optional<ConversationTranscriptEntry> &editingEntry() const { return m_edit->editingEntry(); }
    SheetBinding *editSheet() const { return m_edit->sheet(); }

    std::optional<QString> editBlockedReason() const { return m_edit->blockedReason(); }
    void beginEdit(const ConversationTranscriptEntry &entry) { m_edit->begin(entry); }
    void sendEdit() { m_edit->send(); }
    void setEditDraft(const QString &draft) { m_edit->setDraft(draft); }
    // The refresh command (F5, Ctrl+R).
    void refreshFromUser();
    // Renders what the store changed so far (the list also renders on the next event-loop turn).
    void flushRender();
    // How many transcript row specs the view has built: what its renders cost.
    int rowSpecsBuilt() const { return m_specsBuilt; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum Region : quint32 { transcriptRegion = 0x1, contentRegion = 0x2, pillsRegion = 0x4, reactionsRegion = 0x8 };

    void bind();
    // The composer's announcements go to the conversation; the composer shows the session the
    // conversation fetches as it opens.
    void connectComposer();
    void render(quint32 regions);
    // The Tab order of the screen's parts as they stand on screen.
    void orderTabStops();
    void renderTranscript();
    void renderReactions();
    void syncSessionChrome();
    // Hidden under another screen of its window: it neither fills the toolbar nor answers it.
    bool isCovered() const;
    // The toolbar's actions, answered while this view fills the window's chrome.
    void connectSessionChrome();
    TranscriptRowContext rowContext() const;
    RowSpec rowSpec(ConversationTranscriptSegment segment, const TranscriptRowContext &ctx) const;
    RowSpec workingRow() const;
    // The rows of every segment, with the stale notice and the working row when they show.
    std::vector<RowSpec> allRows(ConversationTranscriptSegments segments, const TranscriptRowContext &ctx) const;
    // The segments from `first` on, folded again into `tail`, in place of the list's rows for them.
    void renderTail(size_t first, ConversationTranscriptSegments tail, bool countChanged,
                    const TranscriptRowContext &ctx);
    // The segments [first, first + count), folded again into `segments`, in place of the list's
    // rows for them; the rows after them only move.
    void renderStretch(size_t first, size_t count, ConversationTranscriptSegments segments,
                       const TranscriptRowContext &ctx);

    void rebindRow(const QString &key);
    // After a send that failed: the focus goes back to `control` (what sent) from the transcript.
    void focusAfterFailedSend(QWidget *control);
    // The rows shown, bound again to a context that reaches only some kinds of row.
    void rebindContext(const TranscriptRowContext &ctx);
    void updateCardSignal(ConversationEntriesChange change);
    QWidget *makeSubagentCard(const ConversationTranscriptEntry &entry, QWidget *parent) const;
    static QCoro::Task<> appearTask(QPointer<ConversationView> self, CancelToken token);

    void answer(const QString &entryId, const QString &questionId, const std::vector<QString> &optionIds);
    static QCoro::Task<> answerTask(QPointer<ConversationView> self, QPointer<ConversationStore> store, QString entryId,
                                    QString questionId, std::vector<QString> optionIds);
    static QCoro::Task<> secretsTask(QPointer<ConversationView> self, QPointer<ConversationStore> store,
                                     QString entryId, QString fieldId, std::map<QString, QString> values);

    QPointer<ConversationStore> m_store;
    ComposerStore *m_composerStore;
    std::shared_ptr<ContextUsageServing> m_contextService;
    ContextStore *m_contextStore = nullptr;
    ScreenContext m_context;
    std::shared_ptr<SubagentServing> m_subagentService;
    std::chrono::milliseconds m_cardPollInterval;
    ConversationFollowScroller m_follow;
    GrowingTextCharacters m_tailCharacters;
    TranscriptRowActions m_actions;

    VexlorRenderScheduler *m_scheduler;
    VexlorSwitcher *m_switcher;
    VexlorVirtualList *m_list = nullptr;
    std::unique_ptr<ConversationTranscriptMeasure> m_measure;
    // Lays a long message's text out a step per turn of the event loop, after its first step.
    QTimer *m_textSteps = nullptr;
    void layOutTextStep();
    // The rows whose last measure took a label's text not laid out whole yet (VexlorText): they
    // are measured again when a step of such a text changes its height.
    QSet<QString> m_estimatedRows;
    SuggestionPillsBarView *m_pills;
    ComposerView *m_composer;
    ComposerFocusObserver *m_focusObserver;
    ComposerOutsideDismiss *m_outsideDismiss;
    SubagentChromePill *m_subagentPill = nullptr;
    ConversationEditFlow *m_edit;
    VexlorTaskScope *m_tasks;

    // The transcript's segments as the list shows them (their rows hold the segments themselves),
    // and what changed since the last render.
    std::vector<ConversationSegmentMark> m_marks;
    std::optional<qsizetype> m_changedFrom; // nothing: no entry change; -1: everything
    // Entries changed where they stand (none came or went there) before m_changedFrom.
    std::vector<qsizetype> m_changedEntries;
    TranscriptRowContext m_shownContext;
    bool m_shownStale = false;
    bool m_shownWorking = false;

    // Values the reactions compare against.
    std::optional<std::optional<SessionStatusPresentation>> m_lastStatus;
    std::optional<ConversationInteractionGate> m_lastGate;
    std::optional<bool> m_lastPending;
    std::optional<std::optional<VexlorStatusKind>> m_lastKind;

    int m_cardSignal = 0;
    mutable int m_specsBuilt = 0;
};

} // namespace vexlor
