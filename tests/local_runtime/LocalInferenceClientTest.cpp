/*
 * Runs the chat-completions client against a scripted HTTP server and checks what goes over the
 * wire as well as the events or errors that come back. Most tests queue an answer on the server,
 * start a request through `run` and compare the resulting `Outcome`, which holds the events and,
 * if reading failed, the exception. The answer has to be queued before the request is made. The
 * tests about buffering and cancelling hold the stream themselves, because they must act between
 * two reads. Body encoding and URL building are checked by direct calls that need no server.
 */
#include "VexlorOS/local_runtime/LocalInferenceClient.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/JSONCoding.h"
#include "tests/support/FakeChatServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::ChatStreamScript;
using vexlor::test::FakeChatServer;
using vexlor::test::runTask;
using Event = LocalInferenceEvent;

namespace {

// The request body joins the first two values the other way round, as "openai/gpt-5". The third
// value, "high", does not appear in the expected body.
const ModelRef model{u"gpt-5"_s, u"openai"_s, u"high"_s};

// After role and text come the tool calls, the id of the call being answered and the tool name.
// They stay empty here, so the encoded messages carry nothing but role and content.
std::vector<LocalChatMessage> conversation()
{
    return {{LocalChatMessage::Role::system, u"You help."_s, {}, {}, {}},
            {LocalChatMessage::Role::user, u"List files"_s, {}, {}, {}}};
}

// Both fields can be filled at once: events that arrived before a failure are kept beside it. A
// null `failure` means the stream came to its normal end.
struct Outcome {
    std::vector<Event> events;
    std::exception_ptr failure;
};

// Takes the stream by value so that the coroutine frame owns it until the last read; a reference
// would dangle once the caller's temporary is gone. Catching everything lets the events read so
// far be returned together with the error instead of being lost in unwinding.
QCoro::Task<Outcome> readAll(LocalInferenceStream stream)
{
    Outcome outcome;
    try {
        // An empty optional marks the end of the stream; an error arrives as an exception thrown
        // out of the await.
        while (auto event = co_await stream.next())
            outcome.events.push_back(std::move(*event));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Returns once the stream has ended or failed, so callers may pass a temporary client: it lives
// until the whole expression is done. An answer that is held open needs a client with a short
// timeout, or this would keep waiting.
Outcome run(const LocalInferenceClient &client, const JSONArray &tools = {})
{
    return runTask(readAll(client.stream(model, conversation(), tools, u"sk-test"_s)));
}

// An exception pointer can be inspected by rethrowing it and catching the wanted type. Nullopt
// stands both for no failure and for a failure of another type, so an assertion on the result
// covers the two together. The error is returned as a copy and does not depend on the exception
// object.
std::optional<LocalInferenceError> inferenceError(const Outcome &outcome)
{
    try {
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
    } catch (const LocalInferenceError &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

TEST(LocalInferenceClient, StreamsTextSplitToolCallsUsageAndDone)
{
    FakeChatServer server;
    // The arguments of the first call are sent in three fragments, `{"pa`, `th":` and `"."}`,
    // which have to come back joined as `{"path":"."}`. The pause between the two texts lets them
    // arrive apart.
    server.enqueue(ChatStreamScript()
                       .text("Looking")
                       .pause(20ms)
                       .text(" now.")
                       .toolCall(0, "call_a", "list_dir", {"{\"pa", "th\":", "\".\"}"})
                       .toolCall(1, "call_b", "grep", {"{\"pattern\":\"TODO\"}"})
                       .finish("tool_calls")
                       .usage(1200, 80)
                       .done());
    LocalInferenceClient client(server.baseURL());
    const Outcome outcome = run(client);
    ASSERT_FALSE(outcome.failure);
    // Text is passed on piece by piece, while tool calls are held back until they are complete and
    // then come as one event with both calls. That event precedes the usage because the finish
    // reason, which releases the calls, was sent first.
    EXPECT_EQ(outcome.events,
              (std::vector<Event>{Event::textDelta(u"Looking"_s), Event::textDelta(u" now."_s),
                                  Event::toolCalls({{u"call_a"_s, u"list_dir"_s, u"{\"path\":\".\"}"_s},
                                                    {u"call_b"_s, u"grep"_s, u"{\"pattern\":\"TODO\"}"_s}}),
                                  Event::usage(1200, 80), Event::done()}));

    // Must stop the test on a mismatch, since `front()` on an empty list is undefined.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "text/event-stream, application/json");
}

TEST(LocalInferenceClient, RequestBodyCarriesModelMessagesStreamOptionsAndToolsOnlyWhenGiven)
{
    FakeChatServer server;
    // Each run takes one scripted answer, so the two requests below need two.
    server.enqueue(ChatStreamScript().done());
    server.enqueue(ChatStreamScript().done());
    LocalInferenceClient client(server.baseURL());
    const JSONArray tools = {
        JSONObject{{u"type"_s, u"function"_s}, {u"function"_s, JSONObject{{u"name"_s, u"shell"_s}}}}};
    run(client, tools);
    run(client);

    const auto bodies = server.requestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    const JSONValue withTools = decodeJSONValue(QByteArrayView(bodies[0]));
    // Decoded values are compared instead of bytes, so spacing in the body does not matter. The
    // tool list is expected unchanged, with "tool_choice" set to "auto" beside it.
    const JSONValue expected = decodeJSONValue(QByteArrayView(
        R"({"model":"openai/gpt-5","messages":[{"role":"system","content":"You help."},)"
        R"({"role":"user","content":"List files"}],"stream":true,"stream_options":{"include_usage":true},)"
        R"("tools":[{"type":"function","function":{"name":"shell"}}],"tool_choice":"auto"})"));
    EXPECT_EQ(withTools, expected);

    JSONObject withoutTools = *decodeJSONValue(QByteArrayView(bodies[1])).asObject();
    // Without tools both keys have to be absent, not present with an empty list or null. The
    // stream options do not depend on tools and stay.
    EXPECT_FALSE(withoutTools.contains(u"tools"_s));
    EXPECT_FALSE(withoutTools.contains(u"tool_choice"_s));
    EXPECT_TRUE(withoutTools.contains(u"stream_options"_s));
}

TEST(LocalInferenceClient, MessageEncodingTable)
{
    using Role = LocalChatMessage::Role;
    // Arguments travel as a string that itself contains JSON, which is why their quotes are
    // escaped once more in the expected bodies.
    const std::vector<LocalToolCall> calls = {{u"c1"_s, u"shell"_s, u"{\"command\":\"ls\"}"_s}};
    struct Case {
        const char *name;
        LocalChatMessage message;
        const char *json;
    };
    // Missing text becomes "" for user and tool messages, but null for an assistant message with
    // calls, even when its text is present and empty. That same case also fills the call id and
    // name with "x" and "y" to show that an assistant message leaves them out. A tool message
    // carries each of the two when it is set.
    const std::vector<Case> table = {
        {"user without content sends empty text",
         {Role::user, std::nullopt, {}, {}, {}},
         R"({"role":"user","content":""})"},
        {"system", {Role::system, u"Be brief."_s, {}, {}, {}}, R"({"role":"system","content":"Be brief."})"},
        {"assistant text", {Role::assistant, u"Done."_s, {}, {}, {}}, R"({"role":"assistant","content":"Done."})"},
        {"assistant with calls and no text sends null content",
         {Role::assistant, std::nullopt, calls, {}, {}},
         R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function",)"
         R"("function":{"name":"shell","arguments":"{\"command\":\"ls\"}"}}]})"},
        {"assistant with calls and empty text sends null content",
         {Role::assistant, u""_s, calls, u"x"_s, u"y"_s},
         R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function",)"
         R"("function":{"name":"shell","arguments":"{\"command\":\"ls\"}"}}]})"},
        {"assistant with calls and text",
         {Role::assistant, u"Checking."_s, calls, {}, {}},
         R"({"role":"assistant","content":"Checking.","tool_calls":[{"id":"c1","type":"function",)"
         R"("function":{"name":"shell","arguments":"{\"command\":\"ls\"}"}}]})"},
        {"tool answer",
         {Role::tool, u"a.txt"_s, {}, u"c1"_s, u"shell"_s},
         R"({"role":"tool","content":"a.txt","tool_call_id":"c1","name":"shell"})"},
        {"tool answer without call id or name",
         {Role::tool, std::nullopt, {}, {}, {}},
         R"({"role":"tool","content":""})"},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        // Building the body needs neither a server nor a client object. With a single message per
        // case, the expected array has exactly one element, so an additional message would fail
        // the comparison too.
        const QByteArray body = LocalInferenceClient::makeBody(model, {c.message}, {});
        const JSONValue messages = decodeJSONValue(QByteArrayView(body)).asObject()->at(u"messages"_s);
        EXPECT_EQ(messages, JSONValue(JSONArray{decodeJSONValue(QByteArrayView(c.json))})) << body.toStdString();
    }
}

// An HTTP error becomes a message made of a fixed prefix, the status and at most 300 characters of
// the body with its line ends removed. In this table 429, 500 and 503 are retryable, while 400,
// 401 and 499 are not.
TEST(LocalInferenceClient, ErrorAnswersTable)
{
    const std::string longLine(1000, 'x');
    std::string manyLines;
    // Each line has five characters plus a line end, so 200 lines give 1000 characters once
    // joined. The expected 300 characters cover 60 lines; if line ends counted towards the limit,
    // only 50 would fit.
    for (int i = 0; i < 200; ++i)
        manyLines += "line" + std::to_string(i % 10) + "\n";
    std::string joined;
    for (int i = 0; i < 200; ++i)
        joined += "line" + std::to_string(i % 10);

    struct Case {
        const char *name;
        int status;
        std::string body;
        QString message;
        bool retryable;
    };
    const std::vector<Case> table = {
        {"401 with one long line", 401, longLine, u"Vexlor inference HTTP 401: "_s + QString(300, u'x'), false},
        {"503 with an empty body", 503, "", u"Vexlor inference HTTP 503: "_s, true},
        {"429 is retryable", 429, "slow down\n", u"Vexlor inference HTTP 429: slow down"_s, true},
        {"499 is not", 499, "closed", u"Vexlor inference HTTP 499: closed"_s, false},
        {"many short lines are joined without line ends", 500, manyLines,
         u"Vexlor inference HTTP 500: "_s + QString::fromStdString(joined.substr(0, 300)), true},
        {"characters, not bytes, are counted", 400,
         [] {
             // The letter takes two bytes in UTF-8, so 310 of them make 620 bytes. A cut after 300
             // bytes would leave 150 letters, whereas the expected text has 300.
             std::string s;
             for (int i = 0; i < 310; ++i)
                 s += "é";
             return s;
         }(),
         u"Vexlor inference HTTP 400: "_s + QString(300, u'é'), false},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps an unused answer from reaching the next one.
        FakeChatServer server;
        server.enqueueError(c.status, c.body);
        const Outcome outcome = run(LocalInferenceClient(server.baseURL()));
        EXPECT_TRUE(outcome.events.empty());
        const auto error = inferenceError(outcome);
        // Guards the dereferences below; a failure here ends the whole table, not just the current
        // case.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->retryable, c.retryable);
    }
}

// Refused, malformed and stalled requests all have to surface as `NetworkError`, unlike HTTP error
// statuses, which give a `LocalInferenceError`.
TEST(LocalInferenceClient, ABrokenConnectionEndsWithTheTransportErrorAfterWhatArrived)
{
    FakeChatServer server;
    const QUrl base = server.baseURL();
    // Relies on nothing listening on port 1 of the local machine, so the connection fails without
    // any answer.
    LocalInferenceClient refused(QUrl(u"http://127.0.0.1:1"_s));
    const Outcome outcome = run(refused);
    EXPECT_TRUE(outcome.events.empty());
    ASSERT_TRUE(outcome.failure);
    EXPECT_THROW(std::rethrow_exception(outcome.failure), NetworkError);

    // A configured base URL that is no URL at all fails each stream, never the process.
    const Outcome invalid = run(LocalInferenceClient(LocalInferenceClient::resolveBaseURL(u"ht tp://bad url"_s)));
    ASSERT_TRUE(invalid.failure);
    EXPECT_THROW(std::rethrow_exception(invalid.failure), NetworkError);

    // An idle answer runs into the (injected) transfer timeout.
    server.enqueue(ChatStreamScript().text("partial").holdOpen());
    const Outcome timedOut = run(LocalInferenceClient(base, {}, 300ms));
    // The text received before the stall still reaches the reader; the timeout comes after it and
    // does not replace it.
    EXPECT_EQ(timedOut.events, std::vector<Event>{Event::textDelta(u"partial"_s)});
    ASSERT_TRUE(timedOut.failure);
    // Caught by hand because the contents of the error matter, not just its type. The assertion
    // above ensures a non-null pointer, so the rethrow does throw and one of the handlers runs.
    try {
        std::rethrow_exception(timedOut.failure);
    } catch (const NetworkError &error) {
        // The session shows this text: a stalled request timed out, nothing cancelled it.
        EXPECT_TRUE(error.isTimeout()) << error.code;
        EXPECT_EQ(error.description, u"The request timed out."_s);
    } catch (...) {
        ADD_FAILURE() << "not a transport error";
    }
}

TEST(LocalInferenceClient, EventsQueueUpWithoutAReaderAndACancelledReadEndsTheSequence)
{
    FakeChatServer server;
    server.enqueue(ChatStreamScript().text("a").text("b").holdOpen());
    LocalInferenceClient client(server.baseURL());
    LocalInferenceStream stream = client.stream(model, conversation(), {}, u"k"_s);
    // Nobody reads while the answer arrives: it waits in the buffer.
    ASSERT_TRUE(vexlor::test::waitUntil([&] { return stream.queue() && stream.queue()->waitingCount() == 2; }));
    // The answer is held open, so two waiting events do not mean that the queue has ended.
    EXPECT_FALSE(stream.queue()->isEnded());

    // The reader takes both, then waits for more until its token is cancelled.
    CancelToken token;
    // Shared between the test and the coroutine, so the test can watch the list grow while the
    // read is still suspended.
    auto events = std::make_shared<std::vector<Event>>();
    // Everything is passed as a parameter, because parameters are kept in the coroutine frame
    // while captures would stay in the lambda object. The stream is a reference and has to outlive
    // the read.
    auto readUntilCancelled = [](LocalInferenceStream &s, CancelToken t,
                                 std::shared_ptr<std::vector<Event>> read) -> QCoro::Task<> {
        while (auto event = co_await s.next(t))
            read->push_back(std::move(*event));
    };
    auto reading = readUntilCancelled(stream, token, events);
    // Waiting for both events before cancelling makes sure that the cancel hits a read that is
    // waiting for more, not one that still has buffered events to take.
    ASSERT_TRUE(vexlor::test::waitUntil([&] { return events->size() == 2; }));
    // Has to come before `runTask`: the server holds the answer open, so without the cancel the
    // read would not finish.
    token.cancel();
    runTask(std::move(reading));
    EXPECT_EQ(*events, (std::vector<Event>{Event::textDelta(u"a"_s), Event::textDelta(u"b"_s)}));
    EXPECT_FALSE(stream.queue()->isEnded()) << "the answer itself goes on; only the read ended";
}

TEST(LocalInferenceClient, DroppingTheStreamCancelsTheRequest)
{
    FakeChatServer server;
    server.enqueue(ChatStreamScript().text("thinking").holdOpen());
    // The client gets a manager that the test also holds. Replies are children of their manager,
    // so counting those children shows whether a request is still alive.
    auto network = std::make_shared<QNetworkAccessManager>();
    LocalInferenceClient client(server.baseURL(), network);
    {
        // Lives in an inner scope so that leaving the scope drops the stream while the client, the
        // manager and the server all continue to exist.
        LocalInferenceStream stream = client.stream(model, conversation(), {}, u"k"_s);
        ASSERT_EQ(runTask(stream.next()), std::optional<Event>(Event::textDelta(u"thinking"_s)));
        // Shows that there is a live reply to lose; otherwise the final check could pass without
        // anything having been aborted.
        EXPECT_EQ(network->findChildren<QNetworkReply *>().size(), 1);
    }
    // The reader let go: the reply is aborted and goes away although the service still streams.
    EXPECT_TRUE(vexlor::test::waitUntil([&] {
        // An object released with `deleteLater` disappears when its deferred-delete event is
        // handled, so the poll delivers those events itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return network->findChildren<QNetworkReply *>().isEmpty();
    }));
}

TEST(LocalInferenceClient, BaseURLResolution)
{
    // A missing or blank value gives the default address, and surrounding white space is trimmed
    // from any other value.
    EXPECT_EQ(LocalInferenceClient::resolveBaseURL(std::nullopt), LocalInferenceClient::defaultBaseURL());
    EXPECT_EQ(LocalInferenceClient::resolveBaseURL(u" \n\t"_s), LocalInferenceClient::defaultBaseURL());
    EXPECT_EQ(LocalInferenceClient::resolveBaseURL(u"  https://ai.example.test/api \n"_s),
              QUrl(u"https://ai.example.test/api"_s));

    // Follows the property-list route to the same rules. An empty string, a number such as 42 and
    // a missing key all lead to the default address.
    const auto fromList = [](JSONObject list) { return LocalInferenceClient::fromPropertyList(list).baseURL(); };
    EXPECT_EQ(fromList({{u"VexlorAIBaseURL"_s, u" https://ai.example.test\n"_s}}), QUrl(u"https://ai.example.test"_s));
    EXPECT_EQ(fromList({{u"VexlorAIBaseURL"_s, u""_s}}), LocalInferenceClient::defaultBaseURL());
    EXPECT_EQ(fromList({{u"VexlorAIBaseURL"_s, 42}}), LocalInferenceClient::defaultBaseURL());
    EXPECT_EQ(fromList({}), LocalInferenceClient::defaultBaseURL());

    struct Case {
        const char *base;
        const char *url;
    };
    // The endpoint is appended to the path of the base, not put in its place: "/api" and "/api/"
    // both give "/api/v1/chat/completions", without a doubled slash.
    for (const Case c : {Case{"https://ai.example.test", "https://ai.example.test/v1/chat/completions"},
                         Case{"https://ai.example.test/", "https://ai.example.test/v1/chat/completions"},
                         Case{"https://ai.example.test/api", "https://ai.example.test/api/v1/chat/completions"},
                         Case{"https://ai.example.test/api/", "https://ai.example.test/api/v1/chat/completions"}}) {
        LocalInferenceClient client{QUrl(QString::fromUtf8(c.base))};
        EXPECT_EQ(client.makeRequest(u"k"_s).url().toString(), QString::fromUtf8(c.url)) << c.base;
    }
}
