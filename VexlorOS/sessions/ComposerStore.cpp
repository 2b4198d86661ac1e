#include "VexlorOS/sessions/ComposerStore.h"

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/SessionsLogging.h"
#include "VexlorOS/sessions/StartComposerError.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Every attachment travels as JPEG, so its name says so: "Photo.PNG" becomes "Photo.jpg", while a
// name that already ends in ".jpg" or ".jpeg" (in any letter case) stays.
QString jpegFileName(const QString &fileName)
{
    const QString lower = fileName.toLower();
    if (lower.endsWith(u".jpg"_s) || lower.endsWith(u".jpeg"_s))
        return fileName;
    const qsizetype componentStart = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const QString base = dot > componentStart ? fileName.left(dot) : fileName;
    return base + u".jpg"_s;
}

} // namespace

ComposerStore::ComposerStore(QString sessionId, std::shared_ptr<ComposerTransporting> transport,
                             std::optional<SessionStatusPresentation> status, QObject *parent)
    : QObject(parent), m_sessionStatus(std::move(status)), m_sessionId(std::move(sessionId)),
      m_transport(std::move(transport)), m_draftIdentity(composerUUIDText())
{
    m_primaryAction = ComposerActionPolicy::primaryAction(m_draft, m_sessionStatus, m_phase, m_interactionGate);
}

ComposerStore::ComposerStore(std::shared_ptr<ComposerTransporting> startModeTransport, QObject *parent)
    : ComposerStore(QString(), std::move(startModeTransport), std::nullopt, parent)
{
    m_isStartMode = true;
}

ComposerStore::~ComposerStore()
{
    // Aborts the menu requests in flight; nothing of them is published.
    m_modelLoadToken.cancel();
}

// ---- Published state ---------------------------------------------------------------------------

void ComposerStore::setDraft(const QString &text)
{
    if (setIfChanged(m_draft, text, this, &ComposerStore::draftChanged))
        updatePrimaryAction();
}

void ComposerStore::setPhase(const ComposerUIPhase &phase)
{
    if (setIfChanged(m_phase, phase, this, &ComposerStore::phaseChanged))
        updatePrimaryAction();
}

void ComposerStore::setFootnote(const std::optional<QString> &footnote)
{
    setIfChanged(m_footnote, footnote, this, &ComposerStore::footnoteChanged);
}

void ComposerStore::setModelOptions(std::vector<ComposerModelOption> options)
{
    setIfChanged(m_modelOptions, std::move(options), this, &ComposerStore::modelOptionsChanged);
}

void ComposerStore::setCurrentModel(const std::optional<ModelRef> &model)
{
    setIfChanged(m_currentModel, model, this, &ComposerStore::currentModelChanged);
}

void ComposerStore::setCurrentModelDisplayName(const QString &name)
{
    setIfChanged(m_currentModelDisplayName, name, this, &ComposerStore::currentModelDisplayNameChanged);
}

void ComposerStore::setPendingAttachments(std::vector<ComposerPendingAttachment> attachments)
{
    setIfChanged(m_pendingAttachments, std::move(attachments), this, &ComposerStore::pendingAttachmentsChanged);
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
    std::vector<ComposerPendingAttachment> attachments = m_pendingAttachments;
    std::erase_if(attachments, [&](const ComposerPendingAttachment &a) { return a.id == id; });
    setPendingAttachments(std::move(attachments));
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
    const ComposerPrimaryAction action =
        ComposerActionPolicy::primaryAction(m_draft, m_sessionStatus, m_phase, m_interactionGate);
    setIfChanged(m_primaryAction, action, this, &ComposerStore::primaryActionChanged);
}

void ComposerStore::renewDraftIdentity()
{
    m_draftIdentity = composerUUIDText();
}

// ---- Derived -----------------------------------------------------------------------------------

ComposerPrimaryAction ComposerStore::primaryAction() const
{
    return m_primaryAction;
}

const ComposerModelOption *ComposerStore::optionMatching(const ModelRef &model) const
{
    for (const ComposerModelOption &option : m_modelOptions)
        if (option.providerID == model.providerID && option.modelID == model.modelID)
            return &option;
    return nullptr;
}

bool ComposerStore::currentModelSupportsVision() const
{
    if (!m_currentModel)
        return false;
    // An empty menu means no images: the model's abilities are unknown until the menu loads.
    const ComposerModelOption *option = optionMatching(*m_currentModel);
    return option && option->supportsVision;
}

ComposerDeliveryMode ComposerStore::deliveryMode() const
{
    return m_sessionStatus && m_sessionStatus->isInterruptible ? ComposerDeliveryMode::steer
                                                               : ComposerDeliveryMode::queue;
}

// ---- Appearance, model menu and session --------------------------------------------------------

QCoro::Task<> ComposerStore::onAppear()
{
    QPointer<ComposerStore> self(this);
    if (!m_isStartMode) {
        co_await refreshSession();
        if (!self)
            co_return;
    }
    co_await loadModelOptions();
}

QCoro::Task<> ComposerStore::loadModelOptions()
{
    m_modelLoadToken.cancel();
    m_modelLoadToken = CancelToken();
    co_await loadModelOptions(m_modelLoadToken);
}

QCoro::Task<> ComposerStore::loadModelOptions(CancelToken token)
{
    QPointer<ComposerStore> self(this);
    // The transport stays alive for the whole call even if this store goes meanwhile.
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    const Settled<std::vector<CatalogEntry>> entries = co_await settle([&] { return transport->listModels(token); });
    if (!self || token.isCancelled())
        co_return;
    if (const std::exception_ptr &failure = entries.failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const VexlorAPIError &error) {
            if (error.code == u"unauthorized_model"_s) {
                setFootnote(textSignInForModels);
                setModelOptions({});
            } else {
                setFootnote(userMessage(failure));
            }
        } catch (const CredentialStoreError &) {
            setFootnote(textKeyUnavailable);
            setModelOptions({});
        } catch (...) {
            setFootnote(userMessage(failure));
        }
        co_return;
    }

    std::vector<ComposerModelOption> options;
    for (const CatalogEntry &entry : *entries.value)
        if (auto option = ComposerModelOption::fromEntry(entry))
            options.push_back(std::move(*option));
    setModelOptions(std::move(options));

    if (m_currentModel) {
        if (const ComposerModelOption *option = optionMatching(*m_currentModel))
            setCurrentModelDisplayName(option->displayName);
        co_return;
    }
    // A session-bound store takes its model from its session, never from the account default.
    if (!m_isStartMode)
        co_return;

    // Without a default the first option stands in; the failure itself is not worth a footnote.
    const Settled<DefaultModel> fallback = co_await settle([&] { return transport->defaultModel(token); });
    if (!self || token.isCancelled())
        co_return;
    // A model the user picked while the default was on its way wins over the default.
    if (m_currentModel)
        co_return;
    if (fallback.value) {
        setCurrentModel(fallback.value->model);
        const ComposerModelOption *option = optionMatching(fallback.value->model);
        setCurrentModelDisplayName(option ? option->displayName : fallback.value->model.modelID);
    } else if (!m_modelOptions.empty()) {
        const ComposerModelOption first = m_modelOptions.front();
        setCurrentModel(ModelRef{first.modelID, first.providerID, std::nullopt});
        setCurrentModelDisplayName(first.displayName);
    }
}

template <typename T> QCoro::Task<std::optional<T>> ComposerStore::resultOrFootnote(QCoro::Task<T> call)
{
    QPointer<ComposerStore> self(this);
    Settled<T> outcome = co_await settle(std::move(call));
    if (outcome.failure && self)
        setFootnote(userMessage(outcome.failure));
    co_return std::move(outcome.value);
}

// The model switch awaits one of these too.
template QCoro::Task<std::optional<Session>> ComposerStore::resultOrFootnote(QCoro::Task<Session>);

QCoro::Task<> ComposerStore::refreshSession()
{
    if (m_sessionId.isEmpty())
        co_return;
    QPointer<ComposerStore> self(this);
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    const std::optional<Session> session = co_await resultOrFootnote(transport->getSession(m_sessionId));
    if (self && session)
        applySession(*session, false);
}

Session ComposerStore::applySession(const Session &session, bool optimistic)
{
    Session shown = session;
    if (optimistic && (shown.lifecycleStatus == LifecycleStatusParent::idle ||
                       shown.lifecycleStatus == LifecycleStatusParent::interrupted ||
                       shown.lifecycleStatus == LifecycleStatusParent::paused)) {
        // The prompt is on its way: a session the server still reports at rest is about to run.
        shown.lifecycleStatus = LifecycleStatusParent::busy;
        shown.listSignal = ListSignal::running;
    }
    setCurrentModel(shown.model);
    // The raw id until the menu is loaded again and names it.
    setCurrentModelDisplayName(shown.model.modelID);
    setSessionStatus(SessionStatusPresentation(shown.lifecycleStatus, shown.syncStatus,
                                               shown.childrenRunning.value_or(false), shown.listSignal));
    // A copy: the hook may replace itself, or end this store, while it runs.
    if (const auto hook = onSessionUpdated)
        hook(shown);
    return shown;
}

// ---- Draft, gate and reset ---------------------------------------------------------------------

void ComposerStore::updateDraft(const QString &text)
{
    if (text == m_draft)
        return;
    setDraft(text);
    renewDraftIdentity();
    m_activeIdempotencyKey.reset();
    // Editing is how the user answers a failed send; being offline is not answered by typing.
    if (m_footnote && m_phase.kind == ComposerUIPhase::Kind::retryableError) {
        setPhase(ComposerUIPhase::idle());
        setFootnote(std::nullopt);
    }
}

void ComposerStore::applyInteractionGate(ConversationInteractionGate gate)
{
    setInteractionGate(gate);
    if (m_footnote && (m_footnote == blockingMessage(ConversationInteractionGate::awaitingQuestion) ||
                       m_footnote == blockingMessage(ConversationInteractionGate::awaitingSecret)))
        setFootnote(std::nullopt);
}

void ComposerStore::resetAfterStart()
{
    if (!m_isStartMode)
        return;
    m_sessionId.clear();
    setDraft(QString());
    setPendingAttachments({});
    renewDraftIdentity();
    m_activeIdempotencyKey.reset();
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
        setFootnote(textPickVisionModel);
        // The menu may simply not be loaded yet; the next attempt then knows the model.
        startDetached(loadModelOptions(), lcSessions(), "model menu reload");
        co_return;
    }
    const QString name = jpegFileName(fileName);
    const QString mimeType = u"image/jpeg"_s;
    if (m_sessionId.isEmpty()) {
        // No session to upload to yet: the send uploads it once the session exists.
        std::vector<ComposerPendingAttachment> attachments = m_pendingAttachments;
        attachments.push_back({u"local-"_s + composerUUIDText(), name, mimeType, data, data});
        setPendingAttachments(std::move(attachments));
        setFootnote(std::nullopt);
        co_return;
    }

    QPointer<ComposerStore> self(this);
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    const std::optional<AttachmentUploadResponse> response = co_await resultOrFootnote(
        transport->uploadAttachment(m_sessionId, data, name, mimeType, u"composer-upload-"_s + composerUUIDText()));
    if (!self || !response)
        co_return;
    std::vector<ComposerPendingAttachment> attachments = m_pendingAttachments;
    attachments.push_back({response->id, name, mimeType, data, std::nullopt});
    setPendingAttachments(std::move(attachments));
    setFootnote(std::nullopt);
}

void ComposerStore::reportUnattachedImages(const QStringList &unreadable, const QStringList &tooLarge)
{
    if (!currentModelSupportsVision()) {
        setFootnote(textPickVisionModel);
        return;
    }
    const auto quoted = [](const QStringList &names) {
        QStringList out;
        for (const QString &name : names)
            out.append(u"\u201C"_s + name + u"\u201D"_s);
        return out.join(u", "_s);
    };
    QStringList sentences;
    if (!unreadable.isEmpty())
        sentences.append(textImagesUnreadable.arg(quoted(unreadable)));
    if (!tooLarge.isEmpty())
        sentences.append(textImagesTooLarge.arg(quoted(tooLarge)));
    if (!sentences.isEmpty())
        setFootnote(sentences.join(u' '));
}

// ---- Error texts -------------------------------------------------------------------------------

std::optional<QString> ComposerStore::additionalPropertyName(const std::optional<JSONObject> &details)
{
    if (!details || details->empty())
        return std::nullopt;
    const auto errors = details->find(u"errors"_s);
    if (errors == details->end() || !errors->second.asArray())
        return std::nullopt;
    for (const JSONValue &element : *errors->second.asArray()) {
        const JSONObject *object = element.asObject();
        if (!object || object->empty())
            continue;
        const auto params = object->find(u"params"_s);
        if (params == object->end() || !params->second.asObject() || params->second.asObject()->empty())
            continue;
        const JSONObject &paramsObject = *params->second.asObject();
        const auto property = paramsObject.find(u"additionalProperty"_s);
        if (property == paramsObject.end() || !property->second.asString() || property->second.asString()->isEmpty())
            continue;
        return *property->second.asString();
    }
    return std::nullopt;
}

QString ComposerStore::userMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VexlorAPIError &apiError) {
        // A rejected field the message does not name yet is named after it, so the user sees
        // which part of the request the service refused.
        const auto name = additionalPropertyName(apiError.details);
        if (name && !apiError.message.contains(u"("_s + *name + u")"_s) &&
            !apiError.message.contains(u"["_s + *name + u"]"_s))
            return apiError.message + u" ["_s + *name + u"]"_s;
        return apiError.message;
    } catch (const StartComposerError &startError) {
        return startError.text();
    } catch (const NetworkError &networkError) {
        return networkError.description;
    } catch (const DecodeError &decodeError) {
        return decodeError.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return u"Something went wrong."_s;
    }
}

} // namespace vexlor
