/*
 * Builds the services, stores and transports behind the app's screens and connects what the
 * screens ask for to the navigation. The constructor takes each part from the given set or, where
 * one is missing, builds the live version over the API client; fixture() uses this to fill the set
 * with sample parts. The local runtime is left out until something asks for it. Once built, the
 * root picks the first screen through applyModelKeyRoute() and from then on turns signals into
 * route changes.
 */
#include "VexlorOS/app/FeatureCompositionRoot.h"

#include "VexlorOS/app/AppNetwork.h"
#include "VexlorOS/app/SampleData.h"
#include "VexlorOS/app/SharedListsInboxTransport.h"
#include "VexlorOS/client/AppConfig.h"
#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/client/GeneratedContextUsageService.h"
#include "VexlorOS/client/GeneratedSubagentService.h"
#include "VexlorOS/client/NoOpLiveActivityController.h"
#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/client/StoredCredentialProvider.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "VexlorOS/fixtures/AutomationFixtures.h"
#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/fixtures/FakeAgentsInboxTransport.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/FakeWorkspacesService.h"
#include "VexlorOS/fixtures/FixtureAutomationsService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/inbox/GeneratedAutomationsService.h"
#include "VexlorOS/inbox/LiveAgentsInboxTransport.h"
#include "VexlorOS/inbox/SessionStartCoordinator.h"
#include "VexlorOS/local_runtime/LocalAgentEngine.h"
#include "VexlorOS/local_runtime/LocalInferenceClient.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/platform/ui/LiveFolderChooser.h"
#include "VexlorOS/projects/GeneratedSettingsService.h"
#include "VexlorOS/projects/GeneratedWorkspacesService.h"
#include "VexlorOS/screens/ThemeModeSetting.h"
#include "VexlorOS/screens/session/ContextRingView.h"
#include "VexlorOS/sessions/ComposerTransport.h"
#include "VexlorOS/sessions/ConversationTransport.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// The navigation is kept as a plain pointer, so its owner must keep it alive as long as this root.
// The API client and the transport should belong together: requests go through the first, the
// event stream through the second.
FeatureCompositionRoot::FeatureCompositionRoot(VexlorGeneratedClient api,
                                               std::shared_ptr<CredentialStoreing> credentials,
                                               std::shared_ptr<VexlorHTTPTransporting> transport,
                                               AppNavigationController *navigation,
                                               std::shared_ptr<SystemBrowserHandoffing> browser, CompositionParts parts,
                                               QObject *parent)
    : ShellComposition(parent), m_api(std::move(api)), m_credentials(std::move(credentials)),
      m_browser(std::move(browser)), m_navigation(navigation), m_transport(std::move(transport)),
      m_userDefaults(std::move(parts.userDefaults))
{
    // Filled in before anything else because the theme setting below, and later the local runtime,
    // keep their values in it.
    if (!m_userDefaults)
        m_userDefaults = std::make_shared<UserDefaults>();
    // Objects made with this root as parent are deleted by Qt along with it and need no owner of
    // their own.
    m_themeSetting = new ThemeModeSetting(m_userDefaults, this);
    m_activity = new ApplicationActivity(true, this);
    m_streamCoordinator = std::make_unique<SessionStreamCoordinator>(m_transport);
    // One controller is shared by the stream coordinator and the callers of liveActivity(), so
    // both act on the same activities.
    m_liveActivity = parts.liveActivity ? parts.liveActivity : std::make_shared<NoOpLiveActivityController>();
    m_streamCoordinator->setLiveActivity(m_liveActivity);

    // A null part means "use the live one". The same rule holds for each service and transport
    // below.
    auto workspacesService =
        parts.workspacesService
            ? parts.workspacesService
            : std::static_pointer_cast<WorkspacesServing>(std::make_shared<GeneratedWorkspacesService>(m_api));
    auto settingsService =
        parts.settingsService
            ? parts.settingsService
            : std::static_pointer_cast<SettingsServing>(std::make_shared<GeneratedSettingsService>(m_api));
    // Must exist before the workspaces feature, which takes it on construction; the session
    // starter receives the same object later.
    m_composerTransport =
        parts.composerTransport ? parts.composerTransport : std::make_shared<LiveComposerTransport>(m_api);
    m_workspaces = new WorkspacesFeature(workspacesService, m_browser, m_composerTransport, this);
    // Settings and workspaces share one browser handoff, the one that AppEnvironment::openURL()
    // offers callbacks to.
    m_settings = new SettingsFeature(settingsService, m_credentials, m_browser, this);
    // The session lists of the window share the requests in flight through one transport.
    m_agentsInboxTransport = std::make_shared<SharedListsInboxTransport>(
        parts.agentsInboxTransport ? parts.agentsInboxTransport : std::make_shared<LiveAgentsInboxTransport>(m_api));
    m_conversationTransport =
        parts.conversationTransport ? parts.conversationTransport : std::make_shared<LiveConversationTransport>(m_api);
    m_contextService =
        parts.contextService ? parts.contextService : std::make_shared<GeneratedContextUsageService>(m_api);
    m_subagentService =
        parts.subagentService ? parts.subagentService : std::make_shared<GeneratedSubagentService>(m_api);
    m_automationsService =
        parts.automationsService ? parts.automationsService : std::make_shared<GeneratedAutomationsService>(m_api);
    // A child of this root: the local runtime it asks for lives exactly as long.
    m_sessionStarter = new SessionStartCoordinator(
        m_agentsInboxTransport, m_composerTransport, [this] { return localRuntime(); }, this);
    // Last, because it connects to the features and the stream coordinator and would find null
    // pointers any earlier.
    wireCallbacks();
}

FeatureCompositionRoot::~FeatureCompositionRoot() = default;

// Returns the client together with the transport it was built on, so the root's event stream and
// its requests use the same placeholder address and credentials.
std::pair<VexlorGeneratedClient, std::shared_ptr<VexlorHTTPTransporting>>
FeatureCompositionRoot::placeholderClient(std::shared_ptr<CredentialStoreing> credentials)
{
    auto provider = std::make_shared<StoredCredentialProvider>(std::move(credentials),
                                                               StoredCredentialProvider::defaultClientCapabilities());
    // Declared as the interface type so that the returned pair can hold it without a conversion.
    std::shared_ptr<VexlorHTTPTransporting> transport = std::make_shared<VexlorHTTPTransport>(
        AppConfig::placeholderBaseURL(), u"/api/v1"_s, provider, appNetworkSession());
    return {VexlorGeneratedClient(transport), transport};
}

// Fills in every part except the user defaults, which fixture() adds. A part left null here would
// not fail but would be built by the constructor as a live service over the placeholder client.
CompositionParts FeatureCompositionRoot::sampleParts()
{
    CompositionParts parts;
    parts.liveActivity = std::make_shared<NoOpLiveActivityController>();
    parts.workspacesService = SampleData::workspacesService();
    parts.settingsService = std::make_shared<FakeSettingsService>();
    parts.agentsInboxTransport = SampleData::inboxTransport();
    parts.conversationTransport = SampleData::conversationTransport();
    parts.composerTransport = std::make_shared<FakeComposerTransport>(
        FakeConversationFixtures::session(), FakeComposerFixtures::catalog(),
        DefaultModel{.model = ModelRef{.modelID = u"m1"_s, .providerID = u"vexlor"_s}});
    parts.contextService = ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent());
    parts.subagentService = SampleData::subagentService();
    parts.automationsService = std::make_shared<FixtureAutomationsService>(
        AutomationFixtures::items(), AutomationFixtures::runsByAutomation(), AutomationFixtures::catalog(),
        AutomationFixtures::workspaceNames());
    return parts;
}

// The sample root takes the ordinary constructor, so its wiring is the same as in a live run; only
// the parts, the client and the browser handoff differ.
std::unique_ptr<FeatureCompositionRoot> FeatureCompositionRoot::fixture(AppNavigationController *navigation,
                                                                        std::shared_ptr<CredentialStoreing> credentials,
                                                                        std::shared_ptr<UserDefaults> defaults)
{
    // The credentials are copied here because they are moved into the root further down.
    auto [api, transport] = placeholderClient(credentials);
    CompositionParts parts = sampleParts();
    // Without this the constructor would fall back to the user's own settings.
    parts.userDefaults = std::move(defaults);
    auto root = std::make_unique<FeatureCompositionRoot>(std::move(api), std::move(credentials), std::move(transport),
                                                         navigation, std::make_shared<RecordingSystemBrowserHandoff>(),
                                                         std::move(parts));
    // Set only after construction, so nothing in the constructor can depend on it.
    root->m_sampleData = true;
    return root;
}

// Creates the engine and its folder bindings on the first call and returns the same engine
// afterwards. The pointer stays owned by this root. Callers that only want to reach an existing
// engine should ask hasLocalRuntime() first, or they start one.
LocalAgentEngine *FeatureCompositionRoot::localRuntime()
{
    if (!m_localRuntime) {
        // The bindings use this root's defaults, so in a sample run they are kept in its temporary
        // settings file.
        m_localBindings =
            std::make_shared<LocalWorkspaceBindings>(m_userDefaults, std::make_shared<LiveFolderChooser>());
        // The environment and property list are read at this moment, not when the root is built;
        // later changes do not reach the engine.
        m_localRuntime = std::make_unique<LocalAgentEngine>(
            m_localBindings, m_api, m_credentials,
            inferenceClient(QProcessEnvironment::systemEnvironment(), AppConfig::mainPropertyList()));
    }
    return m_localRuntime.get();
}

// A variable that is present decides even when it is blank, and its value goes through
// resolveBaseURL(). The property list counts only when the variable is absent.
LocalInferenceClient FeatureCompositionRoot::inferenceClient(const QProcessEnvironment &environment,
                                                             const JSONObject &propertyList)
{
    const QString variable = u"VEXLOR_AI_BASE_URL"_s;
    if (!environment.contains(variable))
        return LocalInferenceClient::fromPropertyList(propertyList);
    return LocalInferenceClient(LocalInferenceClient::resolveBaseURL(environment.value(variable)));
}

// Sends the user to key onboarding when no model key can be read, and away from it when one can.
// With a key and any other root, the navigation stays as it is. Run it after the credentials are
// seeded, or a key that comes from the configuration is missed.
void FeatureCompositionRoot::applyModelKeyRoute()
{
    std::optional<QString> key;
    try {
        key = m_credentials->readModelKey();
    } catch (...) {
        key.reset(); // an unreadable key counts as none
    }
    // An empty key is treated like a missing one, so a cleared entry leads back to onboarding.
    if (!key || key->isEmpty()) {
        m_navigation->setRoot(AppRoute::KeyOnboard{});
        return;
    }
    // Only the onboarding root is replaced; setting the root in every case would throw away
    // another starting screen.
    if (m_navigation->root().is<AppRoute::KeyOnboard>())
        m_navigation->setRoot(AppRoute::Workspaces{});
}

// No parent is passed to the new ring, so the caller has to place it in a widget or layout that
// owns it.
QWidget *FeatureCompositionRoot::makeContextRing(ContextStore *store, std::function<void()> onOpen)
{
    // The toolbar's size: an 18-point ring, 2 points thick, taking clicks on itself only.
    auto *ring = new ContextRingView(store, 18, 2, true);
    ring->setOnOpen(std::move(onOpen));
    return ring;
}

// Add-repository requests from the project screens and from settings both end here, so they open
// in the same place: the shell when it has taken over the request, otherwise a pushed screen.
void FeatureCompositionRoot::routeAddRepo()
{
    if (m_addRepoToShell)
        Q_EMIT addRepoRequested();
    else
        m_navigation->push(AppRoute::AddRepo{});
}

// Turns the features' signals into navigation steps. Called once, from the constructor; a second
// call would connect everything twice and push each screen two times.
void FeatureCompositionRoot::wireCallbacks()
{
    // The project screens' requests, connected with the navigation controller as context.
    AppNavigationController *navigation = m_navigation;
    // The lambdas capture the local navigation pointer by value, and with the controller as
    // context Qt drops these connections when it is destroyed.
    const WorkspacesFeature *workspaces = m_workspaces;
    connect(workspaces, &WorkspacesFeature::openAllRepos, navigation,
            [navigation] { navigation->push(AppRoute::SessionsAll{}); });
    // Only the id and the display name go into the route, so the row itself need not outlive the
    // signal.
    connect(workspaces, &WorkspacesFeature::openWorkspace, navigation, [navigation](const WorkspaceRowModel &row) {
        navigation->push(AppRoute::SessionsRepo{row.id, row.displayName});
    });
    connect(workspaces, &WorkspacesFeature::openAddRepo, this, &FeatureCompositionRoot::routeAddRepo);
    // Received by this root rather than the navigation, because routeAddRepo() first has to decide
    // between shell and screen.
    connect(m_settings, &SettingsFeature::openAddRepo, this, &FeatureCompositionRoot::routeAddRepo);
    // Queued: after the event that asked for it, so the screen that raised it has finished its work.
    connect(
        workspaces, &WorkspacesFeature::openFirstTask, navigation,
        [navigation](const QString &sessionId) { navigation->setPath({AppRoute::Conversation{sessionId}}); },
        Qt::QueuedConnection);
    // Pushing keeps the current screen underneath, so going back returns to it; opening the first
    // task replaces the whole path instead.
    connect(workspaces, &WorkspacesFeature::openSettings, navigation,
            [navigation] { navigation->push(AppRoute::Settings{}); });
    connect(workspaces, &WorkspacesFeature::openProjectSettings, navigation,
            [navigation](const QString &workspaceId, const QString &displayName) {
                navigation->push(AppRoute::ProjectSettings{workspaceId, displayName});
            });
    connect(workspaces, &WorkspacesFeature::openAutomations, navigation,
            [navigation] { navigation->push(AppRoute::Automations{}); });
    // Replaces the root instead of pushing, so the finished onboarding screen is not left behind
    // to go back to. It leads to the same route applyModelKeyRoute() chooses once a key exists.
    connect(m_settings, &SettingsFeature::keyOnboardCompleted, navigation,
            [navigation] { navigation->setRoot(AppRoute::Workspaces{}); });
    // A change the live stream reports makes the project list stale, whichever screen holds the stream.
    connect(m_streamCoordinator.get(), &SessionStreamCoordinator::eventDelivered, m_workspaces,
            &WorkspacesFeature::applyEvent);
}

} // namespace vexlor

#include "moc_FeatureCompositionRoot.cpp"
