#pragma once

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace vexlor {

// The control-plane operations the session runner's own tools call: the image upload of
// show_image, the memory search of mnemra_recall and the subagent launch of spawn_subagent.
// The live form forwards to the generated client; tests use a fake. Failures are thrown as the
// client throws them (VexlorAPIError, NetworkError, credential errors).
class LocalRunnerServicing {
public:
    virtual ~LocalRunnerServicing() = default;

    // POST "/sessions/{sessionId}/attachments": one multipart file part.
    virtual QCoro::Task<AttachmentUploadResponse> sessionAttachmentUpload(QString sessionId, QByteArray data,
                                                                          QString filename, QString mimeType,
                                                                          QString idempotencyKey) = 0;
    // POST "/workspaces/{workspaceId}/memory/search", without an idempotency key.
    virtual QCoro::Task<MemorySearchResponse> memorySearch(QString workspaceId, MemorySearchRequest body) = 0;
    // POST "/sessions/{sessionId}/subagents".
    virtual QCoro::Task<Subagent> subagentLaunch(QString sessionId, SubagentLaunchRequest body,
                                                 QString idempotencyKey) = 0;
};

} // namespace vexlor
