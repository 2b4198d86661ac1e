#include "VexlorOS/screens/session/ConversationTranscriptRows.h"

#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

TranscriptRowKind transcriptRowKind(const ConversationTranscriptSegment &segment, const TranscriptRowContext &ctx)
{
    using K = TranscriptRowKind;
    if (segment.kind == ConversationTranscriptSegment::Kind::activity)
        return K::activity;
    if (segment.kind == ConversationTranscriptSegment::Kind::shot)
        return K::shot;
    const ConversationTranscriptEntry &e = segment.entries.front();
    if (e.v2) {
        if (e.v2->asClarifyingQuestion())
            return ctx.allowsAskQuestion ? K::question : K::gated;
        if (e.v2->asSecretField())
            return ctx.allowsChatSecrets ? K::secret : K::gated;
        if (e.v2->asPlan())
            return K::plan;
        if (e.v2->asIndexing())
            return K::indexing;
        if (e.v2->asTodos())
            return K::todos;
        return K::empty;
    }
    switch (e.type) {
    case TranscriptItemType::userPrompt:
        return K::userPrompt;
    case TranscriptItemType::assistantNarrative:
        return K::narrative;
    case TranscriptItemType::thoughtLabel:
        return K::activity;
    case TranscriptItemType::progressLabel:
    case TranscriptItemType::activitySummary:
    case TranscriptItemType::outcomeSummary:
        return K::progress;
    case TranscriptItemType::subagentCard:
        return K::subagent;
    case TranscriptItemType::subagentParentSummary:
        return K::empty;
    case TranscriptItemType::modelSwitchMarker:
        return K::modelSwitch;
    case TranscriptItemType::todoProjection:
        return K::todos;
    case TranscriptItemType::statusNotice:
        return e.text.toLower().contains(u"fail"_s) ? K::failureNotice : K::notice;
    default:
        return K::notice;
    }
}

namespace {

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

// The header of an activity group: summary and chevron; the whole row toggles the group.
class ActivityHeader : public VexlorButtonBase {
public:
    explicit ActivityHeader(QWidget *parent) : VexlorButtonBase(VexlorPressStyle::none, parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        summary = new VexlorLabel({}, VexlorTypography::caption2, VexlorColorTokens::textTertiary, this);
        chevron = new ConversationSymbol(u"chevron.down"_s, 8, VexlorColorTokens::textTertiary, this);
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

} // namespace

ConversationTranscriptItemView::ConversationTranscriptItemView(TranscriptRowKind kind, RowStateMap *states,
                                                               const TranscriptRowActions *actions, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_states(states), m_actions(actions)
{
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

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
    const bool sameKey = key == m_key;
    const TranscriptRowPayload previous = std::exchange(m_payload, payload);
    m_key = key;
    const ConversationTranscriptEntry *e = entry();

    // A streaming narrative only swaps its text; everything else is built again for its payload.
    if (m_content && sameKey && m_kind == TranscriptRowKind::narrative && e) {
        VexlorTextView *text = m_narrativeText;
        QWidget *caret = m_narrativeCaret;
        if (text && caret) {
            text->setStyledText(MarkdownAttr::render(e->text, e->isStreaming));
            caret->setVisible(e->isStreaming);
            setAccessibleName(e->accessibilityLabel());
            updateGeometry();
            placeCaret();
            return;
        }
    }
    if (m_content && sameKey && (m_kind == TranscriptRowKind::question || m_kind == TranscriptRowKind::secret) && e) {
        if (auto *question = m_content->findChild<ClarifyingQuestionBlockView *>())
            question->setContent(*e->v2->asClarifyingQuestion(), false, key);
        if (auto *secret = m_content->findChild<SecretFieldBlockView *>())
            secret->setContent(*e->v2->asSecretField(), false, key);
        updateGeometry();
        return;
    }
    Q_UNUSED(previous);
    build(payload);
}

void ConversationTranscriptItemView::build(const TranscriptRowPayload &payload)
{
    delete m_content;
    m_content = new QWidget(this);
    QVBoxLayout *body = vbox(m_content, 2);
    const ConversationTranscriptSegment &segment = payload.segment;
    const ConversationTranscriptEntry *e = entry();
    const QString key = m_key;
    using K = TranscriptRowKind;
    setVexlorId(m_content, std::nullopt);
    if (e)
        setAccessibleName(e->accessibilityLabel());

    switch (m_kind) {
    case K::staleNotice: {
        auto *notice = new VexlorTranscriptNotice(u"Showing cached transcript \u2014 catching up\u2026"_s, m_content);
        notice->setAccessibleName(u"Showing cached transcript, catching up"_s);
        body->addWidget(notice);
        break;
    }
    case K::working:
        body->addWidget(new ConversationWorkingRow(m_content));
        break;
    case K::shot:
    case K::empty:
        break;
    case K::userPrompt: {
        // Text views keep their laid-out text between paints; long transcripts repaint often.
        auto *text = new VexlorTextView;
        text->setPlainText(e->text);
        body->addWidget(new VexlorUserBubble(text, m_content));
        break;
    }
    case K::narrative: {
        // The caret rides on the text view instead of sitting beside it in a layout: the text is
        // then only ever laid out at one width, which matters for a long message streaming in.
        auto *text = new VexlorTextView;
        text->setStyledText(MarkdownAttr::render(e->text, e->isStreaming));
        auto *caret = new StreamCaret(text);
        caret->setAttribute(Qt::WA_TransparentForMouseEvents);
        caret->setVisible(e->isStreaming);
        m_narrativeText = text;
        m_narrativeCaret = caret;
        QWidget *holder = text;
        // The block is the row's drawing itself, without a layout around it.
        delete m_content;
        m_content = new VexlorAssistantBlock(holder, this);
        setVexlorId(m_content, u"conversation.assistantNarrative"_s);
        body = nullptr;
        break;
    }
    case K::activity: {
        // An activity segment, or a thought drawn on its own (never busy, no override).
        const bool ownThought = segment.kind == ConversationTranscriptSegment::Kind::entry;
        const std::vector<ConversationTranscriptEntry> &entries = segment.entries;
        const bool busy = ownThought ? false : payload.context.busy;
        const QVariant override = ownThought ? QVariant() : m_states->value(key, u"expandedOverride"_s);
        const bool expanded = !override.isValid() || override.toBool();
        auto *header = new ActivityHeader(m_content);
        const QString summary = activityGroupSummary(entries, busy);
        header->summary->setText(summary);
        // The chevron points down while expanded and right (turned a quarter back) while collapsed;
        // a toggle turns it over the standard animation.
        const double turn = expanded ? 0.0 : -90.0;
        ConversationSymbol *chevron = header->chevron;
        if (const std::optional<double> from = std::exchange(m_toggledFrom, std::nullopt)) {
            chevron->setRotation(*from);
            vexlorAnimate(chevron, *from, turn, VexlorMotion::standard,
                          [chevron](double degrees) { chevron->setRotation(degrees); });
        } else {
            chevron->setRotation(turn);
        }
        const QString spoken = activityGroupSpokenText(entries);
        header->setAccessibleName(spoken.isEmpty() ? summary : spoken);
        setVexlorAccessibleValue(header, expanded ? u"Shown"_s : u"Hidden"_s);
        header->setAccessibleDescription(expanded ? u"Hide activity"_s : u"Show activity"_s);
        header->setAction([this, expanded] { toggleGroup(expanded); });
        body->addWidget(header);
        if (expanded) {
            const std::optional<QString> live = activityLiveEntryId(entries, busy);
            for (const ConversationTranscriptEntry &line : entries) {
                auto *label = new VexlorLabel(activityRowTitle(line), VexlorTypography::caption2,
                                              VexlorColorTokens::textTertiary, m_content);
                label->setLineLimit(2);
                label->setAccessibleName(line.text);
                new ConversationRowShimmer(label, live == line.id && busy);
                body->addWidget(label);
            }
        }
        break;
    }
    case K::progress: {
        auto *text = new VexlorLabel(e->text, VexlorTypography::caption2, VexlorColorTokens::textTertiary, m_content);
        new ConversationRowShimmer(text, e->isStreaming);
        body->addWidget(text);
        break;
    }
    case K::question: {
        auto *view = new ClarifyingQuestionBlockView(m_states, m_content);
        view->setContent(*e->v2->asClarifyingQuestion(), false, key);
        view->onSubmit = [this, id = e->id,
                          questionId = e->v2->asClarifyingQuestion()->questionId](const std::vector<QString> &ids) {
            if (m_actions->onAnswer)
                m_actions->onAnswer(id, questionId, ids);
        };
        body->addWidget(view);
        break;
    }
    case K::secret: {
        auto *view = new SecretFieldBlockView(m_states, m_content);
        view->setContent(*e->v2->asSecretField(), false, key);
        view->onSubmit = [this, id = e->id,
                          fieldId = e->v2->asSecretField()->fieldId](const std::map<QString, QString> &values) {
            if (m_actions->onSubmitSecrets)
                m_actions->onSubmitSecrets(id, fieldId, values);
        };
        body->addWidget(view);
        break;
    }
    case K::gated: {
        const bool question = e->v2 && e->v2->asClarifyingQuestion();
        auto *label = new VexlorLabel(question ? e->v2->asClarifyingQuestion()->prompt
                                               : u"Secret field requires chat_secrets.v2"_s,
                                      VexlorTypography::caption, VexlorColorTokens::textSecondary, m_content);
        setVexlorId(label, question ? u"conversation.askQuestion.gated"_s : u"conversation.secretField.gated"_s);
        body->addWidget(label);
        break;
    }
    case K::plan:
        body->addWidget(new PlanProjectionBlockView(*e->v2->asPlan(), m_content));
        break;
    case K::todos:
        body->addWidget(new TodoProjectionBlockView(
            e->v2 && e->v2->asTodos() ? *e->v2->asTodos() : std::vector<TodoItemContent>{}, e->text, m_content));
        break;
    case K::indexing:
        body->addWidget(
            new IndexingProgressBlockView(*e->v2->asIndexing(), m_actions->onOpenProjectSettings, m_content));
        break;
    case K::failureNotice: {
        body->addWidget(new VexlorLabel(e->text, VexlorTypography::caption, VexlorColorTokens::danger, m_content));
        break;
    }
    case K::notice: {
        auto *notice = new VexlorTranscriptNotice(e->text, m_content);
        if (e->type == TranscriptItemType::clarifyingQuestion || e->type == TranscriptItemType::secretField ||
            e->type == TranscriptItemType::suggestionPills || e->type == TranscriptItemType::planProjection ||
            e->type == TranscriptItemType::indexingProgress)
            notice->label()->setColor(VexlorColorTokens::textSecondary);
        body->addWidget(notice);
        break;
    }
    case K::modelSwitch: {
        auto *row = new QWidget(m_content);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto line = [row] { return new VexlorHairlineDivider(row); };
        auto *text = new VexlorLabel(e->text, VexlorTypography::caption, VexlorColorTokens::textTertiary, row);
        text->setLineLimit(1);
        h->addWidget(line(), 1);
        h->addWidget(text);
        h->addWidget(line(), 1);
        body->addWidget(row);
        break;
    }
    case K::subagent: {
        if (e->subagentId && m_actions->makeSubagentCard) {
            if (QWidget *card = m_actions->makeSubagentCard(*e, m_content)) {
                body->addWidget(card);
                break;
            }
        }
        // Without the subagent's id or a service to ask: a plain card that still opens it.
        auto *button = new VexlorButtonBase(VexlorPressStyle::none, m_content);
        auto *inner = new QWidget;
        auto *h = new QHBoxLayout(inner);
        h->setSpacing(8);
        auto *texts = new QWidget(inner);
        QVBoxLayout *v = vbox(texts, 2);
        auto *title = new VexlorLabel(e->text.isEmpty() ? u"Subagent"_s : e->text, VexlorTypography::body,
                                      VexlorColorTokens::textPrimary, texts);
        title->setLineLimit(1);
        auto *sub = new VexlorLabel(u"Child run"_s, VexlorTypography::caption, VexlorColorTokens::textSecondary, texts);
        sub->setLineLimit(1);
        v->addWidget(title);
        v->addWidget(sub);
        h->addWidget(texts, 1);
        h->addWidget(new ConversationSymbol(u"chevron.right"_s, 10, VexlorColorTokens::textTertiary, inner));
        auto *card = new VexlorAgentCard(inner, button);
        vbox(button, 0)->addWidget(card);
        for (QWidget *child : button->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setAccessibleName(e->accessibilityLabel());
        button->setProperty("vexlorAccessibleKind", u"button"_s);
        const ConversationTranscriptEntry copy = *e;
        button->setAction([this, copy] {
            if (m_actions->onActivate)
                m_actions->onActivate(copy);
        });
        body->addWidget(button);
        break;
    }
    }
    m_content->setGeometry(rect());
    m_content->show();
    updateGeometry();
    placeCaret();
}

void ConversationTranscriptItemView::toggleGroup(bool expanded)
{
    m_states->setValue(m_key, u"expandedOverride"_s, !expanded);
    m_toggledFrom = expanded ? 0.0 : -90.0;
    build(m_payload);
    updateGeometry();
}

void ConversationTranscriptItemView::placeCaret()
{
    if (!m_narrativeText || !m_narrativeCaret || !m_narrativeCaret->isVisibleTo(this))
        return;
    // After the last character, on the last line, once the text has its width.
    QTimer::singleShot(0, m_narrativeCaret, [text = m_narrativeText, caret = m_narrativeCaret] {
        if (!text || !caret)
            return;
        const QTextDocument *document = text->document();
        const QTextBlock block = document->lastBlock();
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0) {
            caret->move(0, 0);
            return;
        }
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        const QRectF blockRect = document->documentLayout()->blockBoundingRect(block);
        const int x = int(std::min<qreal>(line.x() + line.naturalTextWidth() + 3, text->width() - 3));
        const int y = int(blockRect.top() + line.y() + line.ascent() - 12);
        caret->move(std::max(0, x), std::max(0, y));
    });
}

void ConversationTranscriptItemView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    placeCaret();
}

void ConversationTranscriptItemView::contextMenuEvent(QContextMenuEvent *event)
{
    const ConversationTranscriptEntry *e = entry();
    if (!e || m_payload.segment.kind != ConversationTranscriptSegment::Kind::entry ||
        e->type != TranscriptItemType::userPrompt) {
        QWidget::contextMenuEvent(event);
        return;
    }
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"conversation.promptMenu"_s);
    if (!e->text.isEmpty()) {
        const QString text = e->text;
        menu->addAction(u"Copy"_s, [text] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        });
    }
    const ConversationTranscriptEntry copy = *e;
    QAction *edit = menu->addAction(u"Edit"_s, [this, copy] {
        if (m_actions->onEdit)
            m_actions->onEdit(copy);
    });
    const std::optional<QString> reason = m_payload.context.editBlockedReason;
    edit->setEnabled(!reason);
    edit->setToolTip(reason.value_or(u"Edit and resend this message"_s));
    menu->popup(event->globalPos());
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
    row->setContentsMargins(27, 0, 0, 0); // past the four bars and their gaps
    m_label = new VexlorLabel(u"Working\u2026"_s, VexlorTypography::caption, VexlorColorTokens::textTertiary, this);
    row->addWidget(m_label);
    row->addStretch(1);
    setMinimumHeight(16);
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
