#pragma once

#include "VexlorOS/client/VexlorHTTPTransporting.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>

namespace vexlor {

// What every operation of the control-plane API shares: the transport, the cancel token its
// requests carry, and the making of a request from a row of the operation table. The operation
// groups derive from it virtually, so a client made of all of them holds one transport and one
// token, and binding a token binds every operation at once.
class VexlorRequestSender {
public:
    using Key = std::optional<QString>;
    using Text = std::optional<QString>;
    using Integer = std::optional<qint64>;

    const std::shared_ptr<VexlorHTTPTransporting> &transport() const { return m_transport; }
    const std::optional<CancelToken> &cancelToken() const { return m_cancelToken; }

protected:
    explicit VexlorRequestSender(std::shared_ptr<VexlorHTTPTransporting> transport);
    // For the operation groups only: a virtual base is made by the most derived class, so a
    // group's own constructor never sets the transport.
    VexlorRequestSender() = default;
    ~VexlorRequestSender() = default;
    VexlorRequestSender(const VexlorRequestSender &) = default;
    VexlorRequestSender &operator=(const VexlorRequestSender &) = default;

    void bindCancelToken(CancelToken token) { m_cancelToken = std::move(token); }

    // The request of the operation at `row` of the operation table: its method; its route with each
    // path parameter, in template order, encoded as one segment; its credential requirement; and
    // the caller's key when the row takes one.
    static VexlorRequest request(std::size_t row, std::initializer_list<QString> pathParameters = {},
                                 VexlorQuery query = {}, Key idempotencyKey = {});
    static void putQuery(VexlorQuery &query, const QString &name, const Text &value);
    static void putQuery(VexlorQuery &query, const QString &name, const Integer &value);

    template <class Result, class Body = VexlorEmpty>
    QCoro::Task<Result> send(VexlorRequest request, std::optional<Body> body = std::nullopt) const
    {
        request.cancelToken = m_cancelToken;
        return perform<Result, Body>(m_transport, std::move(request), std::move(body));
    }
    QCoro::Task<> sendWithoutResult(VexlorRequest request) const;
    QCoro::Task<QByteArray> fetchData(VexlorRequest request) const;
    // One multipart part named "file".
    template <class Result>
    QCoro::Task<Result> sendFile(VexlorRequest request, QByteArray data, QString filename, QString mimeType) const
    {
        request.cancelToken = m_cancelToken;
        return performUpload<Result>(m_transport, std::move(request), std::move(data), std::move(filename),
                                     std::move(mimeType));
    }

private:
    // Coroutines take everything by value, the transport included, so an operation outlives
    // neither its arguments nor the transport even when the client value is gone.
    template <class Result, class Body>
    static QCoro::Task<Result> perform(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request,
                                       std::optional<Body> body)
    {
        co_return co_await transport->send<Result, Body>(
            std::move(request.method), std::move(request.path), std::move(request.query), request.auth, std::move(body),
            std::move(request.idempotencyKey), std::move(request.cancelToken));
    }
    template <class Result>
    static QCoro::Task<Result> performUpload(std::shared_ptr<VexlorHTTPTransporting> transport, VexlorRequest request,
                                             QByteArray data, QString filename, QString mimeType)
    {
        co_return co_await transport->uploadMultipart<Result>(
            std::move(request.method), std::move(request.path), std::move(request.query), request.auth, std::move(data),
            std::move(filename), std::move(mimeType), std::move(request.idempotencyKey),
            std::move(request.cancelToken));
    }

    std::shared_ptr<VexlorHTTPTransporting> m_transport;
    std::optional<CancelToken> m_cancelToken;
};

} // namespace vexlor
