#include "VexlorOS/client/VexlorSSEClient.h"

#include "VexlorOS/client/ReplyRelease.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorSSEDecoder.h"
#include "VexlorOS/client/VexlorSSEHandoff.h"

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

// Owns one stream's reply and its decoder, on the session's thread, and hands what it decodes to
// the hand-off. Kept alive by the reply's signal connections (and, before the request is sent, by
// the start); it holds nothing of the caller's but the hand-off, so a client that nobody owns any
// more (it cancels as it goes) stops it.
class VexlorSSEStreamReader : public std::enable_shared_from_this<VexlorSSEStreamReader> {
public:
    VexlorSSEStreamReader(QNetworkRequest request, std::shared_ptr<VexlorSSEHandoff> handoff)
        : m_request(std::move(request)), m_handoff(std::move(handoff)),
          m_decoder(
              decoderHandlers(), [handoff = m_handoff.get()] { return handoff->isClosed(); },
              [this](const std::optional<QString> &eventId, const std::optional<qint64> &seq) {
                  // Published with its event, once the handlers on the other side have taken it.
                  handOver(sse::Event{std::move(m_decoded->envelope), std::move(m_decoded->raw), eventId, seq});
                  m_decoded.reset();
              })
    {
    }

    void begin(QNetworkAccessManager *session)
    {
        if (isCancelled() || !session)
            return;
        m_reply = session->get(m_request);
        // What Qt takes in for us before we read it: with the queue full, reading stops here and
        // then at the socket.
        m_reply->setReadBufferSize(replyBufferBytes);
        // Our slots hang on a context object of our own, so ending the stream cuts exactly these
        // connections: the reply's connections inside Qt, which carry the stop to the socket when
        // the reply goes, must stay. The context goes with the reply, and the lifetime timer goes with the
        // context, so neither keeps this reader after the stream ended.
        m_context = new ReaderEnd(m_handoff, weak_from_this(), m_reply);
        // A cancel that came before the reader's end was there to hear it (while the request was
        // being made) tells nobody: the stream ends here, its connection with it. One that comes
        // later reaches the end, which ends the stream at this thread's next turn.
        if (isCancelled()) {
            end(Release::now);
            return;
        }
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
        // Outside the reply's signals: the reply goes at once.
        QObject::connect(lifetime, &QTimer::timeout, m_context, [self] {
            const auto keep = self;
            keep->fail(std::make_exception_ptr(NetworkError(QNetworkReply::TimeoutError,
                                                            QStringLiteral("The event stream reached its time limit"))),
                       Release::now);
        });
        lifetime->start(lifetimeLimit);
    }

    // The hand-off's queue has room again.
    void resume()
    {
        m_waitingForRoom = false;
        if (m_reply)
            read();
    }

    // After cancel(), from a turn of the session thread's own loop (never inside one of the
    // reply's signals): drops the connection without another callback.
    void stop() { end(Release::now); }

private:
    class ReaderEnd final : public VexlorSSEReaderEnd {
    public:
        ReaderEnd(std::shared_ptr<VexlorSSEHandoff> handoff, std::weak_ptr<VexlorSSEStreamReader> reader,
                  QObject *parent)
            : VexlorSSEReaderEnd(std::move(handoff), parent), m_reader(std::move(reader))
        {
        }
        void roomAgain() override
        {
            if (const auto reader = m_reader.lock())
                reader->resume();
        }
        void cancelled() override
        {
            if (const auto reader = m_reader.lock())
                reader->stop();
        }

    private:
        const std::weak_ptr<VexlorSSEStreamReader> m_reader;
    };

    // How much is read from the reply at a time: a full queue stops the reading within one piece.
    static constexpr qint64 pieceBytes = 16 * 1024;
    static constexpr qint64 replyBufferBytes = 256 * 1024;

    VexlorSSEHandlers decoderHandlers()
    {
        VexlorSSEHandlers handlers;
        handlers.onEvent = [this](const EventEnvelope &envelope, const VexlorSSERawEvent &raw) {
            m_decoded = sse::Event{envelope, raw, {}, {}};
            // The member list is made here, off the window's thread, once for every copy.
            m_decoded->envelope.data.size();
        };
        handlers.onComment = [this](const QString &message) { handOver(sse::Comment{message}); };
        handlers.onRetry = [this](qint64 milliseconds) { handOver(sse::Retry{milliseconds}); };
        return handlers;
    }

    bool isCancelled() const { return m_handoff->isClosed(); }

    void handOver(sse::Item item)
    {
        if (!m_handoff->push(std::move(item)))
            m_waitingForRoom = true;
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
            handOver(sse::Connected{});
            return isCancelled() ? Head::ended : Head::proceed;
        }
        fail(std::make_exception_ptr(
            VexlorAPIError(QStringLiteral("service_unavailable"), QStringLiteral("SSE HTTP %1").arg(code), code)));
        return Head::ended;
    }

    void read()
    {
        if (isCancelled())
            return;
        switch (checkStatus()) {
        case Head::ended:
            return;
        case Head::redirecting:
            m_reply->readAll(); // the hop's own body is not part of the stream
            return;
        case Head::proceed:
            break;
        }
        takeArrived(false);
    }

    // Feeds what has arrived to the decoder, piece by piece, until the queue is full (unless
    // `whole`); the decoder keeps only the unfinished line and block.
    void takeArrived(bool whole)
    {
        while (m_reply && (whole || !m_waitingForRoom) && m_reply->bytesAvailable() > 0) {
            if (m_piece.size() < pieceBytes)
                m_piece.resize(pieceBytes);
            const qint64 taken = m_reply->read(m_piece.data(), pieceBytes);
            if (taken <= 0)
                return;
            // The decoder stops only for a cancel, which comes to stop() at the next turn: the
            // reply goes there, outside its own signals.
            if (!m_decoder.feed(QByteArrayView(m_piece.constData(), taken)))
                return;
        }
    }

    void finished()
    {
        if (checkStatus(true) == Head::ended)
            return;
        if (isCancelled()) {
            end();
            return;
        }
        // What the reply still holds is the stream's last, at most its read buffer: taken whatever
        // room the queue has, so that an end or a failure never overtakes events that came first.
        takeArrived(true);
        if (!m_reply)
            return;
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error == QNetworkReply::NoError) {
            // The body ended: an unfinished block is dropped.
            handOver(sse::End{});
            end();
            return;
        }
        if (error == QNetworkReply::OperationCanceledError)
            // Only Qt's transfer timeout aborts a stream's reply, and it reports itself as a
            // cancellation; callers must be able to tell a stall from a cancel.
            fail(std::make_exception_ptr(NetworkError(QNetworkReply::TimeoutError, m_reply->errorString())));
        else
            fail(std::make_exception_ptr(NetworkError(error, m_reply->errorString())));
    }

    // How end() lets go of the reply: from the event loop inside one of its signals, else at once.
    using Release = ReplyRelease;

    void fail(std::exception_ptr error, Release release = Release::later)
    {
        handOver(sse::Failure{std::move(error)});
        end(release);
    }

    // Stops reading for good and lets go of the reply, which closes the connection. Disconnecting
    // drops the connections' references to this reader, so the caller of end() must hold its own
    // (every caller runs inside a connection or holds one).
    void end(Release release = Release::later)
    {
        QPointer<QNetworkReply> reply = std::exchange(m_reply, nullptr);
        if (QPointer<ReaderEnd> context = std::exchange(m_context, nullptr)) {
            context->detach();
            // Only our own connections: cutting every connection of the reply would also cut the
            // one that hands the stop to the connection's thread as the reply goes, leaving the socket open and
            // reading, and one of the six connections per host lost for good.
            if (reply)
                QObject::disconnect(reply, nullptr, context, nullptr);
            // The lifetime timer's connection too, now: deleteLater runs only when the loop gets
            // back to its own level, and until then the slot would keep this reader alive.
            for (QTimer *timer : context->findChildren<QTimer *>()) {
                timer->stop();
                QObject::disconnect(timer, nullptr, context, nullptr);
            }
            // Not with the reply: a cancel is taken inside the context's own call.
            context->setParent(nullptr);
            context->deleteLater();
        }
        releaseReply(reply, release);
    }

    QNetworkRequest m_request;
    const std::shared_ptr<VexlorSSEHandoff> m_handoff;
    VexlorSSEDecoder m_decoder;
    std::optional<sse::Event> m_decoded; // between the decoder's onEvent and its publish
    QByteArray m_piece;
    QPointer<QNetworkReply> m_reply;
    QPointer<ReaderEnd> m_context; // receiver of our connections; a child of the reply, gone with it
    bool m_statusChecked = false;
    bool m_waitingForRoom = false;
};

} // namespace detail

std::shared_ptr<VexlorSSESubscription> VexlorSSEClient::start(QNetworkRequest request, QNetworkAccessManager *session,
                                                              VexlorSSEHandlers handlers)
{
    // A stream must never come from a cache, whatever the request says. It goes over HTTP/1.1,
    // one connection of its own: a reader that stops reading then stops the server through the
    // connection's own flow control, which a shared HTTP/2 connection would not.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    auto handoff = std::make_shared<detail::VexlorSSEHandoff>();
    auto client = std::make_shared<VexlorSSEClient>(Passkey{}, handoff);
    auto reader = std::make_shared<detail::VexlorSSEStreamReader>(std::move(request), handoff);

    // Reading starts from the event loops, never inside this call, so a caller has its
    // subscription in hand before onOpen or anything else runs: onOpen on this thread, then the
    // request on the session's. Without a session the stream never starts (and never calls
    // anything after onOpen).
    handoff->start(std::move(handlers), [reader, guard = QPointer<QNetworkAccessManager>(session)] {
        if (QNetworkAccessManager *session = guard.data()) {
            QMetaObject::invokeMethod(
                session, [reader, guard] { reader->begin(guard.data()); }, Qt::QueuedConnection);
        }
    });
    return client;
}

VexlorSSEClient::VexlorSSEClient(Passkey, std::shared_ptr<detail::VexlorSSEHandoff> handoff)
    : m_handoff(std::move(handoff))
{
}

VexlorSSEClient::~VexlorSSEClient()
{
    cancel();
}

std::optional<QString> VexlorSSEClient::lastEventId() const
{
    return m_handoff->lastEventId();
}

std::optional<qint64> VexlorSSEClient::lastSeq() const
{
    return m_handoff->lastSeq();
}

bool VexlorSSEClient::isClosed() const
{
    return m_handoff->isClosed();
}

void VexlorSSEClient::cancel()
{
    // From here on the reader sees the flag before every line, and the handlers' side before
    // every callback. The connection is closed on the session's thread, at its next turn.
    m_handoff->close();
}

} // namespace vexlor
