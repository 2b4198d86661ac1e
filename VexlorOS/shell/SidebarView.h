#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/inbox/AgentsInboxRowModel.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#endif

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QMenu;

namespace vexlor {

class AgentsInboxStore;
class VexlorAlert;
class VexlorInlineError;
class VexlorVirtualList;
class WorkspacesStore;
struct RowSpec;

// The sidebar's actions, reported to its host.
struct SidebarActions {
    std::function<void(const QString &sessionId)> onOpenSession;
    std::function<void()> onNewAgent;
    std::function<void(const QString &workspaceId)> onNewProject;
    std::function<void()> onAutomations;
    std::function<void()> onSettings;
    std::function<void()> onAddProject;
    std::function<void()> onDeselectSession;
    std::function<void(const QString &workspaceId, const QString &displayName)> onProjectSettings;
    // The automations of one project (where new ones are made), from the project's menu.
    std::function<void(const QString &workspaceId)> onProjectAutomations;
};

// Pure parts of the sidebar, tested without widgets.
namespace SidebarLogic {
bool isFiltering(bool searchActive, const QString &query);
// The inbox rows whose title or project name contains the trimmed query, ignoring case, in order.
std::vector<AgentsInboxRowModel> filteredRows(const std::vector<AgentsInboxRowModel> &rows, bool searchActive,
                                              const QString &query);
// Whether the row's title or project name contains `needle` (already trimmed), ignoring case.
bool matchesQuery(const AgentsInboxRowModel &row, const QString &needle);
// The first three listed projects that have a session among `rows`.
QStringList autoExpandIds(const std::vector<WorkspaceRowModel> &projects, const std::vector<AgentsInboxRowModel> &rows);
} // namespace SidebarLogic

// The rows of the project list, in order, keyed so the list keeps a row's widget while its key
// stays: "project:<id>", "session:<id>", "more:<project id>", "note:<project id>" (no sessions /
// loading) and "moreProjects".
enum class SidebarRowKind { project, session, more, note, moreProjects };

// The left column: four actions, an optional search field, and the projects with their recent
// sessions. It reads the two stores and reports navigation through its actions; it keeps only
// which projects are open, the search, and the archive in question. The projects and sessions sit
// on a virtual list: a change rebinds only the rows whose content changed, and only the rows in
// view have widgets.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    static inline const int defaultVisibleSessions = 3;
    static constexpr double sessionTitlePixels = 12.5;

    SidebarView(WorkspacesStore *workspaces, AgentsInboxStore *inbox, SidebarActions actions,
                QWidget *parent = nullptr);

    void setSelectedSessionId(std::optional<QString> sessionId);
    const std::optional<QString> &selectedSessionId() const { return m_selectedSessionId; }
    const QSet<QString> &expanded() const { return m_expanded; }
    const QSet<QString> &showAllFor() const { return m_showAllFor; }
    bool searchActive() const { return m_searchActive; }
    QLineEdit *searchField() const { return m_searchField; }
    const std::optional<WorkspaceRowModel> &pendingArchive() const { return m_pendingArchive; }

    void toggleSearch();
    void setQuery(const QString &query);
    void toggleProject(const QString &workspaceId);
    void showAllSessions(const QString &workspaceId);
    void startSessionInProject(const QString &workspaceId);
    void requestArchive(const WorkspaceRowModel &row);
    void archivePendingProject();
    void openSession(const AgentsInboxRowModel &row);
    void archiveSessionRow(const QString &sessionId);
    // What a project's menu and its named accessibility actions do.
    void openProjectSettings(const QString &workspaceId);
    void openProjectAutomations(const QString &workspaceId);
    void requestArchive(const QString &workspaceId);
    // The archive-failure text on screen, if any.
    std::optional<QString> archiveFailMessage() const { return m_archiveFailMessage; }
    VexlorVirtualList *list() const { return m_list; }
    // Loads the projects again (and the sessions, when they failed too): the failure's Retry.
    void retryLoad();
    // The rows as they stand in the stores now.
    std::vector<RowSpec> rowSpecs() const;

private:
    static QCoro::Task<> appear(QPointer<SidebarView> self, CancelToken token);
    void scheduleRebuild();
    void rebuild();
    // Says, under the header, that the projects could not be loaded, while there are none to show.
    void showLoadFailure();
    void autoExpand();
    void showArchiveConfirmation();
    void showArchiveFailure(QString message);
    void appendProjectRows(std::vector<RowSpec> &rows, const WorkspaceRowModel &project,
                           const std::vector<const AgentsInboxRowModel *> &sessions) const;
    QWidget *createRow(int kind, QWidget *parent);
    void bindRow(QWidget *row, const RowSpec &spec);
    void openSessionById(const QString &sessionId);
    std::optional<WorkspaceRowModel> project(const QString &workspaceId) const;
    void fillProjectMenu(QMenu *menu, const QString &workspaceId);
    void fillSessionMenu(QMenu *menu, const QString &sessionId);
    // A row that reveals rows in its place ("More", "More projects…") hands the focus it holds to
    // the first of them once they are there.
    void handFocusToRevealed(const QString &key);
    void focusRevealedRow();

    QPointer<WorkspacesStore> m_workspaces;
    QPointer<AgentsInboxStore> m_inbox;
    SidebarActions m_actions;
    std::optional<QString> m_selectedSessionId;
    QSet<QString> m_expanded;
    QSet<QString> m_showAllFor;
    bool m_didAutoExpand = false;
    bool m_searchActive = false;
    QString m_query;
    std::optional<WorkspaceRowModel> m_pendingArchive;
    std::optional<QString> m_archiveFailMessage;
    bool m_rebuildQueued = false;
    struct Reveal {
        QString key;        // the row acted on
        QString widgetName; // its widget's name then (a recycled widget loses it)
        int index = 0;      // where it stood: the first row revealed comes there
        QPointer<QWidget> widget;
        bool ring = false; // the keyboard had put the focus there
        // Where the list put the focus while the row was out of use ("More projects…" while the
        // page loads), for as long as the user leaves it there.
        QPointer<QWidget> parked;
    };
    std::optional<Reveal> m_reveal;

    QWidget *m_searchBox;
    QLineEdit *m_searchField;
    VexlorInlineError *m_loadError;
    bool m_showsLoadError = false;
    VexlorVirtualList *m_list;
    QPointer<VexlorAlert> m_alert;
    VexlorTaskScope m_tasks{this};
};

} // namespace vexlor
