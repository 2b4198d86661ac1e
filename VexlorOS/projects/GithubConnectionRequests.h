#pragma once

#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QCoroTask>

namespace vexlor::GithubConnectionRequests {

// The six requests of the deployment's GitHub App connection. The projects service and the
// settings service both send exactly these; none carries an idempotency key, since the control
// plane ties each authorization to its own state instead.
QCoro::Task<GithubConnectionStatus> connection(const VexlorGeneratedClient &api);
QCoro::Task<GithubAuthorizeBegin> beginAuthorization(const VexlorGeneratedClient &api);
QCoro::Task<GithubConnectionStatus> completeAuthorization(const VexlorGeneratedClient &api,
                                                          GithubAuthorizeCallback callback);
QCoro::Task<GithubAuthorizeBegin> reconnect(const VexlorGeneratedClient &api);
QCoro::Task<> revoke(const VexlorGeneratedClient &api);
QCoro::Task<> disconnect(const VexlorGeneratedClient &api);

} // namespace vexlor::GithubConnectionRequests
