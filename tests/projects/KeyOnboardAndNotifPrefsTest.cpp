// Model-key onboarding and notification preferences over the fake settings service.

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/projects/KeyOnboardStore.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "tests/projects/SettingsTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::runTask;
using vexlor::test::ScriptedCredentialStore;

namespace {

using namespace std::chrono_literals;

struct OnboardFixture : ::testing::Test {
    std::shared_ptr<FakeSettingsService> service = std::make_shared<FakeSettingsService>();
    std::shared_ptr<ScriptedCredentialStore> credentials = std::make_shared<ScriptedCredentialStore>();
};

TEST_F(OnboardFixture, StartsFromWhatIsStored)
{
    EXPECT_EQ(KeyOnboardStore(service, credentials).phase(), VexlorKeyPhase::noKey);
    credentials->modelKey = u""_s;
    EXPECT_EQ(KeyOnboardStore(service, credentials).phase(), VexlorKeyPhase::noKey);
    credentials->modelKey = u"old-key"_s;
    EXPECT_EQ(KeyOnboardStore(service, credentials).phase(), VexlorKeyPhase::active);
}

TEST_F(OnboardFixture, BlankInputSendsNothing)
{
    KeyOnboardStore store(service, credentials);
    store.setCandidateKey(u" \n\t "_s);
    runTask(store.validate());
    EXPECT_EQ(store.error(), SettingsSafeError::generic(u"Paste your Vexlor AI API key to continue."_s));
    EXPECT_EQ(store.phase(), VexlorKeyPhase::noKey);
    EXPECT_TRUE(service->calls.isEmpty());
}

TEST_F(OnboardFixture, AValidKeyIsStoredTrimmedAndTheFieldCleared)
{
    KeyOnboardStore store(service, credentials);
    store.setCandidateKey(u" new-key\n"_s);
    store.setRevealCandidate(true);
    runTask(store.validate());
    EXPECT_EQ(service->lastValidatedKey, u"new-key"_s);
    EXPECT_EQ(credentials->modelKey, u"new-key"_s);
    EXPECT_EQ(store.candidateKey(), u""_s);
    EXPECT_FALSE(store.revealCandidate());
    EXPECT_EQ(store.phase(), VexlorKeyPhase::active);
    EXPECT_TRUE(store.completed());
    EXPECT_EQ(store.message(), u"Key validated for Vexlor AI model access."_s);
    EXPECT_EQ(store.error(), std::nullopt);
}

TEST_F(OnboardFixture, OnlyAKeyTheControlPlaneAcceptedIsStored)
{
    credentials->modelKey = u"old-key"_s;
    KeyOnboardStore store(service, credentials);
    store.setCandidateKey(u"wrong"_s);

    service->validateResult.valid = false;
    runTask(store.validate());
    EXPECT_EQ(store.phase(), VexlorKeyPhase::invalid);
    EXPECT_EQ(store.error(), SettingsSafeError::modelKeyInvalid());

    service->validateError = std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u""_s, 503));
    runTask(store.validate());
    EXPECT_EQ(store.phase(), VexlorKeyPhase::networkFailure);
    EXPECT_EQ(store.error(), SettingsSafeError::network());
    EXPECT_EQ(store.message(), SettingsSafeError::network().message());

    EXPECT_EQ(credentials->saves, 0);
    EXPECT_EQ(credentials->modelKey, u"old-key"_s);
    EXPECT_EQ(store.candidateKey(), u"wrong"_s);
    EXPECT_FALSE(store.completed());
}

TEST_F(OnboardFixture, AFailedKeychainWriteDoesNotComplete)
{
    credentials->failSaves = true;
    KeyOnboardStore store(service, credentials);
    store.setCandidateKey(u"good"_s);
    runTask(store.validate());
    EXPECT_EQ(store.phase(), VexlorKeyPhase::networkFailure);
    EXPECT_FALSE(store.completed());
    ASSERT_TRUE(store.error());
    EXPECT_EQ(store.error()->kind(), SettingsSafeError::Kind::controlPlane);
    EXPECT_EQ(store.candidateKey(), u"good"_s);
}

// A service whose preference update waits for an injected pause.
struct SlowPutService : FakeSettingsService {
    QCoro::Task<NotificationPreferences> updateNotificationPreferences(NotificationPreferences sent) override
    {
        co_await sleepFor(20ms, CancelToken());
        co_return co_await FakeSettingsService::updateNotificationPreferences(sent);
    }
};

TEST(NotifPrefsStore, LoadsAndSavesAllFourSwitches)
{
    auto service = std::make_shared<FakeSettingsService>();
    service->preferences.subagentsEnabled = false;
    NotifPrefsStore store(service);
    runTask(store.load());
    EXPECT_EQ(store.phase(), SettingsLoadPhase::ready);
    EXPECT_FALSE(store.subagentsEnabled());
    EXPECT_EQ(store.updatedAt(), u"2026-07-12T08:00:00Z"_s);

    store.setSessionsEnabled(false);
    runTask(store.save());
    ASSERT_TRUE(service->lastPutPreferences);
    EXPECT_EQ(*service->lastPutPreferences, (NotificationPreferences{.automationsEnabled = true,
                                                                     .masterEnabled = true,
                                                                     .sessionsEnabled = false,
                                                                     .subagentsEnabled = false,
                                                                     .updatedAt = u"2026-07-12T08:00:00Z"_s}));
    EXPECT_EQ(store.updatedAt(), u"2026-07-13T12:00:00Z"_s);
    EXPECT_EQ(store.statusMessage(), u"Notification preferences saved."_s);
    EXPECT_EQ(store.error(), std::nullopt);

    runTask(store.load());
    EXPECT_EQ(store.statusMessage(), u"Notification preferences saved."_s);
}

TEST(NotifPrefsStore, SaveBeforeAnyLoadSendsNoTimeStamp)
{
    auto service = std::make_shared<FakeSettingsService>();
    NotifPrefsStore store(service);
    runTask(store.save());
    ASSERT_TRUE(service->lastPutPreferences);
    EXPECT_EQ(service->lastPutPreferences->updatedAt, std::nullopt);
}

TEST(NotifPrefsStore, AFailedSaveReloadsAndShowsItsOwnError)
{
    auto service = std::make_shared<FakeSettingsService>();
    NotifPrefsStore store(service);
    runTask(store.load());
    store.setMasterEnabled(false);
    service->putNotificationPreferencesError =
        std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"Not allowed"_s, 403));
    runTask(store.save());
    EXPECT_TRUE(store.masterEnabled()); // back to what is stored
    EXPECT_EQ(store.phase(), SettingsLoadPhase::ready);
    EXPECT_EQ(store.error(), SettingsSafeError::generic(u"Not allowed"_s));
    EXPECT_EQ(store.statusMessage(), u"Not allowed"_s);

    // When the reload fails too, the switches keep the user's choice and the save's error stays.
    service->notificationPreferencesError =
        std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u""_s, 503));
    store.setMasterEnabled(false);
    runTask(store.save());
    EXPECT_FALSE(store.masterEnabled());
    EXPECT_EQ(store.phase(), SettingsLoadPhase::error);
    EXPECT_EQ(store.error(), SettingsSafeError::generic(u"Not allowed"_s));
}

TEST(NotifPrefsStore, ASecondSaveWhileOneRunsSendsNothing)
{
    auto service = std::make_shared<SlowPutService>();
    NotifPrefsStore store(service);
    runTask(store.load());
    store.setSessionsEnabled(false);
    auto first = store.save();
    store.setAutomationsEnabled(false);
    runTask(store.save());
    runTask(std::move(first));
    EXPECT_EQ(service->calls.count(u"updateNotificationPreferences"_s), 1);
    // The screen shows what the control plane stored, which did not include the later change.
    EXPECT_TRUE(store.automationsEnabled());
    EXPECT_FALSE(store.sessionsEnabled());
}

} // namespace
