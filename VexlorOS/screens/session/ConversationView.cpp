#include "VexlorOS/screens/session/ConversationView.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/screens/session/ConversationPages.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/screens/session/SubagentCardLoaderView.h"
#include "VexlorOS/screens/session/SubagentChromePill.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include <QApplication>
#include <QHideEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Only prompts read the edit reason, only activity groups and streaming entries (their caret or
// pulse runs only while the session works) the busy flag: other rows keep an equal payload when
// those change, so they are not bound again.
TranscriptRowContext contextFor(const ConversationTranscriptSegment &segment, TranscriptRowContext ctx)
{
    const bool entry = segment.kind == ConversationTranscriptSegment::Kind::entry;
    const bool prompt = entry && segment.entries.front().type == TranscriptItemType::userPrompt;
    if (!prompt)
        ctx.editBlockedReason.reset();
    const bool streaming = entry && segment.entries.front().isStreaming;
    if (segment.kind != ConversationTranscriptSegment::Kind::activity && !streaming)
        ctx.busy = false;
    return ctx;
}

QCoro::Task<> runQuietly(QPointer<ConversationStore> store, std::function<QCoro::Task<>(ConversationStore *)> op)
{
    if (store)
        co_await op(store.data());
}

bool isTabStop(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// Puts the Tab stops inside `regions` in the order of the regions, each region's own in the order
// they had, where the first of them stood in the window's Tab order. Qt orders stops as they were
// made, and a screen makes its parts as it needs them, not as they stand.
void chainRegions(const QList<QWidget *> &regions)
{
    QWidget *window = nullptr;
    for (QWidget *region : regions)
        if (region)
            window = region->window();
    if (!window)
        return;
    QList<QList<QWidget *>> stops(regions.size());
    QWidget *before = nullptr; // the last stop before the first of the regions'
    bool met = false;
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if (!isTabStop(widget))
            continue;
        qsizetype region = -1;
        for (qsizetype i = 0; i < regions.size() && region < 0; ++i)
            if (regions[i] && (regions[i] == widget || regions[i]->isAncestorOf(widget)))
                region = i;
        if (region < 0) {
            if (!met)
                before = widget;
            continue;
        }
        met = true;
        stops[region].append(widget);
    }
    QWidget *after = before;
    for (const QList<QWidget *> &inRegion : std::as_const(stops))
        for (QWidget *stop : inRegion) {
            if (after)
                QWidget::setTabOrder(after, stop);
            after = stop;
        }
}

} // namespace

ConversationView::ConversationView(ConversationStore *store, std::shared_ptr<ComposerTransporting> composerTransport,
                                   std::shared_ptr<ContextUsageServing> contextService, ScreenContext context,
                                   ConversationViewOptions options, QWidget *parent)
    : QWidget(parent), m_store(store), m_contextService(std::move(contextService)), m_context(std::move(context)),
      m_subagentService(std::move(options.subagentService)), m_cardPollInterval(options.cardPollInterval),
      m_follow(store, options.scrollCoalesce, std::move(options.scrollWait))
{
    setVexlorId(this, u"S-CONVERSATION"_s);
    const std::optional<SessionStatusPresentation> status =
        store->chrome() ? std::optional(store->chrome()->status) : std::nullopt;
    m_composerStore = new ComposerStore(store->sessionId(), std::move(composerTransport), status, this);
    m_edit = new ConversationEditFlow(store, m_composerStore, this);
    connectComposer();

    QPointer<ConversationView> self(this);
    m_actions.onActivate = [self](const ConversationTranscriptEntry &entry) {
        if (!self || !self->m_store || !entry.subagentId)
            return;
        self->m_store->selectSubagent(*entry.subagentId);
    };
    m_actions.onAnswer = [self](const QString &entryId, const QString &questionId, const std::vector<QString> &ids) {
        if (self)
            self->answer(entryId, questionId, ids);
    };
    m_actions.onSubmitSecrets = [self](const QString &entryId, const QString &fieldId,
                                       const std::map<QString, QString> &values) {
        if (self && self->m_store)
            runAction(secretsTask(self, self->m_store, entryId, fieldId, values), lcSessionScreens(),
                      "conversation action");
    };
    m_actions.onOpenProjectSettings = [self] {
        if (self && self->m_store)
            self->m_store->requestProjectSettings();
    };
    m_actions.onEdit = [self](const ConversationTranscriptEntry &entry) {
        if (self)
            self->beginEdit(entry);
    };
    // An answered option, a sent secret: the keyboard stays in the conversation, on the prompt
    // once it takes input again (the gate a waiting question holds lifts), on the transcript until
    // then, not wherever Qt would pass the focus on to through the window.
    m_actions.onFocusLeaving = [self](bool fromKeyboard) {
        if (self)
            vexlorPassFocusOn(self, self->m_list, fromKeyboard, true);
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
            runAction(self->m_composerStore->sendSuggestion(pill.submitText()), lcSessionScreens(),
                      "conversation action");
    };
    // A sent suggestion takes the focus away from the prompt: it stays on the transcript, where
    // the suggestion goes.
    m_pills->onFocusLeaving = [self](bool fromKeyboard) {
        if (self)
            vexlorPassFocusOn(self, self->m_list, fromKeyboard, false);
    };
    column->addWidget(m_pills);
    m_composer = options.composerEnvironment ? new ComposerView(m_composerStore, *options.composerEnvironment, this)
                                             : new ComposerView(m_composerStore, this);
    column->addWidget(m_composer);
    // Where the keyboard goes when the conversation takes the place of the screen the user typed in.
    setVexlorFirstControl(this, m_composer->promptField());
    // While the prompt is locked, on what unlocks it: the waiting question's first option (the
    // latest question's, lowest in the transcript), else a requested secret's first field, else the
    // transcript.
    setVexlorStandIn(this, [self]() -> QWidget * {
        if (!self || !self->m_list)
            return nullptr;
        const auto lowestFirst = [list = self->m_list](QList<QWidget *> blocks) {
            std::sort(blocks.begin(), blocks.end(), [list](const QWidget *a, const QWidget *b) {
                return a->mapTo(list, QPoint()).y() > b->mapTo(list, QPoint()).y();
            });
            return blocks;
        };
        QList<QWidget *> questions, secrets;
        for (auto *question : self->m_list->findChildren<ClarifyingQuestionBlockView *>())
            if (question->isVisible() && question->isEnabledForAnswers())
                questions.append(question);
        for (auto *secret : self->m_list->findChildren<SecretFieldBlockView *>())
            if (secret->isVisible())
                secrets.append(secret);
        for (const QList<QWidget *> &kind : {lowestFirst(questions), lowestFirst(secrets)})
            for (QWidget *block : kind)
                for (QWidget *next = block->nextInFocusChain(); next && next != block; next = next->nextInFocusChain())
                    if (block->isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
                        (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy())
                        return next;
        return self->m_list;
    });

    // A click in the transcript while the composer's field has focus takes the focus away.
    m_outsideDismiss = composerOutsideDismiss(m_switcher, false);
    m_focusObserver = new ComposerFocusObserver(this);
    connect(m_focusObserver, &ComposerFocusObserver::changed, this,
            [this](bool focused) { m_outsideDismiss->setActive(focused); });

    if (m_subagentService) {
        m_subagentPill = new SubagentChromePill(
            store->sessionId(), m_subagentService, 0,
            [self](const QString &subagentId) {
                if (self && self->m_store)
                    self->m_store->selectSubagent(subagentId);
            },
            options.subagentTimers);
        m_subagentPill->placeTopTrailing(this);
    }

    const auto makeTranscript = [this] {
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
        factory.measure = [this](const RowSpec &spec, int width) {
            const quint64 estimates = VexlorText::estimatesGiven();
            const std::optional<int> height = m_measure->height(spec, width);
            if (VexlorText::estimatesGiven() != estimates)
                m_estimatedRows.insert(spec.key);
            else if (!m_estimatedRows.isEmpty())
                m_estimatedRows.remove(spec.key);
            return height;
        };
        factory.estimatedHeight = 44;
        // Tab reaches the controls of rows not laid out (past a long answer) from the row kinds.
        factory.takesFocus = [this](const RowSpec &spec) {
            const auto *payload = spec.payload.metaType() == QMetaType::fromType<TranscriptRowPayload>()
                                      ? static_cast<const TranscriptRowPayload *>(spec.payload.constData())
                                      : nullptr;
            return payload && m_measure &&
                   transcriptRowTakesFocus(
                       TranscriptRowKind(spec.kind), spec.key, *payload, m_list->rowStates(), m_actions,
                       [&](const ConversationTranscriptEntry &entry) { return m_measure->showsLink(spec.key, entry); });
        };
        m_list = new VexlorVirtualList(std::move(factory));
        m_list->setAccessibleName(u"Transcript"_s);
        m_measure = std::make_unique<ConversationTranscriptMeasure>(&m_list->rowStates());
        m_measure->setLoadsSubagentCards(bool(m_actions.makeSubagentCard));
        // A long answer is laid out in steps between events: the rows in view first, the window
        // turning over between two steps.
        m_textSteps = new QTimer(this);
        m_textSteps->setSingleShot(true);
        m_textSteps->setInterval(0);
        connect(m_textSteps, &QTimer::timeout, this, &ConversationView::layOutTextStep);
        m_measure->onRendered = [this](const QString &key) {
            rebindRow(key);
            // The answer's text came in after its row was shown: a view that follows the end goes
            // on following it, as after any row that grows.
            m_follow.request(false, false);
        };
        // A long text in a label is laid out in steps too (VexlorText): a step that corrects its
        // height measures the rows that took its estimate again, shown or not.
        connect(&VexlorTextSteps::instance(), &VexlorTextSteps::laidOut, this, [this](const QString &, int grown) {
            if (grown == 0 || !m_list)
                return;
            for (const QString &key : QStringList(m_estimatedRows.cbegin(), m_estimatedRows.cend()))
                m_list->invalidateRow(key);
            // A view that follows the end goes on following it, as after any row that grows.
            m_follow.request(false, false);
        });
        m_measure->onStepsLeft = [this] {
            if (m_textSteps && !m_textSteps->isActive())
                m_textSteps->start();
        };
        // A row's text draws from the layout its measure made: one layout per text and width.
        m_actions.textLayout = [this](const QString &key) {
            return m_measure ? m_measure->textLayout(key) : std::shared_ptr<VexlorTextLayout>();
        };
        m_actions.messageText = [this](const QString &key, TranscriptRowKind kind,
                                       const ConversationTranscriptEntry &entry) {
            return m_measure ? m_measure->messageText(key, kind, entry) : transcriptMessageText(kind, entry);
        };
        // The transcript lies on the canvas, as the composer under it does (not on a raised surface).
        m_list->viewport()->setBackgroundRole(QPalette::Window);
        // The subagent pill floats over the transcript's top-trailing corner and moves no row as it
        // comes and goes. The transcript begins below the strip it takes, so that every row can
        // be scrolled clear of it (at the end this costs nothing on screen), and the scroll bar's
        // track begins below it too.
        const int top = m_subagentPill ? std::max(12, SubagentChromePill::reservedTop) : 12;
        m_list->setContentMargins(top, 32, VexlorTranscriptMetrics::columnInset);
        if (m_subagentPill)
            m_list->setScrollBarTopInset(SubagentChromePill::reservedTop);
        m_list->setSpacing(12);
        // A long answer is laid out once: not again at a narrower width when the scroll bar it
        // brings comes in. The bar stands in the column's trailing inset, wider than it.
        m_list->setScrollBarInInset(true);
        m_follow.attach(m_list);
        return static_cast<QWidget *>(m_list);
    };
    installConversationPages(m_switcher, makeTranscript, [this] {
        runAction(runQuietly(m_store, [](ConversationStore *s) { return s->refresh(); }), lcSessionScreens(),
                  "conversation action");
    });

    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, &ConversationView::refreshFromUser);
    auto *refreshR = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(refreshR, &QShortcut::activated, this, &ConversationView::refreshFromUser);

    connectSessionChrome();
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
    // The toolbar shows this conversation no more; but when another one has taken it over (this
    // view goes later than the next one is shown), it is left to that one.
    if (m_context.chrome && m_context.chrome->contextStore() == m_contextStore)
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
    // The usage is asked for at once, beside the composer's session, so that it joins the fetch
    // the toolbar's ring starts as it appears with the conversation.
    QPointer<ContextStore> context = self->contextStore();
    if (self->m_store->contextUsage())
        context->apply(self->m_store->contextUsage(), false, std::nullopt);
    runAction(context->refresh(false, ContextStore::Fetch::joinOnItsWay), lcSessionScreens(), "context usage");
    QPointer<ComposerStore> composer = self->m_composerStore;
    if (!composer->isStartMode()) {
        co_await composer->showOpeningSession();
        if (!self || !composer || !self->m_store || token.isCancelled())
            co_return;
    }
    co_await composer->loadModelOptions();
    if (!self || !composer || !self->m_store || token.isCancelled())
        co_return;
    ConversationStore *store = self->m_store;
    composer->setSessionStatus(store->chrome() ? std::optional(store->chrome()->status) : std::nullopt);
    composer->applyInteractionGate(store->interactionGate());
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
    const auto isCard = [](const ConversationTranscriptEntry &e) { return e.type == TranscriptItemType::subagentCard; };
    // Appended entries leave the ones before them as they were: only the new ones are counted.
    const bool appended = change.kind == ConversationEntriesChange::Kind::appended && change.index >= 0 &&
                          change.index <= qsizetype(entries.size());
    const int cards = appended
                          ? m_cardSignal + int(std::count_if(entries.begin() + change.index, entries.end(), isCard))
                          : int(std::count_if(entries.begin(), entries.end(), isCard));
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
    card->setAccessibleName(boundedWholeText(entry.boundedAccessibilityLabel()));
    return card;
}

void ConversationView::connectComposer()
{
    ConversationStore *store = m_store;
    connect(m_composerStore, &ComposerStore::sessionUpdated, store,
            [store](const Session &session) { store->applySession(session, false); });
    // A load that succeeds after the opening read failed (the user pressed Retry) brings the
    // composer the session it never got.
    connect(store, &ConversationStore::sessionLoaded, m_composerStore, &ComposerStore::recoverOpeningSession);
    connect(m_composerStore, &ComposerStore::admitStarted, m_edit, &ConversationEditFlow::noteAdmitStarted);
    connect(m_composerStore, &ComposerStore::admitStarted, store, &ConversationStore::beginAdmit);
    connect(m_composerStore, &ComposerStore::promptAdmitted, store, &ConversationStore::echoPrompt);
    connect(m_composerStore, &ComposerStore::promptAdmitFailed, store, &ConversationStore::retractPrompt);
    // The draft's own prompt admitted, though its send's answer got lost: the send is done.
    connect(store, &ConversationStore::promptAdmittedSeen, m_composerStore, &ComposerStore::noteAdmitted);
    // A send whose answer got lost asks the conversation for a page before it counts as failed:
    // the page's prompts say whether the service took it (through `promptAdmittedSeen`).
    m_composerStore->setPageRound([guarded = QPointer<ConversationStore>(store)]() -> QCoro::Task<bool> {
        return [](QPointer<ConversationStore> s) -> QCoro::Task<bool> {
            if (!s)
                co_return false;
            QCoro::Task<> round = s->refresh();
            co_await std::move(round);
            // A load that could not read the session or the page says why; one that did, nothing.
            co_return s && !s->lastErrorMessage();
        }(guarded);
    });
    // The conversation fetches its session as it opens: the composer shows that one.
    m_composerStore->setOpeningSessionSource([guarded = QPointer<ConversationStore>(store)]() -> QCoro::Task<Session> {
        return [](QPointer<ConversationStore> s) -> QCoro::Task<Session> {
            if (!s)
                throw CancelledError();
            co_return co_await s->openingSession();
        }(guarded);
    });
}

void ConversationView::bind()
{
    ConversationStore *s = m_store;
    connect(s, &ConversationStore::entriesChangedAt, this, [this](ConversationEntriesChange change) {
        if (change.kind == ConversationEntriesChange::Kind::changed) {
            // One entry changed where it stands: only the rows around it are folded again, unless
            // the rows from before it are folded again anyway.
            if (!m_changedFrom || (*m_changedFrom >= 0 && *m_changedFrom > change.index))
                m_changedEntries.push_back(change.index);
        } else {
            const qsizetype from = change.kind == ConversationEntriesChange::Kind::reset ? -1 : change.index;
            if (!m_changedFrom || from == -1 || *m_changedFrom == -1)
                m_changedFrom = m_changedFrom && *m_changedFrom == -1 ? -1 : from;
            else
                m_changedFrom = std::min(*m_changedFrom, from);
        }
        updateCardSignal(change);
        // While the opening reads the log, the rows its page brought show already.
        const bool opening = m_store->loadState().kind == ConversationLoadState::Kind::loading;
        m_scheduler->markDirty(transcriptRegion | reactionsRegion | (opening ? quint32(contentRegion) : 0u));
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
    m_scheduler->markOn(m_composerStore, {&ComposerStore::phaseChanged}, transcriptRegion);
}

void ConversationView::orderTabStops()
{
    // As the screen reads: the subagent pill over the transcript's top, the transcript (its rows
    // keep their places after the list), the suggestions under it, then the composer.
    chainRegions({m_subagentPill, m_switcher, m_pills, m_composer});
}

void ConversationView::flushRender()
{
    m_scheduler->flush();
}

void ConversationView::render(quint32 regions)
{
    if (!m_store)
        return;
    if (regions & contentRegion) {
        QWidget *const shown = m_switcher->currentWidget();
        showConversationPage(m_switcher, *m_store);
        if (m_switcher->currentWidget() != shown)
            orderTabStops();
    }
    if (regions & transcriptRegion)
        renderTranscript();
    if (regions & pillsRegion) {
        const bool shows = !m_store->latestSuggestionPills().empty() &&
                           m_store->interactionGate() == ConversationInteractionGate::open;
        QWidget *focus = vexlorWindowFocus(this);
        if (!shows && focus && m_pills->isAncestorOf(focus) && m_pills->onFocusLeaving) {
            const auto *pill = qobject_cast<const VexlorButtonBase *>(focus);
            const bool fromKeyboard = !pill || pill->showsFocusRing();
            // Gone because something waits (a question, a requested secret): on what unlocks the
            // prompt, which is locked with them (maybe not yet: the composer takes the gate in turn).
            if (m_store->interactionGate() != ConversationInteractionGate::open)
                vexlorPassFocusOn(this, vexlorStandIn(this), fromKeyboard, false);
            else
                m_pills->onFocusLeaving(fromKeyboard);
        }
        m_pills->setVisible(shows);
        if (shows) {
            m_pills->setPills(m_store->latestSuggestionPills());
            // New pills are made at the end of the window's Tab order.
            orderTabStops();
        }
    }
    if (regions & reactionsRegion)
        renderReactions();
}

TranscriptRowContext ConversationView::rowContext() const
{
    TranscriptRowContext ctx;
    ctx.allowsAskQuestion = m_store->allowsAskQuestion();
    ctx.allowsChatSecrets = m_store->allowsChatSecrets();
    ctx.busy = m_store->chrome() && m_store->chrome()->status.kind == VexlorStatusKind::running;
    ctx.editBlockedReason = m_edit->blockedReason();
    return ctx;
}

RowSpec ConversationView::rowSpec(ConversationTranscriptSegment segment, const TranscriptRowContext &ctx) const
{
    ++m_specsBuilt;
    QString key = segment.id();
    const int kind = int(transcriptRowKind(segment, ctx));
    const TranscriptRowContext rowContext = contextFor(segment, ctx);
    TranscriptRowPayload payload{std::move(segment), rowContext, false};
    return RowSpec{std::move(key), kind, QVariant::fromValue(std::move(payload))};
}

RowSpec ConversationView::workingRow() const
{
    ++m_specsBuilt;
    return {conversationWorkingKey, int(TranscriptRowKind::working), QVariant::fromValue(TranscriptRowPayload{})};
}

std::vector<RowSpec> ConversationView::allRows(ConversationTranscriptSegments segments,
                                               const TranscriptRowContext &ctx) const
{
    std::vector<RowSpec> rows;
    rows.reserve(segments.size() + 2);
    if (m_shownStale) {
        ++m_specsBuilt;
        rows.push_back({u"conversation-stale"_s, int(TranscriptRowKind::staleNotice),
                        QVariant::fromValue(TranscriptRowPayload{{}, {}, true})});
    }
    for (ConversationTranscriptSegment &segment : segments)
        rows.push_back(rowSpec(std::move(segment), ctx));
    if (m_shownWorking)
        rows.push_back(workingRow());
    return rows;
}

void ConversationView::renderTail(size_t first, ConversationTranscriptSegments tail, bool countChanged,
                                  const TranscriptRowContext &ctx)
{
    const int stale = m_shownStale ? 1 : 0;
    std::vector<RowSpec> rows;
    rows.reserve(tail.size() + 1);
    for (ConversationTranscriptSegment &segment : tail)
        rows.push_back(rowSpec(std::move(segment), ctx));
    if (!countChanged) {
        // The same rows: rebind only the ones that changed (one row for a streamed delta).
        size_t same = 0;
        for (; same < rows.size(); ++same) {
            const RowSpec &shown = m_list->rows()[first + same + size_t(stale)];
            if (shown.key != rows[same].key || shown.kind != rows[same].kind)
                break;
            if (shown.payload != rows[same].payload)
                m_list->updateRow(shown.key, rows[same].payload);
        }
        if (same == rows.size())
            return;
        rows.erase(rows.begin(), rows.begin() + qsizetype(same));
        first += same;
    }
    // Rows came, went or changed their kind: the rows from the first one folded again replace the
    // list's, whatever the length of the transcript before them.
    if (m_shownWorking)
        rows.push_back(workingRow());
    const int listFirst = int(first) + stale;
    m_list->replaceRows(listFirst, int(m_list->rows().size()) - listFirst, std::move(rows));
}

void ConversationView::renderStretch(size_t first, size_t count, ConversationTranscriptSegments segments,
                                     const TranscriptRowContext &ctx)
{
    const int stale = m_shownStale ? 1 : 0;
    std::vector<RowSpec> rows;
    rows.reserve(segments.size());
    for (ConversationTranscriptSegment &segment : segments)
        rows.push_back(rowSpec(std::move(segment), ctx));
    if (rows.size() == count) {
        // The same rows: those whose payload changed are bound again, in one layout.
        std::vector<std::pair<int, QVariant>> payloads;
        bool same = true;
        for (size_t i = 0; i < rows.size() && same; ++i) {
            const int at = int(first + i) + stale;
            const RowSpec &shown = m_list->rows()[size_t(at)];
            same = shown.key == rows[i].key && shown.kind == rows[i].kind;
            if (same && shown.payload != rows[i].payload)
                payloads.emplace_back(at, rows[i].payload);
        }
        if (same) {
            m_list->updateRows(payloads);
            return;
        }
    }
    m_list->replaceRows(int(first) + stale, int(count), std::move(rows));
}

void ConversationView::rebindContext(const TranscriptRowContext &ctx)
{
    // The rows already shown keep their segments; only those whose share of the context moved are
    // bound again, in one layout.
    std::vector<std::pair<int, QVariant>> payloads;
    const std::vector<RowSpec> &rows = m_list->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const QVariant &held = rows[i].payload;
        if (rows[i].kind == int(TranscriptRowKind::working) ||
            held.metaType() != QMetaType::fromType<TranscriptRowPayload>())
            continue;
        const auto *payload = static_cast<const TranscriptRowPayload *>(held.constData());
        if (payload->stale || payload->segment.entries.empty())
            continue;
        const TranscriptRowContext wanted = contextFor(payload->segment, ctx);
        if (wanted == payload->context)
            continue;
        TranscriptRowPayload next = *payload;
        next.context = wanted;
        payloads.emplace_back(int(i), QVariant::fromValue(std::move(next)));
    }
    m_list->updateRows(payloads);
}

void ConversationView::renderTranscript()
{
    if (!m_list) {
        m_changedFrom = -1; // the list is built later and starts from everything
        m_changedEntries.clear();
        return;
    }
    const ConversationEntries &entries = m_store->entries();
    const TranscriptRowContext ctx = rowContext();
    const bool stale = m_store->loadState().kind == ConversationLoadState::Kind::stale;
    const bool working = m_store->showsPendingActivity();
    // What a capability allows decides a row's kind, and the stale notice shifts every row: those
    // build every row again. The busy flag and the edit reason reach a few kinds of row, which are
    // bound again where they stand. The working row is the last one.
    const bool everyRowChanged = ctx.allowsAskQuestion != m_shownContext.allowsAskQuestion ||
                                 ctx.allowsChatSecrets != m_shownContext.allowsChatSecrets || stale != m_shownStale;
    const bool contextChanged = ctx != m_shownContext;
    const bool workingChanged = working != m_shownWorking;
    m_shownContext = ctx;
    m_shownStale = stale;
    m_shownWorking = working;

    const std::optional<qsizetype> changedFrom = std::exchange(m_changedFrom, std::nullopt);
    std::vector<qsizetype> changedEntries = std::exchange(m_changedEntries, {});
    const bool rebuild = everyRowChanged || (changedFrom && *changedFrom < 0);
    if (rebuild) {
        ConversationTranscriptSegments segments = buildTranscriptSegments(entries);
        m_marks.clear();
        m_marks.reserve(segments.size());
        for (const ConversationTranscriptSegment &segment : segments)
            m_marks.push_back(segmentMark(segment));
        m_list->setRows(allRows(std::move(segments), ctx));
    }
    if (!rebuild && contextChanged)
        rebindContext(ctx);
    if (!rebuild && (changedFrom || !changedEntries.empty() || workingChanged)) {
        // Entries change at the end of a conversation, or one by one where they stand (a replay of
        // the log pairing answers with their stored rows): only the segments around the changed
        // entries, or from the one that holds the first entry that came or went, are folded again,
        // and only their rows are built. The last stretch first, so that the rows before each
        // stay where they are.
        std::vector<ConversationRefold> refolds =
            transcriptRefolds(entries, m_marks, std::move(changedEntries), changedFrom);
        bool tailRendered = false;
        for (auto refold = refolds.rbegin(); refold != refolds.rend(); ++refold) {
            const size_t first = refold->first;
            const bool toEnd = first + refold->count == m_marks.size();
            std::vector<ConversationSegmentMark> marks;
            marks.reserve(refold->segments.size());
            for (const ConversationTranscriptSegment &segment : refold->segments)
                marks.push_back(segmentMark(segment));
            if (marks.size() == refold->count) {
                std::copy(marks.begin(), marks.end(), m_marks.begin() + qsizetype(first));
            } else {
                m_marks.erase(m_marks.begin() + qsizetype(first), m_marks.begin() + qsizetype(first + refold->count));
                m_marks.insert(m_marks.begin() + qsizetype(first), marks.begin(), marks.end());
            }
            if (toEnd) {
                renderTail(first, std::move(refold->segments), workingChanged || marks.size() != refold->count, ctx);
                tailRendered = true;
            } else {
                renderStretch(first, refold->count, std::move(refold->segments), ctx);
            }
        }
        if (!tailRendered && workingChanged)
            renderTail(m_marks.size(), {}, true, ctx);
    }

    m_follow.noteRendered(entries.size(), tailSignature(entries, &m_tailCharacters), m_store->interactionGate(),
                          m_lastPending, working);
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
        runAction(contextStore()->refresh(false), lcSessionScreens(), "conversation action");
    m_lastPending = pending;
    const std::optional<VexlorStatusKind> kind = status ? std::optional(status->kind) : std::nullopt;
    // A status that changed, not the first one the opening brings: the opening fetches the usage
    // once by itself.
    if (m_lastKind && *m_lastKind && *m_lastKind != kind && kind != VexlorStatusKind::running)
        runAction(contextStore()->refresh(false), lcSessionScreens(), "conversation action");
    m_lastKind = kind;
    syncSessionChrome();
}

bool ConversationView::isCovered() const
{
    // A screen pushed over this one hides it (or it was put under one); a view not yet placed in
    // its window counts as on its way to the screen, so the conversation being opened fills the
    // toolbar before it shows.
    return !isVisibleTo(window());
}

void ConversationView::syncSessionChrome()
{
    SessionChrome *chrome = m_context.chrome;
    // A covered conversation that changes (a late load, a catch-up round) leaves the toolbar to the
    // one on screen; it takes the toolbar back when it is shown again.
    if (!chrome || !m_store || isCovered())
        return;
    const OptionalChrome &model = m_store->chrome();
    chrome->setContextStore(contextStore());
    chrome->setCanInterrupt(model && model->status.isInterruptible);
    chrome->setIsArchiving(m_store->isArchiving());
    chrome->setRuntime(model && model->runtime ? *model->runtime : SessionRuntime::cloud);
    chrome->setTitle(model ? std::optional(model->title) : std::nullopt);
    chrome->setHasActions(true);
}

void ConversationView::connectSessionChrome()
{
    SessionChrome *chrome = m_context.chrome;
    if (!chrome)
        return;
    // Every conversation view of the window hears the toolbar; the one that filled the chrome last
    // (a view on its way out may outlive the next one's first showing) answers it, and never while
    // another screen covers it: the toolbar acts on the conversation the user is looking at.
    const auto answer = [this](void (*action)(ConversationStore *)) {
        return [this, action] {
            if (m_store && m_contextStore && m_context.chrome && m_context.chrome->contextStore() == m_contextStore &&
                !isCovered())
                action(m_store);
        };
    };
    connect(chrome, &SessionChrome::interruptRequested, this, answer([](ConversationStore *store) {
                runAction(store->interrupt(), lcSessionScreens(), "conversation action");
            }));
    connect(chrome, &SessionChrome::archiveRequested, this, answer([](ConversationStore *store) {
                runAction(store->archive(), lcSessionScreens(), "conversation action");
            }));
    connect(chrome, &SessionChrome::infoRequested, this,
            answer([](ConversationStore *store) { store->requestSessionInfo(); }));
    connect(chrome, &SessionChrome::contextRequested, this,
            answer([](ConversationStore *store) { store->requestContext(); }));
}

void ConversationView::answer(const QString &entryId, const QString &questionId, const std::vector<QString> &optionIds)
{
    runAction(answerTask(this, m_store, entryId, questionId, optionIds), lcSessionScreens(), "conversation action");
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
    self->m_list->rowStates().edit<ClarifyingQuestionRowState>(entryId).reopenAfterFailure(question.multiSelect,
                                                                                           failure.value_or(QString()));
    self->rebindRow(entryId);
    QWidget *row = self->m_list->rowWidget(entryId);
    auto *block = row ? row->findChild<ClarifyingQuestionBlockView *>() : nullptr;
    self->focusAfterFailedSend(block ? block->sendingControl(optionIds) : nullptr);
}

QCoro::Task<> ConversationView::secretsTask(QPointer<ConversationView> self, QPointer<ConversationStore> store,
                                            QString entryId, QString fieldId, std::map<QString, QString> values)
{
    if (!store)
        co_return;
    const std::optional<QString> failure = co_await store->submitSecrets(entryId, fieldId, std::move(values));
    if (!self || !self->m_list)
        co_return;
    self->m_list->rowStates().edit<SecretFieldRowState>(entryId).finishSubmission(failure);
    self->rebindRow(entryId);
    if (!failure)
        co_return;
    QWidget *row = self->m_list->rowWidget(entryId);
    auto *block = row ? row->findChild<SecretFieldBlockView *>() : nullptr;
    self->focusAfterFailedSend(block ? block->submitButton() : nullptr);
}

void ConversationView::focusAfterFailedSend(QWidget *control)
{
    // Sending put the focus on the transcript; while it still rests there, it goes back to the
    // control that sent, where the user tries again. A focus the user moved meanwhile stays.
    if (!control || !m_list || vexlorWindowFocus(this) != m_list || !control->isEnabled() || !control->isVisible())
        return;
    control->setFocus(vexlorFocusReason(control, vexlorKeyboardInUse()));
}

void ConversationView::layOutTextStep()
{
    if (!m_measure || !m_list)
        return;
    // What the view shows of each text first, wherever it is scrolled (the end of a long answer
    // opened at its end), then the rest of the texts shown, then the others.
    std::vector<VexlorTextLayoutCache::Shown> shown;
    for (const QString &key : m_list->visibleKeys()) {
        QWidget *row = m_list->rowWidget(key);
        const std::shared_ptr<VexlorTextLayout> layout = m_measure->textLayout(key);
        const auto views = row ? row->findChildren<VexlorTextView *>() : QList<VexlorTextView *>();
        const auto view = std::find_if(views.begin(), views.end(),
                                       [&](const VexlorTextView *v) { return &v->textLayout() == layout.get(); });
        const QRect part = view == views.end() ? QRect() : (*view)->visibleRegion().boundingRect();
        if (!part.isEmpty())
            shown.push_back({key, qreal(part.top()), qreal(part.bottom() + 1)});
        else
            shown.push_back({key, 0, -1});
    }
    const auto laid = m_measure->layOutMore(shown);
    if (!laid)
        return;
    const auto &[key, step] = *laid;
    // Its height corrected without moving what is seen of it; the lines laid out are drawn.
    m_list->invalidateRow(key, int(std::floor(step.from)), step.grown);
    if (QWidget *row = m_list->rowWidget(key))
        row->update();
    m_textSteps->start();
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
        // Its row state changed what it shows, whether or not a widget shows it now.
        m_list->invalidateRow(key);
        return;
    }
}

void ConversationView::refreshFromUser()
{
    runAction(runQuietly(m_store, [](ConversationStore *s) { return s->reconnect(); }), lcSessionScreens(),
              "conversation action");
}

void ConversationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    m_scheduler->flush();
    m_follow.request(false, false);
    syncSessionChrome();
}

void ConversationView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}

} // namespace vexlor

#include "moc_ConversationView.cpp"
