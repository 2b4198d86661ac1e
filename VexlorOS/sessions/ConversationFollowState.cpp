/*
 * Tracks whether changes at the end of the rows went unseen while the reader was not following. A
 * caller takes tailBefore, changes the rows, then passes both to noteRowsChanged, which compares
 * the two ends. Changes above the last row that keep the count leave no mark.
 */
#include "VexlorOS/sessions/ConversationFollowState.h"

#include "VexlorOS/model/SetIfChanged.h"

namespace vexlor {

ConversationFollowState::ConversationFollowState(QObject *parent) : QObject(parent) {}

void ConversationFollowState::setFollowMode(bool follow)
{
    setIfChanged(m_followMode, follow, this, &ConversationFollowState::followModeChanged);
}

void ConversationFollowState::setHasUnseenContent(bool unseen)
{
    setIfChanged(m_hasUnseenContent, unseen, this, &ConversationFollowState::hasUnseenContentChanged);
}

std::optional<ConversationFollowState::Tail>
ConversationFollowState::tailBefore(const std::vector<ConversationTranscriptEntry> &rows) const
{
    if (m_followMode)
        return std::nullopt;
    // For an empty list, count is 0 and lastId, lastText and lastTextData stay unset, so the first
    // row to arrive differs in count.
    Tail tail;
    tail.count = qsizetype(rows.size());
    if (!rows.empty()) {
        const ConversationTranscriptEntry &last = rows.back();
        tail.lastId = last.id;
        if (last.isStreaming) {
            tail.lastTextData = last.text.constData();
            tail.lastTextSize = last.text.size();
        } else {
            tail.lastText = last.text;
        }
    }
    return tail;
}

void ConversationFollowState::noteRowsChanged(const std::optional<Tail> &before,
                                              const std::vector<ConversationTranscriptEntry> &rows)
{
    if (!before || m_followMode)
        return;
    const std::optional<QString> lastId = rows.empty() ? std::nullopt : std::optional<QString>(rows.back().id);
    const bool textChanged = [&] {
        if (rows.empty())
            return before->lastText || before->lastTextData;
        const QString &text = rows.back().text;
        if (before->lastText)
            return text != *before->lastText;
        // The old pointer is only compared, never read, since the text may have moved since.
        // Growth from 10 to 14 characters in the same buffer shows in the size.
        return text.constData() != before->lastTextData || text.size() != before->lastTextSize;
    }();
    if (qsizetype(rows.size()) != before->count || lastId != before->lastId || textChanged)
        setHasUnseenContent(true);
}

} // namespace vexlor

#include "moc_ConversationFollowState.cpp"
