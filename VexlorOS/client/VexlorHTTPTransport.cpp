#include "VexlorOS/client/VexlorHTTPTransport.h"

#include "VexlorOS/client/ReplyRelease.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/model/ErrorEnvelope.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/async/Worker.h"

#include <QCoroSignal>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// One request's reply and the receiver that the request's own handlers of it hang on, so those
// handlers may capture what the request holds by reference. The reply may be let go of before it
// finishes (a cancelled request), and Qt then goes on handing it the rest of its body until the
// event loop deletes it: letting go cuts the handlers first.
class HeldReply {
public:
    explicit HeldReply(QNetworkReply *reply) : m_reply(reply) {}
    ~HeldReply()
    {
        m_handlers.reset();
        // It may be inside one of its own signals.
        releaseReply(m_reply, ReplyRelease::later);
    }
    HeldReply(const HeldReply &) = delete;
    HeldReply &operator=(const HeldReply &) = delete;

    QNetworkReply *get() const noexcept { return m_reply; }
    QNetworkReply *operator->() const noexcept { return m_reply; }
    QNetworkReply &operator*() const noexcept { return *m_reply; }
    // The context of every handler the request connects to the reply.
    QObject *handlers() const noexcept { return m_handlers.get(); }
    // Deleted with its session, unfinished.
    bool isGone() const noexcept { return m_reply.isNull(); }

private:
    const QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QObject> m_handlers = std::make_unique<QObject>();
};

VexlorAPIError badURL()
{
    return VexlorAPIError(u"invalid_request"_s, u"Bad URL"_s, 0);
}

// Query names and values keep only the unreserved characters; everything else is percent-encoded,
// "+" included, so a search for "c++" arrives as typed rather than as "c  ".
QByteArray encodeQueryComponent(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// A control character in a header value (a CR/LF smuggled in through an id) could split the
// request; such a request is refused before anything is sent.
void checkHeaderValue(const QString &value)
{
    for (const QChar c : value) {
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
            throw VexlorAPIError(u"invalid_request"_s, u"Bad header"_s, 0);
    }
}

void setHeader(QNetworkRequest &request, const QString &name, const QString &value)
{
    checkHeaderValue(value);
    // A null value would remove the header; an empty one is sent as an empty value.
    QByteArray bytes = value.toUtf8();
    if (bytes.isNull())
        bytes = QByteArray("");
    request.setRawHeader(name.toLatin1(), bytes);
}

// Errors that mean the exchange broke off before a whole HTTP answer arrived. Every other reply
// carries one (Qt also flags 4xx and 5xx answers, and redirects it refused to follow, as errors),
// and its status decides.
bool isBrokenExchange(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return false;
    default:
        return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
    }
}

QString quotedFileName(const QString &fileName)
{
    QString quoted;
    quoted.reserve(fileName.size());
    for (const QChar c : fileName) {
        if (c == u'\r' || c == u'\n')
            continue;
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted;
}

// The most a body's announced length reserves before it arrives; a longer body grows as it comes.
constexpr qint64 mostReservedBody = 64 * 1024 * 1024;

// The most of a body taken in one turn of the event loop. Copying a body is touching memory the
// process has not used yet, which costs far more than the copy itself (a megabyte took up to 5 ms
// in a debug build): a body of megabytes that arrived while the window was busy is taken over
// several turns, never in one, and the few replies that end together (a list of projects, of
// sessions, a transcript) share a turn without making it long.
constexpr qint64 mostTakenATurn = 256 * 1024;

// Moves what has arrived of the reply's body, up to `mostTakenATurn` bytes, to the end of `body`.
// Taken as it arrives, a body of megabytes is copied a piece a turn of the event loop, never all at
// once when the reply ends. Says whether more has arrived than was taken.
bool takeArrived(QNetworkReply &reply, QByteArray &body)
{
    const qint64 arrived = reply.bytesAvailable();
    if (arrived <= 0)
        return false;
    const qint64 available = std::min(arrived, mostTakenATurn);
    if (body.isEmpty()) {
        bool announced = false;
        const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
        if (announced && length > available)
            body.reserve(qsizetype(std::min(length, mostReservedBody)));
    }
    const qsizetype at = body.size();
    body.resize(at + qsizetype(available));
    const qint64 read = reply.read(body.data() + at, available);
    body.truncate(at + qsizetype(std::max<qint64>(read, 0)));
    return read > 0 && reply.bytesAvailable() > 0;
}

// A reply's body as it arrives, and whether a turn to take more of it is on its way.
struct ArrivingBody {
    QByteArray bytes;
    bool takingNextTurn = false;
};

// Takes what has arrived of the reply's body in the next turn of the event loop, and so on while
// more has arrived than a turn takes: however often its data arrives in one turn, one turn takes
// at most `mostTakenATurn` of it. `context` ends the turns to come (the request's handlers, gone
// with it).
void takeNextTurn(const QPointer<QNetworkReply> &reply, ArrivingBody *body, QObject *context)
{
    if (body->takingNextTurn)
        return;
    body->takingNextTurn = true;
    QMetaObject::invokeMethod(
        context,
        [reply, body, context] {
            body->takingNextTurn = false;
            if (reply && takeArrived(*reply, body->bytes))
                takeNextTurn(reply, body, context);
        },
        Qt::QueuedConnection);
}

} // namespace

class VexlorHTTPTransport::OwnStreamSession {
public:
    OwnStreamSession() = default;
    OwnStreamSession(const OwnStreamSession &) = delete;
    OwnStreamSession &operator=(const OwnStreamSession &) = delete;
    ~OwnStreamSession()
    {
        if (!m_session)
            return;
        // The session goes on its own thread before the thread ends, and its replies and their
        // readers with it. That thread never waits for this one.
        QMetaObject::invokeMethod(
            m_session, [session = m_session] { delete session; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QNetworkAccessManager *session()
    {
        std::lock_guard guard(m_lock);
        if (!m_session) {
            auto *session = new QNetworkAccessManager;
            // Replies are the stream readers' to delete.
            session->setAutoDeleteReplies(false);
            session->moveToThread(&m_thread);
            m_thread.setObjectName(u"Event streams"_s);
            m_thread.start();
            m_session = session;
        }
        return m_session;
    }

private:
    std::mutex m_lock;
    QThread m_thread;
    QNetworkAccessManager *m_session = nullptr;
};

VexlorHTTPTransport::VexlorHTTPTransport(QUrl baseURL, QString apiPrefix,
                                         std::shared_ptr<const CredentialProviding> credentials,
                                         QNetworkAccessManager *session, std::chrono::milliseconds requestTimeout,
                                         QNetworkAccessManager *eventStreamSession)
    : m_baseURL(std::move(baseURL)), m_apiPrefix(std::move(apiPrefix)), m_credentials(std::move(credentials)),
      m_session(session), m_requestTimeout(requestTimeout), m_eventStreamSession(eventStreamSession),
      m_ownStreamSession(std::make_shared<OwnStreamSession>())
{
}

QNetworkAccessManager *VexlorHTTPTransport::streamSession()
{
    if (m_eventStreamSession)
        return m_eventStreamSession.data();
    return m_ownStreamSession->session();
}

QNetworkRequest VexlorHTTPTransport::buildRequest(const QString &path, const VexlorQuery &query,
                                                  VexlorAuthRequirement auth,
                                                  const std::optional<QString> &idempotencyKey) const
{
    // The URL is assembled as encoded text, so the bytes on the wire are exactly these.
    QByteArray prefix = m_apiPrefix.toUtf8();
    if (prefix.endsWith('/'))
        prefix.chop(1);
    QByteArray joinedPath = path.toUtf8();
    if (!joinedPath.startsWith('/'))
        joinedPath.prepend('/');
    QByteArray base = m_baseURL.toEncoded();
    qsizetype first = 0;
    while (first < base.size() && base.at(first) == '/')
        ++first;
    qsizetype last = base.size();
    while (last > first && base.at(last - 1) == '/')
        --last;
    QByteArray text = base.mid(first, last - first) + prefix + joinedPath;

    if (!query.empty()) {
        // std::map keeps the names in ascending order, which is the order they are sent in.
        QByteArray encoded;
        for (const auto &[name, value] : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += encodeQueryComponent(name) + '=' + encodeQueryComponent(value);
        }
        text += '?' + encoded;
    }
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw badURL();

    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_requestTimeout.count()));
    // Credential headers never go to another origin: a redirect elsewhere is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    // After the URL checks, so a bad URL is reported first; before any I/O.
    for (const auto &[name, value] : m_credentials->headers(auth))
        setHeader(request, name, value);
    if (idempotencyKey)
        setHeader(request, CredentialHeaders::idempotencyKey(), *idempotencyKey);
    request.setRawHeader("Accept", "application/json");
    return request;
}

QNetworkRequest VexlorHTTPTransport::buildEventStreamRequest(const QString &path, const VexlorQuery &query,
                                                             VexlorAuthRequirement auth,
                                                             const std::optional<QString> &lastEventId) const
{
    QNetworkRequest request = buildRequest(path, query, auth, std::nullopt);
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(eventStreamTimeout.count()));
    if (lastEventId)
        setHeader(request, u"Last-Event-ID"_s, *lastEventId);
    return request;
}

QCoro::Task<QByteArray> VexlorHTTPTransport::sendRaw(VexlorRequest request)
{
    QNetworkRequest networkRequest = buildRequest(request.path, request.query, request.auth, request.idempotencyKey);
    if (request.jsonBody)
        networkRequest.setRawHeader("Content-Type", "application/json");
    co_return co_await perform(m_session, request.method.toLatin1(), std::move(networkRequest),
                               std::move(request.jsonBody), std::move(request.cancelToken));
}

QCoro::Task<> VexlorHTTPTransport::sendWithoutResult(VexlorRequest request)
{
    co_await sendRaw(std::move(request));
}

QCoro::Task<QByteArray> VexlorHTTPTransport::fetchData(VexlorRequest request)
{
    QNetworkRequest networkRequest = buildRequest(request.path, request.query, request.auth, request.idempotencyKey);
    networkRequest.setRawHeader("Accept", "*/*");
    co_return co_await perform(m_session, request.method.toLatin1(), std::move(networkRequest), std::nullopt,
                               std::move(request.cancelToken));
}

QCoro::Task<QByteArray> VexlorHTTPTransport::uploadMultipartRaw(VexlorRequest request, QByteArray fileBytes,
                                                                QString fileName, QString mimeType)
{
    const QString boundary = u"vexlor-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QNetworkRequest networkRequest = buildRequest(request.path, request.query, request.auth, request.idempotencyKey);
    networkRequest.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toLatin1());
    QByteArray body = multipartBody(boundary, fileBytes, fileName, mimeType);
    co_return co_await perform(m_session, request.method.toLatin1(), std::move(networkRequest), std::move(body),
                               std::move(request.cancelToken));
}

std::shared_ptr<VexlorSSESubscription> VexlorHTTPTransport::subscribeEvents(QString path, VexlorQuery query,
                                                                            VexlorAuthRequirement auth,
                                                                            std::optional<QString> lastEventId,
                                                                            VexlorSSEHandlers handlers)
{
    // The stream runs on the event-stream session, never on `session`.
    QNetworkRequest request = buildEventStreamRequest(path, query, auth, lastEventId);
    return VexlorSSEClient::start(std::move(request), streamSession(), std::move(handlers));
}

QByteArray VexlorHTTPTransport::multipartBody(const QString &boundary, const QByteArray &fileBytes,
                                              const QString &fileName, const QString &mimeType)
{
    // The MIME type is a header line of the part: the same control-character rule as any header.
    checkHeaderValue(mimeType);

    QByteArray body;
    body += "--" + boundary.toUtf8() + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + quotedFileName(fileName).toUtf8() + "\"\r\n";
    body += "Content-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    body += fileBytes;
    body += "\r\n--" + boundary.toUtf8() + "--\r\n";
    return body;
}

QCoro::Task<QByteArray> VexlorHTTPTransport::perform(QPointer<QNetworkAccessManager> session, QByteArray method,
                                                     QNetworkRequest request, std::optional<QByteArray> body,
                                                     std::optional<CancelToken> cancelToken)
{
    if (cancelToken)
        cancelToken->throwIfCancelled();
    if (!session)
        throw NetworkError(QNetworkReply::OperationCanceledError, u"The network session is gone"_s);
    // A request without a body still says so with "Content-Length: 0" where the method usually
    // carries one, as servers expect; Qt then adds no Content-Type of its own.
    const bool mayCarryBody = method != "GET" && method != "HEAD";
    ArrivingBody arriving;
    const HeldReply reply(body || mayCarryBody
                              ? session->sendCustomRequest(request, method, body.value_or(QByteArray()))
                              : session->sendCustomRequest(request, method, static_cast<QIODevice *>(nullptr)));
    // The exchange is over when the reply finishes, or when the token is cancelled: the reply is
    // then let go of unfinished (never aborted, see releaseReply), which stops its request.
    const CancelToken over;
    QObject::connect(reply.get(), &QNetworkReply::finished, over.state(), &CancelState::cancel);
    // Or when its session goes and takes the reply with it (the app quitting): nothing can answer
    // any more, and a request that waited on would never end (nor free what it holds).
    QObject::connect(reply.get(), &QObject::destroyed, over.state(), &CancelState::cancel);
    if (cancelToken) {
        const auto stop = [over] { over.cancel(); };
        // Queued: stopping resumes this coroutine, which must never happen inside the caller's
        // cancel() (an owner cancels from its destructor).
        QObject::connect(cancelToken->state(), &CancelState::cancelled, reply.handlers(), stop, Qt::QueuedConnection);
        // Cancelled between the check above and the connect.
        if (cancelToken->isCancelled())
            stop();
    }
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.handlers(),
                     [&arriving, reply = QPointer(reply.get()), context = reply.handlers()] {
                         takeNextTurn(reply, &arriving, context);
                     });
    if (!over.isCancelled()) {
        auto ended = qCoro(over.state(), &CancelState::cancelled);
        co_await std::move(ended);
    }
    if (cancelToken)
        cancelToken->throwIfCancelled();
    if (reply.isGone())
        throw NetworkError(QNetworkReply::OperationCanceledError, u"The network session is gone"_s);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Apart from a cancelled token (handled above), only Qt's transfer timeout aborts these
    // replies, and it reports itself as a cancellation; callers need to tell a timeout apart.
    if (error == QNetworkReply::OperationCanceledError)
        throw NetworkError(QNetworkReply::TimeoutError, reply->errorString());
    if (isBrokenExchange(error) || (error != QNetworkReply::NoError && !status.isValid()))
        throw NetworkError(error, reply->errorString());
    if (!status.isValid())
        throw VexlorAPIError(u"service_unavailable"_s, u"Non-HTTP response"_s, 0);
    // What is left of the body, a turn's worth at a time.
    QByteArray &bytes = arriving.bytes;
    while (takeArrived(*reply, bytes)) {
        QCoro::Task<> nextTurn = sleepFor(std::chrono::milliseconds(0), CancelToken());
        co_await std::move(nextTurn);
        if (reply.isGone())
            throw NetworkError(QNetworkReply::OperationCanceledError, u"The network session is gone"_s);
    }
    if (cancelToken)
        cancelToken->throwIfCancelled();
    const int code = status.toInt();
    if ((code < 200 || code > 299) && bytes.size() >= VexlorHTTPTransporting::workerDecodeBytes) {
        // A long error body (a message of megabytes) is decoded on a worker thread, as a long
        // result is: the window never stops for it.
        auto failure = std::make_shared<std::exception_ptr>();
        std::function<void()> decode = [failure, code, bytes] {
            try {
                validate(code, bytes);
            } catch (...) {
                *failure = std::current_exception();
            }
        };
        // Named, not a temporary inside the co_await: g++ 12 may destroy those twice.
        QCoro::Task<> decoding = runOnAWorker(std::move(decode));
        co_await std::move(decoding);
        if (cancelToken)
            cancelToken->throwIfCancelled();
        if (*failure)
            std::rethrow_exception(*failure);
    }
    validate(code, bytes);
    co_return bytes;
}

void VexlorHTTPTransport::validate(int status, const QByteArray &body)
{
    if (status >= 200 && status <= 299)
        return;
    std::optional<ErrorEnvelope> envelope;
    try {
        envelope = decodeJSON<ErrorEnvelope>(QByteArrayView(body));
    } catch (const DecodeError &) {
    }
    if (envelope)
        throw VexlorAPIError(toRaw(envelope->code), envelope->message, status, envelope->requestID, envelope->details);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    throw VexlorAPIError(u"service_unavailable"_s,
                         decoder.hasError() ? u"Request failed"_s : failureMessage(status, text), status);
}

QString VexlorHTTPTransport::failureMessage(qint64 status, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u"<!") || trimmed.toLower().startsWith(u"<html")) {
        if (status == 502 || status == 503 || status == 504)
            return u"Service temporarily unavailable (%1)"_s.arg(status);
        return u"Request failed (%1)"_s.arg(status);
    }
    if (trimmed.isEmpty())
        return u"Request failed (%1)"_s.arg(status);

    constexpr int limit = 280;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    for (int i = 0; i < limit; ++i) {
        if (graphemes.toNextBoundary() == -1)
            return trimmed;
    }
    const qsizetype cut = graphemes.position();
    if (cut >= trimmed.size())
        return trimmed;
    return trimmed.left(cut) + u"…"_s;
}

} // namespace vexlor
