#include "VexlorOS/screens/session/ConversationScreen.h"

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/screens/session/SubagentCardLoaderView.h"
#include "VexlorOS/screens/session/SubagentChromePill.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include <QHideEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

enum Page { loadingPage = 0, listPage, emptyPage, errorPage };

QCoro::Task<> runQuietly(QPointer<ConversationStore> store, std::function<QCoro::Task<>(ConversationStore *)> op)
{
    if (store)
        co_await op(store.data());
}

} // namespace

// ---- edit sheet ----

EditMessageSheet::EditMessageSheet(const QString &draft, std::function<void(const QString &)> onDraftChanged,
                                   std::function<void()> onCancel, std::function<void()> onSend, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(16);
    m_editor = new QPlainTextEdit(this);
    m_editor->setPlainText(draft);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMinimumHeight(160);
    m_editor->setAccessibleName(u"Message text"_s);
    m_editor->setFont(VexlorTheme::instance().font(VexlorTypography::body));
    vexlorShowSurfaceThrough(m_editor);
    setVexlorId(m_editor, u"conversation.editMessage.editor"_s);
    column->addWidget(new VexlorFieldContainer(m_editor, this));
    column->addStretch(1);
    m_send = new VexlorPrimaryButton(u"Send"_s, std::move(onSend), this);
    setVexlorId(m_send, u"conversation.editMessage.send"_s);
    auto *cancel = new VexlorSecondaryButton(u"Cancel"_s, std::move(onCancel), this);
    setVexlorId(cancel, u"conversation.editMessage.cancel"_s);
    column->addWidget(m_send);
    column->addWidget(cancel);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this, onDraftChanged = std::move(onDraftChanged)] {
        onDraftChanged(m_editor->toPlainText());
        updateSend();
    });
    updateSend();
    m_editor->setFocus();
}

void EditMessageSheet::updateSend()
{
    m_send->setEnabled(!isBlank(m_editor->toPlainText()));
}

// ---- view ----

ConversationView::ConversationView(ConversationStore *store, std::shared_ptr<ComposerTransporting> composerTransport,
                                   std::shared_ptr<ContextUsageServing> contextService, ScreenContext context,
                                   ConversationViewOptions options, QWidget *parent)
    : QWidget(parent), m_store(store), m_contextService(std::move(contextService)), m_context(std::move(context)),
      m_subagentService(std::move(options.subagentService)), m_cardPollInterval(options.cardPollInterval),
      m_gate(options.scrollCoalesce, std::move(options.scrollWait))
{
    setVexlorId(this, u"S-CONVERSATION"_s);
    const std::optional<SessionStatusPresentation> status =
        store->chrome() ? std::optional(store->chrome()->status) : std::nullopt;
    m_composerStore = new ComposerStore(store->sessionId(), std::move(composerTransport), status, this);
    wireComposerCallbacks();

    QPointer<ConversationView> self(this);
    m_actions.onActivate = [self](const ConversationTranscriptEntry &entry) {
        if (!self || !self->m_store || !entry.subagentId)
            return;
        self->m_store->setSelectedSubagentId(entry.subagentId);
        if (self->m_store->onOpenSubagent)
            self->m_store->onOpenSubagent(self->m_store->sessionId(), *entry.subagentId);
    };
    m_actions.onAnswer = [self](const QString &entryId, const QString &questionId, const std::vector<QString> &ids) {
        if (self)
            self->answer(entryId, questionId, ids);
    };
    m_actions.onSubmitSecrets = [self](const QString &entryId, const QString &fieldId,
                                       const std::map<QString, QString> &values) {
        if (self && self->m_store)
            startDetached(secretsTask(self, self->m_store, entryId, fieldId, values), lcSessionScreens(),
                          "conversation action");
    };
    m_actions.onOpenProjectSettings = [self] {
        if (self && self->m_store)
            self->m_store->openProjectSettings();
    };
    m_actions.onEdit = [self](const ConversationTranscriptEntry &entry) {
        if (self)
            self->beginEdit(entry);
    };
    if (m_subagentService) {
        m_actions.makeSubagentCard = [self](const ConversationTranscriptEntry &entry, QWidget *parent) {
            return self ? self->makeSubagentCard(entry, parent) : nullptr;
        };
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_switcher = new VexlorSwitcher(this);
    column->addWidget(m_switcher, 1);
    m_pills = new SuggestionPillsBarView(this);
    m_pills->onTap = [self](const SuggestionPillContent &pill) {
        if (self)
            startDetached(self->m_composerStore->sendSuggestion(pill.submitText()), lcSessionScreens(),
                          "conversation action");
    };
    column->addWidget(m_pills);
    m_composer = options.composerEnvironment ? new ComposerView(m_composerStore, *options.composerEnvironment, this)
                                             : new ComposerView(m_composerStore, this);
    column->addWidget(m_composer);

    // A click in the transcript while the composer's field has focus takes the focus away.
    m_outsideDismiss = composerOutsideDismiss(m_switcher, false);
    m_focusObserver = new ComposerFocusObserver(this);
    connect(m_focusObserver, &ComposerFocusObserver::changed, this, [this](bool focused) {
        m_composerFocused = focused;
        m_outsideDismiss->setActive(focused);
    });

    if (m_subagentService) {
        m_subagentPill = new SubagentChromePill(
            store->sessionId(), m_subagentService, 0,
            [self](const QString &subagentId) {
                if (!self || !self->m_store)
                    return;
                ConversationStore *s = self->m_store;
                s->setSelectedSubagentId(subagentId);
                if (s->onOpenSubagent)
                    s->onOpenSubagent(s->sessionId(), subagentId);
            },
            options.subagentTimers);
        m_subagentPill->placeTopTrailing(this);
    }

    m_switcher->setPageFactory(loadingPage, [] { return new VexlorLoadingState(u"Loading conversation"_s); });
    m_switcher->setPageFactory(listPage, [this] {
        VexlorVirtualList::RowFactory factory;
        factory.create = [this](int kind, QWidget *parent) -> QWidget * {
            return new ConversationTranscriptItemView(TranscriptRowKind(kind), &m_list->rowStates(), &m_actions,
                                                      parent);
        };
        factory.bind = [](QWidget *row, const RowSpec &spec) {
            static_cast<ConversationTranscriptItemView *>(row)->bind(spec.key,
                                                                     spec.payload.value<TranscriptRowPayload>());
        };
        // Heights come from the payloads, measured as the rows lay them out.
        factory.measure = [this](const RowSpec &spec, int width) { return m_measure->height(spec, width); };
        factory.estimatedHeight = 44;
        m_list = new VexlorVirtualList(std::move(factory));
        m_measure = std::make_unique<ConversationTranscriptMeasure>(&m_list->rowStates());
        // The transcript lies on the canvas, as the composer under it does (not on a raised surface).
        m_list->viewport()->setBackgroundRole(QPalette::Window);
        m_list->setContentMargins(12, 32, VexlorTranscriptMetrics::columnInset);
        m_list->setSpacing(12);
        connect(m_list, &VexlorVirtualList::userScrolled, this, [this](int dy) {
            // A pull of ten points or more toward the top means the user wants to read back.
            if (dy <= -10 && m_store)
                m_store->setFollowMode(false);
        });
        connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { trackBottom(); });
        connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { trackBottom(); });
        return m_list;
    });
    m_switcher->setPageFactory(emptyPage, [this] {
        auto *page = new QWidget;
        auto *stack = new QVBoxLayout(page);
        stack->setSpacing(12);
        auto *failure = new QWidget(page);
        failure->setObjectName(u"conversation-empty-failure"_s);
        auto *failureColumn = new QVBoxLayout(failure);
        failureColumn->setContentsMargins(0, 0, 0, 0);
        failureColumn->setSpacing(4);
        auto *message = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textSecondary, failure);
        message->setObjectName(u"conversation-empty-message"_s);
        auto *retry = new VexlorQuietButton(
            u"Retry"_s,
            [this] {
                startDetached(runQuietly(m_store, [](ConversationStore *s) { return s->refresh(); }),
                              lcSessionScreens(), "conversation action");
            },
            failure);
        retry->setAccessibleName(u"Retry loading conversation"_s);
        retry->setObjectName(u"conversation-empty-retry"_s);
        failureColumn->addWidget(message);
        failureColumn->addWidget(retry, 0, Qt::AlignLeft);
        stack->addWidget(failure);
        stack->addWidget(new VexlorEmptyState(u"Start the conversation"_s,
                                              u"Plan, ask, or build from the composer below."_s, std::nullopt, {},
                                              std::nullopt, {}, page));
        stack->addStretch(1);
        page->setAccessibleName(u"Empty conversation. Composer ready."_s);
        return new VexlorTranscriptColumn(page);
    });
    m_switcher->setPageFactory(errorPage, [this] {
        auto *page = new QWidget;
        auto *stack = new QVBoxLayout(page);
        auto *state = new VexlorEmptyState(
            u"Couldn\u2019t load conversation"_s, {}, u"Retry"_s,
            [this] {
                startDetached(runQuietly(m_store, [](ConversationStore *s) { return s->refresh(); }),
                              lcSessionScreens(), "conversation action");
            },
            std::nullopt, {}, page);
        state->setObjectName(u"conversation-error"_s);
        stack->addWidget(state);
        stack->addStretch(1);
        return new VexlorTranscriptColumn(page);
    });

    m_editBinding = new SheetBinding(
        this,
        [self](QWidget *parent) -> QDialog * {
            auto *content = new EditMessageSheet(
                self->m_editDraft,
                [self](const QString &draft) {
                    if (self)
                        self->m_editDraft = draft;
                },
                [self] {
                    if (self)
                        self->cancelEdit();
                },
                [self] {
                    if (self)
                        self->sendEdit();
                });
            auto *sheet = new VexlorSheet(u"Edit message"_s, content, parent);
            return sheet;
        },
        [self] {
            if (self)
                self->m_editingEntry.reset();
        },
        this);

    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, &ConversationView::refreshFromUser);
    auto *refreshR = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(refreshR, &QShortcut::activated, this, &ConversationView::refreshFromUser);

    m_scheduler = new VexlorRenderScheduler([this](quint32 regions) { render(regions); }, this);
    bind();
    m_changedFrom = -1;
    updateCardSignal({});
    m_scheduler->markDirty(VexlorRenderScheduler::all);
    m_scheduler->flush();

    // Each showing wires the composer again, brings its session and model menu up to date, hands
    // it the conversation's status and gate, and refreshes the context usage.
    m_tasks = new VexlorTaskScope(this);
    m_tasks->whileVisible([self](CancelToken token) { return appearTask(self, std::move(token)); });
}

ConversationView::~ConversationView()
{
    // The composer withdraws its focus as it goes; nobody here is left to hear it.
    delete m_focusObserver;
    m_gate.cancelPending();
    if (m_context.chrome)
        m_context.chrome->reset();
}

ContextStore *ConversationView::contextStore()
{
    if (!m_contextStore) {
        const ContextThresholdPolicy policy{0.70, 0.85, 0.95};
        std::optional<QString> title =
            m_store && m_store->chrome() ? std::optional(m_store->chrome()->title) : std::nullopt;
        std::optional<ContextProjection> initial;
        m_contextStore = new ContextStore(m_store ? m_store->sessionId() : QString(), std::nullopt, title,
                                          m_contextService, initial, policy, this);
        if (m_store && m_store->contextUsage())
            m_contextStore->apply(m_store->contextUsage(), false, std::nullopt);
    }
    return m_contextStore;
}

QCoro::Task<> ConversationView::appearTask(QPointer<ConversationView> self, CancelToken token)
{
    if (!self || !self->m_store)
        co_return;
    self->wireComposerCallbacks();
    QPointer<ComposerStore> composer = self->m_composerStore;
    if (!composer->isStartMode()) {
        co_await composer->refreshSession();
        if (!self || !composer || !self->m_store || token.isCancelled())
            co_return;
    }
    co_await composer->loadModelOptions();
    if (!self || !composer || !self->m_store || token.isCancelled())
        co_return;
    ConversationStore *store = self->m_store;
    composer->setSessionStatus(store->chrome() ? std::optional(store->chrome()->status) : std::nullopt);
    composer->applyInteractionGate(store->interactionGate());
    QPointer<ContextStore> context = self->contextStore();
    if (store->contextUsage())
        context->apply(store->contextUsage(), false, std::nullopt);
    co_await context->refresh(false);
}

void ConversationView::updateCardSignal(ConversationEntriesChange change)
{
    if (!m_store)
        return;
    const ConversationEntries &entries = m_store->entries();
    // A streamed delta changes one entry's text, never whether it is a card: only a changed card
    // (or anything else than a delta) makes the count worth taking again.
    if (change.kind == ConversationEntriesChange::Kind::changed && change.index < qsizetype(entries.size()) &&
        entries[change.index].type != TranscriptItemType::subagentCard)
        return;
    const int cards = int(std::count_if(entries.begin(), entries.end(), [](const ConversationTranscriptEntry &e) {
        return e.type == TranscriptItemType::subagentCard;
    }));
    if (cards == m_cardSignal)
        return;
    m_cardSignal = cards;
    if (m_subagentPill)
        m_subagentPill->setCardSignal(cards);
}

QWidget *ConversationView::makeSubagentCard(const ConversationTranscriptEntry &entry, QWidget *parent) const
{
    if (!m_store || !m_subagentService || !entry.subagentId || m_store->sessionId().isEmpty())
        return nullptr;
    QPointer<const ConversationView> self(this);
    const ConversationTranscriptEntry copy = entry;
    auto loader = std::make_unique<SubagentCardLoader>(
        m_store->sessionId(), *entry.subagentId, m_subagentService,
        entry.text.isEmpty() ? std::nullopt : std::optional(entry.text),
        [self, copy] {
            if (self && self->m_actions.onActivate)
                self->m_actions.onActivate(copy);
        },
        m_cardPollInterval);
    auto *card = new SubagentCardLoaderView(std::move(loader), parent);
    card->setAccessibleName(entry.accessibilityLabel());
    return card;
}

void ConversationView::wireComposerCallbacks()
{
    QPointer<ConversationStore> store = m_store;
    QPointer<ConversationView> self(this);
    m_composerStore->onSessionUpdated = [store](const Session &session) {
        if (store)
            store->applySession(session, false);
    };
    m_composerStore->onAdmitStarted = [store, self] {
        if (self)
            ++self->m_admitStarts;
        if (store)
            store->beginAdmit();
    };
    m_composerStore->onPromptAdmitted = [store](const QString &text, const QString &key) {
        if (store)
            store->echoPrompt(text, key);
    };
    m_composerStore->onPromptAdmitFailed = [store](const QString &key) {
        if (store)
            store->retractPrompt(key);
    };
}

void ConversationView::bind()
{
    ConversationStore *s = m_store;
    connect(s, &ConversationStore::entriesChangedAt, this, [this](ConversationEntriesChange change) {
        const qsizetype from = change.kind == ConversationEntriesChange::Kind::reset ? -1 : change.index;
        if (!m_changedFrom || from == -1 || *m_changedFrom == -1)
            m_changedFrom = m_changedFrom && *m_changedFrom == -1 ? -1 : from;
        else
            m_changedFrom = std::min(*m_changedFrom, from);
        updateCardSignal(change);
        m_scheduler->markDirty(transcriptRegion | reactionsRegion);
    });
    m_scheduler->markOn(s, {&ConversationStore::chromeChanged}, transcriptRegion | reactionsRegion);
    m_scheduler->markOn(s, {&ConversationStore::loadStateChanged}, contentRegion | transcriptRegion);
    m_scheduler->markOn(s, {&ConversationStore::lastErrorMessageChanged}, contentRegion);
    m_scheduler->markOn(s, {&ConversationStore::interactionGateChanged},
                        transcriptRegion | pillsRegion | reactionsRegion);
    m_scheduler->markOn(s, {&ConversationStore::latestSuggestionPillsChanged}, pillsRegion);
    m_scheduler->markOn(s, {&ConversationStore::capabilityFeaturesChanged}, transcriptRegion);
    connect(s, &ConversationStore::contextUsageChanged, this, [this] {
        if (m_store && m_store->contextUsage())
            contextStore()->apply(m_store->contextUsage(), false, std::nullopt);
    });
    m_scheduler->markOn(s, {&ConversationStore::isArchivingChanged}, reactionsRegion);
    connect(s, &ConversationStore::followModeChanged, this, [this] {
        const bool follow = m_store && m_store->followMode();
        if (follow && !m_shownFollow)
            requestScroll(false, true);
        m_shownFollow = follow;
    });
    m_scheduler->markOn(m_composerStore, {&ComposerStore::phaseChanged}, transcriptRegion);
}

void ConversationView::flushRender()
{
    m_scheduler->flush();
}

void ConversationView::render(quint32 regions)
{
    if (!m_store)
        return;
    if (regions & contentRegion)
        renderContent();
    if (regions & transcriptRegion)
        renderTranscript();
    if (regions & pillsRegion) {
        const bool shows = !m_store->latestSuggestionPills().empty() &&
                           m_store->interactionGate() == ConversationInteractionGate::open;
        m_pills->setVisible(shows);
        if (shows)
            m_pills->setPills(m_store->latestSuggestionPills());
    }
    if (regions & reactionsRegion)
        renderReactions();
}

void ConversationView::renderContent()
{
    using K = ConversationLoadState::Kind;
    const ConversationLoadState &state = m_store->loadState();
    switch (state.kind) {
    case K::idle:
    case K::loading:
        m_switcher->showPage(loadingPage);
        break;
    case K::ready:
    case K::stale:
        m_switcher->showPage(listPage);
        break;
    case K::empty: {
        QWidget *page = m_switcher->showPage(emptyPage);
        auto *failure = page->findChild<QWidget *>(u"conversation-empty-failure"_s);
        failure->setVisible(m_store->lastErrorMessage().has_value());
        page->findChild<VexlorLabel *>(u"conversation-empty-message"_s)
            ->setText(m_store->lastErrorMessage().value_or(QString()));
        break;
    }
    case K::error: {
        QWidget *page = m_switcher->showPage(errorPage);
        page->findChild<VexlorEmptyState *>(u"conversation-error"_s)->messageLabel()->setText(state.message);
        break;
    }
    }
}

TranscriptRowContext ConversationView::rowContext() const
{
    TranscriptRowContext ctx;
    ctx.allowsAskQuestion = m_store->allowsAskQuestion();
    ctx.allowsChatSecrets = m_store->allowsChatSecrets();
    ctx.busy = m_store->chrome() && m_store->chrome()->status.kind == VexlorStatusKind::running;
    ctx.editBlockedReason = editBlockedReason();
    return ctx;
}

RowSpec ConversationView::rowSpec(const ConversationTranscriptSegment &segment, const TranscriptRowContext &ctx) const
{
    TranscriptRowPayload payload{segment, ctx, false};
    // Only prompts read the edit reason, only activity groups the busy flag: other rows keep an
    // equal payload when those change, so they are not bound again.
    const bool prompt = segment.kind == ConversationTranscriptSegment::Kind::entry &&
                        segment.entries.front().type == TranscriptItemType::userPrompt;
    if (!prompt)
        payload.context.editBlockedReason.reset();
    if (segment.kind != ConversationTranscriptSegment::Kind::activity)
        payload.context.busy = false;
    return RowSpec{segment.id(), int(transcriptRowKind(segment, ctx)), QVariant::fromValue(payload)};
}

std::vector<RowSpec> ConversationView::allRows(const TranscriptRowContext &ctx) const
{
    std::vector<RowSpec> rows;
    rows.reserve(m_segments.size() + 2);
    if (m_shownStale)
        rows.push_back({u"conversation-stale"_s, int(TranscriptRowKind::staleNotice),
                        QVariant::fromValue(TranscriptRowPayload{{}, {}, true})});
    for (const ConversationTranscriptSegment &segment : m_segments)
        rows.push_back(rowSpec(segment, ctx));
    if (m_shownWorking)
        rows.push_back(
            {conversationWorkingKey, int(TranscriptRowKind::working), QVariant::fromValue(TranscriptRowPayload{})});
    return rows;
}

void ConversationView::renderTranscript()
{
    if (!m_list) {
        m_changedFrom = -1; // the list is built later and starts from everything
        return;
    }
    const ConversationEntries &entries = m_store->entries();
    const TranscriptRowContext ctx = rowContext();
    const bool stale = m_store->loadState().kind == ConversationLoadState::Kind::stale;
    const bool working = m_store->showsPendingActivity();
    const bool frameChanged = ctx != m_shownContext || stale != m_shownStale || working != m_shownWorking;
    m_shownContext = ctx;
    m_shownStale = stale;
    m_shownWorking = working;

    const std::optional<qsizetype> changedFrom = std::exchange(m_changedFrom, std::nullopt);
    size_t firstRebuilt = m_segments.size();
    const size_t segmentsBefore = m_segments.size();
    if (changedFrom) {
        if (*changedFrom < 0) {
            m_segments = buildTranscriptSegments(entries);
            firstRebuilt = 0;
        } else {
            firstRebuilt = refoldTranscriptSegments(entries, *changedFrom, m_segments);
        }
    }

    if (frameChanged || (changedFrom && *changedFrom < 0) || m_segments.size() != segmentsBefore) {
        m_list->setRows(allRows(ctx));
    } else if (changedFrom) {
        // The same rows: rebind only the ones folded again (one row for a streamed delta).
        for (size_t i = firstRebuilt; i < m_segments.size(); ++i) {
            const RowSpec spec = rowSpec(m_segments[i], ctx);
            const size_t listIndex = i + (m_shownStale ? 1 : 0);
            const RowSpec &shown = m_list->rows()[listIndex];
            if (shown.key != spec.key || shown.kind != spec.kind) {
                m_list->setRows(allRows(ctx));
                break;
            }
            if (shown.payload != spec.payload)
                m_list->updateRow(shown.key, spec.payload);
        }
    }

    // Scroll reactions.
    const bool firstShow = !m_shown;
    Q_UNUSED(firstShow);
    if (entries.size() != m_shownEntryCount) {
        m_shownEntryCount = entries.size();
        requestScroll(false, true);
    }
    const QString signature = tailSignature(entries);
    if (signature != m_shownSignature) {
        m_shownSignature = signature;
        requestScroll(true, false);
    }
    if (!m_shownGate || *m_shownGate != m_store->interactionGate()) {
        const bool initial = !m_shownGate;
        m_shownGate = m_store->interactionGate();
        if (!initial)
            requestScroll(false, true);
    }
    if (m_lastPending && *m_lastPending != working)
        requestScroll(true, false);
}

void ConversationView::renderReactions()
{
    const std::optional<SessionStatusPresentation> status =
        m_store->chrome() ? std::optional(m_store->chrome()->status) : std::nullopt;
    if (!m_lastStatus || *m_lastStatus != status) {
        m_lastStatus = status;
        m_composerStore->setSessionStatus(status);
    }
    if (!m_lastGate || *m_lastGate != m_store->interactionGate()) {
        m_lastGate = m_store->interactionGate();
        m_composerStore->applyInteractionGate(*m_lastGate);
    }
    const bool pending = m_store->showsPendingActivity();
    if (m_lastPending && *m_lastPending && !pending)
        startDetached(contextStore()->refresh(false), lcSessionScreens(), "conversation action");
    m_lastPending = pending;
    const std::optional<VexlorStatusKind> kind = status ? std::optional(status->kind) : std::nullopt;
    if (m_lastKind && *m_lastKind != kind && kind != VexlorStatusKind::running)
        startDetached(contextStore()->refresh(false), lcSessionScreens(), "conversation action");
    m_lastKind = kind;
    syncSessionChrome();
}

void ConversationView::syncSessionChrome()
{
    SessionChrome *chrome = m_context.chrome;
    if (!chrome || !m_store)
        return;
    const OptionalChrome &model = m_store->chrome();
    chrome->setContextStore(contextStore());
    chrome->setCanInterrupt(model && model->status.isInterruptible);
    chrome->setIsArchiving(m_store->isArchiving());
    chrome->setRuntime(model && model->runtime ? *model->runtime : SessionRuntime::cloud);
    chrome->setTitle(model ? std::optional(model->title) : std::nullopt);
    QPointer<ConversationStore> store = m_store;
    chrome->onInterrupt = [store] {
        if (store)
            startDetached(store->interrupt(), lcSessionScreens(), "conversation action");
    };
    chrome->onArchive = [store] {
        if (store)
            startDetached(store->archive(), lcSessionScreens(), "conversation action");
    };
    chrome->onInfo = [store] {
        if (store && store->onOpenSessionInfo)
            store->onOpenSessionInfo(store->sessionId());
    };
    Q_EMIT chrome->changed(); // the actions changed too
}

std::optional<QString> ConversationView::editBlockedReason() const
{
    return vexlor::editBlockedReason(m_store ? m_store->editBlockedReason() : std::nullopt, m_composerStore->phase());
}

void ConversationView::beginEdit(const ConversationTranscriptEntry &entry)
{
    if (editBlockedReason())
        return;
    m_editingEntry = entry;
    m_editDraft = entry.text;
    m_editBinding->sync(true);
}

void ConversationView::cancelEdit()
{
    m_editingEntry.reset();
    m_editBinding->sync(false);
}

void ConversationView::sendEdit()
{
    if (!m_editingEntry)
        return;
    const ConversationTranscriptEntry entry = *m_editingEntry;
    const QString text = m_editDraft;
    m_editingEntry.reset();
    m_editBinding->sync(false);
    startDetached(resendTask(this, m_store, m_composerStore, entry, text), lcSessionScreens(), "conversation action");
}

QCoro::Task<> ConversationView::resendTask(QPointer<ConversationView> self, QPointer<ConversationStore> store,
                                           QPointer<ComposerStore> composer, ConversationTranscriptEntry entry,
                                           QString text)
{
    if (!self || !store || !composer)
        co_return;
    store->truncate(entry.id);
    const int startsBefore = self->m_admitStarts;
    co_await composer->resendEdit(entry.id, entry.messageId, text);
    if (!self || !store || !composer)
        co_return;
    const ComposerUIPhase::Kind phase = composer->phase().kind;
    // A resend the composer refused before admitting anything (closed gate, busy, a terminal session,
    // images without vision) sent nothing: bring the cut entries back as a failed send does.
    const bool neverAdmitted = self->m_admitStarts == startsBefore;
    if (phase == ComposerUIPhase::Kind::offline || phase == ComposerUIPhase::Kind::retryableError || neverAdmitted)
        co_await store->refresh();
}

void ConversationView::answer(const QString &entryId, const QString &questionId, const std::vector<QString> &optionIds)
{
    startDetached(answerTask(this, m_store, entryId, questionId, optionIds), lcSessionScreens(), "conversation action");
}

QCoro::Task<> ConversationView::answerTask(QPointer<ConversationView> self, QPointer<ConversationStore> store,
                                           QString entryId, QString questionId, std::vector<QString> optionIds)
{
    if (!store)
        co_return;
    const std::optional<QString> failure = co_await store->answerQuestion(entryId, questionId, optionIds);
    if (!self || !store || !self->m_list)
        co_return;
    const auto it = std::find_if(store->entries().begin(), store->entries().end(),
                                 [&](const ConversationTranscriptEntry &e) { return e.id == entryId; });
    if (it == store->entries().end() || !it->v2 || !it->v2->asClarifyingQuestion())
        co_return;
    const ClarifyingQuestionContent &question = *it->v2->asClarifyingQuestion();
    if (question.isAnswered())
        co_return;
    // The answer did not go through while the gate holds the composer: let the user answer again.
    ClarifyingQuestionBlockView::reopenAfterFailure(self->m_list->rowStates(), entryId, question.multiSelect,
                                                    failure.value_or(QString()));
    self->rebindRow(entryId);
}

QCoro::Task<> ConversationView::secretsTask(QPointer<ConversationView> self, QPointer<ConversationStore> store,
                                            QString entryId, QString fieldId, std::map<QString, QString> values)
{
    if (!store)
        co_return;
    const std::optional<QString> failure = co_await store->submitSecrets(entryId, fieldId, std::move(values));
    if (!self || !self->m_list)
        co_return;
    SecretFieldBlockView::finishSubmission(self->m_list->rowStates(), entryId, failure);
    self->rebindRow(entryId);
}

void ConversationView::rebindRow(const QString &key)
{
    if (!m_list)
        return;
    for (const RowSpec &spec : m_list->rows()) {
        if (spec.key != key)
            continue;
        if (auto *row = qobject_cast<ConversationTranscriptItemView *>(m_list->rowWidget(key)))
            row->bind(spec.key, spec.payload.value<TranscriptRowPayload>());
        return;
    }
}

void ConversationView::refreshFromUser()
{
    startDetached(runQuietly(m_store, [](ConversationStore *s) { return s->reconnect(); }), lcSessionScreens(),
                  "conversation action");
}

void ConversationView::requestScroll(bool coalesce, bool animated)
{
    if (!m_store || !m_list)
        return;
    QPointer<ConversationView> self(this);
    m_gate.requestScroll(coalesce, animated, m_store->followMode(), [self](bool animated) {
        if (self)
            self->performScroll(animated);
    });
}

void ConversationView::performScroll(bool animated)
{
    if (!m_store || !m_list || !m_store->followMode())
        return;
    ++m_scrolls;
    const bool animate = animated && !VexlorTheme::instance().reduceMotion();
    const QString target = scrollTarget(m_store->entries());
    if (target == conversationBottomKey)
        m_list->scrollToEnd(animate);
    else
        m_list->scrollToKey(target, VexlorVirtualList::Align::Bottom, animate);
}

void ConversationView::trackBottom()
{
    if (!m_list || !m_store)
        return;
    const double viewport = m_list->viewport()->height();
    m_gate.takeViewportHeight(viewport);
    if (m_gate.noteBottomMarker(viewport + m_list->distanceToEnd(), viewport)) {
        m_store->setFollowMode(true);
        m_store->setHasUnseenContent(false);
    }
}

void ConversationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    m_shown = true;
    wireComposerCallbacks();
    m_scheduler->flush();
    requestScroll(false, false);
    syncSessionChrome();
}

void ConversationView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}

// ---- screen ----

ConversationScreen::ConversationScreen(QString sessionId, std::shared_ptr<ConversationTransporting> transport,
                                       std::shared_ptr<ComposerTransporting> composerTransport,
                                       std::shared_ptr<ContextUsageServing> contextService, ScreenContext context,
                                       ConversationViewOptions options, std::shared_ptr<ConversationBusyTicker> ticker,
                                       SessionStreamCoordinator *streamCoordinator, QWidget *parent)
    : QWidget(parent), m_coordinator(streamCoordinator)
{
    if (!ticker)
        ticker = std::make_shared<IntervalBusyTicker>(10'000'000'000ULL);
    m_store = new ConversationStore(std::move(sessionId), std::move(transport), std::move(ticker), this);
    m_view = new ConversationView(m_store, std::move(composerTransport), std::move(contextService), std::move(context),
                                  std::move(options), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    if (m_coordinator) {
        connect(m_coordinator, &SessionStreamCoordinator::reconnectGenerationChanged, this,
                &ConversationScreen::reloadAfterReconnect);
        connect(m_coordinator, &SessionStreamCoordinator::streamStatusChanged, this,
                &ConversationScreen::followStreamStatus);
    }
}

ConversationScreen::~ConversationScreen()
{
    // A screen deleted while shown gets no hide event.
    if (m_onScreen)
        leave();
}

void ConversationScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_onScreen || event->spontaneous())
        return;
    appear();
}

void ConversationScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_onScreen || event->spontaneous())
        return;
    leave();
}

void ConversationScreen::appear()
{
    m_onScreen = true;
    if (m_coordinator) {
        // The stream first and the load after it, so nothing falls between the two: what the
        // stream brings before the load returns is merged, and repeats are dropped. A screen that
        // comes back resumes after the events it already has.
        const std::optional<qint64> resumeAfter = m_store->hasLoadedOnce() ? m_store->lastSeq() : std::nullopt;
        const QPointer<ConversationStore> store = m_store;
        m_coordinator->start(
            SessionStreamCoordinator::Scope::session(m_store->sessionId()), this,
            [store](const EventEnvelope &event) {
                if (store)
                    store->ingest(event);
            },
            resumeAfter);
    }
    // A load still on its way from an earlier appearance is not started twice.
    if (m_store->loadState().kind == ConversationLoadState::Kind::loading)
        return;
    startDetached(settle(this, m_store, false), lcSessionScreens(), "conversation action");
}

void ConversationScreen::leave()
{
    m_onScreen = false;
    // Stops the catch-up and pings the session, which marks it read.
    m_store->leave();
    if (m_coordinator)
        m_coordinator->stop(SessionStreamCoordinator::Scope::session(m_store->sessionId()), this);
}

bool ConversationScreen::holdsTheStream() const
{
    return m_onScreen && m_coordinator &&
           m_coordinator->activeScope() == SessionStreamCoordinator::Scope::session(m_store->sessionId());
}

void ConversationScreen::followStreamStatus()
{
    if (!holdsTheStream())
        return;
    switch (m_coordinator->streamStatus()) {
    case SessionStreamCoordinator::StreamStatus::reconnecting:
        m_store->markStreamReconnecting();
        break;
    case SessionStreamCoordinator::StreamStatus::live:
        m_store->updateStreamState();
        break;
    case SessionStreamCoordinator::StreamStatus::idle:
    case SessionStreamCoordinator::StreamStatus::connecting:
        break;
    }
}

void ConversationScreen::reloadAfterReconnect()
{
    // The stream was reopened at the user's return: whatever it missed comes with one reload.
    if (holdsTheStream())
        startDetached(settle(this, m_store, true), lcSessionScreens(), "conversation action");
}

QCoro::Task<> ConversationScreen::settle(QPointer<ConversationScreen> self, QPointer<ConversationStore> store,
                                         bool afterReconnect)
{
    if (!store)
        co_return;
    // Loads unless loaded once (or reloads after a reconnect), then reports the stream's state.
    QCoro::Task<> load = afterReconnect ? store->reconnect() : store->start();
    co_await std::move(load);
    if (self)
        self->followStreamStatus();
}

ConversationScreen *ConversationFeature::makeConversationScreen(const QString &sessionId, ScreenContext context,
                                                                QWidget *parent) const
{
    ConversationViewOptions options;
    options.subagentService = subagentService;
    options.composerEnvironment = composerEnvironment;
    auto *screen = new ConversationScreen(sessionId, transport, composerTransport, contextService, std::move(context),
                                          std::move(options), nullptr, streamCoordinator, parent);
    ConversationStore *store = screen->store();
    store->onOpenSubagent = onOpenSubagent;
    store->onOpenContext = onOpenContext;
    store->onOpenSessionInfo = onOpenSessionInfo;
    store->onOpenProjectSettings = onOpenProjectSettings;
    store->onArchived = onArchived;
    store->onFollowAwayNeeded = onFollowAwayNeeded;
    return screen;
}

} // namespace vexlor
