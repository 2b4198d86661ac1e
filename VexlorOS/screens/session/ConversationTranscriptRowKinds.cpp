/*
 * Chooses which kind of row draws a transcript segment and derives what that row shows: fixed
 * lines, message text, the state of an activity group. The functions keep nothing between calls;
 * folds and turned pages come in as row state. The kind is settled first, and
 * transcriptMessageText takes it to choose between markdown and plain text.
 */
#include "VexlorOS/screens/session/ConversationTranscriptRowKinds.h"

#include "VexlorOS/design/MarkdownAttr.h"

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace vexlor {

TranscriptRowKind transcriptRowKind(const ConversationTranscriptSegment &segment, const TranscriptRowContext &ctx)
{
    using K = TranscriptRowKind;
    if (segment.kind == ConversationTranscriptSegment::Kind::activity)
        return K::activity;
    if (segment.kind == ConversationTranscriptSegment::Kind::shot)
        return K::shot;
    // The first entry decides from here on, so a segment that is neither activity nor shot must
    // hold one: front() on an empty vector is undefined.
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
    // Drawn as an activity row although its segment is an entry; transcriptActivityState tells it
    // apart by that.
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
    // A block type without its content, such as clarifyingQuestion with no v2, becomes a plain
    // notice.
    default:
        return K::notice;
    }
}

QString transcriptStaleNoticeText()
{
    return u"Showing cached transcript \u2014 catching up\u2026"_s;
}

QString transcriptWorkingText()
{
    return u"Working\u2026"_s;
}

QString transcriptGatedText(const ConversationTranscriptEntry &entry)
{
    if (entry.v2 && entry.v2->asClarifyingQuestion())
        return entry.v2->asClarifyingQuestion()->prompt;
    return u"Secret field requires chat_secrets.v2"_s;
}

QString transcriptSubagentTitle(const ConversationTranscriptEntry &entry)
{
    return entry.text.isEmpty() ? u"Subagent"_s : entry.text;
}

QString transcriptSubagentSubtitle()
{
    return u"Child run"_s;
}

StyledText transcriptMessageText(TranscriptRowKind kind, const ConversationTranscriptEntry &entry)
{
    if (kind == TranscriptRowKind::narrative)
        return MarkdownAttr::render(entry.text, entry.isStreaming);
    return StyledText{entry.text, {}};
}

TranscriptActivityState transcriptActivityState(const TranscriptRowPayload &payload,
                                                const TranscriptActivityRowState &rowState)
{
    // An activity segment, or a thought drawn on its own (never busy, always expanded).
    const bool ownThought = payload.segment.kind == ConversationTranscriptSegment::Kind::entry;
    TranscriptActivityState state;
    state.busy = ownThought ? false : payload.context.busy;
    state.expanded = ownThought || rowState.expanded;
    const std::vector<ConversationTranscriptEntry> &entries = payload.segment.entries;
    state.summary = activityGroupSummary(entries, state.busy);
    if (const std::optional<QString> live = ownThought ? std::nullopt : activityLiveEntryId(entries, state.busy)) {
        // Searched from the back, so the last of several entries with one id wins. The distance to
        // rend is the index plus one: 4 for index 3 of 5.
        const auto at = std::find_if(entries.rbegin(), entries.rend(),
                                     [&](const ConversationTranscriptEntry &e) { return e.id == *live; });
        if (at != entries.rend())
            state.liveLine = size_t(std::distance(at, entries.rend()) - 1);
    }
    // A group that works shows the page with the line it works on (its newest work) until the user
    // turns a page; done, it stays on the page it showed last.
    state.firstShown = rowState.firstShown ? *rowState.firstShown
                       : state.liveLine    ? int(*state.liveLine)
                                           : rowState.followedFirst;
    return state;
}

} // namespace vexlor
