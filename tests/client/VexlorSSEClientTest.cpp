#include "VexlorOS/client/VexlorSSEClient.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorSSEHandoff.h"
#include "tests/client/VexlorSSETestTransport.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

// Where a test's event-stream session reads: on the test's own thread, or on a thread of its own,
// as the transport's session does.
enum class SessionThread { window, own };

// A session that calls `whileMakingRequest` (when set) as it makes each request, on its own
// thread: inside the stream's start, after it looked for a cancel and before it has the reply;
// and `madeReply` with the reply, before the reply can have signalled anything.
class HookedSession : public QNetworkAccessManager {
public:
    std::function<void()> whileMakingRequest;
    std::function<void(QNetworkReply *)> madeReply;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        if (whileMakingRequest)
            whileMakingRequest();
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
        if (madeReply)
            madeReply(reply);
        return reply;
    }
};

class StreamSession {
public:
    explicit StreamSession(SessionThread where) : session(new HookedSession)
    {
        if (where == SessionThread::own) {
            session->moveToThread(&thread);
            thread.start();
        }
    }
    ~StreamSession()
    {
        if (!thread.isRunning()) {
            delete session;
            return;
        }
        QMetaObject::invokeMethod(
            session, [doomed = session] { delete doomed; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    StreamSession(const StreamSession &) = delete;
    StreamSession &operator=(const StreamSession &) = delete;

    // The replies the session holds, counted on its own thread.
    size_t replies() const
    {
        size_t count = 0;
        QMetaObject::invokeMethod(
            session, [&] { count = size_t(session->findChildren<QNetworkReply *>().size()); },
            thread.isRunning() ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
        return count;
    }

    HookedSession *const session;
    QThread thread;
};

class StreamTest : public ::testing::Test {
protected:
    explicit StreamTest(SessionThread where) : streams(where) {}

    std::shared_ptr<VexlorSSESubscription> startStream(LoopbackServer &server, Recorder &recorder)
    {
        auto subscription = VexlorSSEClient::start(
            eventStreamRequest(server.url(), u"/events/stream"_s, {{u"aggregateId"_s, u"s1"_s}}, std::nullopt),
            streams.session, recorder.handlers());
        recorder.subscription = subscription;
        return subscription;
    }

    StreamSession streams;
};

// Every stream of these tests reads on a session of the test's own thread, where the test can
// act on the reply itself.
class VexlorSSEClientTest : public StreamTest {
protected:
    VexlorSSEClientTest() : StreamTest(SessionThread::window) {}
};

// The handlers see the same whichever thread the stream is read on.
class VexlorSSEClientOnEitherThread : public StreamTest, public ::testing::WithParamInterface<SessionThread> {
protected:
    VexlorSSEClientOnEitherThread() : StreamTest(GetParam()) {}
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Sessions, VexlorSSEClientOnEitherThread,
                         ::testing::Values(SessionThread::window, SessionThread::own), [](const auto &info) {
                             return std::string(info.param == SessionThread::window ? "OnTheWindowsThread"
                                                                                    : "OnAThreadOfItsOwn");
                         });

TEST_P(VexlorSSEClientOnEitherThread, PublishesTheResumePositionAfterEachHandlerReturns)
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

TEST_P(VexlorSSEClientOnEitherThread, NothingIsCalledAfterCancel)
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

TEST_P(VexlorSSEClientOnEitherThread, CancelInsideAHandlerStopsTheRestOfTheChunk)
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
                                          streams.session, handlers);
    ASSERT_TRUE(waitUntil([&] { return recorder.count("event") >= 1; }));
    // The chunk is read in one go: the rest of it would have been handled by now.
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open", "connected", "event env-1"}));
}

TEST_P(VexlorSSEClientOnEitherThread, ReleasingTheLastOwnerCancelsTheStream)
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
TEST_P(VexlorSSEClientOnEitherThread, BadStatusFailsWithTheStreamText)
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
        ASSERT_TRUE(waitUntil([&] { return streams.replies() == 0; }));
        ASSERT_TRUE(waitForPostedEvents());
        EXPECT_FALSE(log.contains(u"must only be called once"_s));
    }
}

TEST_P(VexlorSSEClientOnEitherThread, RefusedConnectionFailsWithANetworkError)
{
    // A port that was just free: nothing listens there any more.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    QUrl closed(u"http://127.0.0.1:%1"_s.arg(probe.serverPort()));
    probe.close();
    Recorder recorder;
    auto subscription = VexlorSSEClient::start(eventStreamRequest(closed, u"/events/stream"_s, {}, std::nullopt),
                                               streams.session, recorder.handlers());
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

TEST_P(VexlorSSEClientOnEitherThread, BodyEndingDropsItsUnfinishedBlockAndReportsTheEnd)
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

TEST_P(VexlorSSEClientOnEitherThread, FollowsARedirectToTheStream)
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

TEST_P(VexlorSSEClientOnEitherThread, AnEndedStreamLetsGoOfItsHandlers)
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
            eventStreamRequest(server.url(), u"/events/stream"_s, {}, std::nullopt), streams.session, handlers);
        handlers = {};
        ASSERT_TRUE(waitUntil([&] { return recorder.count("event") == 1; }));
        if (c.cancel)
            subscription->cancel();
        EXPECT_TRUE(waitUntil([&] { return watched.expired(); }, 3s));
    }
}

TEST_P(VexlorSSEClientOnEitherThread, CancelledStreamsCloseTheirConnectionsAtOnce)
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

// A cancel reaches a stream whatever step of its start it comes at: before the start's first turn,
// in onOpen, while the request is being made (before the reader is there to hear it), as the head
// arrives, after the first event, and at random moments while the session's thread starts it. Each
// stream that reached the server is ended at once, so no connection is left held (six held ones
// would stall every later stream to the host), and a stream opened afterwards still runs.
TEST_P(VexlorSSEClientOnEitherThread, ACancelAtAnyStepOfTheStartLeavesNoConnection)
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) {
        return heartbeating(stream({{envelopeBlock("e1", "env-1", 1), 0ms}}, true));
    });
    // The streams the server answers and has not seen end yet.
    const auto held = [&] { return server.requestCount() - server.endedStreams(); };
    enum class Step {
        beforeTheFirstTurn,
        inOnOpen,
        whileTheRequestIsMade,
        asTheHeadArrives,
        afterTheFirstEvent,
        atRandom
    };
    const std::vector<std::pair<Step, const char *>> steps = {
        {Step::beforeTheFirstTurn, "before the start's first turn"},
        {Step::inOnOpen, "in onOpen"},
        {Step::whileTheRequestIsMade, "while the request is made"},
        {Step::asTheHeadArrives, "as the head arrives"},
        {Step::afterTheFirstEvent, "after the first event"},
        {Step::atRandom, "0 to 400 microseconds after the start's first turn"},
    };
    LogCapture log;
    constexpr int rounds = 40;
    for (const auto &[step, name] : steps) {
        SCOPED_TRACE(name);
        // The stream of the round: the session's hook reads it on the session's thread.
        auto current = std::make_shared<std::atomic<VexlorSSESubscription *>>(nullptr);
        const auto cancel = [current] {
            if (VexlorSSESubscription *subscription = current->load())
                subscription->cancel();
        };
        // Set while no request is being made: the last step's are all made (replies() below runs
        // after whatever the session's thread had to do).
        streams.session->whileMakingRequest = step == Step::whileTheRequestIsMade ? cancel : std::function<void()>();
        for (int round = 0; round < rounds; ++round) {
            Recorder recorder;
            auto handlers = recorder.handlers();
            const auto onOpen = handlers.onOpen;
            handlers.onOpen = [onOpen, cancel, round, step = step] {
                onOpen();
                if (step == Step::inOnOpen)
                    cancel();
                // Once this turn is over, the request is on its way to the session's thread.
                if (step == Step::atRandom) {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [cancel, round] {
                            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round * 10);
                            while (std::chrono::steady_clock::now() < until) {
                            }
                            cancel();
                        },
                        Qt::QueuedConnection);
                }
            };
            if (step == Step::asTheHeadArrives)
                handlers.onConnected = cancel;
            if (step == Step::afterTheFirstEvent) {
                const auto onEvent = handlers.onEvent;
                handlers.onEvent = [onEvent, cancel](const EventEnvelope &envelope, const VexlorSSERawEvent &raw) {
                    onEvent(envelope, raw);
                    cancel();
                };
            }
            const std::shared_ptr<VexlorSSESubscription> subscription = VexlorSSEClient::start(
                eventStreamRequest(server.url(), u"/events/stream"_s, {}, std::nullopt), streams.session, handlers);
            current->store(subscription.get());
            if (step == Step::beforeTheFirstTurn)
                cancel();
            ASSERT_TRUE(waitUntil([&] { return subscription->isClosed(); })) << "round " << round;
            ASSERT_TRUE(waitUntil([&] { return streams.replies() == 0; })) << "round " << round << ": a reply stays";
            current->store(nullptr);
            EXPECT_EQ(recorder.count("error") + recorder.count("end"), 0u) << "round " << round;
        }
        EXPECT_TRUE(waitUntil([&] { return held() == 0; }, 10s))
            << held() << " of " << server.requestCount() << " cancelled streams still hold their connection";
    }
    streams.session->whileMakingRequest = {};
    // Every connection is free: a stream opened now runs.
    Recorder recorder;
    auto subscription = startStream(server, recorder);
    EXPECT_TRUE(waitUntil([&] { return recorder.count("event") == 1; })) << "a later stream stalls";
    subscription->cancel();
    ASSERT_TRUE(waitUntil([&] { return held() == 0; }));
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_FALSE(log.contains(u"must only be called once"_s));
}

// The server drops the stream: the reply reports its error, and its end comes a moment later. A
// cancel in between (a reconnect, a screen that closed) must not abort the failed reply on top:
// Qt would report a second error on it ("this method must only be called once").
TEST_F(VexlorSSEClientTest, AStreamCancelledAfterItFailedIsNotAbortedAgain)
{
    for (const ScriptedResponse::Ending ending : {ScriptedResponse::Ending::cut, ScriptedResponse::Ending::reset}) {
        SCOPED_TRACE(ending == ScriptedResponse::Ending::cut ? "cut" : "reset");
        LoopbackServer server;
        server.setHandler([ending](const RecordedRequest &) {
            ScriptedResponse response = stream({{envelopeBlock("e1", "env-1", 1), 0ms}}, false);
            response.ending = ending;
            return response;
        });
        LogCapture log;
        bool failed = false;
        // Qt sends a request again when its connection closes early, and at times takes the cut
        // answer to that as a whole one, ending the stream without an error: then the stream is
        // opened anew until a drop is reported.
        for (int attempt = 1; attempt <= 10 && !failed; ++attempt) {
            Recorder recorder;
            std::shared_ptr<VexlorSSESubscription> subscription;
            // Heard before the reply can signal anything, however fast the server drops the stream.
            streams.session->madeReply = [&](QNetworkReply *reply) {
                QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [&] {
                    failed = true;
                    subscription->cancel();
                });
            };
            subscription = startStream(server, recorder);
            ASSERT_TRUE(waitUntil([&] { return failed || recorder.count("end") == 1; }))
                << "the dropped stream neither failed nor ended";
            streams.session->madeReply = {};
            ASSERT_TRUE(waitForPostedEvents());
            if (failed) {
                EXPECT_EQ(recorder.count("error"), 0u) << "a cancelled stream reported its failure";
            }
        }
        EXPECT_TRUE(failed) << "the dropped stream never failed";
        EXPECT_FALSE(log.contains(u"must only be called once"_s));
    }
}

namespace {

// Holds this thread, turning no event loop, until `done` says so: while it is held, whatever the
// stream does happens elsewhere or waits in the thread's queue.
bool holdThreadUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Counts the events that reach a network reply on this thread.
class ReplyEvents : public QObject {
public:
    ReplyEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~ReplyEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *) override
    {
        if (qobject_cast<QNetworkReply *>(watched))
            ++count;
        return false;
    }
};

std::string floodOf(int count, const std::string &text = {})
{
    std::string flood;
    for (int i = 1; i <= count; ++i) {
        flood += "id: e" + std::to_string(i) + "\ndata: {\"id\":\"env-" + std::to_string(i) +
                 "\",\"type\":\"tool.progress\",\"createdAt\":\"t\",\"data\":{\"text\":\"" + text + "\"}}\n\n";
    }
    return flood;
}

std::vector<QString> envelopeIds(int count)
{
    std::vector<QString> ids;
    for (int i = 1; i <= count; ++i)
        ids.push_back(u"env-%1"_s.arg(i));
    return ids;
}

// An event-stream server over a plain socket, for what the loopback server cannot show: whether
// the client still takes what it sends. It answers one request with the stream's head, sends
// `body` once the test says go and closes. While it sends it looks at the client's receive window:
// a window that shuts means the client stopped reading its socket.
class FloodServer {
public:
    enum class Outcome { none, clientStoppedReading, sentAll };

    explicit FloodServer(std::string body) : m_body(std::move(body))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("flood server could not listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FloodServer()
    {
        m_stopping = true;
        m_go.open();
        m_thread.join();
        ::close(m_listener);
    }

    QUrl url() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port)); }
    void go() { m_go.open(); }
    // Waits (without an event loop) until the client stopped reading or took everything.
    Outcome outcome(std::chrono::milliseconds limit = 60s)
    {
        std::unique_lock hold(m_lock);
        m_changed.wait_for(hold, limit, [&] { return m_outcome != Outcome::none; });
        return m_outcome;
    }
    size_t sentAtOutcome() const
    {
        std::lock_guard hold(m_lock);
        return m_sentAtOutcome;
    }

private:
    void settle(Outcome outcome, size_t sent)
    {
        {
            std::lock_guard hold(m_lock);
            if (m_outcome != Outcome::none)
                return;
            m_outcome = outcome;
            m_sentAtOutcome = sent;
        }
        m_changed.notify_all();
    }

    bool waitFor(int fd, short events)
    {
        pollfd watched{fd, events, 0};
        while (!m_stopping) {
            if (::poll(&watched, 1, 50) > 0)
                return true;
        }
        return false;
    }

    void serve()
    {
        if (!waitFor(m_listener, POLLIN))
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && waitFor(client, POLLIN)) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, size_t(got));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        m_go.wait(60s);
        ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
        size_t sent = 0;
        while (sent < m_body.size() && !m_stopping) {
            const ssize_t wrote = ::send(client, m_body.data() + sent, m_body.size() - sent, MSG_NOSIGNAL);
            if (wrote > 0) {
                sent += size_t(wrote);
                continue;
            }
            if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            tcp_info info{};
            socklen_t length = sizeof info;
            // Everything that went out is acknowledged and the rest waits, and the kernel has
            // already probed the shut receive window and found it still shut: the client stopped
            // reading, not just fell behind for a moment.
            if (::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked == 0 &&
                info.tcpi_notsent_bytes > 0 && info.tcpi_probes > 0)
                settle(Outcome::clientStoppedReading, sent);
            pollfd writable{client, POLLOUT, 0};
            ::poll(&writable, 1, 10); // then looks again, writable or not
        }
        if (sent == m_body.size())
            settle(Outcome::sentAll, sent);
        ::close(client);
    }

    const std::string m_body;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    Latch m_go;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Outcome m_outcome = Outcome::none;
    size_t m_sentAtOutcome = 0;
};

} // namespace

// A flood sent while the window's thread is busy: the transport's own session reads and decodes
// it elsewhere meanwhile, and the window is then handed it a few events a turn, in order, none
// lost, on its own thread.
TEST(VexlorSSEClientFlood, IsReadElsewhereAndHandedToTheWindowAFewEventsATurn)
{
    constexpr int count = 2000;
    auto go = std::make_shared<std::atomic<bool>>(false);
    auto sent = std::make_shared<std::atomic<bool>>(false);
    ScriptedResponse response = stream({}, true);
    response.feed = [go, sent, flood = floodOf(count)]() -> std::optional<std::string> {
        if (!*go || sent->exchange(true))
            return std::nullopt;
        return flood;
    };
    response.finished = [sent] { return bool(*sent); };
    LoopbackServer server;
    server.enqueue(response);
    LoopbackStreamTransport transport(server.url());
    ReplyEvents replyEvents;

    // A turn of the window's loop ends when a marker posted during it comes through.
    QObject turns;
    bool markerPosted = false;
    int inThisTurn = 0;
    int mostInATurn = 0;
    bool connected = false;
    bool ended = false;
    bool elsewhere = false;
    std::vector<QString> received;
    VexlorSSEHandlers handlers;
    handlers.onConnected = [&] { connected = true; };
    handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
        received.push_back(envelope.id);
        elsewhere = elsewhere || QThread::currentThread() != turns.thread();
        mostInATurn = std::max(mostInATurn, ++inThisTurn);
        if (!std::exchange(markerPosted, true)) {
            QMetaObject::invokeMethod(
                &turns,
                [&] {
                    markerPosted = false;
                    inThisTurn = 0;
                },
                Qt::QueuedConnection);
        }
    };
    handlers.onEnd = [&] { ended = true; };
    auto subscription = transport.subscribeEvents(u"/events/stream"_s, {}, VexlorAuthRequirement::noneOrDeployment,
                                                  std::nullopt, handlers);
    ASSERT_TRUE(waitUntil([&] { return connected; }));
    *go = true;
    ASSERT_TRUE(holdThreadUntil([&] { return server.endedStreams() == 1; })) << "the flood was never sent";
    ASSERT_TRUE(waitUntil([&] { return ended; }, 30s));

    EXPECT_EQ(received, envelopeIds(count));
    EXPECT_FALSE(elsewhere) << "a handler ran off the thread that opened the stream";
    EXPECT_LE(mostInATurn, vexlor::detail::VexlorSSEHandoff::itemsPerTurn);
    EXPECT_EQ(replyEvents.count, 0) << "the stream's reply was read on the window's thread";
    EXPECT_EQ(subscription->lastEventId(), u"e%1"_s.arg(count));
}

// A window that does not keep up stops the reading: the client takes no more than its queue holds
// and the server waits, instead of everything sent piling up in memory. Once the window goes on,
// every event comes, in order, and then the end.
TEST(VexlorSSEClientFlood, AWindowThatDoesNotKeepUpStopsTheReading)
{
    // Far more than the queue, the reply's buffer and both sockets' buffers hold together.
    constexpr int count = 1000;
    FloodServer server(floodOf(count, std::string(64 * 1024, 'x')));
    LoopbackStreamTransport transport(server.url());
    bool connected = false;
    bool ended = false;
    std::vector<QString> received;
    VexlorSSEHandlers handlers;
    handlers.onConnected = [&] { connected = true; };
    handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
        received.push_back(envelope.id);
    };
    handlers.onEnd = [&] { ended = true; };
    auto subscription = transport.subscribeEvents(u"/events/stream"_s, {}, VexlorAuthRequirement::noneOrDeployment,
                                                  std::nullopt, handlers);
    ASSERT_TRUE(waitUntil([&] { return connected; }));
    server.go();
    // The window's thread takes nothing meanwhile.
    EXPECT_EQ(server.outcome(), FloodServer::Outcome::clientStoppedReading)
        << "the client read all " << server.sentAtOutcome() << " bytes while the window took none of them";
    ASSERT_TRUE(waitUntil([&] { return ended; }, 120s));
    EXPECT_EQ(received, envelopeIds(count));
}
