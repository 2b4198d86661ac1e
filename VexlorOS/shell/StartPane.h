#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/shell/ShellComposition.h"
#endif

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>

class QToolButton;

namespace vexlor {

class AgentsInboxStore;
class ComposerStore;
class SessionStartCoordinator;
class VexlorSheet;
class WorkspacesStore;

// The detail pane while no session is open: "What are we building?", the project to start in,
// and the composer in start mode. The first prompt creates the session (in the cloud or on this
// computer, through the session-start coordinator) and hands it to the shell; a local start without
// a folder opens the setup sheet and sends the prompt again once it completes.
class StartPane : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultResendDelay{150};

    StartPane(WorkspacesStore *workspaces, SessionStartCoordinator *starter, std::optional<QString> fixedWorkspaceId,
              std::optional<QString> chosenWorkspaceId,
              std::function<void(const QString &sessionId, const QString &workspaceId)> onStarted,
              AttachRepoFactory makeAttachRepo, std::chrono::milliseconds resendDelay = defaultResendDelay,
              QWidget *parent = nullptr, IntervalWait wait = &sleepFor);
    ~StartPane() override;

    AgentsInboxStore *inbox() const { return m_inbox.get(); }
    ComposerStore *composer() const { return m_composer.get(); }
    std::optional<QString> selectedWorkspaceId() const;
    std::optional<WorkspaceRowModel> selectedRow() const;
    bool showsLocalSetup() const;
    VexlorSheet *localSetupSheet() const;
    // Where the composer view goes; the shell puts the composition root's composer view in it.
    QWidget *composerSlot() const { return m_composerSlot; }

    void choose(const QString &workspaceId);
    void configureComposer();
    void finishLocalSetup();

    // The repository to suggest for a project: its repository, else a name or subtitle that looks
    // like "owner/name".
    static std::optional<QString> preferredRepoFullName(const std::optional<WorkspaceRowModel> &row);

    // At its narrowest the headline wraps: the pane then needs the height of its content laid out
    // at that width, the prompt field's line included, or the window would squeeze the field.
    QSize minimumSizeHint() const override;

private:
    static QCoro::Task<> appear(QPointer<StartPane> self, CancelToken token);
    void openLocalSetup();
    void closeLocalSetup();
    void refreshChooser();

    QPointer<WorkspacesStore> m_workspaces;
    QPointer<SessionStartCoordinator> m_starter;
    std::unique_ptr<AgentsInboxStore> m_inbox;
    std::unique_ptr<ComposerStore> m_composer;
    std::optional<QString> m_fixedWorkspaceId;
    std::optional<QString> m_chosenWorkspaceId;
    std::function<void(const QString &, const QString &)> m_onStarted;
    AttachRepoFactory m_makeAttachRepo;
    std::chrono::milliseconds m_resendDelay;
    IntervalWait m_wait;
    std::optional<QString> m_firstRowId;
    QToolButton *m_chooser;
    QWidget *m_composerSlot;
    QPointer<VexlorSheet> m_sheet;
    VexlorTaskScope m_tasks{this};
};

} // namespace vexlor
