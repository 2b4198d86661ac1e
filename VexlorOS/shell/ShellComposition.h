#pragma once

#include "VexlorOS/navigation/AppRoute.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/screen_context/ScreenContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vexlor {

class AddRepoStore;
class AppNavigationController;
class ComposerStore;
class ContextStore;
class SessionStartCoordinator;
class SessionStreamCoordinator;
class WorkspacesStore;

// A GitHub App callback payload handed to the Add a Project sheet.
struct AddRepoDL {
    std::optional<QString> state{};
    std::optional<QString> installationId{};
    std::optional<QString> setupAction{};
    std::optional<QString> error{};
    bool operator==(const AddRepoDL &) const = default;
};

using AttachRepoFactory = std::function<QWidget *(const QString &workspaceId, std::optional<QString> preferredRepo,
                                                  std::function<void(std::optional<WorkspaceRowModel>)> completion)>;

// What the window shell needs of the application's composition root. The app implements it; the
// shell never builds a store of the features, a service or a transport itself, and never starts a
// session or a runner: the session-start coordinator does. What the root tells the shell comes out
// of its signals, which the shell connects when it is first shown.
class ShellComposition : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True when every service is an offline fake over the built-in sample data: prompts reach no
    // agent and a key typed in Settings lives in memory only, so the window says so.
    virtual bool runsOnSampleData() const { return false; }

    virtual AppNavigationController *navigation() const = 0;
    virtual SessionStreamCoordinator *streamCoordinator() const = 0;
    virtual WorkspacesStore *workspacesStore() const = 0;
    virtual AddRepoStore *addRepoStore() const = 0;
    // Makes the stores of the session list and the start pane and starts sessions and runners.
    virtual SessionStartCoordinator *sessionStarter() const = 0;

    // The screen of a route; a new widget on every call, owned by the caller.
    virtual QWidget *destination(const AppRoute &route, const ScreenContext &context) = 0;
    // The add-a-project screen attaching a repository to an existing project.
    virtual QWidget *makeAttachRepoView(const QString &workspaceId, std::optional<QString> preferredRepo,
                                        std::function<void(std::optional<WorkspaceRowModel>)> completion) = 0;
    // The add-a-project screen of the sheet, for a fresh flow with an optional callback payload.
    virtual QWidget *makeAddProjectView(const AddRepoDL &payload,
                                        std::function<void(std::optional<WorkspaceRowModel>)> onFinished) = 0;
    // The composer view over a store the shell owns (the start pane's), or none when the build has
    // no composer view.
    virtual QWidget *makeComposerView(ComposerStore *store) = 0;
    // The toolbar's compact context ring over the open session's context store; activating it
    // calls `onOpen`, or without one opens the ring's own details sheet. None when the build has
    // no ring.
    virtual QWidget *makeContextRing(ContextStore *store, std::function<void()> onOpen) = 0;
    virtual void applyModelKeyRoute() = 0;
    // From now on every Add a Project request of the projects and settings features comes out of
    // `addRepoRequested` (the shell opens its sheet) instead of pushing the Add a Project route.
    virtual void takeAddRepoRequests() = 0;

Q_SIGNALS:
    // An open conversation's session was archived; its route leaves the path right after.
    void sessionArchived();
    // An Add a Project request, once the shell has taken them.
    void addRepoRequested();
};

} // namespace vexlor
