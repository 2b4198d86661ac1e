/*
 * Holds the observable state behind a prompt composer and brings it in line with what the session
 * service reports. Small setters publish a change and, where the value feeds the primary action,
 * recompute that action. The coroutines await transport calls, turn failures into the footnote,
 * and pass a fetched session through showSession, which updates the model menu and then the
 * status; applySession adds the announcement. Model loads and opening reads each remember the
 * footnote they left, so a later success can remove that text without wiping a newer message. Code
 * that resumes after a suspension must check its QPointer before it touches a member.
 */
#include "VexlorOS/sessions/ComposerStore.h"

#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/ComposerErrorText.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

// Members initialise in the order the header declares them, so m_transport already holds the moved
// pointer when the model menu receives it. Declaring m_modelMenu above m_transport would break
// that.
ComposerStore::ComposerStore(QString sessionId, std::shared_ptr<ComposerTransporting> transport,
                             std::optional<SessionStatusPresentation> status, QObject *parent)
    : QObject(parent), m_sessionStatus(std::move(status)), m_sessionId(std::move(sessionId)),
      m_transport(std::move(transport)), m_draft(new ComposerDraft(this)),
      m_modelMenu(new ComposerModelMenu(m_transport, this)), m_attachments(new ComposerAttachments(this))
{
    // The draft text is an input of the primary action, so an edit both notifies and recomputes.
    connect(m_draft, &ComposerDraft::textChanged, this, [this] {
        Q_EMIT draftChanged();
        updatePrimaryAction();
    });
    // Model and attachment changes are only passed on: neither is an input of
    // ComposerActionPolicy::primaryAction, so nothing is recomputed.
    connect(m_modelMenu, &ComposerModelMenu::optionsChanged, this, &ComposerStore::modelOptionsChanged);
    connect(m_modelMenu, &ComposerModelMenu::currentModelChanged, this, &ComposerStore::currentModelChanged);
    connect(m_modelMenu, &ComposerModelMenu::currentModelDisplayNameChanged, this,
            &ComposerStore::currentModelDisplayNameChanged);
    connect(m_attachments, &ComposerAttachments::changed, this, &ComposerStore::pendingAttachmentsChanged);
    // Assigned without a signal, since nobody can have connected to a store still under
    // construction.
    m_primaryAction = ComposerActionPolicy::primaryAction(draft(), m_sessionStatus, m_phase, m_interactionGate);
}

ComposerStore::ComposerStore(std::shared_ptr<ComposerTransporting> startModeTransport, QObject *parent)
    : ComposerStore(QString(), std::move(startModeTransport), std::nullopt, parent)
{
    // Set in the body because a delegating constructor cannot also initialise members. The primary
    // action computed by the other constructor does not depend on this flag.
    m_isStartMode = true;
}

ComposerStore::~ComposerStore() = default;

// ---- Published state ---------------------------------------------------------------------------

void ComposerStore::setPhase(const ComposerUIPhase &phase)
{
    if (setIfChanged(m_phase, phase, this, &ComposerStore::phaseChanged))
        updatePrimaryAction();
}

void ComposerStore::setFootnote(const std::optional<QString> &footnote)
{
    // The footnote does not feed the primary action, so unlike the phase, status and gate setters
    // this one does not recompute it.
    setIfChanged(m_footnote, footnote, this, &ComposerStore::footnoteChanged);
}

void ComposerStore::setSessionStatus(const std::optional<SessionStatusPresentation> &status)
{
    if (setIfChanged(m_sessionStatus, status, this, &ComposerStore::sessionStatusChanged))
        updatePrimaryAction();
}

void ComposerStore::setInteractionGate(ConversationInteractionGate gate)
{
    if (setIfChanged(m_interactionGate, gate, this, &ComposerStore::interactionGateChanged))
        updatePrimaryAction();
}

void ComposerStore::announceSent(const QString &text)
{
    // Bypasses setIfChanged on purpose: two sends in a row both store "Message sent", and the
    // second must still notify.
    m_lastSentAnnouncement = text;
    Q_EMIT lastSentAnnouncementChanged();
}

void ComposerStore::announceModel(const QString &text)
{
    m_lastModelAnnouncement = text;
    Q_EMIT lastModelAnnouncementChanged();
}

void ComposerStore::setLastModelAnnouncement(const std::optional<QString> &text)
{
    setIfChanged(m_lastModelAnnouncement, text, this, &ComposerStore::lastModelAnnouncementChanged);
}

void ComposerStore::removePendingAttachment(const QString &id)
{
    m_attachments->remove(id);
}

void ComposerStore::setSuppressExpandAfterSend(bool suppress)
{
    setIfChanged(m_suppressExpandAfterSend, suppress, this, &ComposerStore::suppressExpandAfterSendChanged);
}

void ComposerStore::setPendingStartRuntime(SessionRuntime runtime)
{
    setIfChanged(m_pendingStartRuntime, runtime, this, &ComposerStore::pendingStartRuntimeChanged);
}

QString ComposerStore::pendingStartRuntimeLabel() const
{
    return m_pendingStartRuntime == SessionRuntime::local ? u"This Computer"_s : u"Cloud"_s;
}

void ComposerStore::updatePrimaryAction()
{
    // Derived from exactly four inputs: draft, status, phase and gate. Whatever changes one of
    // them has to end up here, or the published action goes stale.
    const ComposerPrimaryAction action =
        ComposerActionPolicy::primaryAction(draft(), m_sessionStatus, m_phase, m_interactionGate);
    setIfChanged(m_primaryAction, action, this, &ComposerStore::primaryActionChanged);
}

// ---- Derived -----------------------------------------------------------------------------------

ComposerPrimaryAction ComposerStore::primaryAction() const
{
    return m_primaryAction;
}

ComposerDeliveryMode ComposerStore::deliveryMode() const
{
    // No status counts as not interruptible and gives queue. The send pipeline reads this before
    // it publishes its optimistic status, so the answer describes the session as it was before the
    // send.
    return m_sessionStatus && m_sessionStatus->isInterruptible ? ComposerDeliveryMode::steer
                                                               : ComposerDeliveryMode::queue;
}

// ---- Appearance, model menu and session --------------------------------------------------------

QCoro::Task<> ComposerStore::onAppear()
{
    QPointer<ComposerStore> self(this);
    if (!m_isStartMode) {
        co_await showOpeningSession();
        // The store may have been destroyed during the wait, and loadModelOptions would then run
        // on a dead object.
        if (!self)
            co_return;
    }
    co_await loadModelOptions();
}

QCoro::Task<> ComposerStore::loadModelOptions()
{
    QPointer<ComposerStore> self(this);
    // Each call takes the next number. If load 1 is still waiting when load 2 starts, m_modelLoads
    // is 2, so load 1 finds 1 != 2 on resuming and leaves the footnote and failure alone.
    const quint64 load = ++m_modelLoads;
    // Shared with the callback rather than captured by reference, so a write to it stays valid
    // whatever becomes of this coroutine's frame.
    auto failed = std::make_shared<bool>(false);
    // A session-bound store takes its model from its session, never from the account default.
    QCoro::Task<> loading = m_modelMenu->load(m_isStartMode, [self, failed](const QString &text) {
        *failed = true;
        if (!self)
            return;
        self->setFootnote(text);
        self->m_modelsFailure = text;
    });
    co_await std::move(loading);
    // Loaded after all: the footnote of the failed load before (the control plane was not there)
    // would otherwise stay under a composer that works.
    if (!self || load != m_modelLoads || *failed)
        co_return;
    // The text is compared because another operation may have replaced the footnote since; such a
    // newer message stays. The remembered failure is dropped either way, which makes
    // modelMenuFailed() false.
    if (m_modelsFailure && m_footnote == m_modelsFailure)
        setFootnote(std::nullopt);
    m_modelsFailure.reset();
}

template <typename T> QCoro::Task<std::optional<T>> ComposerStore::resultOrFootnote(QCoro::Task<T> call)
{
    QPointer<ComposerStore> self(this);
    // settle turns a thrown failure into a value, so callers see an empty optional instead of an
    // exception. A success leaves the current footnote in place; clearing it is up to the caller.
    Settled<T> outcome = co_await settle(std::move(call));
    if (outcome.failure && self)
        setFootnote(ComposerErrorText::userMessage(outcome.failure));
    co_return std::move(outcome.value);
}

// The model switch awaits one of these too.
template QCoro::Task<std::optional<Session>> ComposerStore::resultOrFootnote(QCoro::Task<Session>);

QCoro::Task<> ComposerStore::refreshSession()
{
    // A start-mode store has no id before its first send, so there is nothing to fetch.
    if (m_sessionId.isEmpty())
        co_return;
    QPointer<ComposerStore> self(this);
    // The local copy keeps the transport alive for the request even if the store goes away
    // meanwhile.
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    const std::optional<Session> session = co_await resultOrFootnote(transport->getSession(m_sessionId));
    if (self && session)
        applySession(*session, false);
}

QCoro::Task<> ComposerStore::showOpeningSession()
{
    if (m_sessionId.isEmpty())
        co_return;
    if (!m_openingSession) {
        // This path ends in applySession and so announces sessionUpdated; the source path below
        // shows the session silently, because the owner fetched it itself.
        co_await refreshSession();
        co_return;
    }
    QPointer<ComposerStore> self(this);
    // A copy: the source may be replaced while its fetch runs.
    const OpeningSessionSource source = m_openingSession;
    const std::optional<Session> session = co_await resultOrFootnote(source());
    if (!self)
        co_return;
    // On failure resultOrFootnote has just set the footnote, so copying it records exactly the
    // text of this failure. That copy is also what lets recoverOpeningSession act later.
    if (session)
        takeOwnersSession(*session);
    else
        m_openingFailure = m_footnote;
}

void ComposerStore::takeOwnersSession(const Session &session)
{
    // The footnote of a failed opening read would otherwise outlive the failure: nothing else
    // clears it while the conversation stays open.
    if (m_openingFailure && m_footnote == m_openingFailure)
        setFootnote(std::nullopt);
    m_openingFailure.reset();
    showSession(session, false);
}

void ComposerStore::recoverOpeningSession(const Session &session)
{
    // takeOwnersSession resets this marker, so after one recovery further calls do nothing until
    // another opening read fails.
    if (!m_openingFailure)
        return;
    takeOwnersSession(session);
    // As on appearing: the menu names the session's model once it loads again.
    startDetached(loadModelOptions(), lcSessions(), "model menu reload");
}

Session ComposerStore::applySession(const Session &session, bool optimistic)
{
    // The menu and status are updated before the signal goes out, so receivers already read the
    // new state. Callers that go on afterwards must check that the store still exists.
    Session shown = showSession(session, optimistic);
    // A receiver may end this store; the copy returned stays valid.
    Q_EMIT sessionUpdated(shown);
    return shown;
}

Session ComposerStore::showSession(const Session &session, bool optimistic)
{
    Session shown = session;
    // Only the three resting states are overridden: an idle session is shown as busy with a
    // running signal, while any other state passes through as reported. Just the copy changes, and
    // it is what callers get back.
    if (optimistic && (shown.lifecycleStatus == LifecycleStatusParent::idle ||
                       shown.lifecycleStatus == LifecycleStatusParent::interrupted ||
                       shown.lifecycleStatus == LifecycleStatusParent::paused)) {
        // The prompt is on its way: a session the server still reports at rest is about to run.
        shown.lifecycleStatus = LifecycleStatusParent::busy;
        shown.listSignal = ListSignal::running;
    }
    m_modelMenu->showSessionModel(shown.model);
    // An absent childrenRunning counts as false.
    setSessionStatus(SessionStatusPresentation(shown.lifecycleStatus, shown.syncStatus,
                                               shown.childrenRunning.value_or(false), shown.listSignal));
    return shown;
}

// ---- Draft, gate and reset ---------------------------------------------------------------------

void ComposerStore::updateDraft(const QString &text)
{
    // When the draft reports no edit, a failure on display stays where it is.
    if (!m_draft->edit(text))
        return;
    // Editing is how the user answers a failed send; being offline is not answered by typing.
    if (m_footnote && m_phase.kind == ComposerUIPhase::Kind::retryableError) {
        // Phase and footnote go together; clearing only the text would leave a retryable error
        // without its explanation.
        setPhase(ComposerUIPhase::idle());
        setFootnote(std::nullopt);
    }
}

void ComposerStore::applyInteractionGate(ConversationInteractionGate gate)
{
    setInteractionGate(gate);
    // Runs even when the gate did not change. The footnote does not record where it came from, so
    // it is recognised by its text, and any other message stays.
    if (m_footnote && (m_footnote == blockingMessage(ConversationInteractionGate::awaitingQuestion) ||
                       m_footnote == blockingMessage(ConversationInteractionGate::awaitingSecret)))
        setFootnote(std::nullopt);
}

void ComposerStore::resetAfterStart()
{
    // A session-bound store must keep its id, since nothing here could give it another session.
    if (!m_isStartMode)
        return;
    // The empty id is what makes the next start-mode send create a session instead of continuing
    // with the old one.
    m_sessionId.clear();
    m_draft->clear();
    m_attachments->clear();
    setPhase(ComposerUIPhase::idle());
    setFootnote(std::nullopt);
    setSessionStatus(std::nullopt);
    setInteractionGate(ConversationInteractionGate::open);
    setIfChanged(m_lastSentAnnouncement, std::nullopt, this, &ComposerStore::lastSentAnnouncementChanged);
}

// ---- Attachments -------------------------------------------------------------------------------

QCoro::Task<> ComposerStore::attachImage(QByteArray data, QString fileName)
{
    if (!currentModelSupportsVision()) {
        setFootnote(ComposerAttachments::textPickVisionModel);
        // The menu may simply not be loaded yet; the next attempt then knows the model.
        startDetached(loadModelOptions(), lcSessions(), "model menu reload");
        co_return;
    }
    // The name and type are fixed to JPEG while the bytes go out unchanged, so the caller has to
    // hand in JPEG data.
    const QString name = ComposerAttachments::jpegFileName(fileName);
    const QString mimeType = u"image/jpeg"_s;
    if (m_sessionId.isEmpty()) {
        // No session to upload to yet: the send uploads it once the session exists.
        m_attachments->append({u"local-"_s + composerUUIDText(), name, mimeType, data, data});
        setFootnote(std::nullopt);
        co_return;
    }

    QPointer<ComposerStore> self(this);
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    // A fresh UUID per call makes attaching the same picture twice two separate uploads.
    const std::optional<AttachmentUploadResponse> response = co_await resultOrFootnote(
        transport->uploadAttachment(m_sessionId, data, name, mimeType, u"composer-upload-"_s + composerUUIDText()));
    // After a failed upload nothing is listed, and the footnote already tells why.
    if (!self || !response)
        co_return;
    // The entry bears the service's id and no bytes in its last field, unlike the local entry
    // above, which keeps them there for the upload at send time.
    m_attachments->append({response->id, name, mimeType, data, std::nullopt});
    setFootnote(std::nullopt);
}

void ComposerStore::reportUnattachedImages(const QStringList &unreadable, const QStringList &tooLarge)
{
    // When there is nothing to report, the current footnote is left alone.
    if (const auto text = ComposerAttachments::unattachedText(currentModelSupportsVision(), unreadable, tooLarge))
        setFootnote(*text);
}

} // namespace vexlor

#include "moc_ComposerStore.cpp"
