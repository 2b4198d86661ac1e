// The screens of the routes: each route's screen is built here from the root's features,
// transports and services, with the callbacks that move the navigation controller. Every callback
// holds the root (or the navigation controller) weakly and does nothing once it is gone; a store's
// signals are connected with the navigation controller (or the root) as context, so they end with it.

#include "VexlorOS/app/FeatureCompositionRoot.h"

#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/inbox/SessionStartCoordinator.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/screens/AgentsInboxFeature.h"
#include "VexlorOS/screens/AutomationsScreensFeature.h"
#include "VexlorOS/screens/KeyOnboardView.h"
#include "VexlorOS/screens/ProjectScreensFactory.h"
#include "VexlorOS/screens/ProjectSettingsView.h"
#include "VexlorOS/screens/SettingsView.h"
#include "VexlorOS/screens/WorkspacesRootScreen.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ContextDetailsView.h"
#include "VexlorOS/screens/session/ContextFeature.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/screens/session/SessionInfoView.h"
#include "VexlorOS/screens/session/SubagentDetailView.h"
#include "VexlorOS/screens/session/SubagentsFeature.h"

#include <QLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace vexlor {

std::function<void(const QString &)> FeatureCompositionRoot::laterPushConversation()
{
    // After the event that asked for it, so the screen that raised it finishes its own work first.
    return [navigation = QPointer<AppNavigationController>(m_navigation)](const QString &sessionId) {
        if (!navigation)
            return;
        QMetaObject::invokeMethod(
            navigation.data(),
            [navigation, sessionId] {
                if (navigation)
                    navigation->push(AppRoute::Conversation{sessionId});
            },
            Qt::QueuedConnection);
    };
}

AgentsInboxScreen *FeatureCompositionRoot::makeSessionsScreen(const std::optional<QString> &workspaceId,
                                                              const QString &displayName)
{
    const AgentsInboxFeature feature(m_agentsInboxTransport, m_composerTransport, m_streamCoordinator.get());
    AgentsInboxScreen *screen =
        workspaceId ? feature.makeProjectSessionsScreen(*workspaceId, displayName) : feature.makeAllSessionsScreen();
    AgentsInboxStore *store = screen->store();
    AppNavigationController *navigation = m_navigation;
    // Queued: the conversation opens after the event that asked for it, so the screen that raised
    // it finishes its own work first.
    QObject::connect(
        store, &AgentsInboxStore::openSession, navigation,
        [navigation](const QString &sessionId) { navigation->push(AppRoute::Conversation{sessionId}); },
        Qt::QueuedConnection);
    QObject::connect(store, &AgentsInboxStore::openAutomations, navigation,
                     [navigation](const QString &projectId) { navigation->push(AppRoute::Automations{projectId}); });
    QObject::connect(store, &AgentsInboxStore::openAddRepo, navigation,
                     [navigation] { navigation->push(AppRoute::AddRepo{}); });
    // Every project at once has no one project whose settings could open.
    if (workspaceId)
        QObject::connect(store, &AgentsInboxStore::openProjectSettings, navigation,
                         [navigation, projectId = *workspaceId, displayName] {
                             navigation->push(AppRoute::ProjectSettings{projectId, displayName});
                         });
    return screen;
}

AgentsInboxScreen *FeatureCompositionRoot::makeInboxScreen(const std::optional<QString> &workspaceId,
                                                           const std::optional<QString> &displayName)
{
    const QString name = workspaceId ? displayName.value_or(*workspaceId) : QString();
    return makeSessionsScreen(workspaceId, name);
}

void FeatureCompositionRoot::archiveProject(const QString &workspaceId)
{
    // The projects feature reloads the list after an archive; the row goes at once.
    m_workspaces->store()->removeRow(workspaceId);
    m_navigation->setRoot(AppRoute::Workspaces{});
}

QWidget *FeatureCompositionRoot::makeComposerView(ComposerStore *store)
{
    return new ComposerView(store);
}

void FeatureCompositionRoot::connectConversation(ConversationStore *store)
{
    AppNavigationController *navigation = m_navigation;
    connect(store, &ConversationStore::openSubagent, navigation,
            [navigation](const QString &sessionId, const QString &subagentId) {
                navigation->push(AppRoute::Subagent{sessionId, subagentId});
            });
    connect(store, &ConversationStore::openContext, navigation, [navigation](const QString &sessionId) {
        navigation->push(AppRoute::Context{sessionId, std::nullopt});
    });
    connect(store, &ConversationStore::openSessionInfo, navigation,
            [navigation](const QString &sessionId) { navigation->push(AppRoute::SessionInfo{sessionId}); });
    connect(store, &ConversationStore::openProjectSettings, navigation,
            [navigation](const QString &workspaceId, const QString &displayName) {
                navigation->push(AppRoute::ProjectSettings{workspaceId, displayName});
            });
    // The shell hears it first (it may move the selection), then the archived session's route
    // goes: an archived conversation is not left on screen.
    const QPointer<AppNavigationController> guardedNavigation = navigation;
    connect(store, &ConversationStore::archived, this, [this, guardedNavigation] {
        Q_EMIT sessionArchived();
        if (guardedNavigation)
            guardedNavigation->pop();
    });
}

QWidget *FeatureCompositionRoot::destination(const AppRoute &route, const ScreenContext &context)
{
    QPointer<AppNavigationController> navigation = m_navigation;
    if (const auto *conversation = route.as<AppRoute::Conversation>()) {
        ConversationFeature feature{m_conversationTransport, m_composerTransport, m_contextService};
        feature.subagentService = m_subagentService;
        // The open conversation takes the one live stream while it is on screen.
        feature.streamCoordinator = m_streamCoordinator.get();
        ConversationScreen *screen = feature.makeConversationScreen(conversation->sessionId, context);
        connectConversation(screen->store());
        return screen;
    }
    if (route.is<AppRoute::Workspaces>()) {
        // The project list: the desktop window draws its sidebar and start pane in its place, so
        // only tests reach this screen.
        WorkspacesRootScreen *screen = WorkspacesScreens::makeRootScreen(*m_workspaces, m_activity);
        // The start composer strip below the list sends through the screen's own composer store.
        auto *composer = new ComposerView(screen->composerStore());
        WorkspacesRootView *list = screen->list();
        QObject::connect(composer, &ComposerView::fieldFocusChanged, list, &WorkspacesRootView::setComposerFocused);
        list->composerSlot()->layout()->addWidget(composer);
        return screen;
    }
    if (const auto *addRepo = route.as<AppRoute::AddRepo>()) {
        // A fresh add-a-project flow (the factory clears a project left by an attach flow); its end
        // reloads the projects and changes no navigation.
        return WorkspacesScreens::makeAddRepoView(
            *m_workspaces, {addRepo->state, addRepo->installationId, addRepo->setupAction, addRepo->error}, nullptr,
            m_activity);
    }
    if (route.is<AppRoute::SessionsAll>())
        return makeSessionsScreen(std::nullopt, QString());
    if (const auto *repo = route.as<AppRoute::SessionsRepo>())
        return makeSessionsScreen(repo->workspaceId, repo->displayName);
    if (const auto *subagent = route.as<AppRoute::Subagent>()) {
        // A fresh store each time; the screen keeps it for as long as it lives.
        return SubagentsFeature(m_subagentService, m_contextService)
            .makeSubagentDetail(subagent->sessionId, subagent->subagentId);
    }
    if (const auto *contextRoute = route.as<AppRoute::Context>())
        return ContextFeature(m_contextService).makeContextDetails(contextRoute->sessionId, contextRoute->subagentId);
    if (const auto *info = route.as<AppRoute::SessionInfo>())
        return new SessionInfoView(info->sessionId);
    if (const auto *automations = route.as<AppRoute::Automations>()) {
        const std::optional<QString> projectId = automations->workspaceId;
        AutomationsScreensFeature::ListNavigation leads;
        leads.create = [navigation, projectId] {
            if (navigation)
                navigation->push(AppRoute::AutomationEdit{std::nullopt, projectId});
        };
        leads.open = [navigation](const AutomationListItem &item) {
            if (navigation)
                navigation->push(AppRoute::AutomationEdit{item.id, item.workspaceId});
        };
        // The list of all projects asks for the project of a new automation.
        leads.createInProject = [navigation](const QString &chosen) {
            if (navigation)
                navigation->push(AppRoute::AutomationEdit{std::nullopt, chosen});
        };
        return AutomationsScreensFeature{{m_automationsService}}.makeListView(projectId, std::move(leads)).release();
    }
    if (const auto *edit = route.as<AppRoute::AutomationEdit>()) {
        AutomationsScreensFeature::EditorNavigation leads;
        leads.saved = [navigation] {
            if (navigation)
                navigation->pop();
        };
        leads.openSession = laterPushConversation();
        return AutomationsScreensFeature{{m_automationsService}}
            .makeEditorView(edit->automationId, edit->workspaceId, std::move(leads))
            .release();
    }
    if (route.is<AppRoute::Settings>())
        return SettingsScreens::makeSettingsView(*m_settings, m_themeSetting, m_activity);
    if (const auto *project = route.as<AppRoute::ProjectSettings>()) {
        const QString workspaceId = project->workspaceId;
        ProjectSettingsView *view = WorkspacesScreens::makeProjectSettingsView(
            *m_workspaces, workspaceId, project->displayName, m_sessionStarter->makeFolderStore(workspaceId).release());
        connect(view->store(), &ProjectSettingsStore::archived, this,
                [this, workspaceId] { archiveProject(workspaceId); });
        return view;
    }
    Q_ASSERT(route.is<AppRoute::KeyOnboard>());
    return SettingsScreens::makeKeyOnboardView(*m_settings);
}

QWidget *FeatureCompositionRoot::makeAttachRepoView(const QString &workspaceId, std::optional<QString> preferredRepo,
                                                    std::function<void(std::optional<WorkspaceRowModel>)> completion)
{
    AddRepoView::OnFinished finished;
    if (completion)
        finished = [completion = std::move(completion)](const std::optional<WorkspaceRowModel> &row) {
            completion(row);
        };
    return WorkspacesScreens::makeAttachRepoView(*m_workspaces, workspaceId, std::nullopt, preferredRepo,
                                                 std::move(finished), m_activity);
}

QWidget *FeatureCompositionRoot::makeAddProjectView(const AddRepoDL &payload,
                                                    std::function<void(std::optional<WorkspaceRowModel>)> onFinished)
{
    AddRepoView::OnFinished finished;
    if (onFinished)
        finished = [onFinished = std::move(onFinished)](const std::optional<WorkspaceRowModel> &row) {
            onFinished(row);
        };
    return WorkspacesScreens::makeAddRepoView(
        *m_workspaces, {payload.state, payload.installationId, payload.setupAction, payload.error}, std::move(finished),
        m_activity);
}

} // namespace vexlor
