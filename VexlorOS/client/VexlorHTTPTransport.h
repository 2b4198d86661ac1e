#pragma once

#include "VexlorOS/client/CredentialProviding.h"
#include "VexlorOS/client/VexlorHTTPTransporting.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace vexlor {

// The HTTP transport to the control plane over one QNetworkAccessManager (owned by the caller,
// which keeps it alive as long as the transport). Event streams run on a second manager of their
// own, so that hour-long streams never take the connections that requests need: the caller's
// `eventStreamSession` when given, else one the transport makes on first use, on a thread of its
// own, and shares with its copies. Streams are read and decoded there, never on the window's
// thread; their handlers still run on the GUI thread (see VexlorSSEClient). Joins base URL, API prefix and path,
// adds the credential headers of each call, sends, checks the status and turns every control-plane failure into a
// VexlorAPIError. No retries, no caching, no logging. Call it on the session's thread (the GUI thread):
// QNetworkAccessManager does its I/O off that thread but is not itself thread-safe.
class VexlorHTTPTransport final : public VexlorHTTPTransporting {
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds eventStreamTimeout = std::chrono::seconds(3600);

    // `requestTimeout` is how long a request may go without any data before it fails with a
    // timeout NetworkError.
    VexlorHTTPTransport(QUrl baseURL, QString apiPrefix, std::shared_ptr<const CredentialProviding> credentials,
                        QNetworkAccessManager *session,
                        std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                        QNetworkAccessManager *eventStreamSession = nullptr);

    QCoro::Task<QByteArray> sendRaw(VexlorRequest request) override;
    QCoro::Task<> sendWithoutResult(VexlorRequest request) override;
    QCoro::Task<QByteArray> fetchData(VexlorRequest request) override;
    QCoro::Task<QByteArray> uploadMultipartRaw(VexlorRequest request, QByteArray fileBytes, QString fileName,
                                               QString mimeType) override;
    std::shared_ptr<VexlorSSESubscription> subscribeEvents(QString path, VexlorQuery query, VexlorAuthRequirement auth,
                                                           std::optional<QString> lastEventId,
                                                           VexlorSSEHandlers handlers) override;

    // The request of one call, with its credential headers, "Idempotency-Key" when given and
    // "Accept: application/json". Throws VexlorAPIError "Bad URL" or "Bad header" (invalid_request),
    // or the provider's CredentialStoreError; nothing is sent in any of these cases.
    QNetworkRequest buildRequest(const QString &path, const VexlorQuery &query, VexlorAuthRequirement auth,
                                 const std::optional<QString> &idempotencyKey) const;
    // The request of the event stream: as above, asking for "text/event-stream" without any
    // caching, with the long stream timeout and "Last-Event-ID" when given (also when empty).
    QNetworkRequest buildEventStreamRequest(const QString &path, const VexlorQuery &query, VexlorAuthRequirement auth,
                                            const std::optional<QString> &lastEventId) const;

    // Throws VexlorAPIError unless `status` is 2xx: the server's error envelope when the body is
    // one, else "service_unavailable" with the failure text of the body.
    static void validate(int status, const QByteArray &body);
    // The message of a failure whose body is not an error envelope. Web pages are never shown;
    // long texts are cut to 280 user-perceived characters and "…".
    static QString failureMessage(qint64 status, const QString &text);
    // The body of a one-file upload: one part named "file".
    static QByteArray multipartBody(const QString &boundary, const QByteArray &fileBytes, const QString &fileName,
                                    const QString &mimeType);

    const QUrl &baseURL() const { return m_baseURL; }
    const QString &apiPrefix() const { return m_apiPrefix; }

private:
    // Static, so nothing of the transport is touched once the request is in flight.
    static QCoro::Task<QByteArray> perform(QPointer<QNetworkAccessManager> session, QByteArray method,
                                           QNetworkRequest request, std::optional<QByteArray> body,
                                           std::optional<CancelToken> cancelToken);
    QNetworkAccessManager *streamSession();

    QUrl m_baseURL;
    QString m_apiPrefix;
    std::shared_ptr<const CredentialProviding> m_credentials;
    QPointer<QNetworkAccessManager> m_session;
    std::chrono::milliseconds m_requestTimeout;
    QPointer<QNetworkAccessManager> m_eventStreamSession;
    // The stream session this transport made itself, when it was given none, with the thread it
    // reads on: made on first use, shared with the transport's copies, gone with the last of them.
    class OwnStreamSession;
    std::shared_ptr<OwnStreamSession> m_ownStreamSession;
};

} // namespace vexlor
