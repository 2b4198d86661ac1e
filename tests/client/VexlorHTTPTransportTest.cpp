/*
 * Runs the HTTP transport against servers on the loopback interface and checks both what goes out
 * on the wire and what comes back to the caller as a value or an error. A typical test queues
 * scripted answers first, runs the transport's coroutine to its end, and then reads back the
 * requests the server recorded. Where the parsed record is too coarse, a raw socket server keeps
 * the request bytes instead. The fixture's tests share one network access manager and one
 * credential store, so a credential changed in the store changes what later requests carry. To
 * show that something was not sent, a test sends one further request and then checks how many
 * arrived. The cancellation tests also depend on when this thread runs its event loop and when it
 * deliberately does not.
 */
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorHTTPPath.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/platform/async/CancelledError.h"

#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// One type serves as both request body and decoded result: an instance holding new travels as
// {"id":"new"}. The defaulted equality lets EXPECT_EQ compare a decoded answer directly.
struct Probe {
    QString id;
    bool operator==(const Probe &) const = default;
    VEXLOR_FIELDS(Probe, id)
};

// Owns what a transport points to: the transport gets the address of network and shares provider,
// so it must not outlive the fixture. Tests build their transports as locals, which go before
// these members do.
class VexlorHTTPTransportTest : public ::testing::Test {
protected:
    // The base URL ends in a slash and the prefix too: the joins must still have one slash each.
    VexlorHTTPTransport transport(std::chrono::milliseconds timeout = VexlorHTTPTransport::defaultRequestTimeout)
    {
        return VexlorHTTPTransport(server.url(u"/"_s), u"/api/v1/"_s, provider, &network, timeout);
    }

    // Runs the task and hands back the error it ended with, so that a test can compare the whole
    // value. An exception of another type is not caught here and leaves the test as an unexpected
    // exception, which gtest reports as a failure.
    template <class Error, class T> Error failure(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const Error &error) {
            // Returned by value, because the caught exception object is gone once the handler
            // ends.
            return error;
        }
        // A task that succeeded leaves no Error to return, and Error need not have a default
        // value. The failure is recorded first, then the throw leaves the test without inventing a
        // result.
        ADD_FAILURE() << "expected a failure";
        throw std::runtime_error("no failure");
    }

    // Sends one request that does reach the server, after whatever was sent before it on the same
    // connections; returns once the server has answered it.
    void sendFollowUp(VexlorHTTPTransport &http)
    {
        // No answer is queued for this request by the tests that call it, so its outcome is left
        // open and a failure is swallowed. The callers look at the server's request count and last
        // target instead.
        try {
            runTask(http.sendRaw(VexlorRequest{
                u"GET"_s, u"/follow-up"_s, {}, VexlorAuthRequirement::deployment, std::nullopt, std::nullopt}));
        } catch (const std::exception &) {
            // Only its arrival matters.
        }
    }

    // Members are destroyed in reverse order, so the network manager and its connections go before
    // the server they talk to. The store must stay above provider, whose initializer uses it.
    LoopbackServer server;
    QNetworkAccessManager network;
    // Starts with both credentials present, so a test for a missing one has to remove it first and
    // put it back before sending a request that needs it.
    std::shared_ptr<InMemoryCredentialStore> store =
        std::make_shared<InMemoryCredentialStore>(u"key-1"_s, u"proof-1"_s);
    std::shared_ptr<StoredCredentialProvider> provider =
        std::make_shared<StoredCredentialProvider>(store, StoredCredentialProvider::defaultClientCapabilities());
};

// Records each request exactly as its bytes arrived, for what LoopbackServer's parser does not keep
// (empty header values, multipart bodies). One request per connection; answers `response`.
class RawCapture : public QObject {
public:
    // The same response answers every connection, so it must carry a complete status line, headers
    // and body for whatever the test decodes. No Q_OBJECT is needed, since the class declares no
    // signals and connects through member function pointers.
    explicit RawCapture(QByteArray response) : m_response(std::move(response))
    {
        // Port 0 lets the system pick a free port, which keeps parallel test runs apart. The
        // number exists only after listen, and url() reads it from the server.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &RawCapture::accept);
    }

    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/"_s.arg(m_server.serverPort())); }
    // Whole requests, head and body, in the order they were completed. A request appears here
    // before its answer is written, so a client that has its answer can rely on finding it.
    std::vector<QByteArray> requests;

    // Keeps the line break of the last header line but not the blank line. Every header line then
    // stands between two \r\n, and tests can search for "\r\nName: value\r\n" even when it is the
    // last one. The input must contain the blank line, as every stored request does.
    static QByteArray head(const QByteArray &raw) { return raw.left(raw.indexOf("\r\n\r\n") + 2); }
    static QByteArray body(const QByteArray &raw) { return raw.mid(raw.indexOf("\r\n\r\n") + 4); }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting sockets, so the queue is drained
        // until it returns null.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Each connection gathers its bytes in a buffer of its own, held by the lambda. It has
            // to survive between signals, because TCP may deliver one request in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                // Until the blank line is in, the length of the body is unknown, so the handler
                // returns and waits for the next readyRead.
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                // The leading \r\n ties the match to the start of a header line, and matching
                // ignores case because header names do. Content-Length is the one form of body
                // length understood here; a request without it is taken to have no body.
                static const QRegularExpression length(u"\r\ncontent-length: *(\\d+)"_s,
                                                       QRegularExpression::CaseInsensitiveOption);
                const auto match = length.match(QString::fromLatin1(buffer->left(headEnd)));
                // headEnd is where the blank line's four bytes begin. With headEnd 120 and a
                // Content-Length of 12, the request is complete at 120 + 4 + 12 = 136 bytes; a GET
                // without the header is complete at 124.
                const qsizetype total = headEnd + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
                if (buffer->size() < total)
                    return;
                requests.push_back(buffer->left(total));
                socket->write(m_response);
                // Qt closes the socket after the pending bytes are written, so the answer still
                // goes out whole. Closing makes the client open a new connection for its next
                // request, which therefore starts with an empty buffer.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    QByteArray m_response;
};

// Asks for deployment credentials and leaves the idempotency key unset. Tests that need other
// credentials, a key or a cancel token set them on the returned request.
VexlorRequest get(QString path, VexlorQuery query = {})
{
    return VexlorRequest{u"GET"_s,     std::move(path), std::move(query), VexlorAuthRequirement::deployment,
                         std::nullopt, std::nullopt};
}

} // namespace

TEST_F(VexlorHTTPTransportTest, BuildsTheRequestTargetOnTheWire)
{
    // Pairs a request with the exact target expected on the request line, still percent-encoded,
    // so that both missing and double escaping show up.
    struct Case {
        VexlorRequest request;
        std::string target;
    };
    // The cases cover these rules: a path gets its leading slash if it lacks one; query items go
    // out sorted by name, so cursor precedes limit although it was given second; a segment that is
    // already encoded is not encoded again, so %2F does not become %252F; and in a query a plus
    // turns into %2B and a space into %20, which keeps the two apart.
    const Case cases[] = {
        {get(u"sessions"_s), "/api/v1/sessions"},
        {get(u"/sessions"_s, {{u"limit"_s, u"10"_s}, {u"cursor"_s, u"abc"_s}}), "/api/v1/sessions?cursor=abc&limit=10"},
        {get(u"/sessions/"_s + VexlorHTTPPath::encodeSegment(u"a/b c?#%é;"_s)),
         "/api/v1/sessions/a%2Fb%20c%3F%23%25%C3%A9%3B"},
        {get(u"/sessions/"_s + VexlorHTTPPath::encodeSegment(u"a:b@c!$&'()*+,=-._~"_s)),
         "/api/v1/sessions/a:b@c!$&'()*+,=-._~"},
        {get(u"/memory/search"_s, {{u"q"_s, u"c++ a&b=c/d#é"_s}}),
         "/api/v1/memory/search?q=c%2B%2B%20a%26b%3Dc%2Fd%23%C3%A9"},
    };
    auto http = transport();
    // Each request is finished before the next is sent, so requests[i] belongs to cases[i] in the
    // checks below.
    for (const Case &c : cases) {
        server.enqueue(ScriptedResponse::json(200, "{}"));
        runTask(http.sendRaw(c.request));
    }
    const auto requests = server.requests();
    // An assertion rather than an expectation, because the loop below indexes cases by the number
    // of requests received.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, cases[i].target);
        EXPECT_EQ(requests[i].hasQuery, cases[i].target.find('?') != std::string::npos);
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
        EXPECT_EQ(requests[i].header("X-Client-Capabilities"),
                  "events.resume.seq,activitykit.live_activity.v1,github.app_connection.v1");
        // The store holds both credentials, yet a request with deployment authorization carries
        // the proof and not the model key.
        EXPECT_EQ(requests[i].header("X-Deployment-Proof"), "proof-1");
        EXPECT_FALSE(requests[i].hasHeader("X-Vexlor-Key"));
        EXPECT_FALSE(requests[i].hasHeader("Idempotency-Key"));
    }
}

TEST_F(VexlorHTTPTransportTest, BodiesAndIdempotencyKeys)
{
    auto http = transport();
    // Answers are handed out in the order they are queued, so s1 belongs to the first send and s2
    // to the second, and the two 204 answers to the DELETE and the PUT.
    server.enqueue(ScriptedResponse::json(200, R"({"id":"s1"})"));
    server.enqueue(ScriptedResponse::json(200, R"({"id":"s2"})"));
    server.enqueue(ScriptedResponse::empty(204));
    server.enqueue(ScriptedResponse::empty(204));

    EXPECT_EQ(runTask(http.send<Probe>(u"POST"_s, u"/sessions/s1/interrupt"_s, {},
                                       VexlorAuthRequirement::deploymentPlusModel)),
              Probe{u"s1"_s});
    // The first template argument is the type to decode, the second the type of the body. This is
    // the one request of the four with a body and a key, and so the one expected to carry
    // Content-Type and Idempotency-Key.
    EXPECT_EQ(runTask(http.send<Probe, Probe>(u"POST"_s, u"/sessions"_s, {}, VexlorAuthRequirement::deployment,
                                              Probe{u"new"_s}, u"inbox-create-1"_s)),
              Probe{u"s2"_s});
    runTask(http.sendWithoutResult(VexlorRequest{
        u"DELETE"_s, u"/automations/a1"_s, {}, VexlorAuthRequirement::deployment, std::nullopt, std::nullopt}));
    runTask(http.send<VexlorEmpty>(u"PUT"_s, u"/x"_s, {}, VexlorAuthRequirement::deployment));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "");
    // Without a body there is no Content-Type either, even for a POST or a PUT.
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
    EXPECT_FALSE(requests[0].hasHeader("Idempotency-Key"));
    EXPECT_EQ(requests[0].header("X-Deployment-Proof"), "proof-1");
    EXPECT_EQ(requests[0].header("X-Vexlor-Key"), "key-1");

    EXPECT_EQ(requests[1].body, R"({"id":"new"})");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Idempotency-Key"), "inbox-create-1");

    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[2].body, "");

    EXPECT_EQ(requests[3].method, "PUT");
    EXPECT_EQ(requests[3].body, "");
    EXPECT_FALSE(requests[3].hasHeader("Content-Type"));
}

TEST_F(VexlorHTTPTransportTest, FetchDataAcceptsAnythingAndReturnsTheBytes)
{
    // The length is given explicitly because the data holds a zero byte: from the plain literal,
    // the string would stop after the four bytes of \x89PNG.
    ScriptedResponse image = ScriptedResponse::json(200, std::string("\x89PNG\0\x01", 6));
    image.contentType = "image/png";
    server.enqueue(image);
    auto http = transport();
    EXPECT_EQ(runTask(http.fetchData(get(u"/attachments/a1"_s))), QByteArray("\x89PNG\0\x01", 6));
    EXPECT_EQ(server.requests().at(0).header("Accept"), "*/*");
}

// A body of megabytes is taken as it arrives: whole and in order, whether its length is announced
// or it comes in chunks.
TEST_F(VexlorHTTPTransportTest, ABodyOfMegabytesArrivesWhole)
{
    // Six megabytes of bytes that vary with their position: the first three are 0, 187 and 119. A
    // piece that was lost, repeated or put in the wrong place would therefore change the
    // comparison, which a buffer of one repeated byte could not show.
    std::string large(6 * 1024 * 1024, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 2654435761u) >> 13);
    const QByteArray expected(large.data(), qsizetype(large.size()));

    ScriptedResponse announced = ScriptedResponse::json(200, large);
    announced.contentType = "application/octet-stream";
    server.enqueue(announced);
    auto http = transport();
    EXPECT_EQ(runTask(http.fetchData(get(u"/attachments/a1"_s))), expected);

    // In chunks, some after a pause, so that the body arrives over several turns of the loop.
    ScriptedResponse chunked;
    chunked.contentType = "application/octet-stream";
    // 6,291,456 bytes give nine chunks, eight of 700,000 and a last one of 691,456, where substr
    // stops at the end. The 5 ms delay applies to the chunks at offsets 0, 2,100,000 and
    // 4,200,000.
    for (size_t at = 0; at < large.size(); at += 700'000)
        chunked.chunks.push_back({large.substr(at, 700'000), std::chrono::milliseconds(at % 2'100'000 == 0 ? 5 : 0)});
    server.enqueue(chunked);
    EXPECT_EQ(runTask(http.fetchData(get(u"/attachments/a2"_s))), expected);
}

TEST_F(VexlorHTTPTransportTest, ValidatesEveryStatusOutside2xx)
{
    struct Case {
        const char *name;
        ScriptedResponse response;
        VexlorAPIError expected;
    };
    // The blank lines before the doctype and the capital letters in the 504 page below check that
    // a web page is still recognised. Its markup must not end up in the message shown to the user.
    ScriptedResponse page = ScriptedResponse::json(502, "\n\n  <!DOCTYPE html><html><body>Bad gateway</body></html>");
    page.contentType = "text/html";
    ScriptedResponse page500 = page;
    page500.status = 500;
    ScriptedResponse upperPage = ScriptedResponse::json(504, "<HTML><body>timeout</body></HTML>");
    upperPage.contentType = "text/html";
    // The two texts lie on either side of the limit: 300 characters are cut to 280 plus an
    // ellipsis, while exactly 280 stay as they are, without one.
    const std::string longText(300, 'x');
    const std::string exactText(280, 'y');
    // The target uses the reserved .invalid domain, which does not resolve. Following the redirect
    // would end in a network error, not in the API error with status 301 expected below.
    ScriptedResponse redirectElsewhere = ScriptedResponse::empty(301);
    redirectElsewhere.headers = {{"Location", "http://elsewhere.invalid/x"}};
    // An error envelope supplies code, message, request id and details. A body that is not a
    // usable envelope falls back to service_unavailable, with the trimmed text as message, or a
    // generic sentence with the status if the text is blank or a web page. An envelope with an
    // unknown code counts as plain text, so its raw JSON becomes the message. A body that is not
    // UTF-8 gives the sentence without a status.
    const Case cases[] = {
        {"error envelope",
         ScriptedResponse::json(
             404,
             R"({"code":"not_found","message":"No such session","requestID":"req-1","details":{"id":"s1","n":2}})"),
         VexlorAPIError(u"not_found"_s, u"No such session"_s, 404, u"req-1"_s,
                        JSONObject{{u"id"_s, JSONValue(u"s1"_s)}, {u"n"_s, JSONValue(2.0)}})},
        {"envelope without request id", ScriptedResponse::json(409, R"({"code":"conflict","message":"Busy"})"),
         VexlorAPIError(u"conflict"_s, u"Busy"_s, 409)},
        {"web page on 502", page,
         VexlorAPIError(u"service_unavailable"_s, u"Service temporarily unavailable (502)"_s, 502)},
        {"web page on 500", page500, VexlorAPIError(u"service_unavailable"_s, u"Request failed (500)"_s, 500)},
        {"upper-case page on 504", upperPage,
         VexlorAPIError(u"service_unavailable"_s, u"Service temporarily unavailable (504)"_s, 504)},
        {"long text is cut", ScriptedResponse::json(500, longText),
         VexlorAPIError(u"service_unavailable"_s, QString(280, u'x') + u"…"_s, 500)},
        {"280 characters stay whole", ScriptedResponse::json(500, exactText),
         VexlorAPIError(u"service_unavailable"_s, QString(280, u'y'), 500)},
        {"plain text trimmed", ScriptedResponse::json(503, "  upstream down\n"),
         VexlorAPIError(u"service_unavailable"_s, u"upstream down"_s, 503)},
        {"empty body", ScriptedResponse::json(401, ""),
         VexlorAPIError(u"service_unavailable"_s, u"Request failed (401)"_s, 401)},
        {"blank body", ScriptedResponse::json(401, " \n \n"),
         VexlorAPIError(u"service_unavailable"_s, u"Request failed (401)"_s, 401)},
        {"unknown error code", ScriptedResponse::json(400, R"({"code":"made_up","message":"x"})"),
         VexlorAPIError(u"service_unavailable"_s, uR"({"code":"made_up","message":"x"})"_s, 400)},
        {"not UTF-8", ScriptedResponse::json(500, "\xff\xfe oops"),
         VexlorAPIError(u"service_unavailable"_s, u"Request failed"_s, 500)},
        {"redirect that is not followed", redirectElsewhere,
         VexlorAPIError(u"service_unavailable"_s, u"Request failed (301)"_s, 301)},
    };
    auto http = transport();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        EXPECT_EQ(failure<VexlorAPIError>(http.sendRaw(get(u"/sessions/s1"_s))), c.expected);
    }
}

TEST(VexlorHTTPTransportFailureMessage, CountsUserPerceivedCharacters)
{
    // Each is one character on screen but several code points.
    const QString thumbs = u"👍🏽"_s;
    // The letter and its combining accent are two UTF-16 units, and the thumb with its skin tone
    // is four. 280 accented letters are thus 560 units long and must still stay whole; counting
    // units would cut them, possibly between a letter and its accent.
    const QString accented = u"e\u0301"_s;
    EXPECT_EQ(VexlorHTTPTransport::failureMessage(500, thumbs.repeated(281)), thumbs.repeated(280) + u"…"_s);
    EXPECT_EQ(VexlorHTTPTransport::failureMessage(500, accented.repeated(280)), accented.repeated(280));
    EXPECT_EQ(VexlorHTTPTransport::failureMessage(500, accented.repeated(300)), accented.repeated(280) + u"…"_s);
}

TEST_F(VexlorHTTPTransportTest, EmptySuccessBodies)
{
    auto http = transport();
    // The same empty 204 is read in three ways: ignored by sendWithoutResult, accepted as
    // VexlorEmpty, and rejected with a DecodeError when a Probe is wanted, since there is no JSON
    // to decode.
    for (int i = 0; i < 3; ++i)
        server.enqueue(ScriptedResponse::empty(204));
    runTask(http.sendWithoutResult(get(u"/x"_s)));
    EXPECT_EQ(runTask(http.send<VexlorEmpty>(u"GET"_s, u"/x"_s, {}, VexlorAuthRequirement::deployment)), VexlorEmpty{});
    failure<DecodeError>(http.send<Probe>(u"GET"_s, u"/x"_s, {}, VexlorAuthRequirement::deployment));
}

TEST_F(VexlorHTTPTransportTest, ConnectionRefusedAndTimeoutAreDistinctNetworkErrors)
{
    // Nothing listens on port 1 of the loopback interface.
    VexlorHTTPTransport refused(QUrl(u"http://127.0.0.1:1"_s), u"/api/v1"_s, provider, &network);
    const NetworkError refusedError = failure<NetworkError>(refused.sendRaw(get(u"/x"_s)));
    // The Qt error code is kept, so a caller can tell a refused connection from other network
    // failures.
    EXPECT_EQ(refusedError.code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(refusedError.isTimeout());

    ScriptedResponse slow = ScriptedResponse::json(200, "{}");
    // The answer comes after 5 s and the transport gives up after 100 ms, a margin wide enough
    // that a slow machine does not turn the timeout into a success.
    slow.delay = 5s;
    server.enqueue(slow);
    auto impatient = transport(100ms);
    const NetworkError timeoutError = failure<NetworkError>(impatient.sendRaw(get(u"/x"_s)));
    EXPECT_TRUE(timeoutError.isTimeout()) << timeoutError.code;
}

TEST_F(VexlorHTTPTransportTest, NothingIsSentWithoutItsCredentialsOrWithAnUnsafeHeader)
{
    auto http = transport();
    // With the proof removed, the send must fail while it gathers credentials, before a connection
    // carries anything.
    runTask(store->saveDeploymentProof(std::nullopt));
    EXPECT_EQ(failure<CredentialStoreError>(http.sendRaw(get(u"/x"_s))),
              CredentialStoreError::missingCredential(u"deployment_proof"_s));

    // A key that carries a line break would smuggle in a header of its own.
    VexlorRequest smuggling = get(u"/x"_s);
    // The proof is still missing at this point. Asking for the model key alone makes the header
    // check the reason for the failure, not the missing credential.
    smuggling.auth = VexlorAuthRequirement::modelKey;
    smuggling.idempotencyKey = u"a\r\nX-Evil: 1"_s;
    EXPECT_EQ(failure<VexlorAPIError>(http.sendRaw(smuggling)),
              VexlorAPIError(u"invalid_request"_s, u"Bad header"_s, 0));
    // Now the line break is in the stored key, and the idempotency key is cleared so that the
    // credential alone can cause the error. Values from the store go through the same check as
    // those from the caller.
    runTask(store->saveModelKey(u"key\n"_s));
    smuggling.idempotencyKey.reset();
    EXPECT_EQ(failure<VexlorAPIError>(http.sendRaw(smuggling)),
              VexlorAPIError(u"invalid_request"_s, u"Bad header"_s, 0));

    // The follow-up needs a proof, and without this step it would not be sent either. The count of
    // one below then means that none of the three failed sends reached the server.
    runTask(store->saveDeploymentProof(u"proof-1"_s));
    runTask(store->saveModelKey(u"key-1"_s));
    sendFollowUp(http);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().target, "/api/v1/follow-up");
}

TEST_F(VexlorHTTPTransportTest, BadURLIsReportedBeforeAMissingCredential)
{
    // With no credentials left, two errors are possible for this request. The unescaped space in
    // the path must be reported first, and status 0 stands for a failure without any HTTP answer.
    runTask(store->clearAll());
    VexlorHTTPTransport http(server.url(u"/"_s), u"/api/v1"_s, provider, &network);
    EXPECT_EQ(failure<VexlorAPIError>(http.sendRaw(get(u"/sessions/a b"_s))),
              VexlorAPIError(u"invalid_request"_s, u"Bad URL"_s, 0));
}

TEST_F(VexlorHTTPTransportTest, CredentialsNeverFollowARedirectToAnotherOrigin)
{
    // A second server on a port of its own counts as a different origin, although both run on the
    // loopback interface.
    LoopbackServer elsewhere;
    ScriptedResponse redirect = ScriptedResponse::empty(302);
    redirect.headers = {{"Location", elsewhere.url(u"/api/v1/x"_s).toString().toStdString()}};
    server.enqueue(redirect);
    auto http = transport();
    // The kind of error is left open; what matters is that the redirect does not end in success
    // and that nothing is sent to its target.
    EXPECT_ANY_THROW(runTask(http.sendRaw(get(u"/x"_s))));
    // A request of our own to the other origin, on the same session, after the redirect ended.
    QNetworkReply *followUp = network.get(QNetworkRequest(elsewhere.url(u"/follow-up"_s)));
    ASSERT_TRUE(waitUntil([&] { return followUp->isFinished(); }));
    followUp->deleteLater();
    EXPECT_EQ(server.requestCount(), 1u);
    // The follow-up used the same network manager after the redirect had ended, so a request that
    // followed the redirect would have been counted as well.
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_EQ(elsewhere.requests().front().target, "/follow-up");
}

TEST_F(VexlorHTTPTransportTest, UploadsOneFilePartByteForByte)
{
    RawCapture capture(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"id\":\"att\"}");
    VexlorHTTPTransport http(capture.url(), u"/api/v1"_s, provider, &network);
    const QByteArray bytes("\x01\x02\x03", 3);
    // The final argument is an idempotency key that is present but empty. The second upload leaves
    // it out, and the header checks below depend on that difference.
    EXPECT_EQ(runTask(http.uploadMultipart<Probe>(u"POST"_s, u"/sessions/s1/attachments"_s, {},
                                                  VexlorAuthRequirement::deployment, bytes, u"a.png"_s, u"image/png"_s,
                                                  u""_s)),
              Probe{u"att"_s});
    runTask(http.uploadMultipart<Probe>(u"POST"_s, u"/sessions/s1/attachments"_s, {}, VexlorAuthRequirement::deployment,
                                        bytes, u"evil\".png\r\nContent-Type: text/html\\"_s, u"image/png"_s));

    ASSERT_EQ(capture.requests.size(), 2u);
    // The pattern captures the boundary: the prefix followed by upper-case hexadecimal groups of
    // 8, 4, 4, 4 and 12 digits. It differs per upload, so the expected bodies have to be built
    // from the captured value.
    static const QRegularExpression contentType(
        u"\r\nContent-Type: multipart/form-data; boundary=(vexlor-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\r\n"_s);
    QByteArray boundaries[2];
    for (int i = 0; i < 2; ++i) {
        const auto match = contentType.match(QString::fromLatin1(RawCapture::head(capture.requests[i])));
        ASSERT_TRUE(match.hasMatch()) << capture.requests[i].toStdString();
        boundaries[i] = match.captured(1).toLatin1();
    }
    EXPECT_NE(boundaries[0], boundaries[1]);
    // An empty idempotency key is still sent, as an empty value; none at all sends no header.
    EXPECT_TRUE(RawCapture::head(capture.requests[0]).contains("\r\nIdempotency-Key: \r\n"));
    EXPECT_FALSE(RawCapture::head(capture.requests[1]).contains("Idempotency-Key"));

    // Compares the whole body: opening boundary, part headers, blank line, the three bytes
    // unchanged, and the closing boundary with its trailing dashes. A stray line break or an extra
    // part would fail here.
    EXPECT_EQ(RawCapture::body(capture.requests[0]),
              "--" + boundaries[0] +
                  "\r\n"
                  "Content-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                  "Content-Type: image/png\r\n"
                  "\r\n\x01\x02\x03\r\n--" +
                  boundaries[0] + "--\r\n");
    // The quote and backslash are escaped and the line break dropped: still one header line.
    EXPECT_EQ(RawCapture::body(capture.requests[1]), "--" + boundaries[1] +
                                                         "\r\n"
                                                         "Content-Disposition: form-data; name=\"file\"; "
                                                         "filename=\"evil\\\".pngContent-Type: text/html\\\\\"\r\n"
                                                         "Content-Type: image/png\r\n"
                                                         "\r\n\x01\x02\x03\r\n--" +
                                                         boundaries[1] + "--\r\n");
}

TEST_F(VexlorHTTPTransportTest, EventStreamRequest)
{
    // The ten bytes of the event match the Content-Length, so the reply finishes and the test can
    // wait for it, unlike a stream that stays open.
    RawCapture capture("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 10\r\n\r\ndata: {}\n\n");
    VexlorHTTPTransport http(capture.url(), u"/api/v1"_s, provider, &network);
    const QNetworkRequest request =
        http.buildEventStreamRequest(u"/events/stream"_s, {{u"aggregateId"_s, u"s1"_s}, {u"afterSeq"_s, u"7"_s}},
                                     VexlorAuthRequirement::deployment, u""_s);
    // The timeout is in milliseconds, so this is one hour: a stream may stay quiet far longer than
    // an ordinary request is allowed to.
    EXPECT_EQ(request.transferTimeout(), 3600 * 1000);
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
              int(QNetworkRequest::AlwaysNetwork));
    EXPECT_FALSE(request.attribute(QNetworkRequest::CacheSaveControlAttribute).toBool());

    // The unique_ptr deletes the reply at the end of the test, before the fixture's manager goes.
    // A deleted child leaves its parent's list, so the manager does not delete it again.
    std::unique_ptr<QNetworkReply> withId(network.get(request));
    ASSERT_TRUE(waitUntil([&] { return withId->isFinished(); }));
    // The path has no leading slash and must still give the same target. With noneOrDeployment the
    // proof is optional, but since the store has one, it is sent.
    std::unique_ptr<QNetworkReply> withoutId(network.get(
        http.buildEventStreamRequest(u"events/stream"_s, {}, VexlorAuthRequirement::noneOrDeployment, std::nullopt)));
    ASSERT_TRUE(waitUntil([&] { return withoutId->isFinished(); }));

    ASSERT_EQ(capture.requests.size(), 2u);
    const QByteArray first = RawCapture::head(capture.requests[0]);
    const QByteArray second = RawCapture::head(capture.requests[1]);
    EXPECT_TRUE(first.startsWith("GET /api/v1/events/stream?afterSeq=7&aggregateId=s1 HTTP/1.1\r\n"))
        << first.toStdString();
    EXPECT_TRUE(second.startsWith("GET /api/v1/events/stream HTTP/1.1\r\n")) << second.toStdString();
    for (const QByteArray &head : {first, second}) {
        EXPECT_TRUE(head.contains("\r\nAccept: text/event-stream\r\n")) << head.toStdString();
        EXPECT_TRUE(head.contains("\r\nCache-Control: no-cache\r\n"));
        EXPECT_TRUE(head.contains("\r\nX-Deployment-Proof: proof-1\r\n"));
    }
    // An empty event id still produces the header, with an empty value, while std::nullopt leaves
    // it out.
    EXPECT_TRUE(first.contains("\r\nLast-Event-ID: \r\n"));
    EXPECT_FALSE(second.contains("Last-Event-ID"));
}

TEST_F(VexlorHTTPTransportTest, SubscribesThroughTheEventStreamClient)
{
    ScriptedResponse stream;
    stream.contentType = "text/event-stream";
    // The stream's id line and the envelope's own id differ on purpose: e1 has to become the last
    // event id, and env-1 has to reach the handler.
    stream.body = "id: e1\ndata: {\"id\":\"env-1\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{}}\n\n";
    server.enqueue(stream);
    auto http = transport();
    std::vector<QString> received;
    // The handler writes to received by reference. That vector is declared before the subscription
    // and so outlives it.
    VexlorSSEHandlers handlers;
    handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
        received.push_back(envelope.id);
    };
    auto subscription = http.subscribeEvents(u"/events/stream"_s, {{u"aggregateId"_s, u"s1"_s}},
                                             VexlorAuthRequirement::deployment, u"e0"_s, handlers);
    // The check of received right after this relies on the handler having run by the time the new
    // event id can be seen.
    ASSERT_TRUE(waitUntil([&] { return subscription->lastEventId() == u"e1"_s; }));
    EXPECT_EQ(received, std::vector<QString>{u"env-1"_s});
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/api/v1/events/stream?aggregateId=s1");
    EXPECT_EQ(request.header("Last-Event-ID"), "e0");
    EXPECT_EQ(request.header("X-Deployment-Proof"), "proof-1");
    // The request count below leaves no room for a second stream request, so the subscription is
    // ended before the test goes on.
    subscription->cancel();

    // Building the request fails before anything is sent.
    runTask(store->saveDeploymentProof(std::nullopt));
    // The error comes straight out of the call and not through a task, because the request is
    // built before a subscription is returned.
    EXPECT_THROW(
        http.subscribeEvents(u"/events/stream"_s, {}, VexlorAuthRequirement::deployment, std::nullopt, handlers),
        CredentialStoreError);
    runTask(store->saveDeploymentProof(u"proof-1"_s));
    sendFollowUp(http);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests().back().target, "/api/v1/follow-up");
}

TEST_F(VexlorHTTPTransportTest, CancellingTheTokenAbortsTheRequestAndClosesItsConnection)
{
    // An answer that never completes: its head is sent, its JSON body only ever whitespace.
    // With an error status, Qt reports that status as the reply's error once the body is in: the
    // request stops without an abort, which would make a second error.
    struct Case {
        const char *name;
        bool cancelBeforeSending;
        int status = 200;
    };
    for (const Case c : {Case{"while in flight", false}, Case{"before sending", true},
                         Case{"once an error status is in", false, 503}}) {
        SCOPED_TRACE(c.name);
        ScriptedResponse held;
        held.status = c.status;
        held.holdOpen = true;
        held.heartbeat = 10ms;
        // The server and its counters are shared by the cases of this loop, so each case compares
        // against the values it started with.
        const size_t endedBefore = server.endedStreams();
        const size_t requestsBefore = server.requestCount();
        server.enqueue(held);
        LogCapture log;
        // The token is a handle: it can be cancelled although it is const, and the copy given to
        // the request sees the cancel.
        const CancelToken token;
        if (c.cancelBeforeSending)
            token.cancel();
        auto http = transport();
        // A QCoro task starts running when it is created, not when it is awaited. The request is
        // therefore already under way during the wait below, before runTask is reached.
        auto task = http.send<Probe, VexlorEmpty>(u"GET"_s, u"probe"_s, {}, VexlorAuthRequirement::deployment,
                                                  std::nullopt, std::nullopt, token);
        if (!c.cancelBeforeSending) {
            // The network manager is the parent of its replies, which is how the test finds one
            // that the transport keeps to itself. A valid status attribute means that the head of
            // the answer is in.
            ASSERT_TRUE(waitUntil([&] {
                const auto *reply = network.findChild<QNetworkReply *>();
                return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            }));
            token.cancel();
        }
        EXPECT_THROW(runTask(std::move(task)), CancelledError);
        EXPECT_FALSE(log.contains(u"must only be called once"_s));
        if (c.cancelBeforeSending) {
            EXPECT_EQ(server.requestCount(), requestsBefore) << "nothing is sent for a cancelled token";
        } else {
            // Throwing CancelledError is not enough: the connection must be closed too, or the
            // server would go on feeding an answer nobody reads.
            EXPECT_TRUE(waitUntil([&] { return server.endedStreams() == endedBefore + 1; }))
                << "the server still holds the connection of a cancelled request";
        }
    }
}

// A cancel taken while the answer arrives: the request ends, and the reply never gets a second
// error. Qt's network thread reads the answer (an error status, or a dropped connection) and queues
// its error for the reply while this thread is held with the cancel already waiting in its queue;
// an abort then made the reply's error a cancellation first, and Qt reported the one that followed
// ("this method must only be called once").
TEST_F(VexlorHTTPTransportTest, ACancelTakenAsTheAnswerArrivesGivesTheReplyNoSecondError)
{
    // The three ways in which an answer can bring Qt to report an error of its own: by its status,
    // by ending too early, or by a reset.
    struct Case {
        const char *name;
        int status;
        ScriptedResponse::Ending ending;
    };
    for (const Case &c : {Case{"an error status", 500, ScriptedResponse::Ending::complete},
                          Case{"a dropped connection", 200, ScriptedResponse::Ending::cut},
                          Case{"a reset connection", 200, ScriptedResponse::Ending::reset}}) {
        SCOPED_TRACE(c.name);
        ScriptedResponse answer;
        answer.status = c.status;
        answer.headers = {{"Connection", "close"}};
        // Sent once the request is cancelled: a piece of body, then the answer's end.
        answer.chunks = {{R"({"code":"internal","message":"no")", 300ms}};
        answer.ending = c.ending;
        const size_t endedBefore = server.endedStreams();
        const size_t requestsBefore = server.requestCount();
        server.enqueue(answer);
        LogCapture log;
        const CancelToken token;
        auto http = transport();
        VexlorRequest request = get(u"/probe"_s);
        request.cancelToken = token;
        auto task = http.sendRaw(request);
        // The request must have reached the server before the cancel, or there would be no answer
        // to race with it.
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == requestsBefore + 1; }));
        token.cancel();
        // The whole answer is out; a moment more, and Qt's network thread has taken it in and queued
        // its signals behind the cancel (were it slower, the fault would only go unseen).
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Sleeps instead of using waitUntil, because running the event loop here would deliver the
        // cancel too early. The server's count still rises while this thread is blocked, and the
        // deadline keeps a stuck server from hanging the test.
        while (server.endedStreams() == endedBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(server.endedStreams(), endedBefore + 1) << "the answer never went out";
        std::this_thread::sleep_for(200ms);
        // This runs the event loop again, so the waiting cancel and the network thread's signals
        // are now delivered, in the order they were queued.
        EXPECT_THROW(runTask(std::move(task)), CancelledError);
        // The log is read only after the reply has been deleted and the posted events are through,
        // since a late second error would otherwise be missed.
        ASSERT_TRUE(waitUntil([&] { return network.findChild<QNetworkReply *>() == nullptr; }));
        ASSERT_TRUE(waitForPostedEvents());
        EXPECT_FALSE(log.contains(u"must only be called once"_s));
    }
}

// A request cancelled once its error status is in is let go of unfinished, and Qt hands the reply
// the rest of its body until the event loop deletes the reply, after the request has ended: nothing
// of the request may still be written to then. The cancel is taken in one turn of the loop and the
// request ends in a later one; the thread is held while body pieces arrive before each, so that
// they wait in its queue behind the cancel, and behind the request's end.
TEST_F(VexlorHTTPTransportTest, AnErrorBodyArrivingAfterTheCancelWritesToNothingOfTheRequest)
{
    // Counted up by the feed and read by this thread while it is held, hence atomic. The feed
    // shares ownership, so the counter lasts as long as the feed does.
    auto fed = std::make_shared<std::atomic<int>>(0);
    ScriptedResponse missing;
    missing.status = 404;
    // A type the server sends as it comes: it would hold a compressible text back to compress it.
    missing.contentType = "application/problem+json";
    missing.holdOpen = true;
    // 4 KB of the JSON body's whitespace every few milliseconds: a body that never completes.
    missing.feed = [fed, turn = std::make_shared<bool>(false)]() -> std::optional<std::string> {
        // turn starts false, so the first call returns nothing, the second a piece, the third
        // nothing again. It sits behind a shared_ptr because the lambda is not mutable and because
        // copies of it must share one state.
        if ((*turn = !*turn))
            return std::nullopt;
        ++*fed;
        return std::string(4096, ' ');
    };
    server.enqueue(missing);
    // Blocks this thread until five more pieces have been counted, for example from 2 to 7,
    // without running its event loop, so that what arrives stays queued. It returns false if that
    // takes longer than 10 s.
    const auto holdThreadWhileMoreArrives = [&fed] {
        const int target = *fed + 5;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (*fed < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return *fed >= target;
    };

    const CancelToken token;
    auto http = transport();
    VexlorRequest request = get(u"/probe"_s);
    request.cancelToken = token;
    auto task = http.sendRaw(request);
    // Waits for the error status and for at least two pieces, so that the cancel meets a reply
    // whose body is already flowing.
    ASSERT_TRUE(waitUntil([&] {
        const auto *reply = network.findChild<QNetworkReply *>();
        return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && *fed >= 2;
    }));
    token.cancel();
    ASSERT_TRUE(holdThreadWhileMoreArrives());
    // Delivers just the events already posted to this thread and then returns. That gives the
    // cancel its turn, and the request's end can still be held back for the next wait.
    QCoreApplication::sendPostedEvents(); // the cancel's turn
    ASSERT_TRUE(holdThreadWhileMoreArrives());
    // Here the request ends while more body pieces are still queued for the reply, which is the
    // moment the test is about.
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
    // The pieces still queued for the reply are handed over, and the reply goes.
    ASSERT_TRUE(waitUntil([&] { return network.findChild<QNetworkReply *>() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return server.endedStreams() == 1; }))
        << "the server still holds the connection of the cancelled request";
}
