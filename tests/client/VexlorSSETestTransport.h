#pragma once

// A transport for stream tests: it builds the event-stream request the way the HTTP transport
// does (prefix, sorted query, "Accept", "Cache-Control", "Last-Event-ID") and hands it to the real
// stream client; every other operation fails.

#include "VexlorOS/client/VexlorHTTPTransporting.h"
#include "VexlorOS/client/VexlorSSEClient.h"

#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace vexlor::test {

inline QNetworkRequest eventStreamRequest(const QUrl &base, const QString &path, const VexlorQuery &query,
                                          const std::optional<QString> &lastEventId)
{
    QUrl url = base;
    url.setPath(QStringLiteral("/api/v1") + path);
    if (!query.empty()) {
        QUrlQuery items;
        for (const auto &[name, value] : query)
            items.addQueryItem(name, value);
        url.setQuery(items);
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    if (lastEventId)
        request.setRawHeader("Last-Event-ID", lastEventId->toUtf8());
    request.setTransferTimeout(3600 * 1000);
    return request;
}

class LoopbackStreamTransport final : public VexlorHTTPTransporting {
public:
    explicit LoopbackStreamTransport(QUrl base) : m_base(std::move(base)) {}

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
        return VexlorSSEClient::start(eventStreamRequest(m_base, path, query, lastEventId), std::move(handlers));
    }

private:
    QUrl m_base;
};

} // namespace vexlor::test
