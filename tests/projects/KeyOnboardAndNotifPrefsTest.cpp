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
using vexlor::test::waitUntil;

namespace {

using namespace std::chrono_literals;

// The test and the store share both fakes, so a test can script an answer or a stored key and
// afterwards look at what the store did with them.
struct OnboardFixture : ::testing::Test {
    std::shared_ptr<FakeSettingsService> service = std::make_shared<FakeSettingsService>();
    std::shared_ptr<ScriptedCredentialStore> credentials = std::make_shared<ScriptedCredentialStore>();
};

// The phase is taken from the stored key when a store is built, so each check builds a new one
// after changing the credentials. An empty stored key counts as no key.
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
    // Trimming leaves nothing of this input, so validate() stops with a hint before it calls the
    // service.
    store.setCandidateKey(u" \n\t "_s);
    runTask(store.validate());
    EXPECT_EQ(store.error(), SettingsSafeError::generic(u"Paste your Vexlor AI API key to continue."_s));
    EXPECT_EQ(store.phase(), VexlorKeyPhase::noKey);
    EXPECT_TRUE(service->calls.isEmpty());
}

TEST_F(OnboardFixture, AValidKeyIsStoredTrimmedAndTheFieldCleared)
{
    KeyOnboardStore store(service, credentials);
    // The space and the newline stand for what a paste brings along. Both the service and the
    // credential store must get "new-key" without them.
    store.setCandidateKey(u" new-key\n"_s);
    // Switched on so that the reset after success can be seen; otherwise the next key typed would
    // start out in plain view.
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
    // A key is already stored, so the test can show that failed attempts leave it alone.
    credentials->modelKey = u"old-key"_s;
    KeyOnboardStore store(service, credentials);
    store.setCandidateKey(u"wrong"_s);

    // First kind of failure: the service answers, and its answer is that the key is not valid.
    service->validateResult.valid = false;
    runTask(store.validate());
    EXPECT_EQ(store.phase(), VexlorKeyPhase::invalid);
    EXPECT_EQ(store.error(), SettingsSafeError::modelKeyInvalid());

    // Second kind: the call itself throws, so nothing is known about the key. The phase must then
    // be networkFailure and not invalid.
    service->validateError = std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u""_s, 503));
    runTask(store.validate());
    EXPECT_EQ(store.phase(), VexlorKeyPhase::networkFailure);
    EXPECT_EQ(store.error(), SettingsSafeError::network());
    EXPECT_EQ(store.message(), SettingsSafeError::network().message());

    // Counted over both attempts: neither may write, and the typed key stays in the field for
    // another try.
    EXPECT_EQ(credentials->saves, 0);
    EXPECT_EQ(credentials->modelKey, u"old-key"_s);
    EXPECT_EQ(store.candidateKey(), u"wrong"_s);
    EXPECT_FALSE(store.completed());
}

TEST_F(OnboardFixture, AFailedKeychainWriteDoesNotComplete)
{
    // The service accepts the key but storing it throws. Validation alone must not count as
    // completion, because the key would not be there afterwards.
    credentials->failSaves = true;
    KeyOnboardStore store(service, credentials);
    store.setCandidateKey(u"good"_s);
    runTask(store.validate());
    EXPECT_EQ(store.phase(), VexlorKeyPhase::networkFailure);
    EXPECT_FALSE(store.completed());
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(store.error());
    EXPECT_EQ(store.error()->kind(), SettingsSafeError::Kind::controlPlane);
    // The field is cleared only once the key is stored, so the user can retry without pasting it
    // again.
    EXPECT_EQ(store.candidateKey(), u"good"_s);
}

// A service whose preference updates wait until the test lets each one answer.
struct GatedPutService : FakeSettingsService {
    // Each call takes the next number and waits until released has reached it. With released at 1
    // the first call goes on and the second still waits; setting it to 2 lets that one through as
    // well.
    QCoro::Task<NotificationPreferences> updateNotificationPreferences(NotificationPreferences sent) override
    {
        const int index = ++started;
        // The wait suspends the coroutine between checks, so the test's own code gets to run and
        // can raise released.
        while (released < index)
            co_await sleepFor(1ms, CancelToken());
        // The fake's own update, with its record of the call, runs only after the release, so
        // lastPutPreferences shows requests that were let through.
        co_return co_await FakeSettingsService::updateNotificationPreferences(sent);
    }
    // How many updates have arrived, which is also the number of the latest one.
    int started = 0;
    // The highest call number that may answer; at 0 they all wait.
    int released = 0;
};

TEST(NotifPrefsStore, LoadsAndSavesAllFourSwitches)
{
    auto service = std::make_shared<FakeSettingsService>();
    // Switched off on the service's side so that the save below can show that a loaded value is
    // sent along with the edited one.
    service->preferences.subagentsEnabled = false;
    NotifPrefsStore store(service);
    runTask(store.load());
    EXPECT_EQ(store.phase(), SettingsLoadPhase::ready);
    EXPECT_FALSE(store.subagentsEnabled());
    EXPECT_EQ(store.updatedAt(), u"2026-07-12T08:00:00Z"_s);

    store.setSessionsEnabled(false);
    runTask(store.save());
    ASSERT_TRUE(service->lastPutPreferences);
    // The request carries the time stamp that the load brought, 12 July. The answer's stamp, 13
    // July, replaces it in the store afterwards.
    EXPECT_EQ(*service->lastPutPreferences, (NotificationPreferences{.automationsEnabled = true,
                                                                     .masterEnabled = true,
                                                                     .sessionsEnabled = false,
                                                                     .subagentsEnabled = false,
                                                                     .updatedAt = u"2026-07-12T08:00:00Z"_s}));
    EXPECT_EQ(store.updatedAt(), u"2026-07-13T12:00:00Z"_s);
    EXPECT_EQ(store.statusMessage(), u"Notification preferences saved."_s);
    EXPECT_EQ(store.error(), std::nullopt);

    // A later load must not wipe the confirmation of the save.
    runTask(store.load());
    EXPECT_EQ(store.statusMessage(), u"Notification preferences saved."_s);
}

TEST(NotifPrefsStore, SaveBeforeAnyLoadSendsNoTimeStamp)
{
    auto service = std::make_shared<FakeSettingsService>();
    NotifPrefsStore store(service);
    // Without a load there is no stamp to send back, and the field stays absent rather than empty.
    runTask(store.save());
    ASSERT_TRUE(service->lastPutPreferences);
    EXPECT_EQ(service->lastPutPreferences->updatedAt, std::nullopt);
}

TEST(NotifPrefsStore, AFailedSaveReloadsAndShowsItsOwnError)
{
    auto service = std::make_shared<FakeSettingsService>();
    NotifPrefsStore store(service);
    runTask(store.load());
    // The service still holds true, so the switch shows whether the store went back to the stored
    // values after the refused save.
    store.setMasterEnabled(false);
    service->putNotificationPreferencesError =
        std::make_exception_ptr(VexlorAPIError(u"forbidden"_s, u"Not allowed"_s, 403));
    runTask(store.save());
    EXPECT_TRUE(store.masterEnabled()); // back to what is stored
    // The phase tells of the reload, which worked; the error still tells of the save. The two are
    // kept apart so that a good reload doesn't hide the failed save.
    EXPECT_EQ(store.phase(), SettingsLoadPhase::ready);
    EXPECT_EQ(store.error(), SettingsSafeError::generic(u"Not allowed"_s));
    EXPECT_EQ(store.statusMessage(), u"Not allowed"_s);

    // When the reload fails too, the switches keep the user's choice and the save's error stays.
    service->notificationPreferencesError =
        std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u""_s, 503));
    store.setMasterEnabled(false);
    runTask(store.save());
    EXPECT_FALSE(store.masterEnabled());
    // Now the reload fails with 503, which sets the phase, while the error remains the 403 of the
    // save.
    EXPECT_EQ(store.phase(), SettingsLoadPhase::error);
    EXPECT_EQ(store.error(), SettingsSafeError::generic(u"Not allowed"_s));

    // An unreachable service speaks of the save, not of a key.
    service->notificationPreferencesError = nullptr;
    service->putNotificationPreferencesError =
        std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u""_s, 503));
    // The 503 has an empty message, so the store supplies its own text.
    runTask(store.save());
    EXPECT_EQ(store.statusMessage(),
              u"Couldn't reach Vexlor to save notification preferences. They were not changed."_s);
}

TEST(NotifPrefsStore, SwitchesFlippedDuringASaveAreSentNextAndStayOnScreen)
{
    auto service = std::make_shared<GatedPutService>();
    NotifPrefsStore store(service);
    runTask(store.load());
    store.setSessionsEnabled(false);
    // The task is kept and not waited for yet: its request hangs in the gate until released is
    // raised.
    auto first = store.save();
    ASSERT_TRUE(waitUntil([&] { return service->started == 1; }));
    // Two flips while the first save is on its way: one more request, with the newest switches.
    store.setAutomationsEnabled(false);
    auto second = store.save();
    store.setSubagentsEnabled(false);
    auto third = store.save();
    // Lets only the first request answer. That started then reaches 2 shows that the store sends
    // the waiting changes by itself.
    service->released = 1;
    ASSERT_TRUE(waitUntil([&] { return service->started == 2; }));
    // The first answer did not undo the later flips on screen.
    EXPECT_FALSE(store.automationsEnabled());
    EXPECT_FALSE(store.subagentsEnabled());
    service->released = 2;
    // The tasks are finished only now, after both releases; waiting for them earlier would block
    // on the gate.
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    // Three saves give two requests: the second and third share one.
    EXPECT_EQ(service->calls.count(u"updateNotificationPreferences"_s), 2);
    // The stamp of 13 July comes from the first answer, so the second request was built after that
    // answer and not when save() was called.
    EXPECT_EQ(*service->lastPutPreferences, (NotificationPreferences{.automationsEnabled = false,
                                                                     .masterEnabled = true,
                                                                     .sessionsEnabled = false,
                                                                     .subagentsEnabled = false,
                                                                     .updatedAt = u"2026-07-13T12:00:00Z"_s}));
    EXPECT_FALSE(store.automationsEnabled());
    EXPECT_FALSE(store.sessionsEnabled());
    EXPECT_EQ(store.statusMessage(), u"Notification preferences saved."_s);
}

} // namespace
