// The projects service over the real HTTP transport, against a loopback server: the requests as
// they cross the wire.

#include "VexlorOS/projects/GeneratedWorkspacesService.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <QNetworkAccessManager>

#include <QRegularExpression>
#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::LoopbackServer;
using vexlor::test::RecordedRequest;
using vexlor::test::runTask;
using vexlor::test::ScriptedResponse;

namespace {

// The record names no repository, has no repoAttached and has no listSignal, so a test that
// decodes it sees the signal worked out by the model and not one read from the wire.
const std::string productJSON =
    R"({"id":"a/b","displayName":"Demo","availability":"ready","counts":{"activeSessions":0,"totalSessions":0},"createdAt":"c","updatedAt":"u"})";

// Upper-case hex only, in groups of 8-4-4-4-12. The pattern has no anchors of its own; keyMatches
// adds them.
const QString uuidPattern = u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"_s;

// Tells whether the whole Idempotency-Key header is the prefix followed by one UUID. For
// "ws-create-" the header "ws-create-" plus an upper-case UUID matches, while a lower-case UUID or
// an extra part between the two doesn't.
bool keyMatches(const RecordedRequest &request, const QString &prefix)
{
    // The prefix is escaped so that it is compared as plain text, whatever characters an id brings
    // into it. With an empty prefix the pattern is the UUID alone, so a key that carries a prefix
    // then fails.
    const QRegularExpression pattern(u"^"_s + QRegularExpression::escape(prefix) + uuidPattern + u"$"_s);
    return pattern.match(QString::fromStdString(request.header("Idempotency-Key"))).hasMatch();
}

// GoogleTest builds a new fixture for each test, so queued replies and recorded requests don't
// carry over from one test to the next. The member order matters: the service is built from the
// server's URL and the address of the network manager, so both must be declared before it.
struct ServiceFixture : ::testing::Test {
    LoopbackServer server;
    QNetworkAccessManager network;
    // The store holds the model key "mk" and the deployment proof "proof". The tests look for
    // these two values in X-Vexlor-Key and X-Deployment-Proof to tell which credentials a call
    // sends.
    GeneratedWorkspacesService service{VexlorGeneratedClient(std::make_shared<VexlorHTTPTransport>(
        server.url(u"/"_s), u"/api/v1"_s,
        std::make_shared<StoredCredentialProvider>(std::make_shared<InMemoryCredentialStore>(u"mk"_s, u"proof"_s),
                                                   u"ask_question.v2"_s),
        &network))};

    // Returns a copy of the single request a test has caused, so call it only after a call that
    // reached the server. With more than one request it records a failure and hands back the last.
    RecordedRequest only()
    {
        // EXPECT and not ASSERT: the fatal macros return without a value, so they don't compile in
        // a function that returns one.
        EXPECT_EQ(server.requestCount(), 1u);
        return server.requests().back();
    }
};

TEST_F(ServiceFixture, ListSendsOnlyTheQueryItemsGiven)
{
    // Replies are queued before the calls and used in order: the empty page answers the first
    // call, the page with a project the second.
    server.enqueue(ScriptedResponse::json(200, R"({"cursor":{},"data":[]})"));
    server.enqueue(ScriptedResponse::json(200, R"({"cursor":{"next":"n"},"data":[)" + productJSON + "]}"));
    runTask(service.listWorkspaces(std::nullopt, std::nullopt));
    const WorkspaceProductList page = runTask(service.listWorkspaces(u"c 1"_s, 10));
    EXPECT_EQ(page.cursor.next, u"n"_s);
    ASSERT_EQ(page.data.size(), 1u);
    // Decoded as a project: the signal follows the rule.
    EXPECT_EQ(page.data[0].listSignal, ListSignal::needsDecision);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/v1/workspaces");
    // With both arguments absent there is no query part at all.
    EXPECT_FALSE(requests[0].hasQuery);
    // The target is the path together with the query. The space in "c 1" must arrive as %20.
    EXPECT_EQ(requests[1].target, "/api/v1/workspaces?cursor=c%201&limit=10");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_FALSE(requests[1].hasHeader("Idempotency-Key"));
    // Listing proves the deployment but leaves the model key out, even though the store holds one.
    EXPECT_EQ(requests[1].header("X-Deployment-Proof"), "proof");
    EXPECT_FALSE(requests[1].hasHeader("X-Vexlor-Key"));
}

TEST_F(ServiceFixture, GetEncodesASlashInTheIdAndPassesA404On)
{
    // The code comes from the JSON body and the status from the HTTP reply; both must reach the
    // caller in the same VexlorAPIError.
    server.enqueue(ScriptedResponse::json(404, R"({"code":"not_found","message":"gone"})"));
    try {
        runTask(service.getWorkspace(u"a/b"_s));
        // FAIL returns from the test, so the checks below run only after the error was caught.
        FAIL() << "expected a failure";
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error.code, u"not_found"_s);
        EXPECT_EQ(error.status, 404);
    }
    const RecordedRequest request = only();
    // Unescaped, the id "a/b" would give two path segments, /workspaces/a/b, and so name a
    // different route.
    EXPECT_EQ(request.path, "/api/v1/workspaces/a%2Fb");
    EXPECT_EQ(request.body, "");
    EXPECT_FALSE(request.hasHeader("Content-Type"));
}

TEST_F(ServiceFixture, CreateSendsItsBodyAndAFreshKeyEachTime)
{
    server.enqueue(ScriptedResponse::json(201, productJSON));
    server.enqueue(ScriptedResponse::json(201, productJSON));
    // Two creates with the same name are two separate requests to the service, so each must get
    // its own key. A repeated key would let a server take the second create for a retry of the
    // first.
    runTask(service.createWorkspace(u"Demo"_s, std::nullopt));
    runTask(service.createWorkspace(u"Demo"_s, u"sub"_s));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/v1/workspaces");
    // An absent subtitle is left out of the body; it isn't sent as null.
    EXPECT_EQ(requests[0].body, R"({"displayName":"Demo"})");
    EXPECT_EQ(requests[1].body, R"({"displayName":"Demo","subtitle":"sub"})");
    EXPECT_TRUE(keyMatches(requests[0], u"ws-create-"_s));
    EXPECT_TRUE(keyMatches(requests[1], u"ws-create-"_s));
    EXPECT_NE(requests[0].header("Idempotency-Key"), requests[1].header("Idempotency-Key"));
}

TEST_F(ServiceFixture, AttachWithoutInstallationSendsOnlyTheRepositoryAndARawIdInTheKey)
{
    server.enqueue(ScriptedResponse::json(200, productJSON));
    // The id "w/1" has a slash so that its two uses can be told apart: the path carries it encoded
    // as w%2F1, the key carries it raw as ws-attach-w/1-repo_9- before the UUID.
    runTask(service.attachRepository(u"w/1"_s, u"repo_9"_s, std::nullopt));
    const RecordedRequest request = only();
    EXPECT_EQ(request.path, "/api/v1/workspaces/w%2F1/attach");
    // The absent installation leaves no member behind in the body.
    EXPECT_EQ(request.body, R"({"repoId":"repo_9"})");
    EXPECT_TRUE(keyMatches(request, u"ws-attach-w/1-repo_9-"_s));
}

TEST_F(ServiceFixture, FirstSessionCarriesOnlyTheProjectAndABareKey)
{
    server.enqueue(ScriptedResponse::json(
        201,
        R"({"id":"s1","workspaceId":"w","createdAt":"c","updatedAt":"u","lifecycleStatus":"idle","listSignal":"unread","syncStatus":"ready","model":{"modelID":"m","providerID":"p"}})"));
    const Session session = runTask(service.createFirstSession(u"w"_s, std::nullopt));
    EXPECT_EQ(session.id, u"s1"_s);
    const RecordedRequest request = only();
    EXPECT_EQ(request.path, "/api/v1/sessions");
    EXPECT_EQ(request.body, R"({"workspaceId":"w"})");
    // An empty prefix makes the match demand a key that is nothing but the UUID, unlike the keys
    // of the project calls.
    EXPECT_TRUE(keyMatches(request, u""_s));
    // The first session needs the model key too.
    EXPECT_EQ(request.header("X-Vexlor-Key"), "mk");
}

TEST_F(ServiceFixture, RepositorySearchSendsOnlyWhatIsGivenAndAnEmptyQueryAsSuch)
{
    server.enqueue(ScriptedResponse::json(200, R"({"cursor":{},"data":[]})"));
    server.enqueue(ScriptedResponse::json(200, R"({"cursor":{},"data":[]})"));
    runTask(service.listGithubRepositories(u"inst_1"_s, std::nullopt, std::nullopt, std::nullopt));
    // An empty search text is not the same as an absent one: u"" is sent as "q=", while
    // std::nullopt in the first call sends no q.
    runTask(service.listGithubRepositories(std::nullopt, u""_s, std::nullopt, 5));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/v1/github/repos?installationId=inst_1");
    // The text is compared whole, so the order of the items counts too: limit stands before q.
    EXPECT_EQ(requests[1].target, "/api/v1/github/repos?limit=5&q=");
}

TEST_F(ServiceFixture, ConnectSendsItsBodyWithAConnectKeyAndReturnsAProduct)
{
    // The reply names a repository but has no repoAttached, and its signal differs from what the
    // default rule gives.
    server.enqueue(ScriptedResponse::json(
        201,
        R"({"id":"w","displayName":"D","availability":"ready","listSignal":"unread","counts":{"activeSessions":0,"totalSessions":0},"createdAt":"c","updatedAt":"u","repoFullName":"o/r"})"));
    const WorkspaceProduct product = runTask(service.connectGithubRepository(u"r1"_s, u"i1"_s, std::nullopt));
    // The wire record's own signal is kept.
    EXPECT_EQ(product.listSignal, ListSignal::unread);
    // Worked out from repoFullName "o/r", as the reply doesn't say whether a repository is
    // attached.
    EXPECT_TRUE(product.repoAttached);
    const RecordedRequest request = only();
    EXPECT_EQ(request.path, "/api/v1/github/connect");
    // The body puts installationId first although the call takes the repository first; the
    // comparison is by exact text.
    EXPECT_EQ(request.body, R"({"installationId":"i1","repoId":"r1"})");
    EXPECT_TRUE(keyMatches(request, u"connect-r1-"_s));
}

TEST_F(ServiceFixture, GithubConnectionRequestsCarryNoKeyAndNoBody)
{
    // Six calls need different replies, so a handler picks them by path instead of a queue. GET
    // and DELETE share /github/connection, which is why the method is checked there: the DELETE
    // has to fall through to the last reply.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/api/v1/github/connection" && request.method == "GET")
            return ScriptedResponse::json(200, R"({"state":"connected"})");
        if (request.path == "/api/v1/github/authorize" || request.path == "/api/v1/github/reconnect")
            return ScriptedResponse::json(200, R"({"authorizationUrl":"https://x","state":"s"})");
        if (request.path == "/api/v1/github/authorize/callback")
            return ScriptedResponse::json(200, R"({"state":"connected"})");
        // Revoke and disconnect end up here. They succeed only if they leave the body undecoded.
        return ScriptedResponse::json(200, "not JSON at all");
    });
    EXPECT_EQ(runTask(service.githubConnection()).state, u"connected"_s);
    EXPECT_EQ(runTask(service.beginGithubAuthorization()).state, u"s"_s);
    runTask(service.completeGithubAuthorization(GithubAuthorizeCallback{.code = u"c"_s, .state = u"s"_s}));
    runTask(service.reconnectGithub());
    runTask(service.revokeGithub());
    runTask(service.disconnectGithub());
    const auto requests = server.requests();
    // Must be fatal: the loop below uses the request's index to read the table of six expected
    // entries.
    ASSERT_EQ(requests.size(), 6u);
    const std::pair<std::string, std::string> expected[] = {
        {"GET", "/api/v1/github/connection"},
        {"POST", "/api/v1/github/authorize"},
        {"POST", "/api/v1/github/authorize/callback"},
        {"POST", "/api/v1/github/reconnect"},
        {"POST", "/api/v1/github/revoke"},
        {"DELETE", "/api/v1/github/connection"},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected[i].first);
        EXPECT_EQ(requests[i].path, expected[i].second);
        EXPECT_FALSE(requests[i].hasHeader("Idempotency-Key")) << requests[i].path;
        // Index 2 is the callback, the one call here with a body; it is checked after the loop.
        if (i != 2) {
            EXPECT_EQ(requests[i].body, "") << requests[i].path;
        }
    }
    EXPECT_EQ(requests[2].body, R"({"code":"c","state":"s"})");
}

TEST_F(ServiceFixture, DeleteIgnoresTheBodyOfAny2xxAndSendsADeleteKey)
{
    // The body is broken JSON on purpose, so an attempt to decode it would make the call throw.
    server.enqueue(ScriptedResponse::json(200, "{ not json"));
    runTask(service.deleteWorkspace(u"w 1"_s));
    const RecordedRequest request = only();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/api/v1/workspaces/w%201");
    // The delete key holds no project id: the UUID follows the prefix at once, unlike in the
    // attach key.
    EXPECT_TRUE(keyMatches(request, u"ws-del-"_s));
}

TEST_F(ServiceFixture, MemoryStatusReadsBothEngineMaps)
{
    // One map has an entry and the other is an empty object, so a mix-up of the two would show.
    server.enqueue(ScriptedResponse::json(200, R"({"workspaceId":"w","mnemra":{"state":"idle"},"trabex":{}})"));
    const MemoryStatus status = runTask(service.workspaceMemoryStatus(u"w"_s));
    // at() throws when the entry is missing, which fails the test as well.
    EXPECT_EQ(status.mnemra.at(u"state"_s), JSONValue(u"idle"_s));
    EXPECT_TRUE(status.trabex.empty());
    EXPECT_EQ(only().path, "/api/v1/workspaces/w/memory/status");
}

} // namespace

// Four calls that put an id into the path are tried with "..", "." and the empty id. No replies
// are queued, as none of the twelve calls should reach the server.
TEST_F(ServiceFixture, IdsThatWouldReadAsAnotherRouteAreRefusedBeforeAnythingIsSent)
{
    // "/workspaces/.." is the list route to a server or proxy that normalises paths.
    for (const QString &id : {u".."_s, u"."_s, QString()}) {
        // The lambdas hold the id by reference, so they must run within this pass of the outer
        // loop, as they do below.
        const std::vector<std::pair<const char *, std::function<void()>>> calls = {
            {"get", [&] { runTask(service.getWorkspace(id)); }},
            {"attach", [&] { runTask(service.attachRepository(id, u"r1"_s, std::nullopt)); }},
            {"delete", [&] { runTask(service.deleteWorkspace(id)); }},
            {"memory", [&] { runTask(service.workspaceMemoryStatus(id)); }},
        };
        for (const auto &[name, call] : calls) {
            try {
                call();
                ADD_FAILURE() << name << " accepted \"" << id.toStdString() << '"';
            } catch (const VexlorAPIError &error) {
                // The refusal has the same exception type as a server's error, so callers handle
                // both in one place. An exception of another type would escape this catch and fail
                // the test.
                EXPECT_EQ(error.code, u"invalid_request"_s) << name;
            }
        }
    }
    // Checked once at the end, so the zero covers the calls for each of the three ids.
    EXPECT_EQ(server.requestCount(), 0u);
}
