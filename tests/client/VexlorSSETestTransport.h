#pragma once

// A transport for stream tests: it opens streams with the HTTP transport itself (without
// credentials, on the transport's own event-stream session); every other operation fails.

#include "VexlorOS/client/CredentialProviding.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/client/VexlorHTTPTransporting.h"
#include "VexlorOS/client/VexlorSSEClient.h"

#include <QUrl>

#include <memory>
#include <stdexcept>

namespace vexlor::test {

// Stream tests look at the stream, not at the credential headers.
class NoCredentials final : public CredentialProviding {
public:
    VexlorHeaders headers(VexlorAuthRequirement) const override { return {}; }
};

inline QNetworkRequest eventStreamRequest(const QUrl &base, const QString &path, const VexlorQuery &query,
                                          const std::optional<QString> &lastEventId)
{
    // Building a request touches neither the network session nor any I/O.
    const VexlorHTTPTransport http(base, QStringLiteral("/api/v1"), std::make_shared<NoCredentials>(), nullptr);
    return http.buildEventStreamRequest(path, query, VexlorAuthRequirement::noneOrDeployment, lastEventId);
}

class LoopbackStreamTransport final : public VexlorHTTPTransporting {
public:
    explicit LoopbackStreamTransport(QUrl base)
        : m_http(std::move(base), QStringLiteral("/api/v1"), std::make_shared<NoCredentials>(), nullptr)
    {
    }

    QCoro::Task<QByteArray> sendRaw(VexlorRequest) override { throw std::logic_error("not used by stream tests"); }
    QCoro::Task<> sendWithoutResult(VexlorRequest) override { throw std::logic_error("not used by stream tests"); }
    QCoro::Task<QByteArray> fetchData(VexlorRequest) override { throw std::logic_error("not used by stream tests"); }
    QCoro::Task<QByteArray> uploadMultipartRaw(VexlorRequest, QByteArray, QString, QString) override
    {
        throw std::logic_error("not used by stream tests");
    }
    std::shared_ptr<VexlorSSESubscription> subscribeEvents(QString path, VexlorQuery query, VexlorAuthRequirement,
                                                           std::optional<QString> lastEventId,
                                                           VexlorSSEHandlers handlers) override
    {
        return m_http.subscribeEvents(std::move(path), std::move(query), VexlorAuthRequirement::noneOrDeployment,
                                      std::move(lastEventId), std::move(handlers));
    }

private:
    VexlorHTTPTransport m_http;
};

} // namespace vexlor::test
