#include "VexlorOS/local_runtime/LocalInferenceClient.h"

#include "VexlorOS/client/ReplyRelease.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorLineSplitter.h"
#include "VexlorOS/local_runtime/LocalInferenceStreamParser.h"
#include "VexlorOS/local_runtime/LocalText.h"
#include "VexlorOS/model/JSONWriter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;

namespace vexlor {
namespace {

// The error body is read only this far: enough for a useful message, never a whole page.
constexpr qsizetype errorBodyLimit = 500;
constexpr qsizetype errorMessageLimit = 300;
// What a request that ran into its time limit fails with, in the words the system's own network
// layer uses for it.
const QString requestTimedOut = QStringLiteral("The request timed out.");

// One answer in flight: reads the reply as it arrives and feeds the reader's queue. Owned by the
// reply's connections and by the queue's abandon handler; gone when the reply is.
class InferenceExchange {
public:
    InferenceExchange(QNetworkReply *reply, std::shared_ptr<LocalInferenceEventQueue> queue)
        : m_reply(reply), m_queue(std::move(queue)),
          m_parser([q = m_queue.get()](LocalInferenceEvent event) { q->push(std::move(event)); })
    {
    }

    void onReadyRead()
    {
        if (m_done || !m_reply)
            return;
        decideStatus();
        const QByteArray bytes = m_reply->readAll();
        if (m_httpError) {
            m_errorLines.feed(bytes, [this](QByteArrayView line) { return appendErrorLine(line); });
            if (errorTextFull())
                endWithHTTPError(); // the rest of the body is not needed
            return;
        }
        m_parser.feed(bytes);
        if (m_parser.isFinished())
            endNormally(); // lines after the end marker are not read
    }

    void onFinished()
    {
        if (m_done || !m_reply)
            return;
        decideStatus();
        if (m_httpError) {
            onReadyRead();
            if (m_done)
                return;
            m_errorLines.finish([this](QByteArrayView line) { appendErrorLine(line); });
            endWithHTTPError();
            return;
        }
        if (m_reply->bytesAvailable() > 0)
            onReadyRead();
        if (m_done)
            return;
        if (m_reply->error() != QNetworkReply::NoError) {
            m_done = true;
            // A reply this side gave up on ends above. Otherwise only Qt's transfer time limit
            // aborts it, and Qt reports that as a cancellation: the session is told that the
            // request timed out, not that something cancelled it.
            if (m_reply->error() == QNetworkReply::OperationCanceledError)
                m_queue->fail(std::make_exception_ptr(NetworkError(QNetworkReply::TimeoutError, requestTimedOut)));
            else
                m_queue->fail(std::make_exception_ptr(NetworkError(m_reply->error(), m_reply->errorString())));
            release();
            return;
        }
        m_parser.endOfBody();
        endNormally();
    }

    void onAbandoned()
    {
        if (m_done)
            return;
        m_done = true;
        release();
    }

private:
    void decideStatus()
    {
        if (m_statusKnown)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return; // not (yet) an HTTP answer: read it as a stream
        m_statusKnown = true;
        m_status = status.toInt();
        m_httpError = m_status < 200 || m_status > 299;
    }

    bool appendErrorLine(QByteArrayView line)
    {
        m_errorText += QString::fromUtf8(line);
        return !errorTextFull();
    }

    bool errorTextFull() const { return characterCutIndex(m_errorText, errorBodyLimit).has_value(); }

    void endWithHTTPError()
    {
        m_done = true;
        const QString message = u"Vexlor inference HTTP "_s + QString::number(m_status) + u": "_s +
                                prefixCharacters(m_errorText, errorMessageLimit);
        const bool retryable = m_status == 429 || m_status >= 500;
        m_queue->fail(std::make_exception_ptr(LocalInferenceError(message, retryable)));
        release();
    }

    void endNormally()
    {
        m_done = true;
        m_queue->finish();
        release();
    }

    // Stops the request (when it still runs) and lets go of the reply; this object goes with it.
    void release()
    {
        m_queue->setAbandonHandler({});
        // Inside the reply's own signals, or the reader's: it goes from the event loop, and the
        // signals it still sends meanwhile find this exchange done.
        if (QPointer<QNetworkReply> reply = m_reply) {
            m_reply = nullptr;
            releaseReply(reply, ReplyRelease::later);
        }
    }

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<LocalInferenceEventQueue> m_queue;
    LocalInferenceStreamParser m_parser;
    VexlorLineSplitter m_errorLines;
    QString m_errorText;
    int m_status = 0;
    bool m_statusKnown = false;
    bool m_httpError = false;
    bool m_done = false;
};

} // namespace

QUrl LocalInferenceClient::defaultBaseURL()
{
    return QUrl(u"https://inference.vexlor.ai"_s);
}

QUrl LocalInferenceClient::resolveBaseURL(const std::optional<QString> &configured)
{
    if (configured) {
        const QString trimmed = configured->trimmed();
        if (!trimmed.isEmpty())
            // A value that is no valid URL stays invalid: its requests then fail as transport
            // errors, instead of sending the key somewhere the user did not configure.
            return QUrl(trimmed, QUrl::StrictMode);
    }
    return defaultBaseURL();
}

LocalInferenceClient LocalInferenceClient::fromPropertyList(const JSONObject &propertyList,
                                                            std::shared_ptr<QNetworkAccessManager> network)
{
    std::optional<QString> configured;
    if (const auto it = propertyList.find(u"VexlorAIBaseURL"_s); it != propertyList.end() && it->second.asString())
        configured = *it->second.asString();
    return LocalInferenceClient(resolveBaseURL(configured), std::move(network));
}

LocalInferenceClient::LocalInferenceClient(QUrl baseURL, std::shared_ptr<QNetworkAccessManager> network,
                                           std::chrono::milliseconds timeout)
    : m_baseURL(std::move(baseURL)),
      m_network(network ? std::move(network) : std::make_shared<QNetworkAccessManager>()), m_timeout(timeout)
{
}

QNetworkRequest LocalInferenceClient::makeRequest(const QString &apiKey) const
{
    QUrl url = m_baseURL;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + u"v1/chat/completions"_s);

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream, application/json");
    request.setTransferTimeout(int(m_timeout.count()));
    return request;
}

QByteArray LocalInferenceClient::makeBody(const ModelRef &model, const std::vector<LocalChatMessage> &messages,
                                          const JSONArray &tools)
{
    JSONWriter writer;
    writer.beginObject();
    writer.key("model"sv);
    writer.string(model.providerID + u'/' + model.modelID);
    writer.key("messages"sv);
    writer.beginArray();
    for (const LocalChatMessage &message : messages)
        message.encode(writer);
    writer.endArray();
    writer.key("stream"sv);
    writer.boolean(true);
    writer.key("stream_options"sv);
    writer.beginObject();
    writer.key("include_usage"sv);
    writer.boolean(true);
    writer.endObject();
    if (!tools.empty()) {
        writer.key("tools"sv);
        writer.beginArray();
        for (const JSONValue &tool : tools)
            writer.value(tool);
        writer.endArray();
        writer.key("tool_choice"sv);
        writer.string("auto"sv);
    }
    writer.endObject();
    return writer.take();
}

LocalInferenceStream LocalInferenceClient::stream(const ModelRef &model, const std::vector<LocalChatMessage> &messages,
                                                  const JSONArray &tools, const QString &apiKey) const
{
    auto queue = std::make_shared<LocalInferenceEventQueue>();
    QByteArray body;
    try {
        body = makeBody(model, messages, tools);
    } catch (...) {
        // Nothing is sent for a conversation that cannot be written down.
        queue->fail(std::current_exception());
        return LocalInferenceStream(std::move(queue));
    }

    QNetworkReply *reply = m_network->post(makeRequest(apiKey), body);
    auto exchange = std::make_shared<InferenceExchange>(reply, queue);
    // The reply's connections keep the exchange alive; they go when the reply is deleted.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange] { exchange->onReadyRead(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] { exchange->onFinished(); });
    queue->setAbandonHandler([weak = std::weak_ptr<InferenceExchange>(exchange)] {
        if (auto alive = weak.lock())
            alive->onAbandoned();
    });
    return LocalInferenceStream(std::move(queue));
}

} // namespace vexlor
