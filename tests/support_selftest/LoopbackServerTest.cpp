/*
 * Checks a loopback HTTP server that gives out scripted answers and records the requests it gets.
 * A test queues its answer before the request goes out, then fetches it with Qt's network classes
 * or a plain httplib client and compares the bytes. The Qt requests are coroutines that runTask
 * drives to their end.
 */
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace std::chrono_literals;
using namespace vexlor::test;

namespace {

// A null body sends a GET, any other a POST. The URL and body are taken by value so the coroutine
// keeps them while suspended; the network manager is a reference and must outlive it.
QCoro::Task<QByteArray> fetch(QNetworkAccessManager &network, QUrl url, QByteArray body)
{
    QNetworkRequest request(url);
    request.setRawHeader("X-Probe", "1");
    std::unique_ptr<QNetworkReply> reply(body.isNull() ? network.get(request) : network.post(request, body));
    co_await reply.get();
    co_return reply->readAll();
}

} // namespace

TEST(LoopbackServer, RecordsTheRawRequestAndServesScriptedAnswers)
{
    LoopbackServer server;
    server.enqueue(ScriptedResponse::json(201, R"({"ok":true})"));
    QNetworkAccessManager network;
    QUrl url = server.url(QStringLiteral("/api/v1/sessions/a%2Fb"));
    // Path and query must arrive still encoded: decoding %2F would split one path segment in two.
    url.setQuery(QStringLiteral("q=c%2B%2B&limit=2"), QUrl::StrictMode);
    EXPECT_EQ(runTask(fetch(network, url, QByteArray("{\"x\":1}"))), QByteArray(R"({"ok":true})"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/v1/sessions/a%2Fb");
    EXPECT_EQ(requests[0].query, "q=c%2B%2B&limit=2");
    // Sent as X-Probe and looked up in lower case, as header names ignore case.
    EXPECT_EQ(requests[0].header("x-probe"), "1");
    EXPECT_EQ(requests[0].body, "{\"x\":1}");
}

TEST(LoopbackServer, StreamsChunksWithPauses)
{
    LoopbackServer server;
    ScriptedResponse stream;
    stream.contentType = "text/event-stream";
    // The blank line ending the first event arrives only with the second chunk, so the pause falls
    // inside an event.
    stream.chunks = {{"data: one\n", 0ms}, {"\ndata: two\n\n", 30ms}};
    server.enqueue(stream);
    QNetworkAccessManager network;
    EXPECT_EQ(runTask(fetch(network, server.url(QStringLiteral("/events/stream")), QByteArray())),
              QByteArray("data: one\n\ndata: two\n\n"));
}

TEST(LoopbackServer, CanBeDestroyedRightAfterCreation)
{
    // No request is made; repeating gives a clash between starting and stopping more chances to
    // show.
    for (int i = 0; i < 5; ++i) {
        LoopbackServer server;
        EXPECT_GT(server.port(), 0);
    }
}

TEST(LoopbackServer, AnswersUncompressedToAClientThatAcceptsCompression)
{
    LoopbackServer server;
    // Long and repetitive, so compressing it would pay off.
    const std::string body = R"({"data":[)" + std::string(4000, ' ') + "]}";
    server.enqueue(ScriptedResponse::json(200, body));
    httplib::Client client("127.0.0.1", server.port());
    client.set_decompress(false); // what went over the wire, as it went
    const httplib::Result result = client.Get("/transcript", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(result->has_header("Content-Encoding")) << result->get_header_value("Content-Encoding");
    EXPECT_EQ(result->body, body);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
}
