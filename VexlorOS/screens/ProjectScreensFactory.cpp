/*
 * Builds screens over the stores of a feature and turns what the user does in them into that
 * feature's signals. The callbacks hold the feature weakly, so a screen that outlives it calls
 * them without effect. Adding and attaching a repository use the same view and the feature's
 * addRepoStore(), which is prepared for the one or the other before the view is built. Screens are
 * returned as plain pointers with no parent passed, so the caller has to give them an owner.
 */
#include "VexlorOS/screens/ProjectScreensFactory.h"

#include "VexlorOS/platform/ui/VexlorURLOpener.h"
#include "VexlorOS/projects/SettingsFeature.h"
#include "VexlorOS/projects/WorkspacesFeature.h"
#include "VexlorOS/screens/CreateWorkspaceView.h"
#include "VexlorOS/screens/KeyOnboardView.h"
#include "VexlorOS/screens/ProjectSettingsView.h"
#include "VexlorOS/screens/SettingsView.h"
#include "VexlorOS/screens/WorkspaceDetailView.h"
#include "VexlorOS/screens/WorkspacesRootScreen.h"

#include <QPointer>

namespace vexlor {

namespace {

// A screen callback that raises one of the feature's signals; nothing once the feature is gone.
template <class Feature, class... Args>
std::function<void(Args...)> emitter(Feature &feature, void (Feature::*signal)(Args...))
{
    // The callback's parameters are deduced from the signal's own, so changing a signal's
    // signature changes the type produced here and shows up where a view expects another one. The
    // QPointer is tested on each call, not just when the callback is made.
    return [feature = QPointer(&feature), signal](Args... args) {
        if (feature)
            Q_EMIT(feature->*signal)(args...);
    };
}

} // namespace

namespace WorkspacesScreens {

WorkspacesRootScreen *makeRootScreen(WorkspacesFeature &feature, ApplicationActivity *activity)
{
    WorkspacesRootView::Callbacks callbacks;
    callbacks.onOpenAllRepos = emitter(feature, &WorkspacesFeature::openAllRepos);
    callbacks.onOpenWorkspace = emitter(feature, &WorkspacesFeature::openWorkspace);
    callbacks.onOpenAddRepo = emitter(feature, &WorkspacesFeature::openAddRepo);
    callbacks.onOpenSettings = emitter(feature, &WorkspacesFeature::openSettings);
    callbacks.onOpenAutomations = emitter(feature, &WorkspacesFeature::openAutomations);
    callbacks.onOpenProjectSettings = emitter(feature, &WorkspacesFeature::openProjectSettings);
    callbacks.onOpenHostingURL = &openExternalURL;
    // openFirstTask isn't a member of the callbacks struct; the screen takes it as an argument of
    // its own.
    return new WorkspacesRootScreen(feature.store(), feature.addRepoStore(), feature.composerTransport(),
                                    std::move(callbacks), emitter(feature, &WorkspacesFeature::openFirstTask),
                                    activity);
}

AddRepoView *makeAddRepoView(WorkspacesFeature &feature, AddRepoView::DeepLink link, AddRepoView::OnFinished onFinished,
                             ApplicationActivity *activity)
{
    // Has to come before the view is built, so that the view starts from a store prepared for
    // adding and not from what an earlier attach left there.
    feature.prepareAddRepo();
    AddRepoView::OnFinished finished = onFinished;
    // A caller's callback replaces the reload and isn't added to it, so a caller that passes one
    // must reload the list itself if it needs to. makeAttachRepoView() does both.
    if (!finished)
        finished = [self = QPointer(&feature)](const std::optional<WorkspaceRowModel> &) {
            if (self)
                self->reloadList();
        };
    return new AddRepoView(feature.addRepoStore(), std::move(link), std::move(finished),
                           emitter(feature, &WorkspacesFeature::openFirstTask),
                           emitter(feature, &WorkspacesFeature::openSettings), &AddRepoView::openURLInSystem, activity);
}

AddRepoView *makeAttachRepoView(WorkspacesFeature &feature, const QString &workspaceId,
                                const std::optional<QString> &state,
                                const std::optional<QString> &preferredRepoFullName, AddRepoView::OnFinished onFinished,
                                ApplicationActivity *activity)
{
    feature.prepareAttachRepo(workspaceId, preferredRepoFullName);
    // The id is copied because the reference parameter is gone by the time the callback runs. The
    // row isn't inspected, so an empty one reloads too.
    auto finished = [self = QPointer(&feature), workspaceId,
                     onFinished = std::move(onFinished)](const std::optional<WorkspaceRowModel> &row) {
        // The reload starts first and runs on after the caller's callback.
        if (self)
            self->reloadAfterAttach(workspaceId);
        if (onFinished)
            onFinished(row);
    };
    AddRepoView::DeepLink link;
    link.state = state;
    // Attaching leads to no first task: the callback that raises openFirstTask in
    // makeAddRepoView() does nothing here.
    return new AddRepoView(
        feature.addRepoStore(), std::move(link), std::move(finished), [](const QString &) {},
        emitter(feature, &WorkspacesFeature::openSettings), &AddRepoView::openURLInSystem, activity);
}

CreateWorkspaceView *makeCreateWorkspaceView(WorkspacesFeature &feature)
{
    // CreateWorkspaceView calls this only with a created row, so a failed create reloads nothing.
    return new CreateWorkspaceView(feature.store(),
                                   [self = QPointer(&feature)](const std::optional<WorkspaceRowModel> &) {
                                       if (self)
                                           self->reloadList();
                                   });
}

WorkspaceDetailView *makeWorkspaceDetailView(WorkspacesFeature &feature, const QString &workspaceId,
                                             ApplicationActivity *activity)
{
    // The signal takes an id and a name while the view hands over a whole row, so the emitter is
    // kept by value in a lambda that picks the two out.
    const std::function<void(const QString &, const QString &)> openProjectSettings =
        emitter(feature, &WorkspacesFeature::openProjectSettings);
    return new WorkspaceDetailView(
        feature.store(), feature.addRepoStore(), workspaceId, emitter(feature, &WorkspacesFeature::openWorkspace),
        emitter(feature, &WorkspacesFeature::openAddRepo), {}, [] {}, &openExternalURL,
        [openProjectSettings](const WorkspaceRowModel &row) { openProjectSettings(row.id, row.displayName); },
        activity);
}

ProjectSettingsView *makeProjectSettingsView(WorkspacesFeature &feature, const QString &workspaceId,
                                             const QString &displayName, LocalFolderStore *folder)
{
    // The store is requested for this project's id and name, where the screens above use
    // feature.store() or feature.addRepoStore().
    return new ProjectSettingsView(feature.makeProjectSettingsStore(workspaceId, displayName), folder);
}

} // namespace WorkspacesScreens

namespace SettingsScreens {

SettingsView *makeSettingsView(SettingsFeature &feature, ThemeModeSetting *theme, ApplicationActivity *activity)
{
    return new SettingsView(
        feature.store(), feature.notifPrefsStore(), theme, emitter(feature, &SettingsFeature::openAddRepo),
        [](const QUrl &url) { openExternalURL(url); }, activity);
}

KeyOnboardView *makeKeyOnboardView(SettingsFeature &feature)
{
    // The view's coroutine may call this after the view has gone; the emitter also covers the
    // feature having gone by then.
    return new KeyOnboardView(feature.keyOnboardStore(), emitter(feature, &SettingsFeature::keyOnboardCompleted));
}

} // namespace SettingsScreens

} // namespace vexlor
