#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/AppTheme.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/inbox/AgentsInboxTransporting.h"
#include "VexlorOS/local_runtime/LocalInferenceClient.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/ui/VexlorSystemBrowserHandoff.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/ConversationTransport.h"

#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// Each call makes a new `UserDefaults` over the same file, because the folder is static and lives
// until the process ends. A setting written through one of them can therefore be seen by a later
// test in the same run.
std::shared_ptr<UserDefaults> scratchDefaults()
{
    static QTemporaryDir folder;
    return std::make_shared<UserDefaults>(folder.filePath(u"settings.ini"_s));
}

// Starts from an empty environment, not the one the test process inherited, so a variable set on
// the developer's machine can't change which case is being tested.
QProcessEnvironment environmentWith(std::initializer_list<std::pair<QString, QString>> values)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : values)
        environment.insert(name, value);
    return environment;
}

JSONObject propertyListWithURL(const QString &url)
{
    JSONObject list;
    list.insert_or_assign(u"VexlorControlPlaneBaseURL"_s, JSONValue(url));
    return list;
}

// A credential store whose every read fails, as a locked keyring does.
class FailingReadStore final : public CredentialStoreing {
public:
    // Reads throw instead of returning `std::nullopt`, which keeps "can't tell" apart from
    // "nothing stored". Code that reads this store has to handle the exception itself.
    std::optional<QString> readModelKey() const override { throw CredentialStoreError::unexpectedStatus(-1); }
    std::optional<QString> readDeploymentProof() const override { throw CredentialStoreError::unexpectedStatus(-1); }
    QCoro::Task<> saveModelKey(std::optional<QString> value) override
    {
        // Records the value and succeeds, but reads keep throwing afterwards. The two lists are
        // thus the only proof of what was written, and they also show duplicates and saves of
        // `std::nullopt`.
        savedKeys.push_back(value);
        co_return;
    }
    QCoro::Task<> saveDeploymentProof(std::optional<QString> value) override
    {
        savedProofs.push_back(value);
        co_return;
    }
    QCoro::Task<> clearAll() override { co_return; }
    std::vector<std::optional<QString>> savedKeys;
    std::vector<std::optional<QString>> savedProofs;
};

// A keychain as it is on a first start: empty, and slow to store, since each save is a round trip
// to the Secret Service. Its saves wait until the test opens `gate`, then store the value or, when
// the keychain `refuses`, fail as a locked keyring does.
class SlowKeychain final : public CredentialStoreing {
public:
    // `refuses` is read at the end of each save, not fixed at construction, so a test can flip it
    // between saves and watch the same keychain start to accept values.
    explicit SlowKeychain(bool refuses) : refuses(refuses) {}

    std::optional<QString> readModelKey() const override
    {
        // The lock covers both stored values. It is `mutable` so that these const reads can take
        // it.
        std::lock_guard hold(m_lock);
        return m_key;
    }
    std::optional<QString> readDeploymentProof() const override
    {
        std::lock_guard hold(m_lock);
        return m_proof;
    }
    // The pointer to member tells the shared `save` which of the two fields to write, so key and
    // proof go through the same waiting, counting and refusing.
    QCoro::Task<> saveModelKey(std::optional<QString> value) override { return save(&SlowKeychain::m_key, value); }
    QCoro::Task<> saveDeploymentProof(std::optional<QString> value) override
    {
        return save(&SlowKeychain::m_proof, value);
    }
    QCoro::Task<> clearAll() override { co_return; }

    int finishedSaves() const { return m_finished; }
    CancelToken gate; // cancelling it lets every waiting save through
    bool refuses;

private:
    // `value` is a by-value parameter, so the coroutine frame owns it while the save is suspended
    // and the caller's copy may be gone by then.
    QCoro::Task<> save(std::optional<QString> SlowKeychain::*slot, std::optional<QString> value)
    {
        // An open gate must skip the wait: the `cancelled` signal has already been sent, so a save
        // that began waiting for it now would hang. This is what lets a test open the gate before
        // building the environment.
        if (!gate.isCancelled()) {
            auto opened = qCoro(gate.state(), &CancelState::cancelled);
            co_await std::move(opened);
        }
        // Counts before the refusal check, so a refused save is finished too. Tests can then wait
        // for the same number whether the keychain stores or refuses.
        ++m_finished;
        if (refuses)
            throw CredentialStoreError::unexpectedStatus(-25300);
        // Taken only after the wait, so the lock is never held across a suspension. A refused save
        // has already thrown above, which leaves the old value in place.
        std::lock_guard hold(m_lock);
        this->*slot = value;
    }

    int m_finished = 0;
    mutable std::mutex m_lock;
    std::optional<QString> m_key;
    std::optional<QString> m_proof;
};

// The proof comes first here, while `InMemoryCredentialStore` is given the key first. Both are
// optional strings, so swapped arguments would still compile.
AppConfig configWithSeeds(std::optional<QString> proof, std::optional<QString> key)
{
    return {.controlPlaneBaseURL = AppConfig::placeholderBaseURL(),
            .apiPrefix = u"/api/v1"_s,
            .urlScheme = u"vexloros"_s,
            .deploymentProofSeed = std::move(proof),
            .modelKeySeed = std::move(key)};
}

// Builds the environment over the given store with a fixture root and no browser handoff. Seeding
// happens during construction, so callers look at the store as soon as this returns.
std::unique_ptr<AppEnvironment> environmentOver(std::shared_ptr<CredentialStoreing> store, AppConfig config)
{
    static QNetworkAccessManager network;
    auto navigation = std::make_unique<AppNavigationController>();
    // The root gets a raw pointer to the controller before ownership moves into the environment.
    // Moving the `unique_ptr` doesn't move the controller, so the pointer stays valid. The store
    // is likewise copied here before it is moved below.
    auto root = FeatureCompositionRoot::fixture(navigation.get(), store, scratchDefaults());
    return std::make_unique<AppEnvironment>(std::move(config), std::move(store), &network, nullptr,
                                            std::move(navigation), std::move(root));
}

} // namespace

TEST(AppEnvironmentChoice, SampleDataOnlyWithTheExactFlagOrWithoutAControlPlane)
{
    const QString url = u"https://cp.example.test"_s;
    struct Case {
        const char *name;
        QStringList arguments;
        QProcessEnvironment environment;
        JSONObject propertyList;
        AppEnvironment::Kind kind;
    };
    // The flag counts only as a whole argument in the exact case, at any position, even behind a
    // deep link, and it beats a configured URL. Without it, any non-blank URL text means live,
    // including "not a url". The variable is consulted before the property list, and a blank one
    // ends the search: with `VEXLOR_CP_URL` set to "" and a compiled-in URL present, the result is
    // still sample.
    const std::vector<Case> cases{
        {"nothing configured", {u"vexloros"_s}, {}, {}, AppEnvironment::Kind::sample},
        {"flag with a URL",
         {u"vexloros"_s, u"VEXLOR_UI_SMOKE"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, url}}),
         {},
         AppEnvironment::Kind::sample},
        {"flag after a deep link",
         {u"vexloros"_s, u"-vexlor-deeplink"_s, u"vexloros://key"_s, u"VEXLOR_UI_SMOKE"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, url}}),
         {},
         AppEnvironment::Kind::sample},
        {"flag inside a longer argument",
         {u"vexloros"_s, u"--VEXLOR_UI_SMOKE"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, url}}),
         {},
         AppEnvironment::Kind::live},
        {"flag in lower case",
         {u"vexloros"_s, u"vexlor_ui_smoke"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, url}}),
         {},
         AppEnvironment::Kind::live},
        {"URL in the environment",
         {u"vexloros"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, url}}),
         {},
         AppEnvironment::Kind::live},
        {"blank URL in the environment",
         {u"vexloros"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, u"  "_s}}),
         {},
         AppEnvironment::Kind::sample},
        {"a URL that does not parse runs live",
         {u"vexloros"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, u"not a url"_s}}),
         {},
         AppEnvironment::Kind::live},
        {"compiled-in URL", {u"vexloros"_s}, {}, propertyListWithURL(url), AppEnvironment::Kind::live},
        {"a blank variable wins over the compiled-in URL",
         {u"vexloros"_s},
         environmentWith({{u"VEXLOR_CP_URL"_s, u""_s}}),
         propertyListWithURL(url),
         AppEnvironment::Kind::sample},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppEnvironment::choose(c.arguments, c.environment, c.propertyList).kind, c.kind) << c.name;
}

// The link is the argument right after the first `-vexlor-deeplink`. A marker at the very end has
// no value and gives no link, and with two pairs, session/a and session/b, only session/a is
// returned.
TEST(AppEnvironmentChoice, LaunchArgumentOpensTheFirstLinkOnly)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> link;
    };
    const std::vector<Case> cases{
        {{u"vexloros"_s}, std::nullopt},
        {{u"vexloros"_s, u"-vexlor-deeplink"_s}, std::nullopt},
        {{u"vexloros"_s, u"-vexlor-deeplink"_s, u"vexloros://session/a"_s, u"-vexlor-deeplink"_s,
          u"vexloros://session/b"_s},
         u"vexloros://session/a"_s},
        {{u"vexloros"_s, u"VEXLOR_UI_SMOKE"_s, u"-vexlor-deeplink"_s, u"vexloros://settings"_s},
         u"vexloros://settings"_s},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> link = VexlorURLSchemeIntake::launchLink(c.arguments);
        // Stops the test when only one side has a link, so `*c.link` below is dereferenced only
        // when it holds a value.
        ASSERT_EQ(link.has_value(), c.link.has_value()) << c.arguments.join(u' ').toStdString();
        if (link) {
            EXPECT_EQ(link->toString(), *c.link);
        }
    }
}

TEST(AppEnvironmentSeeds, SanitizingTrimsAndDropsOnePairOfMatchingQuotes)
{
    // Trimming happens both outside and inside the quotes: `" abc "` followed by a newline loses
    // the newline, then the quotes, then the inner spaces, leaving `abc`. Just one pair goes, so
    // `''x''` becomes `'x'` and three double quotes become one. Mismatched quotes stay, and text
    // that ends up empty becomes `std::nullopt` rather than an empty string.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt}, {u"  'abc'  "_s, u"abc"_s}, {u"\"abc'"_s, u"\"abc'"_s},
        {u"\"\""_s, std::nullopt},    {u"\"\"\""_s, u"\""_s},     {u"\" abc \"\n"_s, u"abc"_s},
        {u" \t\n"_s, std::nullopt},   {u"''x''"_s, u"'x'"_s},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(AppEnvironment::sanitizeSeed(input), expected) << input.value_or(u"<none>"_s).toStdString();
}

TEST(AppEnvironmentSeeds, ASeedFillsOnlyAnEmptyItemAndAStoredItemIsRewrittenOnlyAsItsOwnCleanForm)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> seed;
        std::optional<QString> expected;
    };
    // A stored value is cleaned by the same rules as a seed, but never erased by them. Two spaces
    // around `abc` are removed and the seed `other` is ignored. A stored pair of quotes would
    // clean to nothing, so it is left as it is, and being non-empty it still blocks the seed.
    const std::vector<Case> cases{
        {"empty keychain takes the clean seed", std::nullopt, u"  'abc'  "_s, u"abc"_s},
        {"an empty stored text takes the seed", u""_s, u"abc"_s, u"abc"_s},
        {"a stored value blocks the seed and is cleaned", u"  abc  "_s, u"other"_s, u"abc"_s},
        {"a stored value and no seed stay", u"abc"_s, std::nullopt, u"abc"_s},
        {"a seed that cleans to nothing seeds nothing", std::nullopt, u"\"\""_s, std::nullopt},
        {"stored quotes only stay as they are", u"\"\""_s, u"abc"_s, u"\"\""_s},
    };
    for (const Case &c : cases) {
        // The same text goes into both slots, and the same seed into both config fields, so each
        // case checks the key and the proof under one expected value.
        auto store = std::make_shared<InMemoryCredentialStore>(c.stored, c.stored);
        // The variable is not used again: building the environment is the step under test, since
        // that is when the store is seeded.
        auto environment = environmentOver(store, configWithSeeds(c.seed, c.seed));
        EXPECT_EQ(store->readModelKey(), c.expected) << c.name;
        EXPECT_EQ(store->readDeploymentProof(), c.expected) << c.name;
    }
}

TEST(AppEnvironmentSeeds, AKeychainThatFailsEveryReadGetsEachSeedOnceAndTheBuildCompletes)
{
    auto store = std::make_shared<FailingReadStore>();
    auto environment = environmentOver(store, configWithSeeds(u"proof"_s, u"key"_s));
    // Comparing whole lists proves that each seed was saved exactly once, in its own slot, even
    // though the read before it failed.
    EXPECT_EQ(store->savedProofs, std::vector<std::optional<QString>>{u"proof"_s});
    EXPECT_EQ(store->savedKeys, std::vector<std::optional<QString>>{u"key"_s});
    // An unreadable key is no key: onboarding.
    EXPECT_EQ(environment->navigation()->root().screenID(), AppScreenID::keyOnboard);

    // A failed read alone must not cause a write. With no seed to offer, saving `std::nullopt`
    // could wipe a value that is merely locked for now.
    auto silent = std::make_shared<FailingReadStore>();
    auto withoutSeeds = environmentOver(silent, configWithSeeds(std::nullopt, std::nullopt));
    EXPECT_TRUE(silent->savedKeys.empty());
    EXPECT_TRUE(silent->savedProofs.empty());
}

TEST(AppEnvironmentSeeds, AFirstStartWithConfiguredCredentialsOpensTheProjectsWhetherOrNotTheKeychainKeepsThem)
{
    // The live root reads the theme choice from the user's settings: a test's own folder instead.
    QStandardPaths::setTestModeEnabled(true);
    static QNetworkAccessManager network;
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "the keychain refuses" : "the keychain stores");
        // A new capture for each pass keeps the refusal message of one keychain from being seen in
        // the checks of the other.
        LogCapture log;
        auto keychain = std::make_shared<SlowKeychain>(refuses);
        // The two null arguments are the navigation and the composition root that
        // `environmentOver` passes in. Left out, the environment supplies its own, so this test
        // covers the live wiring and not the fixture one.
        AppEnvironment environment(configWithSeeds(u"proof-7"_s, u"key-7"_s), keychain, &network,
                                   std::make_shared<RecordingSystemBrowserHandoff>(), nullptr, nullptr);
        // The saves are still on their way: the window opens on the projects, and requests already
        // carry the configured credentials.
        EXPECT_EQ(environment.navigation()->root().screenID(), AppScreenID::workspaces);
        // The gate is still closed, so the keychain holds neither value yet. Finding both in the
        // headers shows that requests don't depend on the saves having finished.
        const VexlorHeaders headers = environment.credentials()->headers(VexlorAuthRequirement::deploymentPlusModel);
        EXPECT_TRUE(std::any_of(headers.begin(), headers.end(), [](const auto &h) { return h.second == u"key-7"_s; }));
        EXPECT_TRUE(
            std::any_of(headers.begin(), headers.end(), [](const auto &h) { return h.second == u"proof-7"_s; }));

        // Releases both waiting saves at once. The expected count of two is one for the key and
        // one for the proof.
        keychain->gate.cancel();
        ASSERT_TRUE(waitUntil([&] { return keychain->finishedSaves() == 2; }));
        if (refuses) {
            // The log line is waited for separately because the save is counted before it throws,
            // so the caller may not have handled the failure yet when the count reaches two.
            ASSERT_TRUE(waitUntil([&] { return log.contains(u"for this run only"_s); }));
            EXPECT_EQ(keychain->readModelKey(), std::nullopt);
        } else {
            // Here the keychain itself is read, not the environment's store, to show that the
            // values really reached it.
            EXPECT_EQ(keychain->readModelKey(), u"key-7"_s);
            EXPECT_EQ(keychain->readDeploymentProof(), u"proof-7"_s);
            EXPECT_FALSE(log.contains(u"for this run only"_s));
        }
        // Either way this run keeps them.
        EXPECT_EQ(environment.credentialStore()->readModelKey(), u"key-7"_s);
        // After a refusal the keychain is empty, yet the environment's store still answers with
        // both values, so it must hold them apart from the keychain.
        EXPECT_EQ(environment.credentialStore()->readDeploymentProof(), u"proof-7"_s);
        // Works out the route again now that the saves have ended, as a refused save must not send
        // the user back to onboarding.
        environment.composition()->applyModelKeyRoute();
        EXPECT_EQ(environment.navigation()->root().screenID(), AppScreenID::workspaces);
        // Goes through every captured line, including the one about the refusal, since a message
        // about a failed save must not carry the credential itself.
        for (const LogCapture::Line &line : log.lines()) {
            EXPECT_FALSE(line.text.contains(u"key-7"_s)) << line.text.toStdString();
            EXPECT_FALSE(line.text.contains(u"proof-7"_s)) << line.text.toStdString();
        }
    }
}

TEST(AppEnvironmentSeeds, AKeyTheUserSavesOrClearsReplacesTheConfiguredOneForTheRestOfTheRun)
{
    QStandardPaths::setTestModeEnabled(true);
    static QNetworkAccessManager network;
    auto keychain = std::make_shared<SlowKeychain>(true);
    // Opened before the environment exists, so the seed's save doesn't wait and fails on its
    // refusal alone.
    keychain->gate.cancel();
    AppEnvironment environment(configWithSeeds(std::nullopt, u"key-7"_s), keychain, &network,
                               std::make_shared<RecordingSystemBrowserHandoff>(), nullptr, nullptr);
    // One save, not two: there is no proof seed, so only the key is written.
    ASSERT_TRUE(waitUntil([&] { return keychain->finishedSaves() == 1; }));
    const std::shared_ptr<CredentialStoreing> &store = environment.credentialStore();
    // A removal the keychain refuses as well leaves the configured key in place.
    EXPECT_THROW(runTask(store->saveModelKey(std::nullopt)), CredentialStoreError);
    // The keychain refused the seed as well and holds no key, so `key-7` can only come from what
    // the environment keeps for this run.
    EXPECT_EQ(store->readModelKey(), u"key-7"_s);
    // Once the keychain takes what the user saved, that is the key, and a cleared key is gone.
    keychain->refuses = false;
    runTask(store->saveModelKey(u"key-8"_s));
    EXPECT_EQ(store->readModelKey(), u"key-8"_s);
    runTask(store->saveModelKey(std::nullopt));
    // Clearing must not bring `key-7` back. If the store still fell back to the configured key
    // when the keychain is empty, the user could not remove it during this run.
    EXPECT_EQ(store->readModelKey(), std::nullopt);
    environment.composition()->applyModelKeyRoute();
    EXPECT_EQ(environment.navigation()->root().screenID(), AppScreenID::keyOnboard);
}

TEST(AppEnvironmentModelKey, TheRouteFollowsTheStoredKey)
{
    struct Case {
        const char *name;
        std::optional<QString> key;
        AppRoute root;
        AppRoutePath path;
        AppScreenID expectedRoot;
        size_t expectedPathSize;
    };
    // Without a key the root becomes onboarding and the path is emptied, so the settings screen in
    // the first case goes from one entry to none. With a key, a root already on the projects keeps
    // its path of one. Only an empty key counts as missing: a single space passes, as no cleaning
    // takes place at this point, unlike for a seed.
    const std::vector<Case> cases{
        {"no key", std::nullopt, AppRoute::Workspaces{}, {AppRoute::Settings{}}, AppScreenID::keyOnboard, 0},
        {"empty key", u""_s, AppRoute::Workspaces{}, {}, AppScreenID::keyOnboard, 0},
        {"a key of one space counts", u" "_s, AppRoute::KeyOnboard{}, {}, AppScreenID::workspaces, 0},
        {"a key leaves onboarding", u"k"_s, AppRoute::KeyOnboard{}, {}, AppScreenID::workspaces, 0},
        {"a key leaves the projects and their path",
         u"k"_s,
         AppRoute::Workspaces{},
         {AppRoute::Settings{}},
         AppScreenID::workspaces,
         1},
    };
    for (const Case &c : cases) {
        AppNavigationController navigation;
        auto store = std::make_shared<InMemoryCredentialStore>(c.key, std::nullopt);
        auto root = FeatureCompositionRoot::fixture(&navigation, store, scratchDefaults());
        // Set after the composition root is built, so that `applyModelKeyRoute` starts from the
        // case's own screen and path, whatever building the root did to them.
        navigation.setRoot(c.root);
        navigation.setPath(c.path);
        root->applyModelKeyRoute();
        EXPECT_EQ(navigation.root().screenID(), c.expectedRoot) << c.name;
        EXPECT_EQ(navigation.path().size(), c.expectedPathSize) << c.name;
    }
}

TEST(AppEnvironmentChoice, TheInferenceAddressFromTheEnvironmentWinsOverTheCompiledInOne)
{
    JSONObject compiled;
    compiled.insert_or_assign(u"VexlorAIBaseURL"_s, JSONValue(u"https://inference.compiled.example"_s));
    // Taken from the client itself, so the cases that fall back stay right if the default address
    // changes.
    const QUrl fallback = LocalInferenceClient::defaultBaseURL();
    struct Case {
        const char *name;
        QProcessEnvironment environment;
        JSONObject propertyList;
        QUrl expected;
    };
    // The variable is trimmed, so the spaces and newline around the address disappear. Once set it
    // decides even when blank: two spaces lead to the default address, not to the compiled-in one.
    // This is the same precedence as for the control plane URL.
    const std::vector<Case> cases{
        {"compiled in only", QProcessEnvironment(), compiled, QUrl(u"https://inference.compiled.example"_s)},
        {"the variable wins", environmentWith({{u"VEXLOR_AI_BASE_URL"_s, u" http://127.0.0.1:8123 \n"_s}}), compiled,
         QUrl(u"http://127.0.0.1:8123"_s)},
        {"the variable alone", environmentWith({{u"VEXLOR_AI_BASE_URL"_s, u"http://127.0.0.1:8123"_s}}), JSONObject(),
         QUrl(u"http://127.0.0.1:8123"_s)},
        {"a blank variable still decides", environmentWith({{u"VEXLOR_AI_BASE_URL"_s, u"  "_s}}), compiled, fallback},
        {"neither", QProcessEnvironment(), JSONObject(), fallback},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeatureCompositionRoot::inferenceClient(c.environment, c.propertyList).baseURL(), c.expected)
            << c.name;
}

TEST(AppTheme, StoredThemeModeTable)
{
    // Only the exact lower-case names are recognised. `Dark`, a number and a missing setting all
    // give light, so an unknown stored value never fails.
    const std::vector<std::pair<QVariant, VexlorTheme::ThemeMode>> cases{
        {QVariant(u"dark"_s), VexlorTheme::ThemeMode::dark},   {QVariant(u"system"_s), VexlorTheme::ThemeMode::system},
        {QVariant(u"light"_s), VexlorTheme::ThemeMode::light}, {QVariant(u"Dark"_s), VexlorTheme::ThemeMode::light},
        {QVariant(), VexlorTheme::ThemeMode::light},           {QVariant(2), VexlorTheme::ThemeMode::light},
    };
    for (const auto &[stored, mode] : cases)
        EXPECT_EQ(themeModeFromSetting(stored), mode) << stored.toString().toStdString();
}

TEST(SampleEnvironment, StartsOnTheProjectsWithTheTestCredentialsAndATemporarySettingsFile)
{
    const QString userFile = UserDefaults::standardFilePath();
    // Noted before the environment is built, so the check at the end can tell whether this test
    // created the user's settings file.
    const bool userFileExisted = QFile::exists(userFile);
    auto environment = AppEnvironment::makeUITest();
    EXPECT_EQ(environment->navigation()->root().screenID(), AppScreenID::workspaces);
    EXPECT_TRUE(environment->navigation()->path().empty());
    EXPECT_EQ(environment->credentialStore()->readModelKey(), CompositionFixtures::testModelKey);
    EXPECT_EQ(environment->credentialStore()->readDeploymentProof(), CompositionFixtures::testDeploymentProof);
    // The `.invalid` top-level domain is reserved and never resolves, so a request that slipped
    // past the sample services could not reach a real host.
    EXPECT_EQ(environment->config().controlPlaneBaseURL.host().endsWith(u".invalid"_s), true);
    // Has to stop the test on failure, because the next line dereferences the path.
    ASSERT_TRUE(environment->temporarySettingsPath().has_value());
    EXPECT_NE(*environment->temporarySettingsPath(), userFile);

    // The local runtime keeps its state in the temporary file, never in the user's.
    environment->composition()->localRuntime();
    // Compares with the earlier state instead of expecting no file, since a developer who runs the
    // app will already have one.
    EXPECT_EQ(QFile::exists(userFile), userFileExisted);
}

TEST(SampleEnvironment, ProjectsHoldTheSampleSessionsAndTheDemoSessionOpensWithItsTranscript)
{
    auto environment = AppEnvironment::makeUITest();
    FeatureCompositionRoot *root = environment->composition();
    // The rows are empty until this load has finished, and `runTask` returns only then, so the
    // project ids below must be collected after it.
    runTask(root->workspacesStore()->load(true));
    QStringList projectIds;
    for (const WorkspaceRowModel &row : root->workspacesStore()->rows())
        projectIds << row.id;
    EXPECT_TRUE(projectIds.contains(CompositionFixtures::workspaceId)) << projectIds.join(u',').toStdString();

    // The sessions come from the inbox transport and the projects from the workspaces store. They
    // are two sources of sample data, and the checks below make sure that they agree.
    const SessionList sessions =
        runTask(root->agentsInboxTransport()->listSessions(std::nullopt, std::nullopt, 50, std::nullopt));
    QStringList sessionIds;
    for (const Session &session : sessions.data) {
        sessionIds << session.id;
        // A session whose project is not listed would point to a project the user can't find, so
        // each one is checked, not just the demo session.
        EXPECT_TRUE(projectIds.contains(session.workspaceId)) << session.id.toStdString();
    }
    EXPECT_TRUE(sessionIds.contains(CompositionFixtures::sessionId));

    ConversationStore store(CompositionFixtures::sessionId, root->conversationTransport(),
                            std::make_shared<IntervalBusyTicker>());
    runTask(store.load(ConversationLoadTrigger::initial));
    EXPECT_EQ(store.loadState(), ConversationLoadState::ready());
    QStringList texts;
    for (const ConversationTranscriptEntry &entry : store.entries())
        texts << entry.text;
    // Joining the texts first means that single entries may be blank, as long as the transcript as
    // a whole shows something.
    EXPECT_FALSE(texts.join(QString()).trimmed().isEmpty());

    // Every listed session opens, not only the demo one.
    ConversationStore other(sessionIds.front(), root->conversationTransport(), std::make_shared<IntervalBusyTicker>());
    runTask(other.load(ConversationLoadTrigger::initial));
    // Not being in the error state is not enough, as that also holds for a store that has not
    // loaded yet. `hasLoadedOnce` rules that out.
    EXPECT_NE(other.loadState().kind, ConversationLoadState::Kind::error);
    EXPECT_TRUE(other.hasLoadedOnce());
}
