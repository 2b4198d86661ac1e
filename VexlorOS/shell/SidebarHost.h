#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/shell/SidebarView.h"
#endif
#include "VexlorOS/client/SessionStreamBinding.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace vexlor {

class AgentsInboxStore;
class WorkspacesStore;

// The shell's actions as the host sees them.
struct SidebarHostActions {
    std::function<void(const QString &sessionId, std::optional<QString> workspaceId)> onOpenSession;
    std::function<void()> onNewAgent;
    std::function<void(const QString &workspaceId)> onNewProject;
    std::function<void()> onAutomations;
    std::function<void()> onSettings;
    std::function<void()> onAddProject;
    std::function<void()> onDeselectSession;
    std::function<void(const QString &workspaceId, const QString &displayName)> onProjectSettings;
    std::function<void(const QString &workspaceId)> onProjectAutomations;
};

// Owns the sidebar's inbox store (sessions of all projects, given to it) and keeps it live through the one
// stream coordinator while shown: the inbox scope on show, beneath whatever the detail pane holds
// (the open conversation keeps its stream), a reload after every reconnect and whenever the stream
// comes back to it, the scope stopped when it goes. It adds the project of a session that opens, and tidies blank
// sessions before a new agent or a new project starts.
class SidebarHost : public QWidget {
    Q_OBJECT

public:
    SidebarHost(WorkspacesStore *workspaces, SessionStreamCoordinator *coordinator,
                std::unique_ptr<AgentsInboxStore> inbox, SidebarHostActions actions, QWidget *parent = nullptr);
    ~SidebarHost() override;

    AgentsInboxStore *inbox() const { return m_inbox.get(); }
    SidebarView *view() const { return m_view; }
    void setSelectedSessionId(std::optional<QString> sessionId);

    void openSession(const QString &sessionId);
    void newAgent();
    void newProject(const QString &workspaceId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<QString> projectOf(const QString &sessionId) const;

    QPointer<SessionStreamCoordinator> m_coordinator;
    std::unique_ptr<AgentsInboxStore> m_inbox;
    // The inbox claims the stream and takes its events.
    SessionStreamBinding m_stream;
    SidebarHostActions m_actions;
    SidebarView *m_view;
};

} // namespace vexlor
