/*
 * Decides whether a run works on live services or on sample data, builds the objects for it, and
 * then takes the links and activations that arrive while it runs. Both factories go through the
 * one constructor, which seeds the credentials, builds the client stack over them and only then
 * sets up the composition root. Links from outside enter at openURL, which offers them to a
 * waiting browser sign-in before handleDeepLink parses them. Callbacks for the stores are queued,
 * so the navigation has already moved when they run.
 */
#include "VexlorOS/app/AppEnvironment.h"

#include "VexlorOS/app/AppLogging.h"
#include "VexlorOS/app/AppNetwork.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/app/SeededCredentialStore.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/KeychainCredentialStore.h"
#include "VexlorOS/client/LiveActivityControlling.h"
#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/VexlorPushRegistrar.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/ui/VexlorSystemBrowserHandoff.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

const QString smokeFlag = u"VEXLOR_UI_SMOKE"_s;
const QString urlVariable = u"VEXLOR_CP_URL"_s;
const QString urlProperty = u"VexlorControlPlaneBaseURL"_s;

} // namespace

bool AppEnvironment::hasSmokeFlag(const QStringList &arguments)
{
    return arguments.contains(smokeFlag, Qt::CaseSensitive);
}

// The property list is consulted only when the variable is absent. With the variable set to two
// blanks and a URL in the list the result is false, and choose() picks sample data.
bool AppEnvironment::hasControlPlaneURL(const QProcessEnvironment &environment, const JSONObject &propertyList)
{
    // The same precedence as the configuration: a present variable decides, even when blank.
    if (environment.contains(urlVariable))
        return !environment.value(urlVariable).trimmed().isEmpty();
    const auto entry = propertyList.find(urlProperty);
    if (entry == propertyList.end())
        return false;
    const QString *text = entry->second.asString();
    return text && !text->trimmed().isEmpty();
}

// The flag is tested before the URL, so a run that has both is a sample run and its reason names
// the flag.
AppEnvironment::Choice AppEnvironment::choose(const QStringList &arguments, const QProcessEnvironment &environment,
                                              const JSONObject &propertyList)
{
    if (hasSmokeFlag(arguments))
        return {Kind::sample, u"VEXLOR_UI_SMOKE was given"_s};
    if (!hasControlPlaneURL(environment, propertyList))
        return {Kind::sample, u"no control plane is set (VEXLOR_CP_URL)"_s};
    return {Kind::live, u"control plane set"_s};
}

// One pair of quotes goes, and only when both ends match: " k1 " in double quotes becomes k1,
// while "k1' stays as it is.
std::optional<QString> AppEnvironment::sanitizeSeed(const std::optional<QString> &seed)
{
    if (!seed)
        return std::nullopt;
    QString text = seed->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A lone quote is both the first and the last character, so without the length test it would
    // pass for a pair and be stripped to nothing.
    if (text.size() >= 2) {
        const QChar first = text.front();
        const QChar last = text.back();
        if ((first == u'"' && last == u'"') || (first == u'\'' && last == u'\''))
            text = text.mid(1, text.size() - 2).trimmed();
    }
    // A pair of quotes around nothing or around blanks is empty by now and counts as no seed.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// m_router reads m_config, which is declared earlier and so is already initialized. m_api starts
// on a null transport because the real one needs the credentials that the body makes first.
AppEnvironment::AppEnvironment(AppConfig config, std::shared_ptr<CredentialStoreing> credentialStore,
                               QNetworkAccessManager *session, std::shared_ptr<SystemBrowserHandoffing> browser,
                               std::unique_ptr<AppNavigationController> navigation,
                               std::unique_ptr<FeatureCompositionRoot> composition, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_api(nullptr), m_router(m_config.urlScheme)
{
    // The wrapper keeps its concrete type here because seed() needs it; everything built later
    // sees only the general store interface.
    auto seeded = std::make_shared<SeededCredentialStore>(std::move(credentialStore));
    m_credentialStore = seeded;
    // Both seeds must come before applyModelKeyRoute() at the end, which picks the first screen by
    // whether a model key can be read.
    seed(*seeded, false, m_config.deploymentProofSeed);
    seed(*seeded, true, m_config.modelKeySeed);
    m_credentials = std::make_shared<StoredCredentialProvider>(m_credentialStore,
                                                               StoredCredentialProvider::defaultClientCapabilities());
    m_transport =
        std::make_shared<VexlorHTTPTransport>(m_config.controlPlaneBaseURL, m_config.apiPrefix, m_credentials, session);
    m_api = VexlorGeneratedClient(m_transport);
    // The root holds a plain pointer to its navigation. A ready composition must therefore come
    // with the controller it was built on, since a new one made here would not be the one it
    // drives.
    m_navigation = navigation ? std::move(navigation) : std::make_unique<AppNavigationController>();
    if (composition) {
        m_composition = std::move(composition);
    } else {
        // The browser argument counts only on this path; a given composition already has its own
        // handoff.
        if (!browser)
            browser = std::make_shared<VexlorSystemBrowserHandoff>();
        m_composition = std::make_unique<FeatureCompositionRoot>(m_api, m_credentialStore, m_transport,
                                                                 m_navigation.get(), std::move(browser));
    }
    m_pushRegistrar = std::make_unique<VexlorPushRegistrar>(VexlorNotificationHub::shared());
    m_composition->applyModelKeyRoute();
}

// Members are destroyed in reverse order of declaration, so without the explicit reset the
// temporary folder would go before the root whose settings file lies in it.
AppEnvironment::~AppEnvironment()
{
    // The root's stores refer to the navigation; they go first.
    m_composition.reset();
}

// A configured value is used only when the keychain holds nothing or cannot be read; otherwise the
// stored value is kept and at most tidied. With "old" stored and "new" configured the run keeps
// "old"; with nothing stored it takes "new".
void AppEnvironment::seed(SeededCredentialStore &store, bool modelKey, const std::optional<QString> &configured)
{
    // The rule reads and rewrites what the keychain itself holds.
    const std::shared_ptr<CredentialStoreing> &stored = store.inner();
    // Captures by reference, so it may run only within this call and must not be handed to a
    // detached task.
    auto read = [&]() -> std::optional<QString> {
        return modelKey ? stored->readModelKey() : stored->readDeploymentProof();
    };
    if (const std::optional<QString> seedValue = sanitizeSeed(configured)) {
        std::optional<QString> current;
        bool readFailed = false;
        // A failed read is handled like an empty keychain, so the configured value still serves
        // this run.
        try {
            current = read();
        } catch (...) {
            readFailed = true;
        }
        if (readFailed || !current || current->isEmpty()) {
            // Counts for this run at once, so the model-key route below already sees it; the
            // store logs a save the keychain refuses.
            QCoro::Task<> seeding = modelKey ? store.seedModelKey(*seedValue) : store.seedDeploymentProof(*seedValue);
            // The save runs on its own. Returning at once keeps the tidying step below from
            // reading the keychain while that save may be under way.
            startDetached(std::move(seeding), lcApp(), "credential seeding");
            return;
        }
    }
    // A stored value is only ever rewritten as its own sanitized form.
    std::optional<QString> current;
    // Reached when nothing usable is configured or a stored value has won. If the read throws,
    // there is nothing to tidy and construction goes on.
    try {
        current = read();
    } catch (...) {
        return;
    }
    if (!current)
        return;
    // Blanks alone give no clean form and are left as stored, and an already clean value is not
    // written again at each start.
    const std::optional<QString> clean = sanitizeSeed(current);
    if (clean && *clean != *current) {
        QCoro::Task<> task = modelKey ? stored->saveModelKey(*clean) : stored->saveDeploymentProof(*clean);
        // A failing save is ignored: the build never stops on the keychain.
        startDetached(std::move(task), lcApp(), "credential seeding");
    }
}

// A coroutine because opening the keychain store may have to wait. The environment is built only
// afterwards, so the constructor reads from an opened store; the null arguments make it create its
// own browser handoff, navigation and root.
QCoro::Task<std::unique_ptr<AppEnvironment>> AppEnvironment::makeLive(KeychainCredentialStore::EntryReader keychain)
{
    std::shared_ptr<KeychainCredentialStore> store =
        co_await KeychainCredentialStore::open(KeychainCredentialStore::liveService(), std::move(keychain));
    co_return std::make_unique<AppEnvironment>(AppConfig::load(), std::move(store), appNetworkSession(), nullptr,
                                               nullptr, nullptr);
}

std::unique_ptr<AppEnvironment> AppEnvironment::makeUITest()
{
    // Made first because the root needs its address, which stays the same when the owning pointer
    // moves into the environment.
    auto navigation = std::make_unique<AppNavigationController>();
    auto store = std::make_shared<InMemoryCredentialStore>(CompositionFixtures::testModelKey,
                                                           CompositionFixtures::testDeploymentProof);
    // Qt replaces the X characters with random ones, so sample runs side by side get separate
    // settings.
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/vexloros-sample-XXXXXX"_s);
    auto defaults = std::make_shared<UserDefaults>(folder->filePath(u"settings.ini"_s));
    auto root = FeatureCompositionRoot::fixture(navigation.get(), store, std::move(defaults));
    // Without seeds the constructor only checks the two test credentials for blanks and quotes.
    AppConfig config{.controlPlaneBaseURL = AppConfig::placeholderBaseURL(),
                     .apiPrefix = u"/api/v1"_s,
                     .urlScheme = u"vexloros"_s,
                     .deploymentProofSeed = std::nullopt,
                     .modelKeySeed = std::nullopt};
    auto environment = std::make_unique<AppEnvironment>(std::move(config), std::move(store), appNetworkSession(),
                                                        nullptr, std::move(navigation), std::move(root));
    // The folder object deletes its directory when destroyed; left as a local it would take the
    // settings file away on return.
    environment->m_temporaryFolder = std::move(folder);
    return environment;
}

SessionStreamCoordinator *AppEnvironment::streamCoordinator() const
{
    return m_composition->streamCoordinator();
}

const std::shared_ptr<LiveActivityControlling> &AppEnvironment::liveActivity() const
{
    return m_composition->liveActivity();
}

// The file name must match the one makeUITest() gives to its UserDefaults.
std::optional<QString> AppEnvironment::temporarySettingsPath() const
{
    if (!m_temporaryFolder)
        return std::nullopt;
    return m_temporaryFolder->filePath(u"settings.ini"_s);
}

void AppEnvironment::handleDeepLink(const QUrl &url)
{
    const DeepLinkTarget target = m_router.parse(url);
    // Only a link of the app's own scheme can be a browser callback; the stores then accept it
    // only with the state of the authorization they started, never one filled in for it.
    const bool ownScheme = url.scheme().compare(m_config.urlScheme, Qt::CaseInsensitive) == 0;
    // The lambdas below run later from the event loop; this pointer turns null if the root is
    // destroyed before then.
    const QPointer<FeatureCompositionRoot> root(m_composition.get());
    if (ownScheme) {
        if (const auto *oauth = target.as<DeepLinkTarget::VexlorOAuth>()) {
            // State, code and error are copied out because the parsed target is gone when the
            // queued call runs. A missing state becomes an empty string.
            const QString state = oauth->state.value_or(QString());
            const auto code = oauth->code;
            const auto error = oauth->error;
            QMetaObject::invokeMethod(
                root.data(),
                [root, state, code, error] {
                    if (root)
                        startDetached(root->settings().store()->completeVexlorOAuth(state, code, error), lcApp(),
                                      "account sign-in callback");
                },
                Qt::QueuedConnection);
        } else if (const auto *github = target.as<DeepLinkTarget::AddRepo>()) {
            GithubAuthorizeCallback callback{.code = std::nullopt,
                                             .error = github->error,
                                             .errorDescription = std::nullopt,
                                             .installationId = github->installationId,
                                             .setupAction = github->setupAction,
                                             .state = github->state.value_or(QString())};
            // Decides which store gets the callback. If settings waits for state "s1" and the link
            // carries "s1", settings completes it; with any other non-empty state it goes to the
            // add-repository store.
            const std::optional<QString> settingsPending = m_composition->settings().store()->pendingAuthState();
            // The settings store completes its own authorization: the add-repository screen the
            // link opens must not hand the same callback to its store as well.
            if (settingsPending && !callback.state.isEmpty() && *settingsPending == callback.state) {
                QMetaObject::invokeMethod(
                    root.data(),
                    [root, callback] {
                        if (root)
                            startDetached(root->settings().store()->completeGithubAuthorization(callback), lcApp(),
                                          "GitHub callback");
                    },
                    Qt::QueuedConnection);
                // An empty target opens the same screen without any callback data, and the return
                // keeps the full target from being applied below.
                m_navigation->apply(DeepLinkTarget(DeepLinkTarget::AddRepo{}));
                return;
            }
            // The add-repository screen the link opens hands the callback to the same store; the
            // store takes one link once, whichever delivery comes first.
            QMetaObject::invokeMethod(
                root.data(),
                [root, callback] {
                    if (root && !callback.state.isEmpty())
                        startDetached(root->workspaces().addRepoStore()->handleGithubCallback(callback), lcApp(),
                                      "GitHub callback");
                },
                Qt::QueuedConnection);
        }
    }
    // Reached for links of other schemes too, and for a GitHub link without state, which opens its
    // screen but queues no completion.
    m_navigation->apply(target);
}

void AppEnvironment::openURL(const QUrl &url)
{
    // The cast gives null for any other kind of handoff, such as the recording one of the sample
    // root, and the link then goes straight to handleDeepLink().
    if (auto *handoff = dynamic_cast<VexlorSystemBrowserHandoff *>(m_composition->browser().get());
        handoff && handoff->offerCallback(url))
        return;
    handleDeepLink(url);
}

QCoro::Task<> AppEnvironment::sceneDidBecomeActive()
{
    // The environment may be destroyed while the refresh is awaited, so members are touched again
    // only after this pointer is checked.
    QPointer<AppEnvironment> self(this);
    // A copy of the shared pointer, not the reference, so the controller stays alive through the
    // wait even if the root goes.
    std::shared_ptr<LiveActivityControlling> live = liveActivity();
    co_await live->refreshActivities();
    if (!self)
        co_return;
    // localRuntime() creates the engine on its first call, which is why the next step asks
    // hasLocalRuntime() first.
    streamCoordinator()->reconnect();
    // Local sessions that could not be claimed while offline are claimed now, not at the end of
    // their pause.
    if (m_composition->hasLocalRuntime())
        m_composition->localRuntime()->applicationBecameActive();
    // The first activation comes with the window's first show, while the screens' own first load
    // of the list is on its way: nothing can have changed since that was sent, so it is taken.
    // Every later activation may follow changes made elsewhere and asks anew.
    const bool force = std::exchange(m_hasBeenActive, true);
    // exchange() returns the old flag, so force is false the first time and true from then on.
    // Nothing of this object is used after this wait, so no second check is needed.
    co_await m_composition->workspacesStore()->load(force);
}

} // namespace vexlor

#include "moc_AppEnvironment.cpp"
