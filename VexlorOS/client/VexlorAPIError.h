#pragma once

#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/JSONValue.h"

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>

namespace vexlor {

// The one error of control-plane calls and of the event stream. `code` is a raw ErrorCode text
// from the server's error body, or "service_unavailable" / "invalid_request" made by the transport.
class VexlorAPIError : public std::exception {
public:
    VexlorAPIError(QString code, QString message, qint64 status, std::optional<QString> requestID = std::nullopt,
                   std::optional<JSONObject> details = std::nullopt)
        : code(std::move(code)), message(std::move(message)), status(status), requestID(std::move(requestID)),
          details(std::move(details)),
          // What a log says of the failure: a server's message of megabytes is copied and encoded
          // no further than a bounded text's length, at the turn its answer arrives.
          m_what(this->code.toUtf8() + ": " + boundedText(this->message).toUtf8())
    {
    }

    QString code;
    QString message;
    qint64 status = 0; // 0 when there was no HTTP status
    std::optional<QString> requestID;
    std::optional<JSONObject> details;

    bool operator==(const VexlorAPIError &other) const
    {
        return code == other.code && message == other.message && status == other.status &&
               requestID == other.requestID && details == other.details;
    }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// The code of a failure that is a VexlorAPIError; nothing for any other failure, or for none.
inline std::optional<QString> apiErrorCode(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const VexlorAPIError &error) {
        return error.code;
    } catch (...) {
        return std::nullopt;
    }
}

// A transport failure (no connection, timeout, cancellation), carrying Qt's network error code
// unchanged. Timeouts and cancellations are told apart because callers treat them differently.
class NetworkError : public std::exception {
public:
    NetworkError(QNetworkReply::NetworkError code, QString description)
        : code(code), description(std::move(description)), m_what(this->description.toUtf8())
    {
    }

    QNetworkReply::NetworkError code;
    QString description;

    bool isTimeout() const noexcept { return code == QNetworkReply::TimeoutError; }
    bool isCancelled() const noexcept { return code == QNetworkReply::OperationCanceledError; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

} // namespace vexlor
