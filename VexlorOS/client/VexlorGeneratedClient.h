#pragma once

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/client/VexlorAccountOperations.h"
#include "VexlorOS/client/VexlorAutomationOperations.h"
#include "VexlorOS/client/VexlorRequestSender.h"
#include "VexlorOS/client/VexlorSessionOperations.h"
#include "VexlorOS/client/VexlorSubagentOperations.h"
#include "VexlorOS/client/VexlorWorkspaceOperations.h"

#include <QString>

#include <memory>

namespace vexlor {

// The typed face of the control-plane API: one operation per row of the operation table, named
// after its id ("session.prompt" is sessionPrompt). Each operation makes exactly one transport
// call with its row's method, route and credentials, and hands back the result or the failure
// unchanged: nothing is validated, retried or translated here, and the client never makes an
// idempotency key (callers make their own, or pass none).
//
// Arguments come in one order everywhere: path parameters (text, in template order), query
// parameters (absent ones are not sent), the body, the idempotency key. The record types of
// results and bodies live in VexlorOS/model; include the ones you use.
//
// A client is a small value: copies share the one transport, and every operation is stateless, so
// any number may run at once. A running operation keeps the transport alive by itself.
// `cancellable(token)` gives a copy whose requests all carry `token`: cancelling it aborts them,
// and each fails with CancelledError, so a task that owns the token leaves no request behind.
//
// The operations live in one group per area of the API; each group shares this client's single
// sender (a virtual base), so a copy bound to a token binds every group at once.
class VexlorGeneratedClient : public VexlorSessionOperations,
                              public VexlorSubagentOperations,
                              public VexlorWorkspaceOperations,
                              public VexlorAutomationOperations,
                              public VexlorAccountOperations {
public:
    explicit VexlorGeneratedClient(std::shared_ptr<VexlorHTTPTransporting> transport);

    // This client with every request bound to `token`.
    VexlorGeneratedClient cancellable(CancelToken token) const;
    // The API contract this client was made for.
    qint64 operationCount() const { return GeneratedOperationMeta::operationCount; }
    QString openApiSha256() const;
};

} // namespace vexlor
