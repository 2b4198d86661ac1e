/*
 * Forwards each composer operation to one call of the generated client and hands back what that
 * call yields, so an exception thrown there reaches the awaiting caller unchanged. Arguments are
 * taken by value because a coroutine keeps its parameters in its own frame, where they outlive the
 * caller's statement, and are then moved into the call. The operations that change something pass
 * on the caller's idempotency key; the two catalog reads can run on a client bound to a cancel
 * token instead.
 */
#include "VexlorOS/sessions/ComposerTransport.h"

namespace vexlor {

QCoro::Task<Session> LiveComposerTransport::getSession(QString sessionId)
{
    co_return co_await client.sessionGet(std::move(sessionId));
}

QCoro::Task<PromptAdmitReceipt>
LiveComposerTransport::admitPrompt(QString sessionId, QString text, ComposerDeliveryMode delivery,
                                   std::optional<std::vector<QString>> attachmentIds, std::optional<QString> messageId,
                                   QString idempotencyKey, std::optional<QString> editFromMessageId,
                                   std::optional<QString> editFromItemId)
{
    PromptAdmitRequest body;
    body.text = std::move(text);
    body.delivery = toRaw(delivery);
    // The optional itself is moved, not unwrapped, so an absent list and an empty one stay
    // distinct in the body.
    body.attachmentIds = std::move(attachmentIds);
    body.messageId = std::move(messageId);
    body.editFromMessageId = std::move(editFromMessageId);
    body.editFromItemId = std::move(editFromItemId);
    // `resume` belongs to other clients' flows; the composer never sends it.
    co_return co_await client.sessionPrompt(std::move(sessionId), std::move(body), std::move(idempotencyKey));
}

QCoro::Task<Session> LiveComposerTransport::interrupt(QString sessionId, QString idempotencyKey)
{
    co_return co_await client.sessionInterrupt(std::move(sessionId), std::move(idempotencyKey));
}

QCoro::Task<std::vector<CatalogEntry>> LiveComposerTransport::listModels(std::optional<CancelToken> cancel)
{
    // The token is applied to a client local to this call; the shared member is not replaced. The
    // local lives in the coroutine frame, so it is still there when the request resumes.
    const VexlorGeneratedClient api = cancel ? client.cancellable(*cancel) : client;
    CatalogList list = co_await api.modelsList();
    // A member of a local is not moved implicitly on return; without the move the whole vector
    // would be copied.
    co_return std::move(list.data);
}

QCoro::Task<DefaultModel> LiveComposerTransport::defaultModel(std::optional<CancelToken> cancel)
{
    const VexlorGeneratedClient api = cancel ? client.cancellable(*cancel) : client;
    co_return co_await api.modelsDefaultGet();
}

QCoro::Task<Session> LiveComposerTransport::switchModel(QString sessionId, ModelRef model, QString idempotencyKey)
{
    // A named body: g++ 12 can destroy an aggregate temporary inside a co_await expression twice.
    ModelSwitchRequest body{std::move(model)};
    co_return co_await client.sessionModelSwitch(std::move(sessionId), std::move(body), std::move(idempotencyKey));
}

QCoro::Task<AttachmentUploadResponse> LiveComposerTransport::uploadAttachment(QString sessionId, QByteArray data,
                                                                              QString fileName, QString mimeType,
                                                                              QString idempotencyKey)
{
    // The client encodes the session id as one path segment, so a "/" in it stays inside.
    co_return co_await client.sessionAttachmentUpload(std::move(sessionId), std::move(data), std::move(fileName),
                                                      std::move(mimeType), std::move(idempotencyKey));
}

} // namespace vexlor
