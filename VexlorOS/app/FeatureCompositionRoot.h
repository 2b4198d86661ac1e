#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/app/AppFeatures.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/shell/ShellComposition.h"
#endif

#include <QObject>
#include <memory>

namespace vexlor {

class AgentsInboxTransporting;
class AutomationsServing;
class ContextUsageServing;
class ConversationTransporting;
class CredentialStoreing;
class LiveActivityControlling;
class SettingsServing;
class SubagentServing;
class SystemBrowserHandoffing;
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
    // Where the local runtime keeps its folders and sessions; the user's file when absent.
    std::shared_ptr<UserDefaults> userDefaults;
};

// Builds every feature, transport and service adapter of the app from a few shared pieces, wires
// the features' navigation to the one navigation controller, and turns routes into screens. Lives
// on the GUI thread for the life of its environment. Callbacks it hands out hold it weakly.
class FeatureCompositionRoot : public QObject, public ShellComposition {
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
    // The client of the placeholder control plane over `credentials`.
    static std::pair<VexlorGeneratedClient, std::shared_ptr<VexlorHTTPTransporting>>
    placeholderClient(std::shared_ptr<CredentialStoreing> credentials);

    const VexlorGeneratedClient &api() const { return m_api; }
    const std::shared_ptr<CredentialStoreing> &credentials() const { return m_credentials; }
    const std::shared_ptr<SystemBrowserHandoffing> &browser() const { return m_browser; }
    const std::shared_ptr<LiveActivityControlling> &liveActivity() const { return m_liveActivity; }
    AppWorkspacesFeature &workspaces() { return *m_workspaces; }
    AppSettingsFeature &settings() { return *m_settings; }
    const std::shared_ptr<ConversationTransporting> &conversationTransport() const { return m_conversationTransport; }
    const std::shared_ptr<ContextUsageServing> &contextService() const { return m_contextService; }
    const std::shared_ptr<SubagentServing> &subagentService() const { return m_subagentService; }
    const std::shared_ptr<AutomationsServing> &automationsService() const { return m_automationsService; }
    bool hasLocalRuntime() const { return m_localRuntime != nullptr; }

    std::function<void()> onFollowAwayNeeded;
    std::function<void()> onSessionArchived;

    // ShellComposition
    AppNavigationController *navigation() const override { return m_navigation; }
    SessionStreamCoordinator *streamCoordinator() const override { return m_streamCoordinator.get(); }
    WorkspacesStore *workspacesStore() const override { return m_workspaces->store.get(); }
    AddRepoStore *addRepoStore() const override { return m_workspaces->addRepoStore.get(); }
    std::shared_ptr<AgentsInboxTransporting> agentsInboxTransport() const override { return m_agentsInboxTransport; }
    std::shared_ptr<ComposerTransporting> composerTransport() const override { return m_composerTransport; }
    LocalAgentEngine *localRuntime() override;
    QWidget *destination(const AppRoute &route, const ScreenContext &context) override;
    QWidget *makeAttachRepoView(const QString &workspaceId, std::optional<QString> preferredRepo,
                                std::function<void(std::optional<WorkspaceRowModel>)> completion) override;
    QWidget *makeAddProjectView(const AddRepoDL &payload,
                                std::function<void(std::optional<WorkspaceRowModel>)> onFinished) override;
    // No readable, non-empty model key: key onboarding. A key and an onboarding root: the projects.
    void applyModelKeyRoute() override;
    void setOnSessionArchived(std::function<void()> action) override { onSessionArchived = std::move(action); }
    void setOnOpenAddRepo(std::function<void()> action) override;

    // The page shown for a route whose screen is not part of this build: an empty state whose
    // objectName is the route's screen id.
    static QWidget *placeholder(AppScreenID screen);

private:
    void wireCallbacks();

    VexlorGeneratedClient m_api;
    std::shared_ptr<CredentialStoreing> m_credentials;
    std::shared_ptr<SystemBrowserHandoffing> m_browser;
    AppNavigationController *m_navigation;
    std::unique_ptr<SessionStreamCoordinator> m_streamCoordinator;
    std::shared_ptr<LiveActivityControlling> m_liveActivity;
    std::unique_ptr<AppWorkspacesFeature> m_workspaces;
    std::unique_ptr<AppSettingsFeature> m_settings;
    std::unique_ptr<LocalAgentEngine> m_localRuntime;
    std::shared_ptr<VexlorHTTPTransporting> m_transport;
    std::shared_ptr<UserDefaults> m_userDefaults;
    std::shared_ptr<AgentsInboxTransporting> m_agentsInboxTransport;
    std::shared_ptr<ConversationTransporting> m_conversationTransport;
    std::shared_ptr<ComposerTransporting> m_composerTransport;
    std::shared_ptr<ContextUsageServing> m_contextService;
    std::shared_ptr<SubagentServing> m_subagentService;
    std::shared_ptr<AutomationsServing> m_automationsService;
};

} // namespace vexlor
