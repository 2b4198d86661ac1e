#include "VexlorOS/projects/GithubConnectionRequests.h"

namespace vexlor::GithubConnectionRequests {

// The client's operations keep the transport alive by themselves, so forwarding their tasks is safe
// even when the caller's client value goes away first.

QCoro::Task<GithubConnectionStatus> connection(const VexlorGeneratedClient &api)
{
    return api.githubConnectionGet();
}

QCoro::Task<GithubAuthorizeBegin> beginAuthorization(const VexlorGeneratedClient &api)
{
    return api.githubAuthorizeBegin();
}

QCoro::Task<GithubConnectionStatus> completeAuthorization(const VexlorGeneratedClient &api,
                                                          GithubAuthorizeCallback callback)
{
    return api.githubAuthorizeCallback(std::move(callback));
}

QCoro::Task<GithubAuthorizeBegin> reconnect(const VexlorGeneratedClient &api)
{
    return api.githubReconnect();
}

QCoro::Task<> revoke(const VexlorGeneratedClient &api)
{
    return api.githubRevoke();
}

QCoro::Task<> disconnect(const VexlorGeneratedClient &api)
{
    return api.githubConnectionDisconnect();
}

} // namespace vexlor::GithubConnectionRequests
