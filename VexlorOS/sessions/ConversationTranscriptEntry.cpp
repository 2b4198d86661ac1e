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

bool ConversationTranscriptEntry::operator==(const ConversationTranscriptEntry &other) const
{
    return id == other.id && type == other.type && text == other.text && createdAt == other.createdAt &&
           subagentId == other.subagentId && modelDisplayName == other.modelDisplayName &&
           isStreaming == other.isStreaming && v2 == other.v2 && attachmentId == other.attachmentId &&
           messageId == other.messageId && rawBuf == other.rawBuf;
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
        return v2.has_value() || isBlank(text);
    case T::assistantNarrative:
        return isBlank(text);
    default:
        return false;
    }
}

bool ConversationTranscriptEntry::isSuggestionPillsRow() const
{
    return type == TranscriptItemType::suggestionPills ||
           (v2 && v2->kind() == ConversationV2Content::Kind::suggestionPills);
}

QString kindLabel(TranscriptItemType type)
{
    using T = TranscriptItemType;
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
    if (!v2)
        return vexlor::kindLabel(type);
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

namespace {

// Where a long detail is cut at a word: no further back than this from the bound, so a text
// without spaces is still cut near it.
constexpr qsizetype wordSearch = 80;

// A detail as a row's name says it: whole up to the bound, else its start cut after a word, ended
// with "…". Never a half of a character made of two code units.
QString spokenDetail(QStringView detail)
{
    if (detail.size() <= ConversationTranscriptEntry::spokenDetailLength)
        return detail.toString();
    qsizetype cut = ConversationTranscriptEntry::spokenDetailLength;
    for (qsizetype at = cut; at > cut - wordSearch; --at) {
        if (detail.at(at).isSpace()) {
            cut = at;
            break;
        }
    }
    if (detail.at(cut - 1).isHighSurrogate())
        --cut;
    return detail.left(cut).trimmed().toString() + u"…"_s;
}

// The texts joined with ", ", no more of them than the spoken detail holds.
template <class Range, class Text> QString spokenList(const Range &items, Text text)
{
    QString joined;
    for (const auto &item : items) {
        if (joined.size() > ConversationTranscriptEntry::spokenDetailLength)
            break;
        if (!joined.isEmpty())
            joined += u", "_s;
        joined += text(item);
    }
    return joined;
}

} // namespace

QString ConversationTranscriptEntry::accessibilityLabel() const
{
    const QString kind = kindLabel();
    // The details are the agent's text: as readers receive it (accessibleText), never ended by a NUL,
    // and bounded: a reader needs a name for the row, and an answer can run to megabytes, which
    // would be copied and sent whole each time the row is bound.
    const auto labelled = [&](QStringView detail) -> QString {
        return kind + u": "_s + accessibleText(spokenDetail(detail));
    };
    if (!v2) {
        const QStringView trimmed = QStringView(text).trimmed();
        return trimmed.isEmpty() ? kind : labelled(trimmed);
    }
    switch (v2->kind()) {
    case ConversationV2Content::Kind::clarifyingQuestion:
        return labelled(v2->asClarifyingQuestion()->prompt);
    case ConversationV2Content::Kind::secretField:
        return labelled(spokenList(v2->asSecretField()->secrets, [](const auto &secret) { return secret.name; }));
    case ConversationV2Content::Kind::suggestionPills:
        return labelled(spokenList(*v2->asSuggestionPills(), [](const auto &pill) { return pill.label; }));
    case ConversationV2Content::Kind::plan: {
        const auto &plan = *v2->asPlan();
        return labelled(plan.title ? *plan.title : QString::number(plan.steps.size()) + u" steps"_s);
    }
    case ConversationV2Content::Kind::indexing: {
        const QString spoken =
            spokenList(v2->asIndexing()->pills(), [](const auto &pill) { return pill.displayText(); });
        return spoken.isEmpty() ? kind : accessibleText(spokenDetail(spoken));
    }
    case ConversationV2Content::Kind::todos:
        return labelled(spokenList(*v2->asTodos(), [](const auto &todo) { return todo.text; }));
    }
    return kind;
}

} // namespace vexlor
