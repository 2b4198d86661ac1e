#pragma once

#include "VexlorOS/local_runtime/LocalChatMessage.h"
#include "VexlorOS/local_runtime/LocalInferenceStream.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/model/ModelRef.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace vexlor {

// Talks to the chat-completions inference service for local sessions. A small value, freely
// copied: every call carries the whole conversation and keeps nothing afterwards. Any number of
// answers may stream at once.
class LocalInferenceClient {
public:
    // Where requests go when the application is not configured with a base URL of its own.
    static QUrl defaultBaseURL();
    // The configured value, trimmed; the default when it is absent or blank.
    static QUrl resolveBaseURL(const std::optional<QString> &configured);
    // The client of the running application: the base URL comes from the property list's
    // "VexlorAIBaseURL" (the default when it is absent, not text or blank).
    static LocalInferenceClient fromPropertyList(const JSONObject &propertyList,
                                                 std::shared_ptr<QNetworkAccessManager> network = {});

    explicit LocalInferenceClient(QUrl baseURL, std::shared_ptr<QNetworkAccessManager> network = {},
                                  std::chrono::milliseconds timeout = std::chrono::seconds(600));

    // Starts the request at once and hands back the answer as it streams. The stream ends after
    // `done`, or with LocalInferenceError (a non-success status), NetworkError (the transport) or
    // the encoder's error. `tools` are sent as given; an empty list sends none.
    LocalInferenceStream stream(const ModelRef &model, const std::vector<LocalChatMessage> &messages,
                                const JSONArray &tools, const QString &apiKey) const;

    // The request `stream` sends (also used by tests to check the exact body).
    QNetworkRequest makeRequest(const QString &apiKey) const;
    static QByteArray makeBody(const ModelRef &model, const std::vector<LocalChatMessage> &messages,
                               const JSONArray &tools);

    const QUrl &baseURL() const { return m_baseURL; }

private:
    QUrl m_baseURL;
    std::shared_ptr<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_timeout;
};

} // namespace vexlor
