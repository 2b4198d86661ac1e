// The fake settings service: its canned answers, error switches and the changes its operations make.

#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/AddRepoFixtures.h"
#include "VexlorOS/fixtures/SettingsFixtures.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::runTask;

namespace {

// Each test builds its own fake, drives the coroutine operations to completion with runTask and
// compares the returned value or the fake's public fields with shared fixtures. Failures are
// injected by storing an exception pointer in one of the fake's error fields, and apiError builds
// such a pointer with one string as its first two arguments, so a catch block can tell from the
// code which field was thrown. State carries over between calls on the same service, so the order
// of steps inside a test matters.
std::exception_ptr apiError(const QString &code)
{
    return std::make_exception_ptr(VexlorAPIError(code, code, 400));
}

TEST(FakeSettingsService, StartsConnectedWithTheSignInCapabilityLast)
{
    FakeSettingsService service;
    EXPECT_EQ(runTask(service.githubConnection()).installationId, u"inst_1"_s);
    EXPECT_TRUE(runTask(service.validateModelKey(u"k"_s)).valid);
    const Capabilities capabilities = runTask(service.capabilities());
    ASSERT_EQ(capabilities.features.size(), 4u);
    // Reading back() checks the position as well as the presence; the fatal size check above keeps
    // it from running on an empty list.
    EXPECT_EQ(capabilities.features.back(), u"vexlor.oauth.v2"_s);
    EXPECT_EQ(SettingsFixtures::githubConnected().state, GithubConnectionStateKind::connected);
    EXPECT_EQ(SettingsFixtures::vexlorOAuthCallback().apiKey, SettingsFixtures::modelKey());
}

TEST(FakeSettingsService, HealthErrorGatesTheThreeDeploymentReads)
{
    FakeSettingsService service;
    service.healthError = apiError(u"service_unavailable"_s);
    EXPECT_THROW(runTask(service.health()), VexlorAPIError);
    EXPECT_THROW(runTask(service.readiness()), VexlorAPIError);
    EXPECT_THROW(runTask(service.capabilities()), VexlorAPIError);
    // The GitHub read does not consult healthError, so it still answers while the error is set.
    EXPECT_EQ(runTask(service.githubConnection()).state, u"connected"_s);
}

TEST(FakeSettingsService, GithubOperationsChangeTheConnection)
{
    FakeSettingsService service;
    EXPECT_THROW(runTask(service.completeGithubAuthorization({.error = u"access_denied"_s, .state = u"s"_s})),
                 VexlorAPIError);
    // The call is recorded and its callback kept even though it threw, and the connection stays as
    // it was.
    EXPECT_TRUE(service.completeGithubCalled);
    EXPECT_EQ(service.lastCompleteCallback->error, u"access_denied"_s);
    EXPECT_EQ(service.connection, AddRepoFixtures::connected());

    runTask(service.reconnectGithub());
    // Comparing the whole value, not just the state, shows that reconnecting leaves the other
    // fields of the connected fixture alone.
    GithubConnectionStatus expected = AddRepoFixtures::connected();
    expected.state = u"needs_attention"_s;
    EXPECT_EQ(runTask(service.githubConnection()), expected);

    runTask(service.revokeGithub());
    EXPECT_EQ(service.connection, AddRepoFixtures::revoked());
    // Starts from the revoked connection left by the step above, so this answer shows the callback
    // restoring it.
    EXPECT_EQ(runTask(service.completeGithubAuthorization({.error = u""_s, .state = u"s"_s})),
              AddRepoFixtures::connected());
}

TEST(FakeSettingsService, AccountCallbackWithAnErrorAnswersFailed)
{
    FakeSettingsService service;
    const VexlorOAuthCallbackResponse answer =
        runTask(service.completeVexlorOAuth({.error = u"denied"_s, .state = u"s"_s}));
    // Unlike the GitHub callback, an error here comes back as a status and is not thrown.
    EXPECT_EQ(answer, (VexlorOAuthCallbackResponse{.status = u"failed"_s}));
    EXPECT_TRUE(service.vexlorOAuthCallbackCalled);
}

TEST(FakeSettingsService, PreferenceUpdatesStoreAndStampAndCheckBothSwitches)
{
    FakeSettingsService service;
    // Both switches are set together so that the code caught first shows their precedence: the
    // update's own error wins, and the read error surfaces only once the first is cleared.
    service.putNotificationPreferencesError = apiError(u"put"_s);
    service.notificationPreferencesError = apiError(u"read"_s);
    try {
        runTask(service.updateNotificationPreferences({}));
        FAIL();
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error.code, u"put"_s);
    }
    service.putNotificationPreferencesError = nullptr;
    try {
        runTask(service.updateNotificationPreferences({}));
        FAIL();
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error.code, u"read"_s);
    }
    service.notificationPreferencesError = nullptr;
    // No timestamp is passed in, so the one read back below was set by the service.
    runTask(service.updateNotificationPreferences({.masterEnabled = true, .sessionsEnabled = false}));
    const NotificationPreferences read = runTask(service.notificationPreferences());
    EXPECT_FALSE(read.sessionsEnabled);
    EXPECT_EQ(read.updatedAt, u"2026-07-13T12:00:00Z"_s);
}

} // namespace
