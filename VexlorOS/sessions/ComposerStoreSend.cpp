// The send pipeline of ComposerStore, and its stop and model choice.

#include "VexlorOS/sessions/ComposerStore.h"

#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/ComposerErrorText.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// What the composer shows from the moment a prompt leaves until the server says otherwise.
SessionStatusPresentation optimisticStatus()
{
    return SessionStatusPresentation(VexlorStatusKind::running, u"Running"_s, u"Agent running"_s, true, false);
}

} // namespace

// ---- Entry points ------------------------------------------------------------------------------

QCoro::Task<> ComposerStore::send()
{
    if (m_phase.isBusy())
        co_return;
    const QString text = draft().trimmed();
    if (text.isEmpty() || m_interactionGate != ConversationInteractionGate::open)
        co_return;
    setSuppressExpandAfterSend(false);
    co_await admit(text, true, std::nullopt, std::nullopt);
}

QCoro::Task<> ComposerStore::sendSuggestion(QString suggestion)
{
    const QString text = suggestion.trimmed();
    if (text.isEmpty() || m_interactionGate != ConversationInteractionGate::open)
        co_return;
    setSuppressExpandAfterSend(true);
    co_await admit(text, false, std::nullopt, std::nullopt);
}

QCoro::Task<> ComposerStore::resendEdit(QString entryId, std::optional<QString> messageId, QString newText)
{
    const QString text = newText.trimmed();
    if (text.isEmpty())
        co_return;
    if (m_sessionStatus && m_sessionStatus->isTerminal) {
        setFootnote(textTerminal);
        co_return;
    }
    if (m_interactionGate != ConversationInteractionGate::open)
        co_return;
    setSuppressExpandAfterSend(false);
    // An entry the server knows by message id is edited by that id alone.
    std::optional<QString> itemId = messageId ? std::nullopt : std::optional<QString>(std::move(entryId));
    co_await admit(text, false, std::move(messageId), std::move(itemId));
}

// ---- Admission ---------------------------------------------------------------------------------

QCoro::Task<> ComposerStore::admit(QString text, bool fromDraft, std::optional<QString> editFromMessageId,
                                   std::optional<QString> editFromItemId)
{
    // Everything up to the phase change runs without suspending, so a second send that arrives
    // while this one is on its way finds the phase busy and returns.
    if (m_phase.isBusy())
        co_return;
    if (m_sessionStatus && m_sessionStatus->isTerminal) {
        setFootnote(textTerminal);
        co_return;
    }
    if (!m_attachments->isEmpty() && !currentModelSupportsVision()) {
        setFootnote(ComposerAttachments::textImagesNeedVisionModel);
        co_return;
    }
    const bool isEdit = editFromMessageId || editFromItemId;
    // A draft sent before under its key goes out again exactly as it went then, whatever the
    // session looks like now: our own steer leaves it no longer interruptible, and a delivery
    // chosen anew would make the retry another request under the same key.
    std::optional<ComposerDraft::SentPrompt> resent = fromDraft ? m_draft->sentPrompt() : std::nullopt;
    if (resent && (resent->text != text || resent->attachmentIds != m_attachments->ids())) {
        // The key went out with other words (typed while that send was under way) or other
        // images: what the user sends now is a prompt of its own.
        m_draft->renewKeys();
        resent.reset();
    }
    const ComposerDeliveryMode delivery = resent ? resent->delivery : deliveryMode();

    setPhase(ComposerUIPhase::admitting());
    setFootnote(std::nullopt);
    setSessionStatus(optimisticStatus());

    QPointer<ComposerStore> self(this);
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    const bool wasStartMode = m_isStartMode;
    // Text typed while this send is on its way gets a new identity; the draft is cleared on
    // success only when it still is the draft that was sent.
    const QString identityAtStart = m_draft->identity();

    Q_EMIT admitStarted();
    if (!self)
        co_return;

    // The session as last applied during this admission: what a start-mode owner opens even when
    // the closing refresh fails.
    std::optional<Session> latest;
    std::exception_ptr failure;
    QString key;
    bool promptSent = false;
    std::optional<std::vector<QString>> attachmentIds;

    try {
        if (m_isStartMode && m_sessionId.isEmpty()) {
            // A copy: the coroutine the creator returns may live in its captures.
            const SessionCreator create = m_createSession;
            if (!create) {
                setSessionStatus(std::nullopt);
                setPhase(ComposerUIPhase::retryableError(textCannotStart));
                setFootnote(textCannotStart);
                co_return;
            }
            const Session created = co_await create(m_draft->creationKey());
            if (!self)
                co_return;
            // From here on a retry continues with this session and never creates another.
            m_sessionId = created.id;
            latest = applySession(created, true);
            if (!self)
                co_return;
            if (const std::optional<ModelRef> startModel = m_modelMenu->startSwitchFor(created.model)) {
                const Session switched = co_await transport->switchModel(m_sessionId, *startModel,
                                                                         u"composer-start-switch-"_s + m_sessionId);
                if (!self)
                    co_return;
                latest = applySession(switched, true);
                if (!self)
                    co_return;
            }
            m_modelMenu->startSwitchDone();
        }

        if (!m_sessionId.isEmpty()) {
            QCoro::Task<bool> uploading = m_attachments->uploadPending(transport, m_sessionId);
            if (!co_await std::move(uploading))
                co_return;
        }

        // A resent steer's interrupt went through before its prompt went out: once the service
        // has forgotten the redirect key, repeating it would stop the turn our prompt started.
        if (delivery == ComposerDeliveryMode::steer && !resent) {
            // The running turn stops first; the prompt then steers the agent from where it stood.
            const Session interrupted = co_await transport->interrupt(m_sessionId, m_draft->redirectKey(m_sessionId));
            if (!self)
                co_return;
            latest = applySession(interrupted, true);
            if (!self)
                co_return;
        }

        if (isEdit) {
            key = u"composer-edit-"_s + m_sessionId + u"-"_s + composerUUIDText();
        } else if (resent) {
            key = resent->key;
        } else if (fromDraft) {
            key = m_draft->admissionKeyFor(m_sessionId);
        } else {
            key = u"composer-pill-"_s + m_sessionId + u"-"_s + composerUUIDText();
        }

        if (!isEdit) {
            Q_EMIT promptAdmitted(text, key);
            if (!self)
                co_return;
        }

        if (resent) {
            attachmentIds = resent->attachmentIds;
        } else if (fromDraft) {
            attachmentIds = m_attachments->ids();
            m_draft->noteSent({key, text, delivery, *attachmentIds});
        }
        // The last attempt's answer was lost and no page could be read since: whether the service
        // took it is asked before the request goes out again, since a service that has forgotten
        // the key by now would make a second prompt of it.
        if (resent && resent->outcomeUnknown && !m_admittedMessageIds.contains(key)) {
            QCoro::Task<bool> asking = askForPage();
            co_await std::move(asking);
            if (!self)
                co_return;
        }
        if (!m_admittedMessageIds.contains(key)) {
            promptSent = true;
            co_await transport->admitPrompt(m_sessionId, text, delivery, attachmentIds, key, key, editFromMessageId,
                                            editFromItemId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The answer to the prompt request was lost on its way back, so the failure says nothing about
    // the prompt: before it shows (and a retry might make a second prompt of it), the conversation
    // reads a page, which shows the prompt if the service took it.
    bool outcomeUnknown = false;
    if (failure && promptSent && ComposerErrorText::mayHaveBeenCarriedOut(failure) &&
        !m_admittedMessageIds.contains(key)) {
        QCoro::Task<bool> asking = askForPage();
        outcomeUnknown = !co_await std::move(asking);
        if (!self)
            co_return;
    }
    // The conversation saw the very request admitted, however its answer went: the send went through.
    if (failure && !key.isEmpty() && m_admittedMessageIds.contains(key))
        failure = nullptr;

    if (failure) {
        if (promptSent && fromDraft)
            m_draft->noteOutcomeUnknown(outcomeUnknown);
        if (promptSent && !isEdit) {
            Q_EMIT promptAdmitFailed(key);
            if (!self)
                co_return;
        }
        co_await handleAdmitFailure(failure, promptSent && fromDraft);
        co_return;
    }

    if (fromDraft) {
        m_draft->admitted(identityAtStart);
        // Only the images that went with the prompt leave; one attached meanwhile stays.
        m_attachments->removeSent(*attachmentIds);
    }
    setPhase(ComposerUIPhase::idle());
    announceSent(isEdit ? textMessageEdited : textMessageSent);
    if (isEdit) {
        // An edit is shown only once the service has taken it.
        Q_EMIT promptAdmitted(text, key);
        if (!self)
            co_return;
    }

    // The prompt is admitted: a failing refresh no longer makes the send a failure.
    const Settled<Session> refreshed = co_await settle([&] { return transport->getSession(m_sessionId); });
    if (!self)
        co_return;
    if (refreshed.failure) {
        setFootnote(ComposerErrorText::userMessage(refreshed.failure));
    } else {
        latest = applySession(*refreshed.value, true);
        if (!self)
            co_return;
    }

    if (wasStartMode && latest)
        Q_EMIT sessionStarted(*latest);
}

void ComposerStore::noteAdmitted(const QString &messageId)
{
    if (messageId.isEmpty())
        return;
    m_admittedMessageIds.insert(messageId);
    // The send under way ends as admitted whatever its own answer says (it looks when it ends); one
    // of another prompt, or a stop, leaves the draft to be settled by its next send.
    if (m_phase.isBusy())
        return;
    const std::optional<ComposerDraft::SentPrompt> &sent = m_draft->sentPrompt();
    if (!sent || sent->key != messageId)
        return;
    const std::vector<QString> sentImages = sent->attachmentIds;
    const QString sentText = sent->text;
    // The request was sent from this very draft (a change renews its keys): its text goes.
    m_draft->admitted(m_draft->identity());
    m_attachments->removeSent(sentImages);
    setPhase(ComposerUIPhase::idle());
    setFootnote(std::nullopt);
    announceSent(textMessageSent);
    // The conversation shows the prompt again, as after a send that went through.
    Q_EMIT promptAdmitted(sentText, messageId);
}

QCoro::Task<bool> ComposerStore::askForPage()
{
    // A copy: the coroutine the round returns may live in its captures.
    const PageRound round = m_pageRound;
    if (!round)
        co_return false;
    bool read = false;
    try {
        QCoro::Task<bool> asked = round();
        read = co_await std::move(asked);
    } catch (...) {
        // A round that failed has read nothing.
    }
    co_return read;
}

QCoro::Task<> ComposerStore::handleAdmitFailure(std::exception_ptr error, bool draftPromptSent)
{
    // The draft's key is its own: a service that refuses it as reused holds an earlier send of
    // this very draft. What the user needs to know is that, not how keys work; the draft stays.
    const ComposerSendFailure failure =
        draftPromptSent && ComposerErrorText::isKeyReuseRefusal(error)
            ? ComposerSendFailure{ComposerUIPhase::retryableError(textAlreadySent), textAlreadySent}
            : ComposerErrorText::sendFailure(error);
    setPhase(failure.phase);
    setFootnote(failure.footnote);
    if (failure.needsLocalSetup) {
        setSessionStatus(std::nullopt);
        Q_EMIT needsLocalSetup();
        co_return;
    }
    // A session-bound composer keeps its optimistic status until the refresh replaces it.
    if (m_sessionId.isEmpty())
        setSessionStatus(std::nullopt);
    co_await refreshSession();
}

// ---- Stop and model choice ---------------------------------------------------------------------

QCoro::Task<> ComposerStore::stop()
{
    setPhase(ComposerUIPhase::interrupting());
    QPointer<ComposerStore> self(this);
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    // One key per session: repeated stops are one interruption to the service.
    const Settled<Session> session =
        co_await settle([&] { return transport->interrupt(m_sessionId, u"composer-stop-"_s + m_sessionId); });
    if (!self)
        co_return;
    if (session.failure) {
        // Even a 503 is shown as a failed stop here: the draft is not what is at stake.
        const QString text = ComposerErrorText::userMessage(session.failure);
        setPhase(ComposerUIPhase::retryableError(text));
        setFootnote(text);
        co_return;
    }
    applySession(*session.value, false);
    if (!self)
        co_return;
    setPhase(ComposerUIPhase::idle());
    setFootnote(std::nullopt);
}

QCoro::Task<> ComposerStore::selectModel(ComposerModelOption option, std::optional<QString> variant)
{
    const ModelRef model{option.modelID, option.providerID, std::move(variant)};
    const QString announcement = u"Model "_s + boundedText(option.displayName);
    if (m_isStartMode && m_sessionId.isEmpty()) {
        // Remembered until the send has created the session, which is then switched to it.
        m_modelMenu->chooseBeforeStart(model, option.displayName);
        announceModel(announcement);
        co_return;
    }

    QPointer<ComposerStore> self(this);
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    // The variant is not part of the key: any variant of a model is the same switch.
    const std::optional<Session> session = co_await resultOrFootnote(transport->switchModel(
        m_sessionId, model,
        u"composer-switch-"_s + m_sessionId + u"-"_s + option.providerID + u":"_s + option.modelID));
    if (!self || !session)
        co_return;
    applySession(*session, false);
    if (!self)
        co_return;
    m_modelMenu->setCurrentModelDisplayName(option.displayName);
    announceModel(announcement);
    // The switch stands; the images wait until they are removed or a vision model is chosen.
    if (!m_attachments->isEmpty() && !option.supportsVision)
        setFootnote(ComposerAttachments::textSwitchedAwayFromVision);
}

} // namespace vexlor
