#include "VexlorOS/local_runtime/GeneratedLocalRunnerServices.h"

namespace vexlor {

// The client's operations keep what they need for themselves, so handing their tasks straight
// back is safe even if this object goes before they finish.

QCoro::Task<AttachmentUploadResponse>
GeneratedLocalRunnerServices::sessionAttachmentUpload(QString sessionId, QByteArray data, QString filename,
                                                      QString mimeType, QString idempotencyKey)
{
    return m_client.sessionAttachmentUpload(std::move(sessionId), std::move(data), std::move(filename),
                                            std::move(mimeType), std::move(idempotencyKey));
}

QCoro::Task<MemorySearchResponse> GeneratedLocalRunnerServices::memorySearch(QString workspaceId,
                                                                             MemorySearchRequest body)
{
    return m_client.memorySearch(std::move(workspaceId), std::move(body));
}

QCoro::Task<Subagent> GeneratedLocalRunnerServices::subagentLaunch(QString sessionId, SubagentLaunchRequest body,
                                                                   QString idempotencyKey)
{
    return m_client.subagentLaunch(std::move(sessionId), std::move(body), std::move(idempotencyKey));
}

} // namespace vexlor
