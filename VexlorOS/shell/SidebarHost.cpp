/*
 * Connects the sidebar's list to the session store, the live event stream and the shell's
 * callbacks. A press in the view, or the store's own openSession signal, reaches a method here
 * that adds a session's project or starts the archiving of blank sessions, then calls the shell.
 * The other callbacks go to the view as they are. Show and hide events start and stop the stream
 * binding.
 */
#include "VexlorOS/shell/SidebarHost.h"

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/shell/ShellLogging.h"

#include <QHideEvent>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vexlor {

// Member order matters: m_stream takes the raw store pointer from m_inbox, so m_inbox is declared,
// and so initialised, before it and destroyed after it. The inbox argument is empty once moved
// from, hence m_inbox.get().
SidebarHost::SidebarHost(WorkspacesStore *workspaces, SessionStreamCoordinator *coordinator,
                         std::unique_ptr<AgentsInboxStore> inbox, SidebarHostActions actions, QWidget *parent)
    : QWidget(parent), m_coordinator(coordinator), m_inbox(std::move(inbox)),
      m_stream(coordinator, SessionStreamCoordinator::Scope::inbox(), m_inbox.get(), m_inbox.get(),
               &AgentsInboxStore::applyEvent),
      m_actions(std::move(actions))
{
    SidebarActions viewActions;
    viewActions.onOpenSession = [this](const QString &id) { openSession(id); };
    viewActions.onNewAgent = [this] { newAgent(); };
    viewActions.onNewProject = [this](const QString &id) { newProject(id); };
    // These are copies taken now: a later change to m_actions would not reach the view.
    viewActions.onAutomations = m_actions.onAutomations;
    viewActions.onSettings = m_actions.onSettings;
    viewActions.onAddProject = m_actions.onAddProject;
    viewActions.onDeselectSession = m_actions.onDeselectSession;
    viewActions.onProjectSettings = m_actions.onProjectSettings;
    viewActions.onProjectAutomations = m_actions.onProjectAutomations;
    m_view = new SidebarView(workspaces, m_inbox.get(), std::move(viewActions), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_inbox.get(), &AgentsInboxStore::openSession, this, &SidebarHost::openSession);
    // Without a coordinator the sidebar still works, but nothing reloads it on a reconnect. The
    // project store is not owned here, so the lambda holds it in a QPointer.
    if (m_coordinator)
        connect(m_coordinator, &SessionStreamCoordinator::reconnectGenerationChanged, this,
                [this, projects = QPointer<WorkspacesStore>(workspaces)] {
                    runAction(m_inbox->load(AgentsInboxLoadTrigger::refreshAll), lcShell(), "sidebar reload");
                    // The control plane answers again: a project list whose last load failed (at a
                    // start while it was down) is loaded again too, not left empty until a restart.
                    if (projects && projects->error())
                        runAction(projects->load(false), lcShell(), "sidebar projects reload");
                });
}

// Left to QWidget, the view would be deleted as a child only after the members, m_inbox among
// them, are gone. Deleting it here also takes it off the child list, so it is not deleted twice.
SidebarHost::~SidebarHost()
{
    // The view observes the store: it goes first.
    delete m_view;
}

void SidebarHost::setSelectedSessionId(std::optional<QString> sessionId)
{
    m_view->setSelectedSessionId(std::move(sessionId));
}

// Looks only at the rows the inbox holds now; a session not among them is still opened, with no
// project given.
std::optional<QString> SidebarHost::projectOf(const QString &sessionId) const
{
    for (const AgentsInboxRowModel &row : m_inbox->rows())
        if (row.id == sessionId)
            return row.workspaceId;
    return std::nullopt;
}

void SidebarHost::openSession(const QString &sessionId)
{
    if (m_actions.onOpenSession)
        m_actions.onOpenSession(sessionId, projectOf(sessionId));
}

void SidebarHost::newAgent()
{
    // Each project once, in inbox order: rows of projects A, B, A give A, B.
    QStringList projects;
    for (const AgentsInboxRowModel &row : m_inbox->rows())
        if (!projects.contains(row.workspaceId))
            projects << row.workspaceId;
    // The lambda captures nothing: captures would die with it when this method returns, while
    // parameters live in the coroutine's frame.
    auto task = [](QPointer<AgentsInboxStore> inbox, QStringList ids) -> QCoro::Task<> {
        for (const QString &id : ids) {
            // Asked before each project, as the store may go while the previous archive is
            // awaited.
            if (!inbox)
                co_return;
            co_await inbox->archiveBlankSessions(id);
        }
    };
    runAction(task(m_inbox.get(), projects), lcShell(), "archive blank sessions");
    // Does not wait for the archiving to finish.
    if (m_actions.onNewAgent)
        m_actions.onNewAgent();
}

void SidebarHost::newProject(const QString &workspaceId)
{
    runAction(m_inbox->archiveBlankSessions(workspaceId), lcShell(), "archive blank sessions");
    if (m_actions.onNewProject)
        m_actions.onNewProject(workspaceId);
}

void SidebarHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimising;
    // hideEvent() skips them too, so starts and stops stay paired.
    if (event->spontaneous())
        return;
    if (m_coordinator) {
        // Beneath whatever the detail pane holds: showing the sidebar again must not take the
        // stream from the conversation on screen. The sidebar gets it when that one leaves, and
        // the reconnect counted then reloads what it missed meanwhile.
        m_stream.startBeneath();
    }
}

void SidebarHost::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_coordinator)
        m_stream.stop();
}

} // namespace vexlor

#include "moc_SidebarHost.cpp"
