// The settings store over the fake settings service, a scripted credential store and the
// recording browser hand-off.

#include "VexlorOS/projects/SettingsStore.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "tests/projects/SettingsTestSupport.h"
#include "tests/support/RunTask.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::runTask;
using vexlor::test::ScriptedCredentialStore;

namespace {

// Drives the settings store through loading, model key changes, GitHub authorization and account
// sign-in, with fakes for the service, the keyring and the browser. In both browser flows the
// store begins an authorization, keeps its state as pending, opens the browser and accepts a
// callback only if it carries that same state. A success or a denial uses the state up, while a
// failed completion keeps it for another try. The fakes record calls and let a test act while the
// browser is open; a gated service at the end holds completions back to test overlapping links.
struct SettingsStoreFixture : ::testing::Test {
    std::shared_ptr<FakeSettingsService> service = std::make_shared<FakeSettingsService>();
    std::shared_ptr<ScriptedCredentialStore> credentials = std::make_shared<ScriptedCredentialStore>();
    std::shared_ptr<RecordingSystemBrowserHandoff> browser = std::make_shared<RecordingSystemBrowserHandoff>();
    // Must stay below the three fakes: members are initialized in the order they are declared, and
    // this one copies their pointers.
    SettingsStore store{service, credentials, browser};

    // Code is the one part that varies, so the reaction of the store can be traced to it and not
    // to the status or message.
    std::exception_ptr apiError(const QString &code)
    {
        return std::make_exception_ptr(VexlorAPIError(code, u"failed"_s, 400));
    }
};

TEST_F(SettingsStoreFixture, LoadReadsStatusCapabilitiesAndGithubInOrder)
{
    runTask(store.load());
    // The whole list is compared, so an extra, missing or reordered request fails the test.
    EXPECT_EQ(service->calls, (QStringList{u"health"_s, u"readiness"_s, u"capabilities"_s, u"githubConnection"_s}));
    EXPECT_EQ(store.phase(), SettingsLoadPhase::ready);
    EXPECT_EQ(store.deployment(), (DeploymentStatusModel{DeploymentStatusKind::ready, u"ok"_s, u"1.0.0"_s, true}));
    EXPECT_TRUE(store.canSignInWithVexlor());
    EXPECT_EQ(store.github(), GithubSettingsModel::fromStatus(AddRepoFixtures::connected()));
    EXPECT_EQ(store.error(), std::nullopt);
}

TEST_F(SettingsStoreFixture, DeploymentPhases)
{
    // The health read still succeeds here. A deployment that answers but is not ready is degraded,
    // and the load as a whole still counts as ready.
    service->readyStatus.ready = false;
    runTask(store.load());
    EXPECT_EQ(store.deployment().kind, DeploymentStatusKind::degraded);
    EXPECT_EQ(store.deployment().detail, u"Deployment reported not ready."_s);
    EXPECT_EQ(store.phase(), SettingsLoadPhase::ready);

    // Drops the calls of the first load, so the list below belongs to the second one alone.
    service->calls.clear();
    service->healthError = apiError(u"service_unavailable"_s);
    runTask(store.load());
    // Once health fails, readiness is not asked for, but capabilities and the GitHub connection
    // are still read.
    EXPECT_EQ(service->calls, (QStringList{u"health"_s, u"capabilities"_s, u"githubConnection"_s}));
    EXPECT_EQ(store.deployment().kind, DeploymentStatusKind::unreachable);
    EXPECT_EQ(store.deployment().ready, false);
    // The first load had reached the deployment; nothing from its answer may linger as the version
    // of one that is now unreachable.
    EXPECT_EQ(store.deployment().version, std::nullopt);
    EXPECT_EQ(store.phase(), SettingsLoadPhase::error);
    EXPECT_EQ(store.error(),
              SettingsSafeError::controlPlane(u"Control plane unreachable. Check your connection or try again."_s));
    EXPECT_FALSE(store.canSignInWithVexlor());
}

TEST_F(SettingsStoreFixture, AFailedConnectionReadShowsDisconnectedWithoutAnError)
{
    struct NoGithub : FakeSettingsService {
        QCoro::Task<GithubConnectionStatus> githubConnection() override
        {
            throw VexlorAPIError(u"forbidden"_s, u"no"_s, 403);
            // Never reached, but the co_return makes this function a coroutine. Without it the
            // exception would leave the call itself instead of travelling in the returned task.
            co_return {};
        }
    };
    SettingsStore local(std::make_shared<NoGithub>(), credentials, browser);
    runTask(local.load());
    // The optional holds a default model, which means disconnected. An empty optional would not
    // equal it.
    EXPECT_EQ(local.github(), GithubSettingsModel{});
    EXPECT_EQ(local.error(), std::nullopt);
    EXPECT_EQ(local.phase(), SettingsLoadPhase::ready);
}

TEST_F(SettingsStoreFixture, ValidatedKeysAreStoredTrimmedAndFailuresKeepTheStoredKey)
{
    store.setCandidateKey(u"   "_s);
    runTask(store.validateKey());
    EXPECT_EQ(store.statusMessage(), u"Enter a Vexlor AI API key for model access."_s);
    // Blank input is caught after trimming and before the service is asked, so the user gets a
    // hint and no request is made.
    EXPECT_TRUE(service->calls.isEmpty());

    store.setCandidateKey(u"  fresh-key-1234 "_s);
    runTask(store.validateKey());
    // The same trimmed text is validated and stored; otherwise the key in use could differ from
    // the one that was checked.
    EXPECT_EQ(service->lastValidatedKey, u"fresh-key-1234"_s);
    EXPECT_EQ(credentials->modelKey, u"fresh-key-1234"_s);
    EXPECT_EQ(store.candidateKey(), u""_s);
    EXPECT_EQ(store.keyPhase(), VexlorKeyPhase::active);
    EXPECT_EQ(store.redactedKeyLabel(), u"Key on file ···1234"_s);
    EXPECT_EQ(store.statusMessage(), u"Validated. Key active for model access only."_s);

    // A failure is judged against what is already stored. With a key on file, a rejected candidate
    // leaves the phase active; without one, the phase names the rejection. An unreachable service
    // says nothing about the candidate, so the phase is networkFailure with a stored key and noKey
    // without.
    const struct {
        bool keyStored;
        bool valid;
        // Null means the service answers, and then the valid flag alone decides.
        const char16_t *failure;
        VexlorKeyPhase phase;
        SettingsSafeError error;
    } cases[] = {
        {true, false, nullptr, VexlorKeyPhase::active, SettingsSafeError::modelKeyInvalid()},
        {false, false, nullptr, VexlorKeyPhase::invalid, SettingsSafeError::modelKeyInvalid()},
        {true, true, u"unauthorized_model", VexlorKeyPhase::active, SettingsSafeError::modelKeyUnauthorized()},
        {false, true, u"unauthorized_model", VexlorKeyPhase::unauthorized, SettingsSafeError::modelKeyUnauthorized()},
        {true, true, u"service_unavailable", VexlorKeyPhase::networkFailure, SettingsSafeError::network()},
        {false, true, u"service_unavailable", VexlorKeyPhase::noKey, SettingsSafeError::network()},
    };
    // One store serves all rows, so each row sets the stored key, the answer and the error anew.
    // An error left over from the row before would hide the answer under test.
    for (const auto &c : cases) {
        credentials->modelKey = c.keyStored ? std::optional<QString>(u"kept-key"_s) : std::nullopt;
        service->validateResult.valid = c.valid;
        service->validateError = c.failure ? apiError(QString::fromUtf16(c.failure)) : nullptr;
        store.setCandidateKey(u"candidate"_s);
        runTask(store.validateKey());
        EXPECT_EQ(store.keyPhase(), c.phase);
        EXPECT_EQ(store.error(), c.error);
        EXPECT_EQ(store.statusMessage(), c.error.message());
        EXPECT_EQ(credentials->modelKey, c.keyStored ? std::optional<QString>(u"kept-key"_s) : std::nullopt);
        // Unlike after a success, the typed text stays, so the user can correct it or try again.
        EXPECT_EQ(store.candidateKey(), u"candidate"_s);
    }
}

TEST_F(SettingsStoreFixture, ReplaceKeepsTheOldKeyWhenValidationFails)
{
    credentials->modelKey = u"old-key-9999"_s;
    service->validateError = apiError(u"service_unavailable"_s);
    store.setCandidateKey(u"new"_s);
    runTask(store.replaceKey());
    EXPECT_EQ(credentials->modelKey, u"old-key-9999"_s);
    // With a stored key and the same failure, validateKey ends in networkFailure. Replacing ends
    // in active instead, as the old key is still the one in use.
    EXPECT_EQ(store.keyPhase(), VexlorKeyPhase::active);
    EXPECT_EQ(store.statusMessage(), u"Replace failed. Prior key remains active."_s);

    runTask(store.clearKey());
    EXPECT_EQ(credentials->modelKey, std::nullopt);
    EXPECT_EQ(store.keyPhase(), VexlorKeyPhase::noKey);
    EXPECT_EQ(store.redactedKeyLabel(), u"No key on file"_s);
}

// A clear the keyring refuses leaves the key stored and in use: the store shows it still on file
// and does not claim it was cleared.
TEST_F(SettingsStoreFixture, AClearTheKeyringRefusesKeepsTheKeyActiveAndSaysSo)
{
    credentials->modelKey = u"old-key-9999"_s;
    // The key was put into the credential store directly, so the settings store has to read it
    // again before its phase and label can reflect it.
    store.refreshKeyLabel();
    ASSERT_EQ(store.keyPhase(), VexlorKeyPhase::active);
    store.setCandidateKey(u"typed"_s);
    // Despite its name, the switch makes the removal fail too, which is what this test needs.
    credentials->failSaves = true;

    runTask(store.clearKey());
    EXPECT_EQ(credentials->modelKey, u"old-key-9999"_s);
    EXPECT_EQ(store.keyPhase(), VexlorKeyPhase::active);
    EXPECT_EQ(store.redactedKeyLabel(), u"Key on file ···9999"_s);
    EXPECT_EQ(store.statusMessage(), u"Clear failed. Key remains in device secure storage."_s);
    // The typed text is dropped even though the stored key could not be removed.
    EXPECT_EQ(store.candidateKey(), u""_s);

    credentials->failSaves = false;
    runTask(store.clearKey());
    EXPECT_EQ(store.keyPhase(), VexlorKeyPhase::noKey);
    EXPECT_EQ(store.statusMessage(), u"Cleared from device secure storage."_s);
}

TEST_F(SettingsStoreFixture, GithubConnectCompletesOnlyWithTheFlowsOwnState)
{
    // The handler runs when the store opens the browser. The state exists only from that moment,
    // so the callback address has to be built here and cannot be prepared in advance.
    browser->onOpen = [&](const QUrl &, const QString &state) {
        browser->stubCallbackURL = QUrl(u"vexloros://github/callback?installation_id=inst_1&state="_s + state);
    };
    // The service reports a disconnected account, so the connected model expected below can come
    // only from the completion itself.
    service->connection = AddRepoFixtures::disconnected();
    runTask(store.connectGithub());
    ASSERT_TRUE(service->lastCompleteCallback);
    EXPECT_EQ(service->lastCompleteCallback->state, u"demo_xsrf_tok"_s);
    EXPECT_EQ(store.github(), GithubSettingsModel::fromStatus(AddRepoFixtures::connected()));
    EXPECT_EQ(store.pendingAuthState(), std::nullopt);
    EXPECT_EQ(store.statusMessage(), u"GitHub connected."_s);
    EXPECT_FALSE(service->calls.contains(u"githubConnection"_s)); // no further read after success
}

TEST_F(SettingsStoreFixture, GithubCallbacksWithoutTheirOwnStateAreRefused)
{
    // From the browser: no state in the URL; the pending state is not used to fill it in.
    browser->stubCallbackURL = QUrl(u"vexloros://github/callback?installation_id=inst_evil"_s);
    runTask(store.connectGithub());
    EXPECT_FALSE(service->completeGithubCalled);
    EXPECT_EQ(store.pendingAuthState(), std::nullopt);
    // After refusing the callback, the store asks the service where the connection really stands.
    EXPECT_TRUE(service->calls.contains(u"githubConnection"_s));

    // From a link while an authorization is pending: another state, or none, sends nothing.
    browser->stubCallbackURL.reset();
    // The pending state lives while the browser is open, so the links have to be delivered from
    // within this handler. After the flow has ended they would meet no pending state and prove
    // less.
    browser->onOpen = [&](const QUrl &, const QString &) {
        // While the browser is open, links arrive.
        auto foreign = store.completeGithubAuthorization({.installationId = u"inst_evil"_s, .state = u"evil"_s});
        auto stateless = store.completeGithubAuthorization({.installationId = u"inst_evil"_s, .state = u""_s});
    };
    runTask(store.reconnectGithub());
    EXPECT_FALSE(service->completeGithubCalled);
}

// The control plane fails the first completion (down for a moment) and takes the next one.
class OnceUnavailableSettings final : public FakeSettingsService {
public:
    QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) override
    {
        if (failuresLeft > 0) {
            // Counted down before the throw, so the next completion goes through to the base
            // class.
            --failuresLeft;
            // The base class records its own calls but is not reached on this path, so the entry
            // is added by hand to keep the count right.
            calls << u"completeGithubAuthorization"_s;
            throw VexlorAPIError(u"service_unavailable"_s, u"Try again."_s, 503);
        }
        co_return co_await FakeSettingsService::completeGithubAuthorization(std::move(callback));
    }
    int failuresLeft = 1;
};

TEST(SettingsStoreGithub, AFailedCompletionKeepsTheAuthorizationForItsOwnLaterCallback)
{
    auto service = std::make_shared<OnceUnavailableSettings>();
    auto browser = std::make_shared<RecordingSystemBrowserHandoff>();
    // Built without the fixture, whose store is already tied to the plain fake service.
    SettingsStore store(service, std::make_shared<ScriptedCredentialStore>(), browser);
    browser->onOpen = [&](const QUrl &, const QString &state) {
        browser->stubCallbackURL = QUrl(u"vexloros://github/callback?installation_id=inst_1&state="_s + state);
    };
    runTask(store.connectGithub());
    ASSERT_EQ(service->calls.count(u"completeGithubAuthorization"_s), 1);
    EXPECT_TRUE(store.error().has_value());
    // The failure has not used up the state. If it were cleared here, the repeated link below
    // would be refused as foreign.
    EXPECT_EQ(store.pendingAuthState(), u"demo_xsrf_tok"_s);

    // Its callback arriving again (the link of the same authorization) is still its own.
    runTask(store.completeGithubAuthorization({.installationId = u"inst_1"_s, .state = u"demo_xsrf_tok"_s}));
    EXPECT_EQ(service->calls.count(u"completeGithubAuthorization"_s), 2);
    // The success also clears the error left by the first attempt.
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_EQ(store.statusMessage(), u"GitHub connected."_s);
    EXPECT_EQ(store.github(), GithubSettingsModel::fromStatus(AddRepoFixtures::connected()));
    EXPECT_EQ(store.pendingAuthState(), std::nullopt);
}

TEST_F(SettingsStoreFixture, GithubCallbackOutcomes)
{
    browser->onOpen = [&](const QUrl &, const QString &state) {
        // A denial carrying the right state belongs to this flow. It ends the authorization at
        // once, and no completion is sent.
        browser->stubCallbackURL = QUrl(u"vexloros://github/callback?error=access_denied&state="_s + state);
    };
    runTask(store.connectGithub());
    EXPECT_EQ(store.error(), SettingsSafeError::github(u"Authorization was cancelled or denied."_s));
    EXPECT_EQ(store.pendingAuthState(), std::nullopt);
    EXPECT_FALSE(service->completeGithubCalled);

    service->calls.clear();
    browser->onOpen = [&](const QUrl &, const QString &state) {
        // The callback carries the right state but no installation id. There is nothing to
        // complete yet, so the store only reads the connection again and keeps the state pending
        // for a later callback.
        browser->stubCallbackURL = QUrl(u"vexloros://github/callback?setup_action=request&state="_s + state);
    };
    runTask(store.connectGithub());
    EXPECT_EQ(service->calls, (QStringList{u"beginGithubAuthorization"_s, u"githubConnection"_s}));
    EXPECT_EQ(store.pendingAuthState(), u"demo_xsrf_tok"_s);
}

TEST_F(SettingsStoreFixture, RevokeDisconnectAndManageAccess)
{
    runTask(store.revokeGithub());
    EXPECT_EQ(store.github()->state, GithubConnectionStateKind::revoked);
    EXPECT_EQ(store.statusMessage(), u"GitHub connection revoked for this deployment."_s);
    runTask(store.disconnectGithub());
    EXPECT_EQ(store.statusMessage(), u"GitHub disconnected."_s);

    std::optional<QUrl> opened;
    store.openManageAccess([&](const QUrl &url) { opened = url; });
    EXPECT_EQ(opened, std::nullopt); // a disconnected model has no page

    // The connected status brings a page address, which the store learns through the refresh that
    // follows.
    service->connection = AddRepoFixtures::connected();
    runTask(store.refreshGithub());
    store.openManageAccess([&](const QUrl &url) { opened = url; });
    EXPECT_EQ(opened, QUrl(AddRepoFixtures::connected().manageAccessUrl.value()));
    // Cleared after the page was opened, so the list counts only the reads made on coming back.
    service->calls.clear();
    runTask(store.refreshAfterManageAccess());
    // Opening the page allows one refresh. The first return uses it, and the second must not ask
    // the service again.
    runTask(store.refreshAfterManageAccess());
    EXPECT_EQ(service->calls, (QStringList{u"githubConnection"_s}));
}

TEST_F(SettingsStoreFixture, AccountSignInStoresTheTrimmedKeyFromTheCallback)
{
    // Sign-in is refused until the capabilities have been read, so this has to come first.
    runTask(store.refreshCapabilities());
    service->vexlorOAuthResult.apiKey = u"  acct-key-5678 \n"_s;
    browser->onOpen = [&](const QUrl &, const QString &state) {
        // A second state is appended to the address. The first one counts; taking the last would
        // compare "other" with the pending state and refuse the flow.
        browser->stubCallbackURL = QUrl(u"vexloros://oauth/callback?code=abc&state="_s + state + u"&state=other"_s);
    };
    runTask(store.signInWithVexlor());
    EXPECT_TRUE(service->vexlorOAuthCallbackCalled);
    EXPECT_EQ(credentials->modelKey, u"acct-key-5678"_s);
    EXPECT_EQ(store.keyPhase(), VexlorKeyPhase::active);
    EXPECT_EQ(store.redactedKeyLabel(), u"Key on file ···5678"_s);
    EXPECT_EQ(store.vexlorAccount(), (VexlorAccountSettingsModel{VexlorAccountPhase::authenticated,
                                                                 FakeSettingsService::fixtureAccountLabel}));
    EXPECT_EQ(store.statusMessage(), u"Signed in."_s);
    EXPECT_EQ(store.pendingVexlorOAuthState(), std::nullopt);
    // The key comes from the sign-in answer and is stored without a separate validation request.
    EXPECT_FALSE(service->calls.contains(u"validateModelKey"_s));

    store.signOutVexlor();
    // Signing out ends the account session only. The model key stays in the keyring and on
    // display.
    EXPECT_EQ(credentials->modelKey, u"acct-key-5678"_s);
    EXPECT_EQ(store.redactedKeyLabel(), u"Key on file ···5678"_s);
    EXPECT_EQ(store.vexlorAccount().phase, VexlorAccountPhase::disconnected);
}

TEST_F(SettingsStoreFixture, AccountCallbacksWithoutTheirOwnStateAreRefused)
{
    runTask(store.refreshCapabilities());
    // The code alone is not enough. The store must report the missing state and must not fill it
    // in from its own pending one.
    browser->stubCallbackURL = QUrl(u"vexloros://oauth/callback?code=attacker_code"_s);
    runTask(store.signInWithVexlor());
    EXPECT_FALSE(service->vexlorOAuthCallbackCalled);
    EXPECT_EQ(store.vexlorAccount().phase, VexlorAccountPhase::failed);
    EXPECT_EQ(store.error(), SettingsSafeError::vexlorAccount(u"Vexlor sign-in state missing."_s));
    EXPECT_EQ(credentials->modelKey, std::nullopt);

    // A link with a state this store did not start is not sent either.
    runTask(store.completeVexlorOAuth(u"someone_elses"_s, u"code"_s, std::nullopt));
    EXPECT_FALSE(service->vexlorOAuthCallbackCalled);
}

TEST_F(SettingsStoreFixture, AccountSignInEdges)
{
    // Without the capability nothing is sent.
    runTask(store.signInWithVexlor());
    EXPECT_EQ(store.error(), SettingsSafeError::vexlorAccount(u"Vexlor OAuth requires vexlor.oauth.v2."_s));
    EXPECT_FALSE(service->vexlorOAuthBeginCalled);

    // Closing the browser cancels quietly.
    runTask(store.refreshCapabilities());
    // Neither a handler nor a callback address is set, so the browser returns nothing, which the
    // store takes as the user closing it.
    runTask(store.signInWithVexlor());
    EXPECT_EQ(store.vexlorAccount().phase, VexlorAccountPhase::disconnected);
    EXPECT_EQ(store.statusMessage(), u"Vexlor sign-in cancelled."_s);
    EXPECT_EQ(store.error(), std::nullopt);

    // A pending answer shows neither message nor error.
    service->vexlorOAuthResult = {.status = u"pending"_s};
    browser->onOpen = [&](const QUrl &, const QString &state) {
        browser->stubCallbackURL = QUrl(u"vexloros://oauth/callback?code=c&state="_s + state);
    };
    runTask(store.signInWithVexlor());
    EXPECT_EQ(store.vexlorAccount().phase, VexlorAccountPhase::pending);
    EXPECT_EQ(store.statusMessage(), u"Vexlor sign-in cancelled."_s); // unchanged from before
    EXPECT_EQ(store.error(), std::nullopt);
}

TEST_F(SettingsStoreFixture, CompletingASignInReadsCapabilitiesFirst)
{
    SettingsStore fresh(service, credentials, browser);
    runTask(fresh.completeVexlorOAuth(u"x"_s, u"c"_s, std::nullopt));
    // This store has not read the capabilities, and a link may be the first thing it handles, so
    // it has to fetch them itself before judging the callback.
    EXPECT_EQ(service->calls.first(), u"capabilities"_s);
    EXPECT_FALSE(service->vexlorOAuthCallbackCalled); // nothing pending in this store
}

TEST_F(SettingsStoreFixture, AnUnreachableServiceDuringSignInSpeaksOfSigningInNotOfTheKey)
{
    runTask(store.refreshCapabilities());
    service->vexlorOAuthError = std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u""_s, 503));
    runTask(store.signInWithVexlor());
    EXPECT_EQ(store.vexlorAccount().phase, VexlorAccountPhase::failed);
    // The text is the one chosen for signing in, but it is wrapped as an account error, so the
    // kind is not the control plane one that the general mapping gives.
    EXPECT_EQ(store.error(), SettingsSafeError::vexlorAccount(u"Couldn't reach Vexlor to sign in. Try again."_s));
}

} // namespace

namespace {

// The settings service whose completions (GitHub and account) wait until the test lets them
// through, and whose account completion can fail a given number of times first (down for a
// moment).
class GatedCompletions final : public FakeSettingsService {
public:
    // Used as a latch: cancelling it opens the gate, and it then stays open. Holding completions
    // again takes a new token.
    CancelToken gate;
    int accountFailures = 0;

    QCoro::Task<GithubConnectionStatus> completeGithubAuthorization(GithubAuthorizeCallback callback) override
    {
        // The base call starts at once and records itself before the wait. A test can therefore
        // count the request while its answer is still held back.
        QCoro::Task<GithubConnectionStatus> completion = FakeSettingsService::completeGithubAuthorization(callback);
        co_await waitForGate();
        co_return co_await std::move(completion);
    }
    QCoro::Task<VexlorOAuthCallbackResponse> completeVexlorOAuth(VexlorOAuthCallbackRequest request) override
    {
        QCoro::Task<VexlorOAuthCallbackResponse> completion = FakeSettingsService::completeVexlorOAuth(request);
        co_await waitForGate();
        // Checked after the base call has been recorded, so a failed attempt counts as a call too.
        // The prepared answer is then dropped.
        if (accountFailures > 0) {
            --accountFailures;
            throw VexlorAPIError(u"service_unavailable"_s, u"Try again."_s, 503);
        }
        co_return co_await std::move(completion);
    }

private:
    QCoro::Task<> waitForGate()
    {
        // A copy, so the wait stays with the token that was current at the call, even if the test
        // puts a new one in place.
        const CancelToken open = gate;
        // For a token that is already cancelled the signal has passed, and waiting for it would
        // never end.
        if (!open.isCancelled()) {
            auto opened = qCoro(open.state(), &CancelState::cancelled);
            co_await std::move(opened);
        }
    }
};

struct GatedSettingsFixture : ::testing::Test {
    // The gate starts closed, so a test must open it before it can run a completion to its end.
    std::shared_ptr<GatedCompletions> service = std::make_shared<GatedCompletions>();
    std::shared_ptr<ScriptedCredentialStore> credentials = std::make_shared<ScriptedCredentialStore>();
    std::shared_ptr<RecordingSystemBrowserHandoff> browser = std::make_shared<RecordingSystemBrowserHandoff>();
    SettingsStore store{service, credentials, browser};
};

} // namespace

TEST_F(GatedSettingsFixture, ALinkDeliveredAgainWhileItsCompletionRunsSendsNothing)
{
    // The browser brings the callback back and the desktop delivers the same link once more while
    // its completion is on its way.
    const struct {
        // Both flows follow the same rule, so one loop drives them: start it, deliver its link
        // again during the completion, and ask at the end whether it succeeded.
        const char *flow;
        QString callbackURL;
        QString operation;
        std::function<QCoro::Task<>()> start;
        std::function<QCoro::Task<>(const QString &state)> deliverAgain;
        std::function<bool()> completed;
    } flows[] = {
        {"GitHub", u"vexloros://github/callback?installation_id=inst_1&state="_s, u"completeGithubAuthorization"_s,
         [&] { return store.connectGithub(); },
         [&](const QString &state) {
             return store.completeGithubAuthorization({.installationId = u"inst_1"_s, .state = state});
         },
         [&] { return store.statusMessage() == u"GitHub connected."_s && store.pendingAuthState() == std::nullopt; }},
        {"account", u"vexloros://oauth/callback?code=c1&state="_s, u"completeVexlorOAuth"_s,
         [&] { return store.signInWithVexlor(); },
         [&](const QString &state) { return store.completeVexlorOAuth(state, u"c1"_s, std::nullopt); },
         [&] {
             return store.vexlorAccount().phase == VexlorAccountPhase::authenticated &&
                    store.pendingVexlorOAuthState() == std::nullopt;
         }},
    };
    runTask(store.refreshCapabilities());
    for (const auto &flow : flows) {
        SCOPED_TRACE(flow.flow);
        // The token of the previous flow is already cancelled. Reusing it would leave the gate
        // open, and the second completion would finish before its link could arrive again.
        service->gate = CancelToken();
        // Kept outside the handler because the repeated link has to carry the state of the
        // authorization just begun.
        QString state;
        browser->onOpen = [&](const QUrl &, const QString &opened) {
            state = opened;
            browser->stubCallbackURL = QUrl(flow.callbackURL + opened);
        };
        // Not awaited here: the call runs on its own through the browser step and stops at the
        // gate. The count of one below confirms that the completion is under way before the link
        // is repeated.
        auto started = flow.start();
        ASSERT_EQ(service->calls.count(flow.operation), 1);
        auto again = flow.deliverAgain(state);
        EXPECT_EQ(service->calls.count(flow.operation), 1);
        // Opened only after the repeated link has been handled, so the two really overlap.
        service->gate.cancel();
        runTask(std::move(started));
        runTask(std::move(again));
        EXPECT_EQ(service->calls.count(flow.operation), 1);
        EXPECT_TRUE(flow.completed());
        EXPECT_EQ(store.error(), std::nullopt);
        // Completed, the state is used up: the link once more sends nothing either.
        runTask(flow.deliverAgain(state));
        EXPECT_EQ(service->calls.count(flow.operation), 1);
    }
}

TEST_F(GatedSettingsFixture, AFailedSignInCompletionKeepsItsStateForItsOwnLink)
{
    runTask(store.refreshCapabilities());
    // Opened beforehand, as the test is about a failure and not about overlap. A closed gate would
    // leave the sign-in below waiting forever.
    service->gate.cancel();
    service->accountFailures = 1;
    browser->onOpen = [&](const QUrl &, const QString &state) {
        browser->stubCallbackURL = QUrl(u"vexloros://oauth/callback?code=c1&state="_s + state);
    };
    runTask(store.signInWithVexlor());
    EXPECT_EQ(service->calls.count(u"completeVexlorOAuth"_s), 1);
    EXPECT_EQ(store.vexlorAccount().phase, VexlorAccountPhase::failed);
    // The completion failed after the callback was accepted, so the state has to survive for the
    // same link to work again.
    EXPECT_EQ(store.pendingVexlorOAuthState(), service->vexlorOAuthBegin.state);

    // The same link opened again completes the sign-in without starting over.
    runTask(store.completeVexlorOAuth(service->vexlorOAuthBegin.state, u"c1"_s, std::nullopt));
    // Two, because the failed attempt was recorded as well.
    EXPECT_EQ(service->calls.count(u"completeVexlorOAuth"_s), 2);
    EXPECT_EQ(store.vexlorAccount().phase, VexlorAccountPhase::authenticated);
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_EQ(store.statusMessage(), u"Signed in."_s);
    EXPECT_EQ(store.pendingVexlorOAuthState(), std::nullopt);
}

TEST_F(GatedSettingsFixture, AnAccountLinkOfNoSignInUnderWayEndsNothing)
{
    // Where the account stands when the link arrives, and which link.
    enum class Account { signedIn, signingIn, signedOut };
    // The rows pair three account standings with a link that has no state or a foreign one. In
    // five of the six the link must change nothing; with no state and no sign-in, the store
    // reports a failure.
    const struct {
        const char *name;
        Account account;
        QString state;
        // Only a link without a state, with no sign-in to speak of, says the state is missing.
        bool saysStateMissing;
    } cases[] = {
        {"signed in, no state", Account::signedIn, u""_s, false},
        {"signed in, another state", Account::signedIn, u"stale_tab"_s, false},
        {"signing in, no state", Account::signingIn, u""_s, false},
        {"signing in, another state", Account::signingIn, u"stale_tab"_s, false},
        {"signed out, no state", Account::signedOut, u""_s, true},
        {"signed out, another state", Account::signedOut, u"stale_tab"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service and store for each row, since a completed sign-in or an error would
        // otherwise carry over into the next.
        auto local = std::make_shared<GatedCompletions>();
        local->gate.cancel();
        SettingsStore settings(local, credentials, browser);
        runTask(settings.refreshCapabilities());
        // The browser is shared by the rows. A handler left from an earlier one refers to that
        // row's local variables, which no longer exist, and a leftover address would end a sign-in
        // that is meant to stay open.
        browser->onOpen = nullptr;
        browser->stubCallbackURL.reset();
        if (c.account == Account::signedIn) {
            browser->onOpen = [&](const QUrl &, const QString &state) {
                browser->stubCallbackURL = QUrl(u"vexloros://oauth/callback?code=c1&state="_s + state);
            };
            runTask(settings.signInWithVexlor());
            ASSERT_EQ(settings.vexlorAccount().phase, VexlorAccountPhase::authenticated);
        }
        // A signed-in row has already made one completion and the others none, so the count is
        // compared with its value before the link and not with zero.
        const qsizetype completionsBefore = local->calls.count(u"completeVexlorOAuth"_s);
        const VexlorAccountSettingsModel before = settings.vexlorAccount();
        const std::optional<QString> pendingBefore = settings.pendingVexlorOAuthState();
        // Filled at the moment the link has been handled. In the signing-in rows the sign-in goes
        // on afterwards and changes the store, so reading it at the end would show the wrong
        // moment.
        std::optional<VexlorAccountSettingsModel> after;
        std::optional<SettingsSafeError> error;
        std::optional<QString> pendingAfter;
        auto deliver = [&] {
            runTask(settings.completeVexlorOAuth(c.state, u"attacker_code"_s, std::nullopt));
            after = settings.vexlorAccount();
            error = settings.error();
            pendingAfter = settings.pendingVexlorOAuthState();
        };
        if (c.account == Account::signingIn) {
            // The link arrives while the browser is open.
            browser->onOpen = [&](const QUrl &, const QString &) {
                // Confirms that the sign-in is really under way; otherwise the row would repeat
                // the signed-out case.
                EXPECT_EQ(settings.vexlorAccount().phase, VexlorAccountPhase::authorizing);
                deliver();
                EXPECT_EQ(pendingAfter, local->vexlorOAuthBegin.state);
                EXPECT_EQ(after->phase, VexlorAccountPhase::authorizing);
            };
            // No callback address is set, so once the link is dealt with the browser returns
            // nothing and the sign-in ends. The checks below use the values saved before that.
            runTask(settings.signInWithVexlor());
        } else {
            deliver();
            EXPECT_EQ(pendingAfter, pendingBefore);
            // The whole account model is compared, so the account name must survive along with the
            // phase.
            if (!c.saysStateMissing) {
                EXPECT_EQ(after, before);
            }
        }
        EXPECT_EQ(local->calls.count(u"completeVexlorOAuth"_s), completionsBefore);
        if (c.saysStateMissing) {
            EXPECT_EQ(after->phase, VexlorAccountPhase::failed);
            EXPECT_EQ(error, SettingsSafeError::vexlorAccount(u"Vexlor sign-in state missing."_s));
        } else {
            // A stray link with a foreign state is dropped silently, and so is one without a state
            // while an account is signed in or signing in.
            EXPECT_EQ(error, std::nullopt);
        }
    }
}
