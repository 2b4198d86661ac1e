#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/projects/SettingsFeature.h"
#include "VexlorOS/projects/WorkspacesFeature.h"
#include "VexlorOS/shell/ShellComposition.h"
#endif

#include <QObject>
#include <QProcessEnvironment>
#include <memory>

namespace vexlor {

class AgentsInboxScreen;
class AgentsInboxTransporting;
class ApplicationActivity;
class AutomationsServing;
class ContextUsageServing;
class ConversationStore;
class ConversationTransporting;
class CredentialStoreing;
class LiveActivityControlling;
class LocalAgentEngine;
class LocalInferenceClient;
class LocalWorkspaceBindings;
class SettingsServing;
class SubagentServing;
class SystemBrowserHandoffing;
class ThemeModeSetting;
class UserDefaults;
class VexlorHTTPTransporting;

// The optional parts of a composition root; each absent one becomes the live implementation.
struct CompositionParts {
    std::shared_ptr<LiveActivityControlling> liveActivity;
    std::shared_ptr<WorkspacesServing> workspacesService;
    std::shared_ptr<SettingsServing> settingsService;
    std::shared_ptr<AgentsInboxTransporting> agentsInboxTransport;
    std::shared_ptr<ConversationTransporting> conversationTransport;
    std::shared_ptr<ComposerTransporting> composerTransport;
    std::shared_ptr<ContextUsageServing> contextService;
    std::shared_ptr<SubagentServing> subagentService;
    std::shared_ptr<AutomationsServing> automationsService;
    // Where the local runtime keeps its folders and sessions and the theme choice is stored; the
    // user's file when absent.
    std::shared_ptr<UserDefaults> userDefaults;
};

// Builds every feature, transport and service adapter of the app from a few shared pieces, wires
// the features' navigation to the one navigation controller, and turns routes into screens. Lives
// on the GUI thread for the life of its environment. Callbacks it hands out hold it weakly.
class FeatureCompositionRoot : public ShellComposition {
    Q_OBJECT

public:
    FeatureCompositionRoot(VexlorGeneratedClient api, std::shared_ptr<CredentialStoreing> credentials,
                           std::shared_ptr<VexlorHTTPTransporting> transport, AppNavigationController *navigation,
                           std::shared_ptr<SystemBrowserHandoffing> browser, CompositionParts parts = {},
                           QObject *parent = nullptr);
    ~FeatureCompositionRoot() override;

    // A root whose every service and transport is an in-memory fake over the sample data, on the
    // placeholder control plane. `defaults` is where its local runtime keeps its state.
    static std::unique_ptr<FeatureCompositionRoot> fixture(AppNavigationController *navigation,
                                                           std::shared_ptr<CredentialStoreing> credentials,
                                                           std::shared_ptr<UserDefaults> defaults);
    // The fakes of `fixture`, new on every call; tests swap single parts.
    static CompositionParts sampleParts();
    // The inference client of the local runtime. VEXLOR_AI_BASE_URL in the environment wins over
    // the property list's "VexlorAIBaseURL" whenever it is present (as VEXLOR_CP_URL does for the
    // control plane); blank or absent in both gives the default service.
    static LocalInferenceClient inferenceClient(const QProcessEnvironment &environment, const JSONObject &propertyList);
    // The client of the placeholder control plane over `credentials`.
    static std::pair<VexlorGeneratedClient, std::shared_ptr<VexlorHTTPTransporting>>
    placeholderClient(std::shared_ptr<CredentialStoreing> credentials);

    const VexlorGeneratedClient &api() const { return m_api; }
    const std::shared_ptr<CredentialStoreing> &credentials() const { return m_credentials; }
    const std::shared_ptr<SystemBrowserHandoffing> &browser() const { return m_browser; }
    const std::shared_ptr<LiveActivityControlling> &liveActivity() const { return m_liveActivity; }
    WorkspacesFeature &workspaces() { return *m_workspaces; }
    SettingsFeature &settings() { return *m_settings; }
    const std::shared_ptr<UserDefaults> &userDefaults() const { return m_userDefaults; }
    // The one stored theme choice: the settings screen writes it, the window follows it.
    ThemeModeSetting *themeSetting() const { return m_themeSetting; }
    // Tells the screens (and the environment) when the application comes back to the front.
    ApplicationActivity *activity() const { return m_activity; }
    const std::shared_ptr<ConversationTransporting> &conversationTransport() const { return m_conversationTransport; }
    const std::shared_ptr<ContextUsageServing> &contextService() const { return m_contextService; }
    const std::shared_ptr<SubagentServing> &subagentService() const { return m_subagentService; }
    const std::shared_ptr<AutomationsServing> &automationsService() const { return m_automationsService; }
    bool hasLocalRuntime() const { return m_localRuntime != nullptr; }
    const std::shared_ptr<AgentsInboxTransporting> &agentsInboxTransport() const { return m_agentsInboxTransport; }
    const std::shared_ptr<ComposerTransporting> &composerTransport() const { return m_composerTransport; }
    // Built on first use; the same engine afterwards.
    LocalAgentEngine *localRuntime();

    // ShellComposition
    AppNavigationController *navigation() const override { return m_navigation; }
    SessionStreamCoordinator *streamCoordinator() const override { return m_streamCoordinator.get(); }
    WorkspacesStore *workspacesStore() const override { return m_workspaces->store(); }
    AddRepoStore *addRepoStore() const override { return m_workspaces->addRepoStore(); }
    SessionStartCoordinator *sessionStarter() const override { return m_sessionStarter; }
    QWidget *destination(const AppRoute &route, const ScreenContext &context) override;
    QWidget *makeAttachRepoView(const QString &workspaceId, std::optional<QString> preferredRepo,
                                std::function<void(std::optional<WorkspaceRowModel>)> completion) override;
    QWidget *makeAddProjectView(const AddRepoDL &payload,
                                std::function<void(std::optional<WorkspaceRowModel>)> onFinished) override;
    QWidget *makeComposerView(ComposerStore *store) override;
    QWidget *makeContextRing(ContextStore *store, std::function<void()> onOpen) override;
    // No readable, non-empty model key: key onboarding. A key and an onboarding root: the projects.
    void applyModelKeyRoute() override;
    bool runsOnSampleData() const override { return m_sampleData; }
    void takeAddRepoRequests() override { m_addRepoToShell = true; }

    // The sessions screen of every project (no workspace id) or of one, its store's requests
    // connected to the navigation; one project's screen is named by its id when no name is given.
    AgentsInboxScreen *makeInboxScreen(const std::optional<QString> &workspaceId,
                                       const std::optional<QString> &displayName);

private:
    bool m_sampleData = false;
    void wireCallbacks();
    // An Add a Project request of a feature: the shell's, once it took them, else the route.
    void routeAddRepo();
    AgentsInboxScreen *makeSessionsScreen(const std::optional<QString> &workspaceId, const QString &displayName);
    // Where an open conversation sends the user: the routes it asks for, and the end of an archive.
    void connectConversation(ConversationStore *store);
    // Opens a session's conversation after the event that asked for it has been handled.
    std::function<void(const QString &sessionId)> laterPushConversation();
    void archiveProject(const QString &workspaceId);

    VexlorGeneratedClient m_api;
    std::shared_ptr<CredentialStoreing> m_credentials;
    std::shared_ptr<SystemBrowserHandoffing> m_browser;
    AppNavigationController *m_navigation;
    std::unique_ptr<SessionStreamCoordinator> m_streamCoordinator;
    std::shared_ptr<LiveActivityControlling> m_liveActivity;
    WorkspacesFeature *m_workspaces;
    SettingsFeature *m_settings;
    ThemeModeSetting *m_themeSetting;
    ApplicationActivity *m_activity;
    std::unique_ptr<LocalAgentEngine> m_localRuntime;
    SessionStartCoordinator *m_sessionStarter;
    std::shared_ptr<LocalWorkspaceBindings> m_localBindings;
    std::shared_ptr<VexlorHTTPTransporting> m_transport;
    std::shared_ptr<UserDefaults> m_userDefaults;
    std::shared_ptr<AgentsInboxTransporting> m_agentsInboxTransport;
    std::shared_ptr<ConversationTransporting> m_conversationTransport;
    std::shared_ptr<ComposerTransporting> m_composerTransport;
    std::shared_ptr<ContextUsageServing> m_contextService;
    std::shared_ptr<SubagentServing> m_subagentService;
    std::shared_ptr<AutomationsServing> m_automationsService;
    bool m_addRepoToShell = false;
};

} // namespace vexlor
