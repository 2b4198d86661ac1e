#pragma once

#include "VexlorOS/screens/AddRepoView.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

class ApplicationActivity;
class CreateWorkspaceView;
class KeyOnboardView;
class LocalFolderStore;
class ProjectSettingsView;
class SettingsFeature;
class SettingsView;
class ThemeModeSetting;
class WorkspaceDetailView;
class WorkspacesFeature;
class WorkspacesRootScreen;

// The screens of the projects feature, built over its stores; where they lead is the feature's
// signals, so a connection made after a screen was built still reaches it. Hosting addresses open
// in the desktop's browser. `activity` tells the screens when the application comes back to the
// front.
namespace WorkspacesScreens {

WorkspacesRootScreen *makeRootScreen(WorkspacesFeature &feature, ApplicationActivity *activity);
AddRepoView *makeAddRepoView(WorkspacesFeature &feature, AddRepoView::DeepLink link, AddRepoView::OnFinished onFinished,
                             ApplicationActivity *activity);
AddRepoView *makeAttachRepoView(WorkspacesFeature &feature, const QString &workspaceId,
                                const std::optional<QString> &state,
                                const std::optional<QString> &preferredRepoFullName, AddRepoView::OnFinished onFinished,
                                ApplicationActivity *activity);
CreateWorkspaceView *makeCreateWorkspaceView(WorkspacesFeature &feature);
WorkspaceDetailView *makeWorkspaceDetailView(WorkspacesFeature &feature, const QString &workspaceId,
                                             ApplicationActivity *activity);
ProjectSettingsView *makeProjectSettingsView(WorkspacesFeature &feature, const QString &workspaceId,
                                             const QString &displayName, std::function<void()> onArchived,
                                             LocalFolderStore *folder);

} // namespace WorkspacesScreens

// The settings feature's two screens.
namespace SettingsScreens {

// `theme` is the one notifying theme setting the window follows.
SettingsView *makeSettingsView(SettingsFeature &feature, ThemeModeSetting *theme, ApplicationActivity *activity);
KeyOnboardView *makeKeyOnboardView(SettingsFeature &feature);

} // namespace SettingsScreens

} // namespace vexlor
