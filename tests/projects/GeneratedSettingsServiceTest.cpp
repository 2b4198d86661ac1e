// The settings service over the real HTTP transport, against a loopback server.

#include "VexlorOS/projects/GeneratedSettingsService.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/projects/GeneratedWorkspacesService.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::LoopbackServer;
using vexlor::test::RecordedRequest;
using vexlor::test::runTask;
using vexlor::test::ScriptedResponse;

namespace {

// Runs the generated services through the real HTTP transport against a loopback server, then
// inspects the requests the server recorded. A test scripts the answers first, builds a service
// from client(), runs its operations and only then reads the requests, whose order mirrors the
// order of the calls. The server and the network manager live in the fixture and are shared by
// each client a test makes, so requests from two services land in one list.
struct SettingsServiceFixture : ::testing::Test {
    LoopbackServer server;
    QNetworkAccessManager network;

    // Each call creates a separate credential store holding the same key and the given proof;
    // nullopt gives a store without a proof. The transport gets a plain pointer to the fixture's
    // network manager, so a client must not outlive the fixture, which holds for services local to
    // a test body.
    VexlorGeneratedClient client(std::optional<QString> proof)
    {
        return VexlorGeneratedClient(std::make_shared<VexlorHTTPTransport>(
            server.url(u"/"_s), u"/api/v1"_s,
            std::make_shared<StoredCredentialProvider>(
                std::make_shared<InMemoryCredentialStore>(u"stored-key"_s, proof), u"ask_question.v2"_s),
            &network));
    }
};

// Cuts off the prefix and requires the whole remainder to be an upper-case UUID. For
// "notif-prefs-" the first 12 characters are dropped and the other 36 must fit the 8-4-4-4-12
// pattern, so a lower-case UUID or extra text fails.
bool keyHasPrefix(const RecordedRequest &request, const QString &prefix)
{
    static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    const QString key = QString::fromStdString(request.header("Idempotency-Key"));
    return key.startsWith(prefix) && uuid.match(key.mid(prefix.size())).hasMatch();
}

TEST_F(SettingsServiceFixture, KeyedOperationsSendAFreshPrefixedKeyEveryTime)
{
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/api/v1/oauth/vexlor/begin")
            return ScriptedResponse::json(200, R"({"authorizationUrl":"https://a","state":"s"})");
        if (request.path == "/api/v1/oauth/vexlor/callback")
            return ScriptedResponse::json(200, R"({"status":"pending"})");
        // Any other path gets the stored preferences. masterEnabled is false here while the test
        // sends true, so an echo of the sent value would be noticed.
        return ScriptedResponse::json(
            200,
            R"({"automationsEnabled":true,"masterEnabled":false,"sessionsEnabled":true,"subagentsEnabled":true,"updatedAt":"server"})");
    });
    GeneratedSettingsService service(client(u"proof"_s));
    // Two rounds give each operation a repeat of itself to compare keys with.
    for (int round = 0; round < 2; ++round) {
        runTask(service.beginVexlorOAuth());
        runTask(service.completeVexlorOAuth({.code = u"c"_s, .state = u"s"_s}));
        const NotificationPreferences stored = runTask(service.updateNotificationPreferences(
            {.automationsEnabled = true, .masterEnabled = true, .sessionsEnabled = true, .subagentsEnabled = true}));
        // The answer is the server's, not the value sent.
        EXPECT_FALSE(stored.masterEnabled);
        EXPECT_EQ(stored.updatedAt, u"server"_s);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    const QString prefixes[] = {u"vexlor-oauth-begin-"_s, u"vexlor-oauth-callback-"_s, u"notif-prefs-"_s};
    // Three operations in two rounds make six requests, so i and i + 3 are the same operation:
    // requests 2 and 5 are both preference updates. Their keys share a prefix but must differ as a
    // whole.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(keyHasPrefix(requests[i], prefixes[i])) << requests[i].header("Idempotency-Key");
        EXPECT_TRUE(keyHasPrefix(requests[i + 3], prefixes[i]));
        EXPECT_NE(requests[i].header("Idempotency-Key"), requests[i + 3].header("Idempotency-Key"));
    }
    // Callback fields left unset, such as error, are omitted from the body and not sent as null.
    EXPECT_EQ(requests[1].body, R"({"code":"c","state":"s"})");
    EXPECT_EQ(requests[2].method, "PUT");
    // The update carries just the four switches; updatedAt is not sent.
    EXPECT_EQ(requests[2].body,
              R"({"automationsEnabled":true,"masterEnabled":true,"sessionsEnabled":true,"subagentsEnabled":true})");
}

TEST_F(SettingsServiceFixture, CandidateKeyTravelsOnlyInTheBodyUnchanged)
{
    server.enqueue(ScriptedResponse::json(200, R"({"valid":true})"));
    GeneratedSettingsService service(client(u"proof"_s));
    EXPECT_TRUE(runTask(service.validateModelKey(u"  cand-key \n"_s)).valid);
    const RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.path, "/api/v1/models/validate-key");
    // In this raw literal the \n is a backslash and a letter, the JSON escape for the real newline
    // in the key above. The spaces and the newline must arrive untrimmed.
    EXPECT_EQ(request.body, R"({"apiKey":"  cand-key \n"})");
    // Neither the candidate nor the stored key goes out in this header.
    EXPECT_FALSE(request.hasHeader("X-Vexlor-Key"));
    EXPECT_FALSE(request.hasHeader("Idempotency-Key"));
    EXPECT_EQ(request.header("X-Deployment-Proof"), "proof");
}

TEST_F(SettingsServiceFixture, WithoutAProofOnlyHealthAndReadinessGoOut)
{
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/api/v1/health")
            return ScriptedResponse::json(200, R"({"status":"ok","version":"1"})");
        return ScriptedResponse::json(200, R"({"ready":true})");
    });
    // The store still holds the model key; only the proof is absent.
    GeneratedSettingsService service(client(std::nullopt));
    EXPECT_EQ(runTask(service.health()).status, u"ok"_s);
    EXPECT_TRUE(runTask(service.readiness()).ready);
    // The operation is called before the lambda is entered, so its error has to be held in the
    // task and rethrown by runTask inside the try block. The task is moved because it is handed
    // over to runTask.
    const auto expectMissingProof = [](auto task) {
        try {
            runTask(std::move(task));
            // A non-fatal failure lets the remaining operations be checked as well.
            ADD_FAILURE() << "expected a missing credential";
        } catch (const CredentialStoreError &error) {
            EXPECT_EQ(error, CredentialStoreError::missingCredential(u"deployment_proof"_s));
        }
    };
    expectMissingProof(service.capabilities());
    expectMissingProof(service.validateModelKey(u"k"_s));
    expectMissingProof(service.githubConnection());
    expectMissingProof(service.beginGithubAuthorization());
    expectMissingProof(service.revokeGithub());
    expectMissingProof(service.beginVexlorOAuth());
    expectMissingProof(service.notificationPreferences());
    const auto requests = server.requests();
    // Nine calls leave only two requests: the seven that lack a proof fail before anything reaches
    // the server.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("X-Deployment-Proof"));
}

TEST_F(SettingsServiceFixture, GithubRequestsAreTheSameFromBothServices)
{
    server.setHandler([](const RecordedRequest &request) {
        // The method check matters: other methods on the connection path fall through to the empty
        // 204 at the end.
        if (request.path == "/api/v1/github/connection" && request.method == "GET")
            return ScriptedResponse::json(200, R"({"state":"connected"})");
        if (request.path == "/api/v1/github/authorize/callback")
            return ScriptedResponse::json(200, R"({"state":"connected"})");
        if (request.path == "/api/v1/github/authorize" || request.path == "/api/v1/github/reconnect")
            return ScriptedResponse::json(200, R"({"authorizationUrl":"https://a","state":"s"})");
        return ScriptedResponse::empty(204);
    });
    GeneratedSettingsService settings(client(u"proof"_s));
    GeneratedWorkspacesService projects(client(u"proof"_s));
    const GithubAuthorizeCallback callback{.installationId = u"9"_s, .setupAction = u"install"_s, .state = u"s"_s};
    // Both services must make the same six calls in the same order, since the requests are paired
    // by position below.
    runTask(settings.githubConnection());
    runTask(settings.beginGithubAuthorization());
    runTask(settings.completeGithubAuthorization(callback));
    runTask(settings.reconnectGithub());
    runTask(settings.revokeGithub());
    runTask(settings.disconnectGithub());
    runTask(projects.githubConnection());
    runTask(projects.beginGithubAuthorization());
    runTask(projects.completeGithubAuthorization(callback));
    runTask(projects.reconnectGithub());
    runTask(projects.revokeGithub());
    runTask(projects.disconnectGithub());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 12u);
    // Request i comes from the settings service and i + 6 from the projects service, for example 2
    // and 8 for the two callbacks. The size check above keeps both indexes in range.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(requests[i].method, requests[i + 6].method);
        EXPECT_EQ(requests[i].target, requests[i + 6].target);
        EXPECT_EQ(requests[i].body, requests[i + 6].body);
        // GitHub operations carry no idempotency key, unlike the account sign-in and preference
        // updates, so whole requests can be compared without a part that varies.
        EXPECT_FALSE(requests[i].hasHeader("Idempotency-Key"));
        EXPECT_FALSE(requests[i + 6].hasHeader("Idempotency-Key"));
    }
}

} // namespace
