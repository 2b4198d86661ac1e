#pragma once

#include "VexlorOS/client/VexlorAuthRequirement.h"
#include "VexlorOS/client/VexlorEmpty.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/Worker.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vexlor {

struct VexlorSSEHandlers;
class VexlorSSESubscription;

// Query parameters by name; std::map keeps them sorted by name, which is the order they are sent in.
using VexlorQuery = std::map<QString, QString>;

// One control-plane request before the transport turns it into HTTP.
struct VexlorRequest {
    QString method;
    QString path; // below the API prefix, path parameters already encoded with VexlorHTTPPath
    VexlorQuery query;
    VexlorAuthRequirement auth = VexlorAuthRequirement::deployment;
    std::optional<QByteArray> jsonBody; // already encoded; absent: no body and no Content-Type
    std::optional<QString> idempotencyKey;
    // The caller's token: cancelling it aborts the request, which then fails with CancelledError.
    // It says how long the caller waits, not what is asked, so it takes no part in equality.
    std::optional<CancelToken> cancelToken = std::nullopt;

    bool operator==(const VexlorRequest &other) const
    {
        return method == other.method && path == other.path && query == other.query && auth == other.auth &&
               jsonBody == other.jsonBody && idempotencyKey == other.idempotencyKey;
    }
};

// The channel to the control plane. Implementations provide the raw virtual core, which works in
// bytes (so fakes can record exactly what was asked); callers use the typed wrappers, which encode
// bodies and decode results with the field-table coder.
//
// Every operation fails with VexlorAPIError for a control-plane failure, CredentialStoreError for
// a missing credential (before anything is sent), NetworkError for a transport failure,
// DecodeError when a success body does not decode, and CancelledError once the request's
// `cancelToken` is cancelled (the reply is aborted, so no request and no socket stay behind).
class VexlorHTTPTransporting {
public:
    virtual ~VexlorHTTPTransporting() = default;

    // The validated response body.
    virtual QCoro::Task<QByteArray> sendRaw(VexlorRequest request) = 0;
    virtual QCoro::Task<> sendWithoutResult(VexlorRequest request) = 0;
    // The body as received, requested with "Accept: */*".
    virtual QCoro::Task<QByteArray> fetchData(VexlorRequest request) = 0;
    // One multipart part named "file"; returns the validated response body.
    virtual QCoro::Task<QByteArray> uploadMultipartRaw(VexlorRequest request, QByteArray fileBytes, QString fileName,
                                                       QString mimeType) = 0;
    // Opens the event stream. Fails only while building the request; a refused connection or a
    // bad status arrives later through the handlers.
    virtual std::shared_ptr<VexlorSSESubscription> subscribeEvents(QString path, VexlorQuery query,
                                                                   VexlorAuthRequirement auth,
                                                                   std::optional<QString> lastEventId,
                                                                   VexlorSSEHandlers handlers) = 0;

    // Typed send: encodes `body` (before anything is sent), and decodes the result unless it is
    // VexlorEmpty, whose body is never read.
    template <class Result, class Body = VexlorEmpty>
    QCoro::Task<Result> send(QString method, QString path, VexlorQuery query, VexlorAuthRequirement auth,
                             std::optional<Body> body = std::nullopt,
                             std::optional<QString> idempotencyKey = std::nullopt,
                             std::optional<CancelToken> cancelToken = std::nullopt)
    {
        VexlorRequest request{std::move(method), std::move(path),           std::move(query),      auth,
                              std::nullopt,      std::move(idempotencyKey), std::move(cancelToken)};
        if (body)
            request.jsonBody = encodeJSON(*body);
        std::optional<CancelToken> token = request.cancelToken;
        QByteArray bytes = co_await sendRaw(std::move(request));
        if constexpr (std::is_same_v<Result, VexlorEmpty>) {
            co_return VexlorEmpty{};
        } else {
            // Named, not a temporary inside the co_await: g++ 12 may destroy such a temporary twice.
            QCoro::Task<Result> decoding = decodeResult<Result>(std::move(bytes), std::move(token));
            Result result = co_await std::move(decoding);
            co_return result;
        }
    }

    template <class Result>
    QCoro::Task<Result> uploadMultipart(QString method, QString path, VexlorQuery query, VexlorAuthRequirement auth,
                                        QByteArray fileBytes, QString fileName, QString mimeType,
                                        std::optional<QString> idempotencyKey = std::nullopt,
                                        std::optional<CancelToken> cancelToken = std::nullopt)
    {
        VexlorRequest request{std::move(method), std::move(path),           std::move(query),      auth,
                              std::nullopt,      std::move(idempotencyKey), std::move(cancelToken)};
        const QByteArray bytes = co_await uploadMultipartRaw(std::move(request), std::move(fileBytes),
                                                             std::move(fileName), std::move(mimeType));
        co_return decodeJSON<Result>(QByteArrayView(bytes));
    }

    // Bodies from this size on (a transcript page with a long answer can run to megabytes) are
    // decoded on a worker thread, so the window never stops for one.
    static constexpr qsizetype workerDecodeBytes = 256 * 1024;

private:
    template <class Result> static QCoro::Task<Result> decodeResult(QByteArray bytes, std::optional<CancelToken> token)
    {
        if (bytes.size() < workerDecodeBytes)
            co_return decodeJSON<Result>(QByteArrayView(bytes));
        struct Outcome {
            std::optional<Result> result;
            std::exception_ptr error;
        };
        // Shared with the worker, which may finish after the caller has gone.
        auto outcome = std::make_shared<Outcome>();
        std::function<void()> decode = [outcome, bytes = std::move(bytes)] {
            try {
                outcome->result.emplace(decodeJSON<Result>(QByteArrayView(bytes)));
            } catch (...) {
                outcome->error = std::current_exception();
            }
        };
        // Named, not temporaries inside the co_await: g++ 12 may destroy those twice.
        QCoro::Task<> decoding = runOnAWorker(std::move(decode));
        co_await std::move(decoding);
        // A request cancelled while its body was decoded ends as one cancelled before.
        if (token)
            token->throwIfCancelled();
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        co_return std::move(*outcome->result);
    }
};

} // namespace vexlor
