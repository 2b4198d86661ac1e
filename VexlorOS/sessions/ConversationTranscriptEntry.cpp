/*
 * Answers questions about a single transcript row: whether two rows are equal, whether a row stays
 * hidden, what its kind is called, and which words an accessibility reader gets for it. When a row
 * carries a block in `v2`, the block decides the kind name and the spoken details, and the row's
 * `type` and text serve only when there is none. The public label methods all end in `labelOf`,
 * which picks the details and passes them through accessibleText. None of the row methods changes
 * the row, so they can be called in any order.
 */
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/JSONReaders.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor {

bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

// An absent value and one of nothing but whitespace both come back as nullopt, so a caller that
// gets a string can rely on it being trimmed and not empty.
std::optional<QString> transcriptMetaString(const TranscriptItem &item, const QString &key)
{
    const QString *value = json::stringAt(item.meta, key);
    if (!value)
        return std::nullopt;
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Compares member by member and stops at the first difference, so rows with different ids never
// have their texts compared. A member left out here could change without two rows counting as
// different.
bool ConversationTranscriptEntry::operator==(const ConversationTranscriptEntry &other) const
{
    return id == other.id && type == other.type && text == other.text && createdAt == other.createdAt &&
           subagentId == other.subagentId && modelDisplayName == other.modelDisplayName &&
           isStreaming == other.isStreaming && v2 == other.v2 && attachmentId == other.attachmentId &&
           messageId == other.messageId && rawBuf == other.rawBuf && answerRank == other.answerRank;
}

bool ConversationTranscriptEntry::isActivityRow() const
{
    using T = TranscriptItemType;
    return type == T::thoughtLabel || type == T::progressLabel || type == T::activitySummary ||
           type == T::outcomeSummary;
}

bool ConversationTranscriptEntry::isHiddenInTranscript() const
{
    using T = TranscriptItemType;
    // Tested before the type, because a pills block hides the row whatever type it came with.
    if (v2 && v2->kind() == ConversationV2Content::Kind::suggestionPills)
        return true;
    switch (type) {
    case T::planProjection:
    case T::indexingProgress:
        return false;
    case T::subagentParentSummary:
    case T::compactionNotice:
    case T::suggestionPills:
        return true;
    case T::statusNotice:
    case T::systemNotice:
        // A notice shows only as plain words: one with text "Saved" and no block is visible, while
        // the same notice with a block, or with only spaces, is hidden.
        return v2.has_value() || isBlank(text);
    case T::assistantNarrative:
        return isBlank(text);
    default:
        return false;
    }
}

bool ConversationTranscriptEntry::isSuggestionPillsRow() const
{
    // Either sign is enough, and isHiddenInTranscript hides the row in both cases.
    return type == TranscriptItemType::suggestionPills ||
           (v2 && v2->kind() == ConversationV2Content::Kind::suggestionPills);
}

QString kindLabel(TranscriptItemType type)
{
    using T = TranscriptItemType;
    // There is no default case, so a compiler can warn when a new type lacks a name; a value that
    // matches no case falls through to "Notice".
    switch (type) {
    case T::userPrompt:
        return u"You"_s;
    case T::assistantNarrative:
        return u"Agent"_s;
    case T::thoughtLabel:
    case T::progressLabel:
        return u"Progress"_s;
    case T::activitySummary:
    case T::outcomeSummary:
        return u"Summary"_s;
    case T::subagentCard:
    case T::subagentParentSummary:
        return u"Subagent"_s;
    case T::modelSwitchMarker:
        return u"Model switch"_s;
    case T::todoProjection:
        return u"Todos"_s;
    case T::compactionNotice:
    case T::statusNotice:
    case T::systemNotice:
        return u"Notice"_s;
    case T::clarifyingQuestion:
        return u"Question"_s;
    case T::secretField:
        return u"Secret field"_s;
    case T::suggestionPills:
        return u"Suggestions"_s;
    case T::planProjection:
        return u"Plan"_s;
    case T::indexingProgress:
        return u"Indexing"_s;
    }
    return u"Notice"_s;
}

QString ConversationTranscriptEntry::kindLabel() const
{
    // The qualifier is needed because inside the class this member hides the free function of the
    // same name.
    if (!v2)
        return vexlor::kindLabel(type);
    // The block outranks the type: a systemNotice row holding a plan is called "Plan", not
    // "Notice".
    switch (v2->kind()) {
    case ConversationV2Content::Kind::clarifyingQuestion:
        return u"Question"_s;
    case ConversationV2Content::Kind::secretField:
        return u"Secret field"_s;
    case ConversationV2Content::Kind::suggestionPills:
        return u"Suggestions"_s;
    case ConversationV2Content::Kind::plan:
        return u"Plan"_s;
    case ConversationV2Content::Kind::indexing:
        return u"Indexing"_s;
    case ConversationV2Content::Kind::todos:
        return u"Todos"_s;
    }
    return vexlor::kindLabel(type);
}

QString ConversationTranscriptEntry::accessibilityLabel() const
{
    return labelOf(text, false);
}

QString ConversationTranscriptEntry::accessibilityLabel(const QString &shownText) const
{
    // The given text replaces the row's own only where there is no block; a row with one is
    // labelled from the block and ignores it.
    return labelOf(shownText, false);
}

QString ConversationTranscriptEntry::boundedAccessibilityLabel() const
{
    // The bound matters only for rows without a block, since block details are shortened in either
    // mode.
    return labelOf(text, true);
}

QString ConversationTranscriptEntry::labelOf(const QString &shownText, bool bounded) const
{
    const QString kind = kindLabel();
    // The details are the agent's text: as readers receive it (accessibleText), never ended by a NUL.
    // An answer or a notice is read whole where a reader asks for it: the row is what the reader
    // reads it by. A block's texts are bounded, each of a list on its own so that a long one never
    // hides those after it.
    const auto whole = [&](const QString &detail) -> QString { return kind + u": "_s + accessibleText(detail); };
    const auto labelled = [&](const QString &detail) -> QString { return whole(boundedText(detail)); };
    const auto listed = [&](const QStringList &details) -> QString { return whole(spokenSummary(details)); };
    if (!v2) {
        const QString trimmed = shownText.trimmed();
        // A blank row is read as its kind alone, without a dangling colon.
        if (trimmed.isEmpty())
            return kind;
        return bounded ? labelled(trimmed) : whole(trimmed);
    }
    QStringList parts;
    // Each accessor below is dereferenced unchecked, which holds only under the case of its own
    // kind.
    switch (v2->kind()) {
    case ConversationV2Content::Kind::clarifyingQuestion:
        return labelled(v2->asClarifyingQuestion()->prompt);
    case ConversationV2Content::Kind::secretField:
        // Only the names of the requested secrets enter the label.
        for (const auto &secret : v2->asSecretField()->secrets)
            parts << secret.name;
        return listed(parts);
    case ConversationV2Content::Kind::suggestionPills:
        for (const auto &pill : *v2->asSuggestionPills())
            parts << pill.label;
        return listed(parts);
    case ConversationV2Content::Kind::plan: {
        const auto &plan = *v2->asPlan();
        // A plan without a title is described by its size, so three steps give "3 steps" after the
        // kind.
        return labelled(plan.title ? *plan.title : QString::number(plan.steps.size()) + u" steps"_s);
    }
    case ConversationV2Content::Kind::indexing: {
        for (const auto &pill : v2->asIndexing()->pills())
            parts << pill.displayText();
        const QString spoken = spokenSummary(parts);
        // The pills' words stand without the kind in front, unlike the other blocks; the kind is
        // used only when there is nothing to say.
        return spoken.isEmpty() ? kind : accessibleText(spoken);
    }
    case ConversationV2Content::Kind::todos:
        for (const auto &todo : *v2->asTodos())
            parts << todo.text;
        return listed(parts);
    }
    return kind;
}

} // namespace vexlor
