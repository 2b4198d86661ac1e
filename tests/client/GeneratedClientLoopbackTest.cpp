// The generated client and its adapters over the real HTTP transport, against a loopback server:
// what actually crosses the wire.

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/GeneratedContextUsageService.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::LoopbackServer;
using vexlor::test::runTask;
using vexlor::test::ScriptedResponse;

namespace {

// Sets the id alone and leaves the other fields at their defaults, encoding with the same model
// type the client's result has, so the reply follows that type when it changes.
std::string sessionJSON(const QString &id)
{
    Session session;
    session.id = id;
    return encodeJSON(session).toStdString();
}

// Built anew for each test, so request counts start at zero. The clients get a plain pointer to
// the network manager, which as a member outlives the clients a test body creates.
struct LoopbackFixture : ::testing::Test {
    LoopbackServer server;
    QNetworkAccessManager session;

    // A client whose credential store holds the given model key and deployment proof.
    VexlorGeneratedClient client(std::optional<QString> modelKey, std::optional<QString> proof)
    {
        // A nullopt leaves that credential out of the store, which is how the tests bring about a
        // missing one.
        auto store = std::make_shared<InMemoryCredentialStore>(std::move(modelKey), std::move(proof));
        auto provider = std::make_shared<StoredCredentialProvider>(store, u"ask_question.v2"_s);
        return VexlorGeneratedClient(
            std::make_shared<VexlorHTTPTransport>(server.url(u"/"_s), u"/api/v1"_s, provider, &session));
    }
};

TEST_F(LoopbackFixture, InterruptSendsOneEncodedSegmentKeyAndNoBody)
{
    // The reply is queued first, because runTask returns only when the call has finished. The id
    // holds a slash and a space on purpose: it must travel as a%2Fb%20c, or the slash would split
    // it into two path segments.
    server.enqueue(ScriptedResponse::json(200, sessionJSON(u"a/b c"_s)));
    const Session result = runTask(client(u"mk"_s, u"proof"_s).sessionInterrupt(u"a/b c"_s, u"int-1"_s));
    EXPECT_EQ(result.id, u"a/b c"_s);

    // Fatal on a wrong count, since front() on an empty list would be undefined.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/sessions/a%2Fb%20c/interrupt");
    EXPECT_FALSE(request.hasQuery);
    EXPECT_EQ(request.header("Idempotency-Key"), "int-1");
    EXPECT_EQ(request.header("X-Deployment-Proof"), "proof");
    // The store does hold a model key here, so its absence shows that an interrupt sends only the
    // proof.
    EXPECT_FALSE(request.hasHeader("X-Vexlor-Key"));
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_EQ(request.body, "");
}

TEST_F(LoopbackFixture, ListSendsItsQuerySortedByName)
{
    server.enqueue(ScriptedResponse::json(200, R"({"data":[],"cursor":{}})"));
    runTask(client(std::nullopt, u"proof"_s).sessionList(u"abc"_s, 10));
    const auto request = server.requests().front();
    EXPECT_EQ(request.target, "/api/v1/sessions?cursor=abc&limit=10");
}

TEST_F(LoopbackFixture, DeleteReadsNoBodyAndFailuresCarryTheServersError)
{
    // The call would throw if a successful delete tried to decode this body. The 404 below shows
    // the other side: on failure the body is read for its code, message and request id.
    server.enqueue(ScriptedResponse::json(200, "this is not JSON"));
    runTask(client(std::nullopt, u"proof"_s).sessionDelete(u"s-1"_s));
    EXPECT_EQ(server.requests().front().method, "DELETE");
    EXPECT_FALSE(server.requests().front().hasHeader("Idempotency-Key"));

    server.enqueue(
        ScriptedResponse::json(404, R"({"code":"not_found","message":"No such session","requestID":"r-7"})"));
    try {
        runTask(client(std::nullopt, u"proof"_s).sessionDelete(u"s-1"_s));
        // Reached only when the call did not throw; without it a delete that wrongly succeeded
        // would pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error.status, 404);
        EXPECT_EQ(error.code, u"not_found"_s);
        EXPECT_EQ(error.message, u"No such session"_s);
        EXPECT_EQ(error.requestID, u"r-7"_s);
    }
}

// A credential the operation needs is missing: nothing is sent. Operations that do not need it
// still work with the same store.
TEST_F(LoopbackFixture, MissingModelKeyStopsOnlyTheOperationsThatNeedIt)
{
    auto noKey = client(std::nullopt, u"proof"_s);
    try {
        runTask(noKey.sessionPrompt(u"s"_s, {}));
        ADD_FAILURE() << "no failure";
    } catch (const CredentialStoreError &error) {
        EXPECT_EQ(error, CredentialStoreError::missingCredential(u"vexlor_model_key"_s));
    }
    // Works through the same client, so the adapter meets the same missing key.
    GeneratedContextUsageService context(noKey);
    EXPECT_THROW(runTask(context.compact(u"s"_s, std::nullopt)), CredentialStoreError);
    // Zero requests after two failed calls: the credential is checked before anything goes out,
    // not reported back by the server.
    EXPECT_EQ(server.requestCount(), 0u);

    server.enqueue(ScriptedResponse::json(200, sessionJSON(u"s"_s)));
    runTask(noKey.sessionGet(u"s"_s));
    server.enqueue(ScriptedResponse::json(200, encodeJSON(ContextUsage{}).toStdString()));
    runTask(context.usage(u"s"_s, std::nullopt));
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[0].header("X-Deployment-Proof"), "proof");
    EXPECT_FALSE(server.requests()[0].hasHeader("X-Vexlor-Key"));
}

TEST_F(LoopbackFixture, HealthGoesOutWithoutAProof)
{
    server.enqueue(ScriptedResponse::json(200, encodeJSON(HealthStatus{}).toStdString()));
    runTask(client(std::nullopt, std::nullopt).healthGet());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().path, "/api/v1/health");
    EXPECT_FALSE(server.requests().front().hasHeader("X-Deployment-Proof"));

    // With the same empty store this operation fails for want of a credential, so health is an
    // exception and not the rule. The count stays at 1 because nothing was sent.
    EXPECT_THROW(runTask(client(std::nullopt, std::nullopt).capabilitiesGet()), CredentialStoreError);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(LoopbackFixture, CompactCarriesBothCredentialsAndTheManualReason)
{
    server.enqueue(ScriptedResponse::json(200, sessionJSON(u"s"_s)));
    GeneratedContextUsageService context(client(u"mk"_s, u"proof"_s));
    runTask(context.compact(u"s"_s, u"sub-1"_s));
    const auto request = server.requests().front();
    EXPECT_EQ(request.path, "/api/v1/sessions/s/compact");
    // The caller passes no reason; the service adds it.
    EXPECT_EQ(request.body, R"({"reason":"manual"})");
    EXPECT_EQ(request.header("X-Vexlor-Key"), "mk");
    EXPECT_EQ(request.header("X-Deployment-Proof"), "proof");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check: 0 means the key begins with compact-s-. What follows the prefix is left open.
    EXPECT_EQ(request.header("Idempotency-Key").rfind("compact-s-", 0), 0u);
}

} // namespace
