#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/local_runtime/LocalRunnerServicing.h"

namespace vexlor {

// The runner's service tools over the application's generated client: each operation is the
// client's own, with the caller's idempotency key.
class GeneratedLocalRunnerServices : public LocalRunnerServicing {
public:
    explicit GeneratedLocalRunnerServices(VexlorGeneratedClient client) : m_client(std::move(client)) {}

    QCoro::Task<AttachmentUploadResponse> sessionAttachmentUpload(QString sessionId, QByteArray data, QString filename,
                                                                  QString mimeType, QString idempotencyKey) override;
    QCoro::Task<MemorySearchResponse> memorySearch(QString workspaceId, MemorySearchRequest body) override;
    QCoro::Task<Subagent> subagentLaunch(QString sessionId, SubagentLaunchRequest body,
                                         QString idempotencyKey) override;

private:
    VexlorGeneratedClient m_client;
};

} // namespace vexlor
