// The user's actions on an open session: the requests go through the actions, what they return
// is applied here.

#include "VexlorOS/sessions/ConversationStore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

// Stopping the run returns the session as it then stands; success goes through applySession, while
// a failure only sets the error message and leaves header, transcript and gate as they were.
QCoro::Task<> ConversationStore::interrupt()
{
    // The store can be destroyed while the request is awaited. The pointer then reads null, and no
    // member may be touched after resuming until it has been checked.
    QPointer<ConversationStore> self(this);
    const ConversationActionResult<Session> result = co_await m_actions.interrupt();
    if (!self)
        co_return;
    if (!result.value) {
        setLastErrorMessage(result.failure);
        co_return;
    }
    // No reply is expected after a stop, so applySession gets false and passes the header no
    // fallback anchor.
    applySession(*result.value, false);
    refreshInteractionGate();
}

QCoro::Task<> ConversationStore::archive()
{
    // A second call while the first is still waiting returns here without sending another request.
    // The flag drops again on failure as well as success, so a failed archive can be retried.
    if (m_isArchiving)
        co_return;
    QPointer<ConversationStore> self(this);
    setArchiving(true);
    const std::optional<QString> failure = co_await m_actions.archive();
    if (!self)
        co_return;
    if (failure)
        setLastErrorMessage(*failure);
    if (!failure && onArchived) {
        // The hook may hand the conversation away; the store must still be here afterwards.
        onArchived();
        if (!self)
            co_return;
    }
    setArchiving(false);
}

QCoro::Task<QByteArray> ConversationStore::loadAttachment(QString attachmentId)
{
    // Not a coroutine itself: the task of the actions is handed straight to the caller, and a
    // failure sets no error message here.
    return m_actions.attachmentData(std::move(attachmentId));
}

// Returns the failure text, or nullopt. Nullopt also covers an empty choice and a store destroyed
// during the wait, so it does not prove that the answer was accepted.
QCoro::Task<std::optional<QString>> ConversationStore::answerQuestion(QString entryId, QString questionId,
                                                                      std::vector<QString> optionIds,
                                                                      std::optional<QString> freeText)
{
    // Free text without a chosen option sends nothing.
    if (optionIds.empty())
        co_return std::nullopt;
    QPointer<ConversationStore> self(this);
    // The option ids are passed without a move because recordAnswer needs them again after the
    // wait; the free text is not used again.
    const ConversationActionResult<Session> result =
        co_await m_actions.answerQuestion(questionId, optionIds, std::move(freeText));
    if (!self)
        co_return std::nullopt;
    if (!result.value) {
        setLastErrorMessage(result.failure);
        co_return result.failure;
    }
    if (m_transcript.recordAnswer(entryId, optionIds))
        refreshInteractionGate();
    m_header.busyHold().anchorAt(entryId);
    applySession(*result.value, true);
    setLastErrorMessage(std::nullopt);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConversationStore::submitSecrets(QString entryId, QString fieldId,
                                                                     std::map<QString, QString> values)
{
    if (values.empty())
        co_return std::nullopt;
    QPointer<ConversationStore> self(this);
    const ConversationActionResult<SessionSecretsSubmitResponse> receipt =
        co_await m_actions.submitSecrets(fieldId, std::move(values));
    if (!self)
        co_return std::nullopt;
    if (!receipt.value) {
        setLastErrorMessage(receipt.failure);
        co_return receipt.failure;
    }
    m_transcript.recordSecretSubmitted(entryId, fieldId);
    refreshInteractionGate();
    m_header.busyHold().anchorAt(entryId);
    // A receipt may come without a session. Then beginAdmit shows the session as running and has
    // the catch-up follow it; otherwise the returned session decides.
    if (!receipt.value->session)
        beginAdmit();
    else
        applySession(*receipt.value->session, true);
    setLastErrorMessage(std::nullopt);
    co_return std::nullopt;
}

} // namespace vexlor
