#include "VexlorOS/screens/session/ConversationTranscriptMeasure.h"

#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"

#include <QFontMetricsF>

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

} // namespace

StyledText ConversationTranscriptMeasure::messageText(TranscriptRowKind kind, const ConversationTranscriptEntry &entry)
{
    if (kind == TranscriptRowKind::narrative)
        return MarkdownAttr::render(entry.text, entry.isStreaming);
    return StyledText{entry.text, {}};
}

std::optional<int> ConversationTranscriptMeasure::height(const RowSpec &spec, int width)
{
    return height(spec.key, TranscriptRowKind(spec.kind), spec.payload.value<TranscriptRowPayload>(), width);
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
        const StyledText text = messageText(kind, *e);
        const int padding = 2 * VexlorTranscriptMetrics::bubblePaddingX;
        const int natural = int(std::ceil(VexlorTextLayoutCache::naturalWidth(text, M::messageFont)));
        const int inner = std::clamp(natural + padding, padding, std::max(padding, width)) - padding;
        return m_texts.height(key, text, M::messageFont, inner) + 2 * VexlorTranscriptMetrics::bubblePaddingY;
    }
    case K::narrative:
        return m_texts.height(key, messageText(kind, *e), M::messageFont, width);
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
        const PlanProjectionContent &plan = *e->v2->asPlan();
        std::vector<std::pair<QString, bool>> rows;
        for (const PlanStepContent &step : plan.steps)
            rows.emplace_back(step.text, true);
        return statusSectionHeight(plan.title.value_or(u"Plan"_s), rows, width);
    }
    case K::todos: {
        std::vector<std::pair<QString, bool>> rows;
        if (e->v2 && e->v2->asTodos() && !e->v2->asTodos()->empty()) {
            for (const TodoItemContent &todo : *e->v2->asTodos())
                rows.emplace_back(todo.text, true);
        } else {
            rows.emplace_back(e->text, false); // the fallback text, without a symbol
        }
        return statusSectionHeight(u"Progress"_s, rows, width);
    }
    case K::question:
    case K::secret:
    case K::indexing:
    case K::subagent:
        return std::nullopt;
    }
    return std::nullopt;
}

int ConversationTranscriptMeasure::statusSectionHeight(const QString &title,
                                                       const std::vector<std::pair<QString, bool>> &rows, int width)
{
    using M = TranscriptRowMetrics;
    // The title, then the rows under it; a row is its symbol beside its wrapped text.
    int height = labelHeight(title, M::sectionTitleFont, width) + VexlorSpacing::sm;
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
    const TranscriptActivityState state = transcriptActivityState(key, payload, *m_states);
    // The header: the summary beside the chevron, as tall as the taller of the two.
    const int summaryWidth = labelWidth(state.summary, M::activityFont, width - M::headerSpacing - M::chevronSize);
    int height = std::max(M::chevronSize, labelHeight(state.summary, M::activityFont, summaryWidth));
    if (!state.expanded)
        return height;
    for (const ConversationTranscriptEntry &line : payload.segment.entries)
        height += M::contentSpacing + labelHeight(activityRowTitle(line), M::activityFont, width, M::activityLineLimit);
    return height;
}

} // namespace vexlor
