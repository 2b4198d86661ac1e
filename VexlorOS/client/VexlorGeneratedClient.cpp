#include "VexlorOS/client/VexlorGeneratedClient.h"

namespace vexlor {

VexlorGeneratedClient::VexlorGeneratedClient(std::shared_ptr<VexlorHTTPTransporting> transport)
    : VexlorRequestSender(std::move(transport))
{
}

VexlorGeneratedClient VexlorGeneratedClient::cancellable(CancelToken token) const
{
    VexlorGeneratedClient bound = *this;
    bound.bindCancelToken(std::move(token));
    return bound;
}

QString VexlorGeneratedClient::openApiSha256() const
{
    const std::string_view digest = GeneratedOperationMeta::openApiSha256;
    return QString::fromLatin1(digest.data(), qsizetype(digest.size()));
}

} // namespace vexlor
