#include "VexlorOS/client/VexlorSSEClient.h"

#include "VexlorOS/client/ReplyAbort.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorSSEDecoder.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace vexlor {

namespace {

// No stream lives longer than a day; between events it may sit idle for the request's transfer
// timeout (an hour, set by the transport).
constexpr auto lifetimeLimit = 24h;

} // namespace

namespace detail {

// Owns one stream's reply and its decoder, on the session's thread. Kept alive by the reply's
// signal connections (and, before the request is sent, by the queued start); holds the client
// only weakly, so a client that nobody owns any more counts as cancelled.
class VexlorSSEStreamReader : public std::enable_shared_from_this<VexlorSSEStreamReader> {
public:
    VexlorSSEStreamReader(QNetworkRequest request, VexlorSSEHandlers handlers, std::weak_ptr<VexlorSSEClient> client)
        : m_request(std::move(request)), m_onOpen(std::move(handlers.onOpen)),
          m_onConnected(std::move(handlers.onConnected)), m_onError(std::move(handlers.onError)),
          m_onEnd(std::move(handlers.onEnd)), m_client(std::move(client)),
          m_decoder(
              std::move(handlers), [this] { return isCancelled(); },
              [this](const std::optional<QString> &eventId, const std::optional<qint64> &seq) {
                  if (auto client = m_client.lock())
                      client->publish(eventId, seq);
              })
    {
    }

    void begin(QNetworkAccessManager *session)
    {
        if (isCancelled() || !session)
            return;
        if (m_onOpen)
            m_onOpen();
        if (isCancelled())
            return;

        m_reply = session->get(m_request);
        // Our slots hang on a context object of our own, so ending the stream cuts exactly these
        // connections: the reply's connections inside Qt, which carry the abort to the socket,
        // must stay. The context goes with the reply, and the lifetime timer goes with the
        // context, so neither keeps this reader (and its handlers) after the stream ended.
        m_context = new QObject(m_reply);
        // Each slot first takes its own reference: ending the stream disconnects the slot, which
        // releases the reference its lambda holds while the slot is still running.
        auto self = shared_from_this();
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_context, [self] {
            const auto keep = self;
            keep->checkStatus();
        });
        QObject::connect(m_reply, &QNetworkReply::readyRead, m_context, [self] {
            const auto keep = self;
            keep->read();
        });
        QObject::connect(m_reply, &QNetworkReply::finished, m_context, [self] {
            const auto keep = self;
            keep->finished();
        });
        auto *lifetime = new QTimer(m_context);
        lifetime->setSingleShot(true);
        QObject::connect(lifetime, &QTimer::timeout, m_context, [self] {
            const auto keep = self;
            if (keep->m_reply) {
                keep->m_lifetimeExceeded = true;
                abortReply(keep->m_reply);
            }
        });
        lifetime->start(lifetimeLimit);
    }

    // After cancel(): drops the connection without another callback.
    void abort() { end(); }

private:
    bool isCancelled() const
    {
        const auto client = m_client.lock();
        return !client || client->isClosed();
    }

    enum class Head { proceed, redirecting, ended };

    // Checks the status once the head is in. A redirect that the session is about to follow is
    // only a hop: its status says nothing about the stream, unless it is the final answer.
    Head checkStatus(bool final = false)
    {
        if (!m_reply)
            return Head::ended;
        if (m_statusChecked)
            return Head::proceed;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return Head::proceed; // no head yet; a response without an HTTP status is read like a 2xx one
        const int code = status.toInt();
        if (!final && code >= 300 && code <= 399 && m_reply->hasRawHeader("Location"))
            return Head::redirecting;
        m_statusChecked = true;
        if (code >= 200 && code <= 299) {
            if (auto onConnected = std::exchange(m_onConnected, nullptr); onConnected && !isCancelled())
                onConnected();
            return isCancelled() ? Head::ended : Head::proceed;
        }
        fail(std::make_exception_ptr(
            VexlorAPIError(QStringLiteral("service_unavailable"), QStringLiteral("SSE HTTP %1").arg(code), code)));
        return Head::ended;
    }

    void read()
    {
        switch (checkStatus()) {
        case Head::ended:
            return;
        case Head::redirecting:
            m_reply->readAll(); // the hop's own body is not part of the stream
            return;
        case Head::proceed:
            break;
        }
        // Take what has arrived so far; the decoder keeps only the unfinished line and block.
        if (!m_decoder.feed(m_reply->readAll()))
            end();
    }

    void finished()
    {
        if (checkStatus(true) == Head::ended)
            return;
        if (isCancelled()) {
            end();
            return;
        }
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error == QNetworkReply::NoError) {
            read();
            // The body ended: an unfinished block is dropped, and the caller hears of the end
            // only when it has not cancelled meanwhile.
            const bool tell = !isCancelled() && m_onEnd;
            auto onEnd = std::move(m_onEnd);
            end();
            if (tell)
                onEnd();
            return;
        }
        if (m_lifetimeExceeded)
            fail(std::make_exception_ptr(
                NetworkError(QNetworkReply::TimeoutError, QStringLiteral("The event stream reached its time limit"))));
        else if (error == QNetworkReply::OperationCanceledError)
            // A stream that is not cancelled is aborted only by Qt's transfer timeout, which
            // reports itself as a cancellation; callers must be able to tell a stall from a cancel.
            fail(std::make_exception_ptr(NetworkError(QNetworkReply::TimeoutError, m_reply->errorString())));
        else
            fail(std::make_exception_ptr(NetworkError(error, m_reply->errorString())));
    }

    void fail(std::exception_ptr error)
    {
        const bool tell = !isCancelled() && m_onError;
        auto onError = std::move(m_onError);
        end();
        if (tell)
            onError(std::move(error));
    }

    // Stops reading for good and closes the connection at once. Disconnecting drops the
    // connections' references to this reader, so the caller of end() must hold its own (every
    // caller runs inside a connection or holds one).
    void end()
    {
        QPointer<QNetworkReply> reply = std::exchange(m_reply, nullptr);
        if (QPointer<QObject> context = std::exchange(m_context, nullptr)) {
            // Only our own connections: cutting every connection of the reply would also cut the
            // one that hands Qt's abort to the connection's thread, leaving the socket open and
            // reading, and one of the six connections per host lost for good.
            if (reply)
                QObject::disconnect(reply, nullptr, context, nullptr);
            // The lifetime timer's connection too, now: deleteLater runs only when the loop gets
            // back to its own level, and until then the slot would keep this reader alive.
            for (QTimer *timer : context->findChildren<QTimer *>()) {
                timer->stop();
                QObject::disconnect(timer, nullptr, context, nullptr);
            }
            context->deleteLater();
        }
        if (!reply)
            return;
        // Safe inside the reply's own signals too: Qt marks it aborted, tells its connection to
        // close, and the object itself goes from the event loop. One that failed already (the
        // server dropped the stream) or refused the stream with its status is not aborted on top:
        // going, it stops its request all the same.
        abortReply(reply);
        reply->deleteLater();
    }

    QNetworkRequest m_request;
    std::function<void()> m_onOpen;
    std::function<void()> m_onConnected;
    std::function<void(std::exception_ptr)> m_onError;
    std::function<void()> m_onEnd;
    std::weak_ptr<VexlorSSEClient> m_client;
    VexlorSSEDecoder m_decoder;
    QPointer<QNetworkReply> m_reply;
    QPointer<QObject> m_context; // receiver of our connections; a child of the reply, gone with it
    bool m_statusChecked = false;
    bool m_lifetimeExceeded = false;
};

} // namespace detail

std::shared_ptr<VexlorSSESubscription> VexlorSSEClient::start(QNetworkRequest request, QNetworkAccessManager *session,
                                                              VexlorSSEHandlers handlers)
{
    // A stream must never come from a cache, whatever the request says.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    auto client = std::make_shared<VexlorSSEClient>(Passkey{});
    auto reader = std::make_shared<detail::VexlorSSEStreamReader>(std::move(request), std::move(handlers), client);
    client->m_reader = reader;
    client->m_session = session;

    // Reading starts from the session's event loop, never inside this call, so a caller has its
    // subscription in hand before onOpen or anything else runs. Without a session the stream
    // never starts (and never calls anything).
    if (session) {
        QMetaObject::invokeMethod(
            session, [reader, guard = QPointer<QNetworkAccessManager>(session)] { reader->begin(guard.data()); },
            Qt::QueuedConnection);
    }
    return client;
}

VexlorSSEClient::VexlorSSEClient(Passkey) {}

VexlorSSEClient::~VexlorSSEClient()
{
    cancel();
}

std::optional<QString> VexlorSSEClient::lastEventId() const
{
    std::lock_guard guard(m_lock);
    return m_lastEventId;
}

std::optional<qint64> VexlorSSEClient::lastSeq() const
{
    std::lock_guard guard(m_lock);
    return m_lastSeq;
}

bool VexlorSSEClient::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_isClosed;
}

void VexlorSSEClient::cancel()
{
    {
        std::lock_guard guard(m_lock);
        if (m_isClosed)
            return;
        m_isClosed = true;
    }
    // From here on the reader sees the flag before every line and every callback. The
    // connection is closed on the session's thread: right here when that is this thread.
    const auto abortReader = [weakReader = m_reader] {
        if (auto reader = weakReader.lock())
            reader->abort();
    };
    QNetworkAccessManager *session = m_session.data();
    if (!session || session->thread() == QThread::currentThread())
        abortReader();
    else
        QMetaObject::invokeMethod(session, abortReader, Qt::QueuedConnection);
}

void VexlorSSEClient::publish(const std::optional<QString> &eventId, const std::optional<qint64> &seq)
{
    std::lock_guard guard(m_lock);
    m_lastEventId = eventId;
    m_lastSeq = seq;
}

} // namespace vexlor
