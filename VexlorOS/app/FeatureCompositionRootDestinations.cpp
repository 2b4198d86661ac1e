// The screens of the routes. Each route's screen is built here from the root's features,
// transports and services; a route whose screen is not part of this build shows a placeholder
// page that carries the route's screen id, so navigation, links and tests work the same either way.

#include "VexlorOS/app/FeatureCompositionRoot.h"

#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/inbox/AutomationsFeature.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/screens/AutomationEditorView.h"
#include "VexlorOS/screens/AutomationsListView.h"
#include "VexlorOS/screens/session/ConversationScreen.h"

#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace vexlor {

QWidget *FeatureCompositionRoot::placeholder(AppScreenID screen)
{
    auto *page = new QWidget;
    page->setObjectName(toRaw(screen));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new VexlorEmptyState(toRaw(screen), u"This screen is not part of this build yet."_s, std::nullopt,
                                           {}, std::nullopt, {}, page));
    return page;
}

QWidget *FeatureCompositionRoot::destination(const AppRoute &route, const ScreenContext &context)
{
    QPointer<AppNavigationController> navigation = m_navigation;
    if (const auto *conversation = route.as<AppRoute::Conversation>()) {
        ConversationFeature feature{m_conversationTransport, m_composerTransport, m_contextService, {}, {}};
        feature.subagentService = m_subagentService;
        feature.onOpenSubagent = [navigation](const QString &sessionId, const QString &subagentId) {
            if (navigation)
                navigation->push(AppRoute::Subagent{sessionId, subagentId});
        };
        feature.onOpenContext = [navigation](const QString &sessionId) {
            if (navigation)
                navigation->push(AppRoute::Context{sessionId, std::nullopt});
        };
        feature.onOpenSessionInfo = [navigation](const QString &sessionId) {
            if (navigation)
                navigation->push(AppRoute::SessionInfo{sessionId});
        };
        feature.onOpenProjectSettings = [navigation](const QString &workspaceId, const QString &displayName) {
            if (navigation)
                navigation->push(AppRoute::ProjectSettings{workspaceId, displayName});
        };
        feature.onArchived = [this] {
            if (onSessionArchived)
                onSessionArchived();
        };
        return feature.makeConversationScreen(conversation->sessionId, context);
    }
    if (const auto *automations = route.as<AppRoute::Automations>()) {
        const AutomationsFeature feature{m_automationsService};
        std::unique_ptr<AutomationsStore> store = feature.makeStore(automations->workspaceId);
        const std::optional<QString> projectId = automations->workspaceId;
        auto *view = new AutomationsListView(
            store.get(),
            [navigation, projectId] {
                if (navigation)
                    navigation->push(AppRoute::AutomationEdit{std::nullopt, projectId});
            },
            [navigation](const AutomationListItem &item) {
                if (navigation)
                    navigation->push(AppRoute::AutomationEdit{item.id, item.workspaceId});
            });
        store.release()->setParent(view);
        return view;
    }
    if (const auto *edit = route.as<AppRoute::AutomationEdit>()) {
        const AutomationsFeature feature{m_automationsService};
        std::unique_ptr<AutomationsStore> store = feature.makeStore(edit->workspaceId);
        auto *view = new AutomationEditorView(
            store.get(), edit->automationId,
            [navigation] {
                if (navigation)
                    navigation->pop();
            },
            [navigation](const QString &sessionId) {
                if (navigation)
                    navigation->push(AppRoute::Conversation{sessionId});
            });
        store.release()->setParent(view);
        return view;
    }
    if (const auto *addRepo = route.as<AppRoute::AddRepo>()) {
        // A fresh add-a-project flow, never one still set up to attach to a project.
        m_workspaces->addRepoStore->attachWorkspaceId.reset();
        m_workspaces->addRepoStore->preferredRepoFullName.reset();
        Q_UNUSED(addRepo);
    }
    // The screens plug in here route by route (conversation, sessions, subagent, context, session
    // info, automations, settings, project settings, key onboarding, projects, add a project).
    return placeholder(route.screenID());
}

QWidget *FeatureCompositionRoot::makeAttachRepoView(const QString &workspaceId, std::optional<QString> preferredRepo,
                                                    std::function<void(std::optional<WorkspaceRowModel>)> completion)
{
    m_workspaces->addRepoStore->attachWorkspaceId = workspaceId;
    m_workspaces->addRepoStore->preferredRepoFullName = std::move(preferredRepo);
    Q_UNUSED(completion);
    return placeholder(AppScreenID::addRepo);
}

QWidget *FeatureCompositionRoot::makeAddProjectView(const AddRepoDL &payload,
                                                    std::function<void(std::optional<WorkspaceRowModel>)> onFinished)
{
    m_workspaces->addRepoStore->attachWorkspaceId.reset();
    m_workspaces->addRepoStore->preferredRepoFullName.reset();
    Q_UNUSED(payload);
    Q_UNUSED(onFinished);
    return placeholder(AppScreenID::addRepo);
}

} // namespace vexlor
