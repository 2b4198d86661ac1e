#include "VexlorOS/screens/session/ConversationTranscriptRows.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"

#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using M = TranscriptRowMetrics;

QVBoxLayout *vbox(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The blinking caret after a streaming narrative; steady under reduce motion.
class StreamCaret : public QWidget {
public:
    explicit StreamCaret(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"conversation.streamCaret"_s);
        setFixedSize(3, 14);
        connect(&VexlorTheme::instance().motionClock(), &VexlorMotionClock::tick, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent *) override { VexlorTheme::instance().motionClock().subscribe(this); }
    void hideEvent(QHideEvent *) override { VexlorTheme::instance().motionClock().unsubscribe(this); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double opacity = 0.85;
        if (!VexlorTheme::instance().reduceMotion()) {
            const double phase = double(VexlorTheme::instance().motionClock().elapsedMs() % 1100) / 550.0;
            const double t = phase <= 1 ? phase : 2 - phase;
            opacity = 0.2 + 0.8 * t;
        }
        p.setOpacity(opacity);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 2.5, 14), 1, 1);
        p.fillPath(path, VexlorTheme::instance().color(VexlorColorTokens::textPrimary));
    }
};

bool isNoticeOfBlock(TranscriptItemType type)
{
    return type == TranscriptItemType::clarifyingQuestion || type == TranscriptItemType::secretField ||
           type == TranscriptItemType::suggestionPills || type == TranscriptItemType::planProjection ||
           type == TranscriptItemType::indexingProgress;
}

} // namespace

// The header of an activity group: summary and chevron; the whole row toggles the group.
class TranscriptActivityHeader : public VexlorButtonBase {
public:
    explicit TranscriptActivityHeader(QWidget *parent) : VexlorButtonBase(VexlorPressStyle::none, parent)
    {
        auto *row = new QHBoxLayout(this);
        // The focus ring goes around the summary, not over it.
        const int ring = VexlorLayout::focusRingSpace;
        row->setContentsMargins(ring, ring, ring, ring);
        row->setSpacing(M::headerSpacing);
        summary = new VexlorLabel({}, M::activityFont, VexlorColorTokens::textTertiary, this);
        chevron = new ConversationSymbol(u"chevron.down"_s, M::chevronSize, VexlorColorTokens::textTertiary, this);
        summary->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(summary);
        row->addWidget(chevron);
        row->addStretch(1);
        setProperty("vexlorAccessibleKind", u"button"_s);
    }
    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    VexlorLabel *summary;
    ConversationSymbol *chevron;
};

bool transcriptRowTakesFocus(TranscriptRowKind kind, const QString &key, const TranscriptRowPayload &payload,
                             const RowStateMap &states, const TranscriptRowActions &actions,
                             const std::function<bool(const ConversationTranscriptEntry &)> &showsLink)
{
    using K = TranscriptRowKind;
    const ConversationTranscriptEntry *e = payload.segment.entries.empty() ? nullptr : &payload.segment.entries.front();
    // A list a page at a time shows "Show previous" or "Show next" while it has more pages.
    const auto paged = [](int total, int first) {
        const TranscriptEntryWindow window = transcriptEntryWindow(total, first);
        return window.hasEarlier() || window.hasLater();
    };
    switch (kind) {
    case K::userPrompt: // the row itself, for its Copy and Edit
    case K::activity:   // the group's header
    case K::subagent:   // the card, which opens the subagent
        return true;
    case K::narrative:
        return e && showsLink(*e);
    case K::question: {
        const ClarifyingQuestionContent *question = e && e->v2 ? e->v2->asClarifyingQuestion() : nullptr;
        if (!question)
            return false;
        const ClarifyingQuestionRowState &state = states.value<ClarifyingQuestionRowState>(key);
        const bool open = !question->isAnswered() && !state.submitting;
        const bool ticked = state.selected && !state.selected->isEmpty();
        return (open && !question->options.empty()) || (open && question->multiSelect && ticked) ||
               paged(int(question->options.size()), state.firstShown);
    }
    case K::secret: {
        const SecretFieldContent *request = e && e->v2 ? e->v2->asSecretField() : nullptr;
        if (!request)
            return false;
        const SecretFieldRowState &state = states.value<SecretFieldRowState>(key);
        const int secrets = int(SecretFieldBlockView::shownSecrets(*request).size());
        const bool open = !request->isSubmitted && !state.sending;
        return (open && secrets > 0) || (open && secretsComplete(*request, state.values)) ||
               paged(secrets, state.firstShown);
    }
    case K::plan:
    case K::todos: {
        const PlanProjectionContent *plan = e && e->v2 ? e->v2->asPlan() : nullptr;
        const std::vector<TodoItemContent> *todos = e && e->v2 ? e->v2->asTodos() : nullptr;
        const size_t count = kind == K::plan ? (plan ? plan->steps.size() : 0) : (todos ? todos->size() : 0);
        return paged(int(count), states.value<TranscriptListRowState>(key).firstShown);
    }
    case K::indexing: {
        // Its capsules open the project's settings where the screen can.
        const IndexingProgressContent *indexing = e && e->v2 ? e->v2->asIndexing() : nullptr;
        return indexing && actions.onOpenProjectSettings && !indexing->pills().empty();
    }
    case K::shot:
    case K::gated:
    case K::notice:
    case K::failureNotice:
    case K::modelSwitch:
    case K::progress:
    case K::empty:
    case K::working:
    case K::staleNotice:
        return false;
    }
    return false;
}

ConversationTranscriptItemView::ConversationTranscriptItemView(TranscriptRowKind kind, RowStateMap *states,
                                                               const TranscriptRowActions *actions, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_states(states), m_actions(actions)
{
    // A prompt's Copy and Edit, on a right click or the Menu key, and as the row's named
    // accessibility actions. Other rows leave the event to what holds them.
    if (kind == TranscriptRowKind::userPrompt) {
        setVexlorContextMenu(this, [this](QMenu *menu) { fillPromptMenu(menu); });
        // A Tab stop, ringed around its bubble, so that the Menu key (or Shift+F10) reaches Copy
        // and Edit without the pointer. A click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        // Read as the prompt's text when the focus lands on it, by the name made on demand.
        setProperty("vexlorAccessibleKind", u"label"_s);
    } else
        setContextMenuPolicy(Qt::DefaultContextMenu);
}

ConversationTranscriptItemView::~ConversationTranscriptItemView() = default;

const ConversationTranscriptEntry *ConversationTranscriptItemView::entry() const
{
    return m_payload.segment.entries.empty() ? nullptr : &m_payload.segment.entries.front();
}

// The row has no layout of its own: it measures and places its one drawing directly, so a
// streaming text is asked for its height at the row's width only.
int ConversationTranscriptItemView::heightForWidth(int width) const
{
    if (!m_content)
        return 0;
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
}

QSize ConversationTranscriptItemView::sizeHint() const
{
    return QSize(width(), heightForWidth(width()));
}

void ConversationTranscriptItemView::bind(const QString &key, const TranscriptRowPayload &payload)
{
    ++m_binds;
    const bool first = !m_content;
    const TranscriptRowPayload previous = std::exchange(m_payload, payload);
    m_key = key;
    if (first)
        build();
    // Named by what it says, made when a reader asks: an answer can run to megabytes. An answer
    // says the words its markdown shows, not the marks ("[the guide](https://…)").
    if (first)
        setVexlorAccessibleNameSource(this, [this] {
            const ConversationTranscriptEntry *e = entry();
            if (!e)
                return QString();
            return m_kind == TranscriptRowKind::narrative && m_text ? e->accessibilityLabel(m_text->styledText().text)
                                                                    : e->accessibilityLabel();
        });
    else
        vexlorAccessibleNameChanged(this);
    bindContent(previous, first);
    updateGeometry();
    placeCaret();
}

// The parts every payload of this kind shows; bindContent fills them.
void ConversationTranscriptItemView::build()
{
    using K = TranscriptRowKind;
    if (m_kind == K::narrative) {
        // The caret rides on the text view instead of sitting beside it in a layout: the text is
        // then only ever laid out at one width, which matters for a long message streaming in.
        // The block is the row's drawing itself, without a layout around it.
        auto *text = new VexlorTextView;
        auto *caret = new StreamCaret(text);
        caret->setAttribute(Qt::WA_TransparentForMouseEvents);
        caret->hide();
        m_text = text;
        m_narrativeCaret = caret;
        m_content = new VexlorAssistantBlock(text, this);
        setVexlorId(m_content, u"conversation.assistantNarrative"_s);
        m_content->setGeometry(rect());
        m_content->show();
        return;
    }
    m_content = new QWidget(this);
    m_body = vbox(m_content, M::contentSpacing);
    switch (m_kind) {
    case K::staleNotice: {
        auto *notice = new VexlorTranscriptNotice(transcriptStaleNoticeText(), m_content);
        notice->setAccessibleName(u"Showing cached transcript, catching up"_s);
        m_body->addWidget(notice);
        break;
    }
    case K::working:
        m_body->addWidget(new ConversationWorkingRow(m_content));
        break;
    case K::shot:
    case K::empty:
    case K::narrative:
    case K::plan:
    case K::todos:
    case K::indexing:
    case K::subagent:
        break;
    case K::userPrompt: {
        // Text views keep their laid-out text between paints; long transcripts repaint often.
        auto *text = new VexlorTextView;
        m_text = text;
        m_bubble = new VexlorUserBubble(text, m_content);
        m_body->addWidget(m_bubble);
        break;
    }
    case K::activity:
        m_header = new TranscriptActivityHeader(m_content);
        m_linesPager = std::make_unique<ConversationEntryPager>(
            m_content, [this](int first) { showActivityFrom(first); }, u"activity lines"_s);
        m_body->addWidget(m_header);
        m_body->addWidget(m_linesPager->earlier);
        m_body->addWidget(m_linesPager->later); // the lines go before it
        m_body->addWidget(m_linesPager->caption);
        break;
    case K::progress:
        m_label = new VexlorLabel({}, M::progressFont, VexlorColorTokens::textTertiary, m_content);
        m_shimmer = new ConversationRowShimmer(m_label, false);
        m_body->addWidget(m_label);
        break;
    case K::question: {
        m_question = new ClarifyingQuestionBlockView(m_states, m_content);
        m_question->onSubmit = [this](const std::vector<QString> &ids) {
            const ConversationTranscriptEntry *e = entry();
            if (m_actions->onAnswer && e && e->v2 && e->v2->asClarifyingQuestion())
                m_actions->onAnswer(e->id, e->v2->asClarifyingQuestion()->questionId, ids);
        };
        m_question->onFocusLeaving = [this](bool fromKeyboard) {
            if (m_actions->onFocusLeaving)
                m_actions->onFocusLeaving(fromKeyboard);
        };
        m_body->addWidget(m_question);
        break;
    }
    case K::secret: {
        m_secret = new SecretFieldBlockView(m_states, m_content);
        m_secret->onSubmit = [this](const std::map<QString, QString> &values) {
            const ConversationTranscriptEntry *e = entry();
            if (m_actions->onSubmitSecrets && e && e->v2 && e->v2->asSecretField())
                m_actions->onSubmitSecrets(e->id, e->v2->asSecretField()->fieldId, values);
        };
        m_secret->onFocusLeaving = [this](bool fromKeyboard) {
            if (m_actions->onFocusLeaving)
                m_actions->onFocusLeaving(fromKeyboard);
        };
        m_body->addWidget(m_secret);
        break;
    }
    case K::gated:
        m_label = new VexlorLabel({}, M::noticeFont, VexlorColorTokens::textSecondary, m_content);
        m_body->addWidget(m_label);
        break;
    case K::failureNotice:
        m_label = new VexlorLabel({}, M::noticeFont, VexlorColorTokens::danger, m_content);
        m_body->addWidget(m_label);
        break;
    case K::notice:
        m_notice = new VexlorTranscriptNotice({}, m_content);
        m_body->addWidget(m_notice);
        break;
    case K::modelSwitch: {
        auto *row = new QWidget(m_content);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(M::modelSwitchSpacing);
        m_label = new VexlorLabel({}, M::noticeFont, VexlorColorTokens::textTertiary, row);
        m_label->setLineLimit(1);
        h->addWidget(new VexlorHairlineDivider(row), 1);
        h->addWidget(m_label);
        h->addWidget(new VexlorHairlineDivider(row), 1);
        m_body->addWidget(row);
        break;
    }
    }
    m_content->setGeometry(rect());
    m_content->show();
}

void ConversationTranscriptItemView::bindContent(const TranscriptRowPayload &previous, bool first)
{
    const ConversationTranscriptEntry *e = entry();
    const ConversationTranscriptEntry *before =
        first || previous.segment.entries.empty() ? nullptr : &previous.segment.entries.front();
    using K = TranscriptRowKind;
    switch (m_kind) {
    case K::staleNotice:
    case K::working:
    case K::shot:
    case K::empty:
        break;
    case K::userPrompt:
        m_text->setStyledText(StyledText{e->text, {}}, sharedTextLayout());
        break;
    case K::narrative:
        // A streaming message only appends to the text laid out before.
        m_text->setStyledText(m_actions->messageText ? m_actions->messageText(m_key, m_kind, *e)
                                                     : transcriptMessageText(m_kind, *e),
                              sharedTextLayout());
        // An answer whose session stopped before its end (its server gone midway) stays marked as
        // streaming: it shows no caret, which would otherwise blink for good.
        m_narrativeCaret->setVisible(e->isStreaming && m_payload.context.busy);
        break;
    case K::activity:
        bindActivity();
        break;
    case K::progress:
        m_label->setText(e->text);
        m_shimmer->setActive(e->isStreaming && m_payload.context.busy);
        break;
    case K::question:
        m_question->setContent(*e->v2->asClarifyingQuestion(), false, m_key);
        break;
    case K::secret:
        m_secret->setContent(*e->v2->asSecretField(), false, m_key);
        break;
    case K::gated: {
        const bool question = e->v2 && e->v2->asClarifyingQuestion();
        m_label->setText(transcriptGatedText(*e));
        setVexlorId(m_label, question ? u"conversation.askQuestion.gated"_s : u"conversation.secretField.gated"_s);
        break;
    }
    case K::plan:
        // A block keeps the page it shows under its row's key: another row gets a block of its own.
        if (!before || before->v2 != e->v2 || !showsListOf(m_key))
            replaceBlock(new PlanProjectionBlockView(*e->v2->asPlan(), m_states, m_key, m_content));
        break;
    case K::todos:
        if (!before || before->v2 != e->v2 || before->text != e->text || !showsListOf(m_key))
            replaceBlock(new TodoProjectionBlockView(e->v2 && e->v2->asTodos() ? *e->v2->asTodos()
                                                                               : std::vector<TodoItemContent>{},
                                                     e->text, m_states, m_key, m_content));
        break;
    case K::indexing:
        if (!before || before->v2 != e->v2)
            replaceBlock(
                new IndexingProgressBlockView(*e->v2->asIndexing(), m_actions->onOpenProjectSettings, m_content));
        break;
    case K::failureNotice:
        m_label->setText(e->text);
        break;
    case K::notice:
        m_notice->setText(e->text);
        m_notice->label()->setColor(isNoticeOfBlock(e->type) ? VexlorColor(VexlorColorTokens::textSecondary)
                                                             : VexlorColor(VexlorColorTokens::textTertiary));
        break;
    case K::modelSwitch:
        m_label->setText(e->text);
        break;
    case K::subagent:
        bindSubagent(previous, first);
        break;
    }
}

void ConversationTranscriptItemView::bindActivity()
{
    const TranscriptActivityState state =
        transcriptActivityState(m_payload, m_states->value<TranscriptActivityRowState>(m_key));
    const std::vector<ConversationTranscriptEntry> &entries = m_payload.segment.entries;
    m_header->summary->setText(state.summary);
    // The chevron points down while expanded and right (turned a quarter back) while collapsed;
    // a toggle turns it over the standard animation, any other bind sets it at once.
    const double turn = state.expanded ? 0.0 : -90.0;
    ConversationSymbol *chevron = m_header->chevron;
    if (const std::optional<double> from = std::exchange(m_toggledFrom, std::nullopt)) {
        chevron->setRotation(*from);
        vexlorAnimate(chevron, *from, turn, VexlorMotion::standard,
                      [chevron](double degrees) { chevron->setRotation(degrees); });
    } else {
        chevron->setRotation(turn);
    }
    // A group too long to show at once is named by its summary ("3,000 steps"): its lines are read
    // out a page at a time, as they are shown.
    const QString spoken = entries.size() > size_t(transcriptEntryPage) ? QString() : activityGroupSpokenText(entries);
    m_header->setAccessibleName(boundedText(spoken.isEmpty() ? state.summary : spoken));
    setVexlorAccessibleValue(m_header, state.expanded ? u"Shown"_s : u"Hidden"_s);
    setVexlorAccessibleExpanded(m_header, state.expanded);
    m_header->setAccessibleDescription(state.expanded ? u"Hide activity"_s : u"Show activity"_s);
    m_header->setAction([this, expanded = state.expanded] { toggleGroup(expanded); });

    // One line per entry of the page shown while expanded: the lines there are take the new
    // entries, the missing ones are added and the surplus goes.
    const TranscriptEntryWindow window =
        state.expanded ? transcriptEntryWindow(int(entries.size()), state.firstShown) : TranscriptEntryWindow{};
    // The page the group shows while it works is where it stays once done, unless the user turns it.
    if (state.liveLine && state.expanded && !m_states->value<TranscriptActivityRowState>(m_key).firstShown)
        m_states->edit<TranscriptActivityRowState>(m_key).followedFirst = window.first;
    m_linesPager->show(window);
    const size_t count = size_t(window.count);
    while (m_lines.size() > count) {
        delete m_lines.back();
        m_lines.pop_back();
    }
    while (m_lines.size() < count) {
        auto *label = new VexlorLabel({}, M::activityFont, VexlorColorTokens::textTertiary, m_content);
        label->setLineLimit(M::activityLineLimit);
        // In line with the header's summary.
        label->setContentsMargins(VexlorLayout::focusRingSpace, 0, VexlorLayout::focusRingSpace, 0);
        new ConversationRowShimmer(label, false);
        m_body->insertWidget(m_body->indexOf(m_linesPager->later), label);
        label->show();
        m_lines.push_back(label);
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t at = size_t(window.first) + i;
        const ConversationTranscriptEntry &line = entries[at];
        VexlorLabel *label = m_lines[i];
        label->setText(activityRowTitle(line));
        label->setAccessibleName(line.text);
        label->findChild<ConversationRowShimmer *>(QString(), Qt::FindDirectChildrenOnly)
            ->setActive(state.liveLine == at && state.busy);
    }
}

void ConversationTranscriptItemView::showActivityFrom(int first)
{
    const bool hadFocus = m_linesPager->earlier->hasFocus() || m_linesPager->later->hasFocus();
    TranscriptActivityRowState &rowState = m_states->edit<TranscriptActivityRowState>(m_key);
    const TranscriptActivityState state = transcriptActivityState(m_payload, rowState);
    const TranscriptEntryWindow to = transcriptEntryWindow(int(m_payload.segment.entries.size()), first);
    // Turned back to the page of the line the group works on, the page follows its work again.
    if (state.liveLine && int(*state.liveLine) >= to.first && int(*state.liveLine) < to.end())
        rowState.firstShown.reset();
    else
        rowState.firstShown = first;
    bindActivity();
    updateGeometry();
    // The control turned away with (the first or the last page's) leaves the keyboard on the other.
    if (hadFocus && !m_linesPager->earlier->hasFocus() && !m_linesPager->later->hasFocus()) {
        QWidget *other = m_linesPager->later->isVisibleTo(m_content) ? static_cast<QWidget *>(m_linesPager->later)
                                                                     : m_linesPager->earlier;
        if (other->isVisibleTo(m_content))
            other->setFocus(Qt::TabFocusReason);
    }
}

void ConversationTranscriptItemView::bindSubagent(const TranscriptRowPayload &previous, bool first)
{
    const ConversationTranscriptEntry *e = entry();
    const ConversationTranscriptEntry *before =
        first || previous.segment.entries.empty() ? nullptr : &previous.segment.entries.front();
    // A loaded card belongs to its subagent and loads it itself: it stays while the row shows
    // that subagent; another one gets a card of its own.
    if (e->subagentId && m_actions->makeSubagentCard) {
        const bool sameSubagent = before && before->id == e->id && before->subagentId == e->subagentId;
        if (sameSubagent && m_block && !m_subagentTitle)
            return;
        if (QWidget *card = m_actions->makeSubagentCard(*e, m_content)) {
            m_subagentTitle = nullptr;
            replaceBlock(card);
            return;
        }
    }
    // Without the subagent's id or a service to ask: a plain card that still opens it.
    if (!m_subagentTitle) {
        auto *button = new VexlorButtonBase(VexlorPressStyle::none, m_content);
        auto *inner = new QWidget;
        auto *h = new QHBoxLayout(inner);
        h->setContentsMargins(M::subagentPadding, M::subagentPadding, M::subagentPadding, M::subagentPadding);
        h->setSpacing(M::subagentChevronGap);
        auto *texts = new QWidget(inner);
        QVBoxLayout *v = vbox(texts, M::subagentTextSpacing);
        m_subagentTitle = new VexlorLabel({}, M::subagentTitleFont, VexlorColorTokens::textPrimary, texts);
        m_subagentTitle->setLineLimit(1);
        auto *sub = new VexlorLabel(transcriptSubagentSubtitle(), M::subagentSubtitleFont,
                                    VexlorColorTokens::textSecondary, texts);
        sub->setLineLimit(1);
        v->addWidget(m_subagentTitle);
        v->addWidget(sub);
        h->addWidget(texts, 1);
        h->addWidget(
            new ConversationSymbol(u"chevron.right"_s, M::subagentChevronSize, VexlorColorTokens::textTertiary, inner));
        auto *card = new VexlorAgentCard(inner, button);
        vbox(button, 0)->addWidget(card);
        for (QWidget *child : button->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setProperty("vexlorAccessibleKind", u"button"_s);
        button->setAction([this] {
            if (const ConversationTranscriptEntry *shown = entry(); shown && m_actions->onActivate)
                m_actions->onActivate(*shown);
        });
        replaceBlock(button);
    }
    m_subagentTitle->setText(transcriptSubagentTitle(*e));
    m_block->setAccessibleName(boundedText(e->boundedAccessibilityLabel()));
}

std::shared_ptr<VexlorTextLayout> ConversationTranscriptItemView::sharedTextLayout() const
{
    return m_actions->textLayout ? m_actions->textLayout(m_key) : nullptr;
}

bool ConversationTranscriptItemView::showsListOf(const QString &key) const
{
    const auto *list = qobject_cast<const StatusListBlockView *>(m_block);
    return list && list->stateKey() == key;
}

void ConversationTranscriptItemView::replaceBlock(QWidget *block)
{
    delete m_block;
    m_block = block;
    m_body->addWidget(block);
}

void ConversationTranscriptItemView::toggleGroup(bool expanded)
{
    m_states->edit<TranscriptActivityRowState>(m_key).expanded = !expanded;
    m_toggledFrom = expanded ? 0.0 : -90.0;
    bindActivity();
    updateGeometry();
}

namespace {

// Moves `caret` after the last character of `text`, on its last line, as the text is laid out now.
void moveCaretToEnd(const VexlorTextView *text, QWidget *caret)
{
    const VexlorTextLayout &layout = text->textLayout();
    if (layout.laidOutWidth() < 0 || layout.lineCount() == 0) {
        caret->move(0, 0);
        return;
    }
    const VexlorTextLayout::Line line = layout.lineHolding(layout.text().text.size());
    const int x = int(std::min<qreal>(line.rect.right() + 3, text->width() - 3));
    const int y = int(line.rect.top() + line.ascent - 12);
    caret->move(std::max(0, x), std::max(0, y));
}

} // namespace

void ConversationTranscriptItemView::placeCaret()
{
    if (!m_text || !m_narrativeCaret || !m_narrativeCaret->isVisibleTo(this))
        return;
    // A text already laid out at its shown width (a message streaming in, or a replay that caught
    // up) has its caret moved with it: a frame drawn before the loop turns again shows no caret
    // standing where the text ended before. Only the lines the change touched were laid out again.
    if (m_text->width() > 0 && m_text->textLayout().laidOutWidth() == m_text->width())
        moveCaretToEnd(m_text, m_narrativeCaret);
    // Once the text has its width (a row just bound or resized lays it out when it paints next).
    QTimer::singleShot(0, m_narrativeCaret, [text = m_text, caret = m_narrativeCaret] {
        if (text && caret)
            moveCaretToEnd(text, caret);
    });
}

void ConversationTranscriptItemView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    placeCaret();
}

void ConversationTranscriptItemView::focusInEvent(QFocusEvent *event)
{
    // The ring shows where the keyboard moved to; focus back from the row's own menu shows as it
    // did before it left.
    const Qt::FocusReason reason = event->reason();
    if (m_bubble && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        m_bubble->setShowsFocusRing(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                    reason == Qt::ShortcutFocusReason);
    QWidget::focusInEvent(event);
}

void ConversationTranscriptItemView::focusOutEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    if (m_bubble && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        m_bubble->setShowsFocusRing(false);
    QWidget::focusOutEvent(event);
}

void ConversationTranscriptItemView::fillPromptMenu(QMenu *menu)
{
    const ConversationTranscriptEntry *e = entry();
    if (!e || m_payload.segment.kind != ConversationTranscriptSegment::Kind::entry ||
        e->type != TranscriptItemType::userPrompt)
        return;
    menu->setObjectName(u"conversation.promptMenu"_s);
    // The hint shows when the pointer rests on an item (a menu hides tooltips unless asked).
    menu->setToolTipsVisible(true);
    const QColor iconColor = VexlorTheme::instance().color(VexlorColorTokens::textPrimary);
    const auto icon = [&](const QString &name) {
        return QIcon(VexlorSymbol::pixmap(name, 14, iconColor, devicePixelRatioF()));
    };
    if (!e->text.isEmpty()) {
        const QString text = e->text;
        menu->addAction(icon(u"doc.on.doc"_s), u"Copy"_s, [text] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        });
    }
    const ConversationTranscriptEntry copy = *e;
    QAction *edit = menu->addAction(icon(u"pencil"_s), u"Edit"_s, this, [this, copy] {
        if (m_actions->onEdit)
            m_actions->onEdit(copy);
    });
    const std::optional<QString> reason = m_payload.context.editBlockedReason;
    const QString hint = reason.value_or(u"Edit and resend this message"_s);
    edit->setEnabled(!reason);
    edit->setToolTip(hint);
    edit->setStatusTip(hint);
    edit->setWhatsThis(hint);
    if (reason) {
        // A tooltip alone is neither seen on a greyed item nor read by a screen reader: the reason
        // stands under Edit as an inert item of its own, which both show and read out in turn.
        QAction *why = menu->addAction(vexlorMenuText(*reason));
        why->setObjectName(u"conversation.promptMenu.editBlockedReason"_s);
        why->setEnabled(false);
    }
}

// ---- row shimmer ----

ConversationRowShimmer::ConversationRowShimmer(VexlorLabel *line, bool active)
    : QObject(line), m_line(line), m_active(active)
{
    line->installEventFilter(this);
    VexlorTheme &theme = VexlorTheme::instance();
    connect(&theme.motionClock(), &VexlorMotionClock::tick, this, [this] {
        if (m_pulsing)
            apply();
    });
    connect(&theme, &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
        if (aspects & VexlorTheme::Aspect::motion)
            setPulsing(m_line->isVisible());
    });
    setPulsing(line->isVisible());
}

void ConversationRowShimmer::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    setPulsing(m_line->isVisible());
}

double ConversationRowShimmer::opacityAt(qint64 elapsedMs)
{
    constexpr qint64 halfCycle = 900;
    const double phase = double(elapsedMs % (2 * halfCycle)) / double(halfCycle);
    const double t = phase <= 1.0 ? phase : 2.0 - phase; // there and back
    return 0.55 + 0.45 * VexlorMotion::progress(VexlorMotion::easeInOut, t);
}

bool ConversationRowShimmer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_line && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        setPulsing(event->type() == QEvent::Show);
    return QObject::eventFilter(watched, event);
}

void ConversationRowShimmer::setPulsing(bool shown)
{
    VexlorMotionClock &clock = VexlorTheme::instance().motionClock();
    const bool pulsing = shown && m_active && !VexlorTheme::instance().reduceMotion();
    if (pulsing != m_pulsing) {
        m_pulsing = pulsing;
        if (pulsing) {
            m_startMs = clock.elapsedMs();
            clock.subscribe(this);
        } else {
            clock.unsubscribe(this);
        }
    }
    apply();
}

void ConversationRowShimmer::apply()
{
    const double opacity = m_pulsing ? opacityAt(VexlorTheme::instance().motionClock().elapsedMs() - m_startMs) : 1.0;
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    m_line->setOpacity(opacity);
}

// ---- working row ----

ConversationWorkingRow::ConversationWorkingRow(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(TranscriptRowMetrics::workingInset, 0, 0, 0);
    m_label = new VexlorLabel(transcriptWorkingText(), TranscriptRowMetrics::noticeFont,
                              VexlorColorTokens::textTertiary, this);
    row->addWidget(m_label);
    row->addStretch(1);
    setMinimumHeight(TranscriptRowMetrics::workingMinHeight);
    setAccessibleName(u"Working"_s);
    setProperty("vexlorAccessibleKind", u"label"_s);
    connect(&VexlorTheme::instance().motionClock(), &VexlorMotionClock::tick, this,
            [this] { update(QRect(0, 0, 4 * 6, height())); });
}

std::vector<double> ConversationWorkingRow::barHeights() const
{
    const bool still = VexlorTheme::instance().reduceMotion();
    const double t =
        still ? workingBarsStillTime : double(QDateTime::currentMSecsSinceEpoch() - 978307200000LL) / 1000.0;
    return workingBarHeights(t, 4, 4, 12);
}

void ConversationWorkingRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const std::vector<double> heights = barHeights();
    const double mid = height() / 2.0;
    for (size_t i = 0; i < heights.size(); ++i) {
        QPainterPath path;
        path.addRoundedRect(QRectF(i * 5.5, mid - heights[i] / 2, 2.5, heights[i]), 1.25, 1.25);
        p.fillPath(path, VexlorTheme::instance().color(i == 0 ? VexlorColor(VexlorColorTokens::statusRunning)
                                                              : VexlorColor(VexlorColorTokens::textTertiary)));
    }
}

void ConversationWorkingRow::showEvent(QShowEvent *)
{
    VexlorTheme::instance().motionClock().subscribe(this);
}

void ConversationWorkingRow::hideEvent(QHideEvent *)
{
    VexlorTheme::instance().motionClock().unsubscribe(this);
}

} // namespace vexlor

#include "moc_ConversationTranscriptRows.cpp"
