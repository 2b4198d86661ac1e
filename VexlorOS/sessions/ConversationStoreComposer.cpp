// What the session's composer hands to the conversation: an admit beginning, the prompt echoed at
// once, a failed prompt taken back, and the transcript cut before an edited prompt is resent.

#include "VexlorOS/sessions/ConversationStore.h"

#include "VexlorOS/sessions/ConversationEventReducer.h"

#include <QDateTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace vexlor {

void ConversationStore::beginAdmit()
{
    m_holdBusyUntilReply = true;
    if (!m_holdBusyAnchorId)
        m_holdBusyAnchorId = lastUserPromptId();
    if (onFollowAwayNeeded)
        onFollowAwayNeeded();
    if (m_chrome && m_chrome->status.kind != VexlorStatusKind::running) {
        const QString previousLabel = m_chrome->status.accessibilityLabel;
        ConversationChromeModel running = *m_chrome;
        running.status = runningPresentation();
        setChrome(std::move(running));
        if (previousLabel != u"Agent running"_s)
            setStatusAnnouncement(u"Agent running"_s);
    }
    syncCatchUpWithStatus();
}

void ConversationStore::echoPrompt(const QString &text, const QString &idempotencyKey)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;

    QString anchor = idempotencyKey;
    const auto existing = std::find_if(m_entries.begin(), m_entries.end(), [&](const ConversationTranscriptEntry &e) {
        return e.type == TranscriptItemType::userPrompt && (e.id == idempotencyKey || e.text == trimmed);
    });
    if (existing != m_entries.end()) {
        anchor = existing->id;
    } else {
        ConversationTranscriptEntry entry;
        entry.id = idempotencyKey;
        entry.type = TranscriptItemType::userPrompt;
        entry.text = trimmed;
        entry.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        entry.messageId = idempotencyKey;
        entry.isStreaming = false;
        ConversationEntries next = m_entries;
        next.push_back(std::move(entry));
        setEntries(std::move(next));
    }

    m_holdBusyAnchorId = anchor;
    beginAdmit();
    setEntries(ConversationEventReducer::removingSuggestionPills(m_entries));
    setLatestSuggestionPills({});
    setFollowMode(true);
    setHasUnseenContent(false);
    const auto kind = m_loadState.kind;
    if (kind == ConversationLoadState::Kind::idle || kind == ConversationLoadState::Kind::loading ||
        kind == ConversationLoadState::Kind::empty)
        setLoadState(ConversationLoadState::ready());
}

void ConversationStore::retractPrompt(const QString &idempotencyKey)
{
    const auto matches = [&](const ConversationTranscriptEntry &e) { return e.id == idempotencyKey; };
    if (std::none_of(m_entries.begin(), m_entries.end(), matches))
        return;
    ConversationEntries next = m_entries;
    std::erase_if(next, matches);
    setEntries(std::move(next));
    clearHold();
    reconcileInteractiveState();
    if (m_entries.empty())
        setLoadState(ConversationLoadState::empty());
    syncCatchUpWithStatus();
}

void ConversationStore::truncate(const QString &fromEntryId)
{
    const auto first = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const ConversationTranscriptEntry &e) { return e.id == fromEntryId; });
    if (first == m_entries.end())
        return;
    ConversationEntries kept(m_entries.begin(), first);
    setEntries(ConversationEventReducer::removingSuggestionPills(std::move(kept)));
    setLatestSuggestionPills({});
    reconcileInteractiveState();
    refreshInteractionGate();
    if (m_entries.empty())
        setLoadState(ConversationLoadState::empty());
}

std::optional<QString> ConversationStore::editBlockedReason() const
{
    if (m_chrome && m_chrome->status.isTerminal)
        return textCannotEdit;
    if (m_interactionGate == ConversationInteractionGate::awaitingQuestion)
        return textAnswerToContinue;
    if (m_interactionGate == ConversationInteractionGate::awaitingSecret)
        return textSecretToContinue;
    return std::nullopt;
}

void ConversationStore::openProjectSettings()
{
    if (m_chrome && !m_chrome->workspaceId.isEmpty() && onOpenProjectSettings)
        onOpenProjectSettings(m_chrome->workspaceId, u"Project"_s);
}

} // namespace vexlor
