#pragma once

#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/KeyOnboardStore.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "VexlorOS/projects/SettingsStore.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesStore.h"

#include <QUrl>
#include <functional>
#include <memory>

namespace vexlor {

class ComposerTransporting;

// The projects feature as the composition root and the shell use it: its two long-lived stores
// and the navigation callbacks its screens raise. The screens themselves come with the projects
// screens; this holds only what does not need them.
struct AppWorkspacesFeature {
    AppWorkspacesFeature(std::shared_ptr<WorkspacesServing> service, std::shared_ptr<SystemBrowserHandoffing> browser,
                         std::shared_ptr<ComposerTransporting> composerTransport)
        : service(service), composerTransport(std::move(composerTransport)),
          store(std::make_unique<WorkspacesStore>(service)),
          addRepoStore(std::make_unique<AddRepoStore>(service, std::move(browser)))
    {
    }

    std::shared_ptr<WorkspacesServing> service;
    std::shared_ptr<ComposerTransporting> composerTransport;
    std::unique_ptr<WorkspacesStore> store;
    std::unique_ptr<AddRepoStore> addRepoStore;

    std::function<void()> onOpenAllRepos = [] {};
    std::function<void(const WorkspaceRowModel &)> onOpenWorkspace = [](const WorkspaceRowModel &) {};
    std::function<void()> onOpenAddRepo = [] {};
    std::function<void()> onOpenSettings = [] {};
    std::function<void()> onOpenAutomations = [] {};
    std::function<void()> onOpenCreateWorkspace;
    std::function<void(const WorkspaceRowModel &)> onOpenWorkspaceDetail;
    std::function<void(const WorkspaceRowModel &)> onAttachRepo;
    std::function<void(const QString &sessionId)> onOpenFirstTask;
    std::function<void(const QString &workspaceId, const QString &displayName)> onOpenProjectSettings;
    // Web pages only; see openExternalURL.
    std::function<bool(const QUrl &)> onOpenHostingURL;
};

// The settings feature's stores, built in the order settings, key onboarding, notification
// preferences, and its two navigation callbacks.
struct AppSettingsFeature {
    AppSettingsFeature(std::shared_ptr<SettingsServing> service, std::shared_ptr<CredentialStoreing> credentials,
                       std::shared_ptr<SystemBrowserHandoffing> browser)
        : store(std::make_unique<SettingsStore>(service, credentials, std::move(browser))),
          keyOnboardStore(std::make_unique<KeyOnboardStore>(service, credentials)),
          notifPrefsStore(std::make_unique<NotifPrefsStore>(service))
    {
    }

    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<KeyOnboardStore> keyOnboardStore;
    std::unique_ptr<NotifPrefsStore> notifPrefsStore;
    std::function<void()> onOpenAddRepo = [] {};
    std::function<void()> onKeyOnboardCompleted = [] {};
};

} // namespace vexlor
