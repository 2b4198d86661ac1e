#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/sessions/ComposerTypes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// Everything the composer asks of the control plane. Each operation either returns its result or
// throws the failure unchanged; none retries.
class ComposerTransporting {
public:
    virtual ~ComposerTransporting() = default;

    virtual QCoro::Task<Session> getSession(QString sessionId) = 0;
    // `attachmentIds`: an empty list is sent as one, an absent list not at all.
    virtual QCoro::Task<PromptAdmitReceipt> admitPrompt(QString sessionId, QString text, ComposerDeliveryMode delivery,
                                                        std::optional<std::vector<QString>> attachmentIds,
                                                        std::optional<QString> messageId, QString idempotencyKey,
                                                        std::optional<QString> editFromMessageId,
                                                        std::optional<QString> editFromItemId) = 0;
    virtual QCoro::Task<Session> interrupt(QString sessionId, QString idempotencyKey) = 0;
    // Every catalog entry, selectable or not, in the service's order. The menu's reads take the
    // caller's token: cancelling it aborts the request (CancelledError).
    virtual QCoro::Task<std::vector<CatalogEntry>> listModels(std::optional<CancelToken> cancel = std::nullopt) = 0;
    virtual QCoro::Task<DefaultModel> defaultModel(std::optional<CancelToken> cancel = std::nullopt) = 0;
    virtual QCoro::Task<Session> switchModel(QString sessionId, ModelRef model, QString idempotencyKey) = 0;
    virtual QCoro::Task<AttachmentUploadResponse> uploadAttachment(QString sessionId, QByteArray data, QString fileName,
                                                                   QString mimeType, QString idempotencyKey) = 0;
};

// The composer's transport over the generated client. It holds nothing but the client, so copies
// are interchangeable and any number of calls may run at once.
class LiveComposerTransport final : public ComposerTransporting {
public:
    explicit LiveComposerTransport(VexlorGeneratedClient client) : client(std::move(client)) {}

    QCoro::Task<Session> getSession(QString sessionId) override;
    QCoro::Task<PromptAdmitReceipt> admitPrompt(QString sessionId, QString text, ComposerDeliveryMode delivery,
                                                std::optional<std::vector<QString>> attachmentIds,
                                                std::optional<QString> messageId, QString idempotencyKey,
                                                std::optional<QString> editFromMessageId,
                                                std::optional<QString> editFromItemId) override;
    QCoro::Task<Session> interrupt(QString sessionId, QString idempotencyKey) override;
    QCoro::Task<std::vector<CatalogEntry>> listModels(std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<DefaultModel> defaultModel(std::optional<CancelToken> cancel = std::nullopt) override;
    QCoro::Task<Session> switchModel(QString sessionId, ModelRef model, QString idempotencyKey) override;
    QCoro::Task<AttachmentUploadResponse> uploadAttachment(QString sessionId, QByteArray data, QString fileName,
                                                           QString mimeType, QString idempotencyKey) override;

    VexlorGeneratedClient client;
};

} // namespace vexlor
