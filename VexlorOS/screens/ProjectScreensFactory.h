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

// The project list, with each project's detail inside it. The desktop window shows its sidebar and
// start pane in its place, so only tests (through the composition's projects route) reach it.
WorkspacesRootScreen *makeRootScreen(WorkspacesFeature &feature, ApplicationActivity *activity);
AddRepoView *makeAddRepoView(WorkspacesFeature &feature, AddRepoView::DeepLink link, AddRepoView::OnFinished onFinished,
                             ApplicationActivity *activity);
AddRepoView *makeAttachRepoView(WorkspacesFeature &feature, const QString &workspaceId,
                                const std::optional<QString> &state,
                                const std::optional<QString> &preferredRepoFullName, AddRepoView::OnFinished onFinished,
                                ApplicationActivity *activity);
// Creating a project, and one project's detail on a screen of its own: built as the product
// describes them, but the desktop window draws neither (it creates projects in its Add a Project
// sheet and shows a project's sessions in the sidebar), so only tests reach them.
CreateWorkspaceView *makeCreateWorkspaceView(WorkspacesFeature &feature);
WorkspaceDetailView *makeWorkspaceDetailView(WorkspacesFeature &feature, const QString &workspaceId,
                                             ApplicationActivity *activity);
// The store's `archived` is its opener's to connect.
ProjectSettingsView *makeProjectSettingsView(WorkspacesFeature &feature, const QString &workspaceId,
                                             const QString &displayName, LocalFolderStore *folder);

} // namespace WorkspacesScreens

// The settings feature's two screens.
namespace SettingsScreens {

// `theme` is the one notifying theme setting the window follows.
SettingsView *makeSettingsView(SettingsFeature &feature, ThemeModeSetting *theme, ApplicationActivity *activity);
KeyOnboardView *makeKeyOnboardView(SettingsFeature &feature);

} // namespace SettingsScreens

} // namespace vexlor
