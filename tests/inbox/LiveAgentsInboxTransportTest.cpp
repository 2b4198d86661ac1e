/*
 * Runs the live inbox transport against a loopback HTTP server and checks what arrives there and
 * what comes back. Calls pass from the transport through the generated client and the HTTP
 * transport, which takes its credentials from an in-memory store, to the server, which records
 * each request and answers from a handler or a queue. A table of wire cases fixes the exact
 * request of the operations; the other tests cover decoding, ids that are refused before sending,
 * and error replies. The server has to be given its answers before a call is run.
 */
#include "VexlorOS/inbox/LiveAgentsInboxTransport.h"

#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/model/JSONCoding.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// Picks a reply by elimination, so the order of the checks matters: the workspace and transcript
// paths must be tested before the general GET, which would otherwise answer them with a session
// list. What remains at the end, creating and interrupting, gets a single session.
ScriptedResponse answerFor(const RecordedRequest &request)
{
    if (request.method == "DELETE")
        return ScriptedResponse::empty(204);
    if (request.path == "/api/v1/workspaces")
        return ScriptedResponse::json(200, R"({"cursor":{},"data":[)" +
                                               encodeJSON(FakeAgentsInboxFixtures::workspaceA()).toStdString() + "]}");
    if (request.path.ends_with("/transcript"))
        return ScriptedResponse::json(200, R"({"cursor":{},"data":[]})");
    const std::string session = encodeJSON(FakeAgentsInboxFixtures::sessions().front()).toStdString();
    if (request.method == "GET")
        return ScriptedResponse::json(200, R"({"cursor":{"next":"s_busy"},"data":[)" + session + "]}");
    return ScriptedResponse::json(200, session);
}

class LiveAgentsInboxTransportTest : public ::testing::Test {
protected:
    // Builds the whole client stack anew. It holds a pointer to the fixture's network manager, so
    // the result must not outlive the fixture; the tests keep it in a local variable, which is
    // gone before the fixture is destroyed.
    std::shared_ptr<LiveAgentsInboxTransport> live()
    {
        auto store = std::make_shared<InMemoryCredentialStore>(u"model-key"_s, u"proof-1"_s);
        auto provider = std::make_shared<StoredCredentialProvider>(store, u""_s);
        auto http = std::make_shared<VexlorHTTPTransport>(server.url(u"/"_s), u"/api/v1"_s, provider, &network);
        return std::make_shared<LiveAgentsInboxTransport>(VexlorGeneratedClient(http));
    }

    LoopbackServer server;
    QNetworkAccessManager network;
};

// These overloads turn tasks with different results into a plain Task<>, so that calls of all
// kinds fit one function type. The result is still awaited, so an exception reaches the caller.
// Taking the task by value keeps it alive in the coroutine frame.
QCoro::Task<> drop(QCoro::Task<SessionList> task)
{
    (void)co_await std::move(task);
}
QCoro::Task<> drop(QCoro::Task<WorkspaceList> task)
{
    (void)co_await std::move(task);
}
QCoro::Task<> drop(QCoro::Task<Session> task)
{
    (void)co_await std::move(task);
}
QCoro::Task<> drop(QCoro::Task<TranscriptPage> task)
{
    (void)co_await std::move(task);
}

// One call and the exact request it must produce. The target is the path with its query, still
// percent-encoded. An empty key or body means that the request must show none.
struct WireCase {
    const char *name;
    std::function<QCoro::Task<>(AgentsInboxTransporting &)> call;
    std::string method;
    std::string target;
    std::string idempotencyKey;
    std::string body;
};

std::vector<WireCase> wireCases()
{
    const QString id = u"team/sess 1"_s; // one segment: the slash and the space are escaped
    // Query parameters are expected in alphabetical order, and those not given are absent. The id
    // becomes team%2Fsess%201, a single path segment. Lambdas that use it capture it by value,
    // because the table outlives this function's local variable.
    return {
        {"listSessions with nothing given",
         [](AgentsInboxTransporting &t) { return drop(t.listSessions({}, {}, {}, {})); }, "GET",
         "/api/v1/sessions?order=updated_at_desc", "", ""},
        {"first page of one project with a search",
         [](AgentsInboxTransporting &t) { return drop(t.listSessions(u"ws_a"_s, {}, 50, u"fix login"_s)); }, "GET",
         "/api/v1/sessions?limit=50&order=updated_at_desc&q=fix%20login&workspaceId=ws_a", "", ""},
        {"further page of every project",
         [](AgentsInboxTransporting &t) { return drop(t.listSessions({}, u"s_busy"_s, 50, {})); }, "GET",
         "/api/v1/sessions?cursor=s_busy&limit=50&order=updated_at_desc", "", ""},
        {"listWorkspaces", [](AgentsInboxTransporting &t) { return drop(t.listWorkspaces()); }, "GET",
         "/api/v1/workspaces?limit=100", "", ""},
        {"createSession in the cloud",
         [](AgentsInboxTransporting &t) { return drop(t.createSession(u"ws_a"_s, std::nullopt, u"inbox-create-1"_s)); },
         "POST", "/api/v1/sessions", "inbox-create-1", R"({"workspaceId":"ws_a"})"},
        {"createSession on this computer",
         [](AgentsInboxTransporting &t) {
             // Choosing the local runtime adds a runtime field to the body; the call above,
             // without a runtime argument, sends only the workspace.
             return drop(t.createSession(u"ws_a"_s, std::nullopt, SessionRuntime::local, u"inbox-create-2"_s));
         },
         "POST", "/api/v1/sessions", "inbox-create-2", R"({"runtime":"local","workspaceId":"ws_a"})"},
        {"interruptSession",
         [id](AgentsInboxTransporting &t) { return drop(t.interruptSession(id, u"inbox-interrupt-x"_s)); }, "POST",
         "/api/v1/sessions/team%2Fsess%201/interrupt", "inbox-interrupt-x", ""},
        {"deleteSession", [id](AgentsInboxTransporting &t) { return t.deleteSession(id, u"inbox-archive-x"_s); },
         "DELETE", "/api/v1/sessions/team%2Fsess%201", "inbox-archive-x", ""},
        {"transcriptPage", [id](AgentsInboxTransporting &t) { return drop(t.transcriptPage(id, 1)); }, "GET",
         "/api/v1/sessions/team%2Fsess%201/transcript?limit=1", "", ""},
    };
}

TEST_F(LiveAgentsInboxTransportTest, EveryOperationSendsItsMethodPathQueryKeyAndBody)
{
    server.setHandler(answerFor);
    auto transport = live();
    size_t index = 0;
    for (const WireCase &wire : wireCases()) {
        SCOPED_TRACE(wire.name);
        runTask(wire.call(*transport));
        // Each case must send exactly one request. The assertion also guards the indexed access
        // that follows, which relies on request number index being there.
        ASSERT_EQ(server.requestCount(), index + 1);
        const RecordedRequest request = server.requests().at(index++);
        EXPECT_EQ(request.method, wire.method);
        EXPECT_EQ(request.target, wire.target);
        EXPECT_EQ(request.header("Idempotency-Key"), wire.idempotencyKey);
        EXPECT_EQ(request.body, wire.body);
    }
}

TEST_F(LiveAgentsInboxTransportTest, ResultsComeBackDecoded)
{
    server.setHandler(answerFor);
    auto transport = live();
    const SessionList page = runTask(transport->listSessions({}, {}, 50, {}));
    ASSERT_EQ(page.data.size(), 1u);
    EXPECT_EQ(page.data.front(), FakeAgentsInboxFixtures::sessions().front());
    EXPECT_EQ(page.cursor.next, u"s_busy"_s);
    const WorkspaceList projects = runTask(transport->listWorkspaces());
    EXPECT_EQ(projects.data, std::vector<Workspace>{FakeAgentsInboxFixtures::workspaceA()});
    // The reply is a 204 without a body, so the call must finish without trying to decode a
    // session.
    EXPECT_NO_THROW(runTask(transport->deleteSession(u"s_busy"_s, u"k"_s)));
}

TEST_F(LiveAgentsInboxTransportTest, IdsThatWouldLeaveTheirSegmentAreRefusedBeforeSending)
{
    server.setHandler(answerFor);
    auto transport = live();
    // Dot segments are resolved away in URLs: with the id "..", /api/v1/sessions/../interrupt
    // would become /api/v1/interrupt and address something else.
    for (const QString &id : {u""_s, u"."_s, u".."_s}) {
        SCOPED_TRACE(id.toStdString());
        const std::vector<std::function<QCoro::Task<>()>> calls{
            [&] { return drop(transport->interruptSession(id, u"inbox-interrupt-"_s + id)); },
            [&] { return transport->deleteSession(id, u"inbox-archive-"_s + id); },
            [&] { return drop(transport->transcriptPage(id, 1)); },
        };
        for (const auto &call : calls) {
            try {
                runTask(call());
                ADD_FAILURE() << "the id must be refused";
            } catch (const VexlorAPIError &error) {
                EXPECT_EQ(error.code, u"invalid_request"_s);
            }
        }
    }
    // Dots inside a longer id are ordinary characters; this request is the only one that arrives.
    runTask(transport->deleteSession(u"..a"_s, u"k"_s));
    // Three ids tried on three operations gave nine refusals, and none of them left a request
    // behind.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().target, "/api/v1/sessions/..a");
}

TEST_F(LiveAgentsInboxTransportTest, ControlPlaneFailuresReachTheCaller)
{
    // Queues a single scripted answer instead of setting a handler. The code and message of its
    // JSON body must come out in the thrown error.
    server.enqueue(ScriptedResponse::json(400, R"({"code":"invalid_cursor","message":"Invalid cursor"})"));
    auto transport = live();
    try {
        runTask(transport->listSessions({}, u"old"_s, 50, {}));
        FAIL() << "an error status must fail";
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error.code, u"invalid_cursor"_s);
        EXPECT_EQ(error.message, u"Invalid cursor"_s);
    }
}

} // namespace
