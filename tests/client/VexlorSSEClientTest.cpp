#include "VexlorOS/client/VexlorSSEClient.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "tests/client/VexlorSSETestTransport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <atomic>
#include <string>
#include <vector>

using namespace vexlor;
using namespace vexlor::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

std::string envelopeBlock(const std::string &sseId, const std::string &envelopeId, int seq)
{
    return "id: " + sseId + "\ndata: {\"id\":\"" + envelopeId +
           "\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{},\"durable\":{\"aggregateID\":\"s1\","
           "\"seq\":" +
           std::to_string(seq) + ",\"version\":1}}\n\n";
}

ScriptedResponse stream(std::vector<ScriptedResponse::Chunk> chunks, bool holdOpen)
{
    ScriptedResponse response;
    response.contentType = "text/event-stream";
    if (!holdOpen)
        response.headers = {{"Connection", "close"}}; // so the server need not wait out the keep-alive
    response.chunks = std::move(chunks);
    response.holdOpen = holdOpen;
    return response;
}

// With a line end every few milliseconds while idle, so the server notices a client that left.
ScriptedResponse heartbeating(ScriptedResponse response)
{
    response.heartbeat = 5ms;
    return response;
}

// Records every callback in order; what a handler saw of the position goes with its event.
struct Recorder {
    std::vector<std::string> log;
    std::exception_ptr error;
    std::weak_ptr<VexlorSSESubscription> subscription;

    size_t count(const std::string &prefix) const
    {
        return size_t(
            std::count_if(log.begin(), log.end(), [&](const auto &line) { return line.rfind(prefix, 0) == 0; }));
    }

    VexlorSSEHandlers handlers()
    {
        VexlorSSEHandlers h;
        h.onOpen = [this] { log.push_back("open"); };
        h.onComment = [this](const QString &message) { log.push_back("comment " + message.toStdString()); };
        h.onEvent = [this](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
            std::string seen = "event " + envelope.id.toStdString();
            if (auto sub = subscription.lock()) {
                const auto seq = sub->lastSeq();
                const auto id = sub->lastEventId();
                seen += " while position " + (id ? id->toStdString() : "none") + "/" +
                        (seq ? std::to_string(*seq) : "none");
            }
            log.push_back(seen);
        };
        h.onError = [this](std::exception_ptr failure) {
            log.push_back("error");
            error = failure;
        };
        h.onConnected = [this] { log.push_back("connected"); };
        h.onRetry = [this](qint64 milliseconds) { log.push_back("retry " + std::to_string(milliseconds)); };
        h.onEnd = [this] { log.push_back("end"); };
        return h;
    }
};

// Every stream of a test runs on the test's own event-stream session.
class VexlorSSEClientTest : public ::testing::Test {
protected:
    std::shared_ptr<VexlorSSESubscription> startStream(LoopbackServer &server, Recorder &recorder)
    {
        auto subscription = VexlorSSEClient::start(
            eventStreamRequest(server.url(), u"/events/stream"_s, {{u"aggregateId"_s, u"s1"_s}}, std::nullopt),
            &session, recorder.handlers());
        recorder.subscription = subscription;
        return subscription;
    }

    QNetworkAccessManager session;
};

} // namespace

TEST_F(VexlorSSEClientTest, PublishesTheResumePositionAfterEachHandlerReturns)
{
    LoopbackServer server;
    server.enqueue(
        stream({{": hi\n\n" + envelopeBlock("e1", "env-1", 1), 0ms}, {envelopeBlock("e2", "env-2", 2), 30ms}}, true));
    Recorder recorder;
    auto subscription = startStream(server, recorder);
    EXPECT_TRUE(recorder.log.empty()) << "no callback may run before start returns";

    ASSERT_TRUE(waitUntil([&] { return recorder.count("event") == 2; }));
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"open", "connected", "comment hi", "event env-1 while position none/none",
                                        "event env-2 while position e1/1"}));
    EXPECT_EQ(subscription->lastEventId(), u"e2"_s);
    EXPECT_EQ(subscription->lastSeq(), 2);
    EXPECT_FALSE(subscription->isClosed());
    subscription->cancel();
    EXPECT_TRUE(subscription->isClosed());
}

TEST_F(VexlorSSEClientTest, NothingIsCalledAfterCancel)
{
    // The second event is sent only after the cancel (if the server has not seen the connection
    // go by then), and the check waits until the server has seen it go: nothing can come later.
    LoopbackServer server;
    auto sendSecond = std::make_shared<std::atomic<bool>>(false);
    ScriptedResponse response = stream({{envelopeBlock("e1", "env-1", 1), 0ms}}, true);
    response.heartbeat = 10ms;
    response.feed = [sendSecond]() -> std::optional<std::string> {
        if (sendSecond->exchange(false))
            return envelopeBlock("e2", "env-2", 2);
        return std::nullopt;
    };
    server.enqueue(response);
    Recorder recorder;
    auto subscription = startStream(server, recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.count("event") >= 1; }));
    subscription->cancel();
    *sendSecond = true;
    ASSERT_TRUE(waitUntil([&] { return server.endedStreams() == 1; }));
    EXPECT_EQ(recorder.count("event"), 1u);
    EXPECT_EQ(recorder.count("error") + recorder.count("end"), 0u);
    EXPECT_TRUE(subscription->isClosed());
    subscription->cancel(); // a second cancel changes nothing
    EXPECT_TRUE(subscription->isClosed());
}

TEST_F(VexlorSSEClientTest, CancelInsideAHandlerStopsTheRestOfTheChunk)
{
    LoopbackServer server;
    server.enqueue(
        stream({{envelopeBlock("e1", "env-1", 1) + ": between\n\n" + envelopeBlock("e2", "env-2", 2), 0ms}}, true));
    Recorder recorder;
    auto handlers = recorder.handlers();
    std::shared_ptr<VexlorSSESubscription> subscription;
    auto record = handlers.onEvent;
    handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &raw) {
        record(envelope, raw);
        subscription->cancel();
    };
    subscription = VexlorSSEClient::start(eventStreamRequest(server.url(), u"/events/stream"_s, {}, std::nullopt),
                                          &session, handlers);
    ASSERT_TRUE(waitUntil([&] { return recorder.count("event") >= 1; }));
    // The chunk is read in one go: the rest of it would have been handled by now.
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open", "connected", "event env-1"}));
}

TEST_F(VexlorSSEClientTest, ReleasingTheLastOwnerCancelsTheStream)
{
    LoopbackServer server;
    server.enqueue(
        heartbeating(stream({{envelopeBlock("e1", "env-1", 1), 0ms}, {envelopeBlock("e2", "env-2", 2), 80ms}}, true)));
    Recorder recorder;
    auto subscription = startStream(server, recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.count("event") == 1; }));
    subscription.reset();
    ASSERT_TRUE(waitUntil([&] { return server.endedStreams() == 1; }));
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(recorder.count("event"), 1u) << "an unowned stream must not keep calling its handlers";
    EXPECT_EQ(recorder.count("error"), 0u);
}

// A stream the service refuses fails with the status in its text, once, and Qt has nothing to
// complain of as the refused reply goes (it reports its own error for the status: aborting it on
// top would make that a second one).
TEST_F(VexlorSSEClientTest, BadStatusFailsWithTheStreamText)
{
    for (const int status : {401, 403, 404, 500, 503}) {
        SCOPED_TRACE(status);
        LoopbackServer server;
        auto refused = ScriptedResponse::json(status, R"({"code":"unauthorized","message":"no"})");
        refused.headers = {{"Connection", "close"}}; // so the server need not wait out the keep-alive
        server.enqueue(refused);
        LogCapture log;
        Recorder recorder;
        auto subscription = startStream(server, recorder);
        ASSERT_TRUE(waitUntil([&] { return recorder.count("error") == 1; }));
        // A failure ends the stream within the same call: nothing is left to come.
        ASSERT_TRUE(waitForPostedEvents());
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"open", "error"}));
        try {
            std::rethrow_exception(recorder.error);
        } catch (const VexlorAPIError &error) {
            EXPECT_EQ(error, VexlorAPIError(u"service_unavailable"_s, u"SSE HTTP %1"_s.arg(status), status));
        } catch (...) {
            ADD_FAILURE() << "expected VexlorAPIError";
        }
        EXPECT_FALSE(subscription->isClosed());
        // The reply has gone, and whatever Qt had left to say of it is said.
        ASSERT_TRUE(waitUntil([&] { return session.findChild<QNetworkReply *>() == nullptr; }));
        ASSERT_TRUE(waitForPostedEvents());
        EXPECT_FALSE(log.contains(u"must only be called once"_s));
    }
}

TEST_F(VexlorSSEClientTest, RefusedConnectionFailsWithANetworkError)
{
    // A port that was just free: nothing listens there any more.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    QUrl closed(u"http://127.0.0.1:%1"_s.arg(probe.serverPort()));
    probe.close();
    Recorder recorder;
    auto subscription = VexlorSSEClient::start(eventStreamRequest(closed, u"/events/stream"_s, {}, std::nullopt),
                                               &session, recorder.handlers());
    ASSERT_TRUE(waitUntil([&] { return recorder.count("error") == 1; }));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open", "error"}));
    try {
        std::rethrow_exception(recorder.error);
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.code, QNetworkReply::ConnectionRefusedError);
    } catch (...) {
        ADD_FAILURE() << "expected NetworkError";
    }
}

TEST_F(VexlorSSEClientTest, BodyEndingDropsItsUnfinishedBlockAndReportsTheEnd)
{
    // The reconnection times come as the server sends them, with or without an event in their
    // block; a negative one is no time.
    LoopbackServer server;
    server.enqueue(stream(
        {{"retry: 2500\n\n", 0ms},
         {"retry: -1\n\nretry: 300\n" + envelopeBlock("e1", "env-1", 1), 0ms},
         {"id: e2\ndata: {\"id\":\"env-2\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{}}\n", 10ms}},
        false));
    Recorder recorder;
    auto subscription = startStream(server, recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.count("end") == 1; }));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open", "connected", "retry 2500", "retry 300",
                                                      "event env-1 while position none/none", "end"}));
    EXPECT_FALSE(subscription->isClosed());
    EXPECT_EQ(subscription->lastEventId(), u"e1"_s);
}

TEST_F(VexlorSSEClientTest, FollowsARedirectToTheStream)
{
    LoopbackServer server;
    ScriptedResponse redirect = ScriptedResponse::empty(307);
    redirect.headers = {{"Location", server.url(u"/api/v1/events/stream-moved"_s).toString().toStdString()}};
    server.enqueue(redirect);
    server.enqueue(stream({{envelopeBlock("e1", "env-1", 1), 0ms}}, true));
    Recorder recorder;
    auto subscription = startStream(server, recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.count("event") == 1 || recorder.count("error") == 1; }));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open", "connected", "event env-1 while position none/none"}));
    EXPECT_EQ(server.requests().back().path, "/api/v1/events/stream-moved");
}

TEST_F(VexlorSSEClientTest, AnEndedStreamLetsGoOfItsHandlers)
{
    // The handlers often hold the screen's state; a stream that is over must not keep them (and
    // its reader) alive until its lifetime limit passes a day later.
    struct Case {
        const char *name;
        bool cancel;
    };
    for (const Case c : {Case{"body ends", false}, Case{"cancelled", true}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.enqueue(stream({{envelopeBlock("e1", "env-1", 1), 0ms}}, c.cancel));
        Recorder recorder;
        auto handlers = recorder.handlers();
        auto witness = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = witness;
        handlers.onComment = [witness](const QString &) {};
        witness.reset();
        auto subscription = VexlorSSEClient::start(
            eventStreamRequest(server.url(), u"/events/stream"_s, {}, std::nullopt), &session, handlers);
        handlers = {};
        ASSERT_TRUE(waitUntil([&] { return recorder.count("event") == 1; }));
        if (c.cancel)
            subscription->cancel();
        EXPECT_TRUE(waitUntil([&] { return watched.expired(); }, 3s));
    }
}

TEST_F(VexlorSSEClientTest, CancelledStreamsCloseTheirConnectionsAtOnce)
{
    // Qt keeps at most six connections per host: a stream whose socket stays open after cancel()
    // would leave no connection for the seventh. Each round opens a stream, reads its first event,
    // cancels it, and waits until the server has seen the connection go.
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) {
        ScriptedResponse response = stream({{envelopeBlock("e1", "env-1", 1), 0ms}}, true);
        response.heartbeat = 10ms;
        return response;
    });
    for (size_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        Recorder recorder;
        auto subscription = startStream(server, recorder);
        ASSERT_TRUE(waitUntil([&] { return recorder.count("event") == 1; }));
        subscription->cancel();
        ASSERT_TRUE(waitUntil([&] { return server.endedStreams() == round; }))
            << "the server still holds the connection of a cancelled stream";
        EXPECT_EQ(recorder.count("error"), 0u);
    }
    EXPECT_EQ(server.requestCount(), 10u);
}

// The server drops the stream: the reply reports its error, and its end comes a moment later. A
// cancel in between (a reconnect, a screen that closed) must not abort the failed reply on top:
// Qt would report a second error on it ("this method must only be called once").
TEST_F(VexlorSSEClientTest, AStreamCancelledAfterItFailedIsNotAbortedAgain)
{
    for (const ScriptedResponse::Ending ending : {ScriptedResponse::Ending::cut, ScriptedResponse::Ending::reset}) {
        SCOPED_TRACE(ending == ScriptedResponse::Ending::cut ? "cut" : "reset");
        LoopbackServer server;
        ScriptedResponse response = stream({{envelopeBlock("e1", "env-1", 1), 0ms}}, false);
        response.ending = ending;
        server.enqueue(response);
        LogCapture log;
        Recorder recorder;
        auto subscription = startStream(server, recorder);
        QNetworkReply *reply = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (reply = session.findChild<QNetworkReply *>()) != nullptr; }));
        bool failed = false;
        QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [&] {
            failed = true;
            subscription->cancel();
        });
        ASSERT_TRUE(waitUntil([&] { return failed; })) << "the dropped stream never failed";
        ASSERT_TRUE(waitForPostedEvents());
        EXPECT_FALSE(log.contains(u"must only be called once"_s));
        EXPECT_EQ(recorder.count("error"), 0u) << "a cancelled stream reported its failure";
    }
}
