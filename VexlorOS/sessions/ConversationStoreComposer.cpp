// What the session's composer hands to the conversation: an admit beginning, the prompt echoed at
// once, a failed prompt taken back, and the transcript cut before an edited prompt is resent.

#include "VexlorOS/sessions/ConversationStore.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// Shared by echoPrompt and by submitSecrets when its receipt has no session. The hold begins at
// the last user prompt the transcript holds now, so a new prompt must be echoed before this call.
void ConversationStore::beginAdmit()
{
    m_header.busyHold().begin(m_transcript.lastUserPromptId());
    if (onFollowAwayNeeded)
        onFollowAwayNeeded();
    m_header.showRunning();
    m_catchUp.followSession();
}

void ConversationStore::echoPrompt(const QString &text, const QString &idempotencyKey)
{
    // The trimmed text is what gets echoed; a prompt of spaces alone changes nothing, not even the
    // hold or the follow mode.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;

    m_header.busyHold().anchorAt(m_transcript.echoPrompt(trimmed, idempotencyKey));
    beginAdmit();
    m_transcript.removeSuggestionPills();
    setLatestSuggestionPills({});
    setFollowMode(true);
    setHasUnseenContent(false);
    // With a row now present, idle, loading and empty become ready. Any other state stays as it
    // is.
    const auto kind = m_loadState.kind;
    if (kind == ConversationLoadState::Kind::idle || kind == ConversationLoadState::Kind::loading ||
        kind == ConversationLoadState::Kind::empty)
        setLoadState(ConversationLoadState::ready());
}

// Undoes echoPrompt, finding the row by the same idempotency key. When the transcript has nothing
// to take back, the hold and the load state stay untouched.
void ConversationStore::retractPrompt(const QString &idempotencyKey)
{
    if (!m_transcript.retractPrompt(idempotencyKey))
        return;
    m_header.busyHold().clear();
    reconcileInteractiveState();
    // Taking back the only prompt leaves no rows, so the ready state set by echoPrompt has to
    // return to empty.
    if (entries().empty())
        setLoadState(ConversationLoadState::empty());
    m_catchUp.followSession();
}

void ConversationStore::truncate(const QString &fromEntryId)
{
    // When the transcript cuts nothing, the suggestion pills and the gate are kept.
    if (!m_transcript.truncate(fromEntryId))
        return;
    setLatestSuggestionPills({});
    reconcileInteractiveState();
    refreshInteractionGate();
    if (entries().empty())
        setLoadState(ConversationLoadState::empty());
}

std::optional<QString> ConversationStore::editBlockedReason() const
{
    // A terminal session is tested first, so its text wins even if the gate still waits for a
    // question or a secret.
    if (chrome() && chrome()->status.isTerminal)
        return textCannotEdit;
    if (m_interactionGate == ConversationInteractionGate::awaitingQuestion)
        return textAnswerToContinue;
    if (m_interactionGate == ConversationInteractionGate::awaitingSecret)
        return textSecretToContinue;
    return std::nullopt;
}

void ConversationStore::openProjectSettings()
{
    if (chrome() && !chrome()->workspaceId.isEmpty() && onOpenProjectSettings)
        onOpenProjectSettings(chrome()->workspaceId, u"Project"_s);
}

} // namespace vexlor
