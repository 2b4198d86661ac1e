#include "VexlorOS/screens/session/ConversationTranscriptMeasure.h"

#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtonStyles.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/async/Worker.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"

#include <QFontMetricsF>
#include <QFuture>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// A VexlorLabel's height: its text wrapped at `width` in `font`, with an optional line limit.
int labelHeight(const QString &text, VexlorFontToken font, int width, std::optional<int> lineLimit = std::nullopt)
{
    return int(VexlorText::height(text, VexlorTheme::instance().font(font), width, lineLimit));
}

// A label that sits at the start of a row with room to spare: as wide as its text, no wider than
// `available`.
int labelWidth(const QString &text, VexlorFontToken font, int available)
{
    const int natural = int(std::ceil(VexlorText::naturalWidth(text, VexlorTheme::instance().font(font))));
    return std::clamp(natural, 0, std::max(0, available));
}

// A primary button's height: its wrapped title and padding, never under the hit target.
int primaryButtonHeight(const QString &title, int width)
{
    const VexlorButtonStyle &style = VexlorButtonStyles::primary;
    const int text =
        int(VexlorText::height(title, VexlorTheme::instance().font(style.font), std::max(1, width), std::nullopt)) +
        2 * style.verticalPadding;
    return style.minHitTarget ? std::max(text, VexlorLayout::minHitTarget) : text;
}

// A quiet button's height: its title, clear of the focus ring's band at its sides, and padding.
int quietButtonHeight(const QString &title, int width)
{
    const VexlorButtonStyle &style = VexlorButtonStyles::quiet;
    const int text = int(VexlorText::height(title, VexlorTheme::instance().font(style.font),
                                            std::max(1, width - 2 * VexlorLayout::focusRingSpace), std::nullopt)) +
                     2 * style.verticalPadding;
    return style.minHitTarget ? std::max(text, VexlorLayout::minHitTarget) : text;
}

// What the page controls of a long list add to its block's column (`spacing` between its parts):
// "Show previous" over the entries, "Show next" and where the page stands under them.
int pagerHeight(const TranscriptEntryWindow &window, int width, int spacing)
{
    using M = TranscriptRowMetrics;
    int height = 0;
    if (window.hasEarlier())
        height += quietButtonHeight(transcriptEntryEarlierTitle(window), width) + spacing;
    if (window.hasLater())
        height += spacing + quietButtonHeight(transcriptEntryLaterTitle(window), width);
    if (window.paged())
        height += spacing + labelHeight(transcriptEntryWindowCaption(window), M::blockNoteFont, width);
    return height;
}

// An indexing capsule as its row's box layout sees it: as wide as its text plus the padding, at
// least as tall as a hit target, its text wrapping when the row gives it less. The text bounded as
// the capsule bounds it.
class CapsuleItem : public QLayoutItem {
public:
    explicit CapsuleItem(const QString &text) : m_text(boundedTrimmedText(text)) {}

    QSize sizeHint() const override
    {
        using M = TranscriptRowMetrics;
        const int natural =
            int(std::ceil(VexlorText::naturalWidth(m_text, VexlorTheme::instance().font(M::capsuleFont))));
        return {natural + 2 * M::capsulePaddingX, heightForWidth(natural + 2 * M::capsulePaddingX)};
    }
    QSize minimumSize() const override
    {
        using M = TranscriptRowMetrics;
        return {2 * M::capsulePaddingX, M::capsuleMinHeight};
    }
    QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect &) override {}
    QRect geometry() const override { return {}; }
    bool isEmpty() const override { return false; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        using M = TranscriptRowMetrics;
        return std::max(M::capsuleMinHeight,
                        labelHeight(m_text, M::capsuleFont, width - 2 * M::capsulePaddingX) + 2 * M::capsulePaddingY);
    }

private:
    QString m_text;
};

} // namespace

ConversationTranscriptMeasure::ConversationTranscriptMeasure(const RowStateMap *states) : m_states(states)
{
    m_texts.setStepLength(textStepLength);
}

StyledText ConversationTranscriptMeasure::messageText(const QString &key, TranscriptRowKind kind,
                                                      const ConversationTranscriptEntry &entry)
{
    // Only a narrative is rendered; any other message is its text as it stands.
    if (kind != TranscriptRowKind::narrative)
        return transcriptMessageText(kind, entry);
    const auto kept = m_rendered.constFind(key);
    // The same characters where the kept source has them: the entry's text unchanged (a change
    // would have copied the characters the kept source still holds).
    if (kept != m_rendered.cend() && kept->streaming == entry.isStreaming && kept->source.size() == entry.text.size() &&
        kept->source.constData() == entry.text.constData())
        return kept->text;
    // As many as the laid-out texts kept: the rows measured lately.
    if (m_rendered.size() >= 256 && kept == m_rendered.cend())
        m_rendered.clear();
    if (!entry.isStreaming && entry.text.size() >= backgroundRenderLength) {
        const auto rendering = m_rendering.constFind(key);
        const bool onItsWay = rendering != m_rendering.cend() && rendering->size() == entry.text.size() &&
                              rendering->constData() == entry.text.constData();
        std::optional<StyledText> done;
        if (!onItsWay)
            done = MarkdownAttr::Cache::shared().find(entry.text);
        if (!done) {
            if (!onItsWay)
                renderInBackground(key, entry.text);
            // Until it is there the row keeps what it showed (the answer as it streamed in), and
            // an answer shown for the first time its text as it came: a row without text took no
            // height, and what stood below it moved up and back.
            if (kept != m_rendered.cend())
                return kept->text;
            return StyledText{entry.text, {}};
        }
        return m_rendered.insert(key, Rendered{entry.text, false, std::move(*done)})->text;
    }
    if (entry.isStreaming) {
        // A streaming answer shows its cleaned text, without a fence: what was cleaned before stays,
        // and only what came since is cleaned (a few megabytes cleaned whole at every delta stopped
        // the window for tens of milliseconds each).
        std::optional<QString> cleaned;
        if (kept != m_rendered.cend() && kept->streaming && kept->fenceless)
            cleaned = MarkdownAttr::cleanExtended(kept->source, kept->text.text, entry.text);
        const bool fenceless = cleaned.has_value() || !MarkdownAttr::hasFence(entry.text);
        if (!cleaned)
            cleaned = MarkdownAttr::clean(entry.text);
        Rendered rendered{entry.text, true, StyledText{std::move(*cleaned), {}}, fenceless};
        return m_rendered.insert(key, std::move(rendered))->text;
    }
    Rendered rendered{entry.text, entry.isStreaming, transcriptMessageText(kind, entry)};
    return m_rendered.insert(key, std::move(rendered))->text;
}

bool ConversationTranscriptMeasure::showsLink(const QString &key, const ConversationTranscriptEntry &entry)
{
    const auto holdsLink = [](const StyledText &text) {
        return std::any_of(text.runs.cbegin(), text.runs.cend(),
                           [](const StyledRun &run) { return VexlorTextView::isOpenableLink(QUrl(run.link)); });
    };
    const auto same = [&entry](const QString &source) {
        return source.size() == entry.text.size() && source.constData() == entry.text.constData();
    };
    // A streaming answer shows its cleaned text, without links.
    if (entry.isStreaming)
        return false;
    const auto kept = m_rendered.constFind(key);
    if (kept != m_rendered.cend() && !kept->streaming && same(kept->source))
        return holdsLink(kept->text);
    // Each Tab asks about every answer it passes: the text is looked at once.
    if (const auto told = m_links.constFind(key); told != m_links.cend() && same(told->first))
        return told->second;
    bool links = false;
    if (MarkdownAttr::mayHoldLink(entry.text)) {
        std::optional<StyledText> rendering = MarkdownAttr::Cache::shared().find(entry.text);
        // A long answer shows its text as it streamed in, or as it came, until its rendering is
        // there: no link meanwhile, and nothing kept, so that the rendering is seen once there.
        if (!rendering && entry.text.size() >= backgroundRenderLength)
            return false;
        links = holdsLink(rendering ? *rendering : MarkdownAttr::renderMarkdown(entry.text));
    }
    if (m_links.size() >= 4096)
        m_links.clear();
    m_links.insert(key, {entry.text, links});
    return links;
}

void ConversationTranscriptMeasure::renderInBackground(const QString &key, const QString &source)
{
    m_rendering.insert(key, source);
    // Plain data in, plain data out: the worker touches no widget and no state of the measure.
    QFuture<StyledText> rendered =
        startOnAWorker<StyledText>([source] { return MarkdownAttr::renderMarkdown(source); });
    // A watcher owned by the measure, not a continuation with the measure as its context: Qt 6.4
    // asserts in such a continuation when its context is gone before the worker is done (a screen
    // closed while a long answer renders).
    auto *watcher = new QFutureWatcher<StyledText>(m_renderings.get());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, key, source] {
        watcher->deleteLater();
        const auto rendering = m_rendering.constFind(key);
        // The row shows another text by now: its own rendering is on its way, or done.
        if (rendering == m_rendering.cend() || rendering->constData() != source.constData() ||
            rendering->size() != source.size())
            return;
        m_rendering.erase(rendering);
        m_rendered.insert(key, Rendered{source, false, watcher->result()});
        if (onRendered)
            onRendered(key);
    });
    watcher->setFuture(rendered);
}

std::optional<int> ConversationTranscriptMeasure::height(const RowSpec &spec, int width)
{
    const std::optional<int> measured =
        height(spec.key, TranscriptRowKind(spec.kind), spec.payload.value<TranscriptRowPayload>(), width);
    // A long text measured from its first step: the others follow, one per turn of the loop. Only
    // the row's own text can have been left so (the laid-out texts are kept per row): looking
    // through every kept text at each row measured cost a long transcript's opening.
    const auto kind = TranscriptRowKind(spec.kind);
    if (onStepsLeft && (kind == TranscriptRowKind::narrative || kind == TranscriptRowKind::userPrompt) &&
        !m_texts.layout(spec.key)->isComplete())
        onStepsLeft();
    return measured;
}

std::optional<int> ConversationTranscriptMeasure::height(const QString &key, TranscriptRowKind kind,
                                                         const TranscriptRowPayload &payload, int width)
{
    using K = TranscriptRowKind;
    using M = TranscriptRowMetrics;
    const ConversationTranscriptEntry *e = payload.segment.entries.empty() ? nullptr : &payload.segment.entries.front();
    switch (kind) {
    case K::shot:
    case K::empty:
        return 0;
    case K::staleNotice:
        return labelHeight(transcriptStaleNoticeText(), M::noticeFont, width);
    case K::working:
        return std::max(M::workingMinHeight,
                        labelHeight(transcriptWorkingText(), M::noticeFont,
                                    labelWidth(transcriptWorkingText(), M::noticeFont, width - M::workingInset)));
    case K::userPrompt: {
        // The bubble is as wide as its text plus the padding, never wider than the row.
        const StyledText text = messageText(key, kind, *e);
        const int padding = 2 * VexlorTranscriptMetrics::bubblePaddingX;
        const int natural = int(std::ceil(m_texts.naturalWidth(key, text, M::messageFont)));
        const int inner = std::clamp(natural + padding, padding, std::max(padding, width)) - padding;
        return m_texts.height(key, text, M::messageFont, inner) + 2 * VexlorTranscriptMetrics::bubblePaddingY;
    }
    case K::narrative:
        return m_texts.height(key, messageText(key, kind, *e), M::messageFont, width);
    case K::activity:
        return activityHeight(key, payload, width);
    case K::progress:
        return labelHeight(e->text, M::progressFont, width);
    case K::gated:
        return labelHeight(transcriptGatedText(*e), M::noticeFont, width);
    case K::failureNotice:
    case K::notice:
        return labelHeight(e->text, M::noticeFont, width);
    case K::modelSwitch:
        // One line between two hairlines.
        return std::max(1, labelHeight(e->text, M::noticeFont, width, 1));
    case K::plan: {
        // The steps of the page shown only: a plan of thousands costs what a page costs.
        const PlanProjectionContent &plan = *e->v2->asPlan();
        const TranscriptEntryWindow window =
            transcriptEntryWindow(int(plan.steps.size()), m_states->value<TranscriptListRowState>(key).firstShown);
        std::vector<std::pair<QString, bool>> rows;
        for (int i = window.first; i < window.end(); ++i)
            rows.emplace_back(plan.steps[size_t(i)].text, true);
        return statusSectionHeight(plan.title.value_or(u"Plan"_s), rows, window, width);
    }
    case K::todos: {
        std::vector<std::pair<QString, bool>> rows;
        TranscriptEntryWindow window;
        if (e->v2 && e->v2->asTodos() && !e->v2->asTodos()->empty()) {
            const std::vector<TodoItemContent> &todos = *e->v2->asTodos();
            window = transcriptEntryWindow(int(todos.size()), m_states->value<TranscriptListRowState>(key).firstShown);
            for (int i = window.first; i < window.end(); ++i)
                rows.emplace_back(todos[size_t(i)].text, true);
        } else {
            rows.emplace_back(e->text, false); // the fallback text, without a symbol
        }
        return statusSectionHeight(u"Progress"_s, rows, window, width);
    }
    case K::question:
        return questionHeight(key, *e->v2->asClarifyingQuestion(), width);
    case K::secret:
        return secretHeight(key, *e->v2->asSecretField(), width);
    case K::indexing:
        return indexingHeight(*e->v2->asIndexing(), width);
    case K::subagent:
        if (e->subagentId && m_loadsSubagentCards)
            return std::nullopt; // the card loads what it shows
        return subagentCardHeight(*e, width);
    }
    return std::nullopt;
}

int ConversationTranscriptMeasure::questionHeight(const QString &key, const ClarifyingQuestionContent &question,
                                                  int width) const
{
    using M = TranscriptRowMetrics;
    // The prompt, the answers (each its symbol beside its wrapped text, hairlines between them),
    // then the summary once answered, the submit button of an open multi-choice question and the
    // last failure, one block spacing apart.
    // Only the options of the page shown have rows, with the page's controls around them.
    const TranscriptEntryWindow window = transcriptEntryWindow(
        int(question.options.size()), m_states->value<ClarifyingQuestionRowState>(key).firstShown);
    int height = labelHeight(question.prompt, M::blockTextFont, width) + M::blockSpacing;
    height += pagerHeight(window, width, M::blockSpacing);
    const int textWidth = width - 2 * VexlorLayout::focusRingSpace - M::optionSymbolSize - M::optionSymbolGap;
    for (size_t i = size_t(window.first); i < size_t(window.end()); ++i) {
        if (i > size_t(window.first))
            height += M::optionDividerHeight;
        const int text =
            std::max(M::optionSymbolSize, labelHeight(question.options[i].label, M::blockTextFont, textWidth));
        height += std::max(M::optionMinHeight, text + 2 * M::optionPaddingY);
    }
    if (question.isAnswered())
        height += M::blockSpacing + labelHeight(answeredSummary(question), M::blockNoteFont, width);
    if (!question.isAnswered() && question.multiSelect)
        height += M::blockSpacing + primaryButtonHeight(u"Submit answers"_s, width);
    const QString failure = m_states->value<ClarifyingQuestionRowState>(key).shownFailure(question);
    if (!failure.isEmpty())
        height += M::blockSpacing + labelHeight(failure, M::blockNoteFont, width);
    return height;
}

int ConversationTranscriptMeasure::secretHeight(const QString &key, const SecretFieldContent &secrets, int width) const
{
    using M = TranscriptRowMetrics;
    // Under the section title: one field per secret of the page shown (its name, its description,
    // the framed field) with the page's controls around them, then the submit button or "Secrets
    // stored", and the last failure.
    int height = labelHeight(u"Secure input"_s, M::sectionTitleFont, width) + VexlorSpacing::sm;
    const std::vector<const SecretFieldSpecContent *> shown = SecretFieldBlockView::shownSecrets(secrets);
    const TranscriptEntryWindow window =
        transcriptEntryWindow(int(shown.size()), m_states->value<SecretFieldRowState>(key).firstShown);
    height += pagerHeight(window, width, M::blockSpacing);
    for (size_t i = size_t(window.first); i < size_t(window.end()); ++i) {
        const SecretFieldSpecContent &spec = *shown[i];
        if (i > size_t(window.first))
            height += M::blockSpacing;
        height += labelHeight(spec.name, M::blockTextFont, width) + M::secretPartSpacing;
        if (spec.description && !spec.description->isEmpty())
            height += labelHeight(*spec.description, M::blockNoteFont, width) + M::secretPartSpacing;
        height += SecretFieldBlockView::framedFieldHeight();
    }
    height += M::blockSpacing;
    height += secrets.isSubmitted ? labelHeight(u"Secrets stored"_s, M::blockNoteFont, width)
                                  : primaryButtonHeight(u"Submit secrets"_s, width);
    const QString failure = m_states->value<SecretFieldRowState>(key).shownFailure(secrets);
    if (!failure.isEmpty())
        height += M::blockSpacing + labelHeight(failure, M::blockNoteFont, width);
    return height;
}

int ConversationTranscriptMeasure::indexingHeight(const IndexingProgressContent &content, int width)
{
    using M = TranscriptRowMetrics;
    // The capsules share one line, each as wide as its text while there is room; when there is
    // not, the box layout shrinks them and their texts wrap. Qt's own box layout shares the width
    // out here too, over items that stand for the capsules, so the widths are the row's.
    const std::vector<IndexingPillContent> pills = content.pills();
    if (pills.empty())
        return 0;
    QHBoxLayout row;
    row.setContentsMargins(0, 0, 0, 0);
    row.setSpacing(M::capsuleSpacing);
    for (const IndexingPillContent &pill : pills)
        row.addItem(new CapsuleItem(pill.displayText()));
    row.addStretch(1);
    return row.heightForWidth(width);
}

int ConversationTranscriptMeasure::subagentCardHeight(const ConversationTranscriptEntry &entry, int width)
{
    using M = TranscriptRowMetrics;
    // One line of title over one line of subtitle, beside the chevron, inside the card's padding.
    const int inset = 2 * (VexlorSpacing::md + M::subagentPadding);
    const int textWidth = width - inset - M::subagentChevronGap - M::subagentChevronSize;
    const int texts = labelHeight(transcriptSubagentTitle(entry), M::subagentTitleFont, textWidth, 1) +
                      M::subagentTextSpacing +
                      labelHeight(transcriptSubagentSubtitle(), M::subagentSubtitleFont, textWidth, 1);
    return inset + std::max(M::subagentChevronSize, texts);
}

int ConversationTranscriptMeasure::statusSectionHeight(const QString &title,
                                                       const std::vector<std::pair<QString, bool>> &rows,
                                                       const TranscriptEntryWindow &window, int width)
{
    using M = TranscriptRowMetrics;
    // The title, then the rows under it; a row is its symbol beside its wrapped text.
    int height = labelHeight(title, M::sectionTitleFont, width) + VexlorSpacing::sm;
    height += pagerHeight(window, width, M::statusRowSpacing);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto &[text, withSymbol] = rows[i];
        if (i > 0)
            height += M::statusRowSpacing;
        height += withSymbol
                      ? std::max(M::statusSymbolSize,
                                 labelHeight(text, M::statusFont, width - M::statusSymbolSize - M::statusSymbolGap))
                      : labelHeight(text, M::statusFont, width);
    }
    return height;
}

int ConversationTranscriptMeasure::activityHeight(const QString &key, const TranscriptRowPayload &payload,
                                                  int width) const
{
    using M = TranscriptRowMetrics;
    const TranscriptActivityState state =
        transcriptActivityState(payload, m_states->value<TranscriptActivityRowState>(key));
    // The header: the summary beside the chevron, as tall as the taller of the two, with the band
    // of the focus ring around them; the lines stand in line with the summary.
    const int ring = VexlorLayout::focusRingSpace;
    const int inner = width - 2 * ring;
    const int summaryWidth = labelWidth(state.summary, M::activityFont, inner - M::headerSpacing - M::chevronSize);
    int height = 2 * ring + std::max(M::chevronSize, labelHeight(state.summary, M::activityFont, summaryWidth));
    if (!state.expanded)
        return height;
    // The lines of the page shown, with the page's controls around them.
    const std::vector<ConversationTranscriptEntry> &lines = payload.segment.entries;
    const TranscriptEntryWindow window = transcriptEntryWindow(int(lines.size()), state.firstShown);
    height += pagerHeight(window, width, M::contentSpacing);
    for (int i = window.first; i < window.end(); ++i)
        height += M::contentSpacing +
                  labelHeight(activityRowTitle(lines[size_t(i)]), M::activityFont, inner, M::activityLineLimit);
    return height;
}

} // namespace vexlor
