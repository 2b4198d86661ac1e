/*
 * Builds the sidebar's list of projects and their sessions from two stores, and turns clicks into
 * callbacks or store calls. The row widgets hold no state worth keeping: rebuild() throws them
 * away and makes new ones from the stores and from the view's own members (expanded projects,
 * "More" choices, query, selection). Store signals and click handlers change those members and
 * then call scheduleRebuild(), which folds several changes into one rebuild on a later pass of the
 * event loop. Work that waits on a store runs as a coroutine with guarded pointers, tested again
 * after the wait because the view may have gone meanwhile.
 */
#include "VexlorOS/shell/MacSidebarView.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/platform/PlatformLogging.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/projects/WorkspacesSafeError.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/MacSidebarRow.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace MacSidebarLogic {

bool isFiltering(bool searchActive, const QString &query)
{
    // A query of blanks counts as none, so opening the search field or typing a space leaves the
    // list as it was.
    return searchActive && !query.trimmed().isEmpty();
}

// Keeps the inbox order and matches either the session's title or its project's name, ignoring
// case. The query " api " keeps a session titled "Fix API docs" and also every session of a
// project shown as "api-server".
std::vector<AgentsInboxRowModel> filteredRows(const std::vector<AgentsInboxRowModel> &rows, bool searchActive,
                                              const QString &query)
{
    if (!isFiltering(searchActive, query))
        return rows;
    const QString needle = query.trimmed();
    std::vector<AgentsInboxRowModel> kept;
    for (const AgentsInboxRowModel &row : rows)
        if (row.title.contains(needle, Qt::CaseInsensitive) ||
            row.workspaceDisplayName.contains(needle, Qt::CaseInsensitive))
            kept.push_back(row);
    return kept;
}

// Picks the first three projects, in project order, that have a session. With projects A to E and
// sessions in B, D and E, the result is B, D, E: A and C are passed over without using up a place.
QStringList autoExpandIds(const std::vector<WorkspaceRowModel> &projects, const std::vector<AgentsInboxRowModel> &rows)
{
    QStringList ids;
    for (const WorkspaceRowModel &project : projects) {
        if (ids.size() == 3)
            break;
        if (std::any_of(rows.begin(), rows.end(),
                        [&](const AgentsInboxRowModel &r) { return r.workspaceId == project.id; }))
            ids << project.id;
    }
    return ids;
}

} // namespace MacSidebarLogic

MacSidebarView::MacSidebarView(WorkspacesStore *workspaces, AgentsInboxStore *inbox, MacSidebarActions actions,
                               QWidget *parent)
    : QWidget(parent), m_workspaces(workspaces), m_inbox(inbox), m_actions(std::move(actions))
{
    setObjectName(u"sidebar"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(2);
    struct Top {
        QString title;
        QString symbol;
        QString id;
        std::function<void()> action;
    };
    // Calling an empty std::function throws, so the callbacks are tested at the click; a row whose
    // callback is unset does nothing.
    const std::vector<Top> tops{
        {u"New Agent"_s, u"square.and.pencil"_s, u"sidebar.newAgent"_s,
         [this] {
             if (m_actions.onNewAgent)
                 m_actions.onNewAgent();
         }},
        {u"Search"_s, u"magnifyingglass"_s, u"sidebar.search"_s, [this] { toggleSearch(); }},
        {u"Automations"_s, u"bolt"_s, u"sidebar.automations"_s,
         [this] {
             if (m_actions.onAutomations)
                 m_actions.onAutomations();
         }},
        {u"Settings"_s, u"gearshape"_s, u"sidebar.settings"_s,
         [this] {
             if (m_actions.onSettings)
                 m_actions.onSettings();
         }},
    };
    for (const Top &top : tops) {
        auto *row = new MacSidebarRow(top.title, {.symbol = top.symbol}, top.action, this);
        row->setObjectName(top.id);
        layout->addWidget(row);
    }
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(u"sidebar.searchField"_s);
    m_searchField->setPlaceholderText(u"Search sessions"_s);
    m_searchField->setVisible(false);
    // Clearing the field from code comes through here too, not just typing.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { setQuery(text); });
    layout->addWidget(m_searchField);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 10, 8, 2);
    headerLayout->addWidget(
        new VexlorLabel(u"Projects"_s, VexlorTypography::caption, VexlorColorTokens::textSecondary, header));
    headerLayout->addStretch();
    auto *add = new VexlorChromeButton(
        u"plus"_s, u"Add a Project"_s,
        [this] {
            if (m_actions.onAddProject)
                m_actions.onAddProject();
        },
        header);
    add->setObjectName(u"sidebar.addProject"_s);
    add->setToolTip(vexlorToolTip(u"Add a Project"_s));
    headerLayout->addWidget(add);
    layout->addWidget(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);

    // The loop over signals works because the three share one signature; one with other parameters
    // needs its own connect.
    if (m_workspaces)
        for (auto signal : {&WorkspacesStore::rowsChanged, &WorkspacesStore::nextCursorChanged,
                            &WorkspacesStore::isLoadingMoreChanged})
            connect(m_workspaces, signal, this, &MacSidebarView::scheduleRebuild);
    if (m_inbox) {
        // autoExpand() changes the set of open projects without asking for a rebuild, so the two
        // calls belong together.
        connect(m_inbox, &AgentsInboxStore::rowsChanged, this, [this] {
            autoExpand();
            scheduleRebuild();
        });
        connect(m_inbox, &AgentsInboxStore::loadStateChanged, this, &MacSidebarView::scheduleRebuild);
        connect(m_inbox, &AgentsInboxStore::optimisticSessionIdChanged, this, &MacSidebarView::scheduleRebuild);
    }
    // Called directly, so the scroll area has its list by the time the constructor ends instead of
    // one event loop pass later.
    rebuild();
    // Projects first, then the sessions, each time the list comes on screen.
    m_tasks.whileVisible([this](CancelToken token) { return appear(this, std::move(token)); });
}

// Works through a guarded pointer instead of members, since the view can be deleted while the
// projects load. The projects come first because autoExpand() runs when the inbox rows arrive and
// needs project rows to match them with.
QCoro::Task<> MacSidebarView::appear(QPointer<MacSidebarView> self, CancelToken token)
{
    QPointer<WorkspacesStore> workspaces = self ? self->m_workspaces : nullptr;
    if (workspaces)
        co_await workspaces->load(false);
    // The wait is over, but the view may be gone or this run cancelled; in both cases the inbox is
    // left alone.
    if (!self || token.isCancelled() || !self->m_inbox)
        co_return;
    QPointer<AgentsInboxStore> inbox = self->m_inbox;
    co_await inbox->load(inbox->hasLoadedOnce() ? AgentsInboxLoadTrigger::revisit : AgentsInboxLoadTrigger::initial);
}

// Setting the same selection again returns early, so it costs neither an inbox load nor a rebuild.
// Clearing the selection counts as a change and refreshes the inbox as well.
void MacSidebarView::setSelectedSessionId(std::optional<QString> sessionId)
{
    if (sessionId == m_selectedSessionId)
        return;
    m_selectedSessionId = std::move(sessionId);
    if (m_inbox)
        startDetached(m_inbox->load(AgentsInboxLoadTrigger::refresh), lcPlatform(), "sidebar refresh");
    scheduleRebuild();
}

// Closing the search drops its text, so the next search starts empty and the full list is back at
// once.
void MacSidebarView::toggleSearch()
{
    m_searchActive = !m_searchActive;
    if (!m_searchActive) {
        m_query.clear();
        // If the field held text, this emits textChanged and setQuery() runs with an empty string;
        // its rebuild request and the one below become a single rebuild.
        m_searchField->clear();
    }
    m_searchField->setVisible(m_searchActive);
    scheduleRebuild();
}

void MacSidebarView::setQuery(const QString &query)
{
    m_query = query;
    scheduleRebuild();
}

// Closing a project also forgets its "More" choice, so it opens again with the default number of
// sessions. During a search all projects are drawn open, and a click here shows its effect once
// the search ends.
void MacSidebarView::toggleProject(const QString &workspaceId)
{
    if (m_expanded.contains(workspaceId)) {
        m_expanded.remove(workspaceId);
        m_showAllFor.remove(workspaceId);
    } else {
        m_expanded.insert(workspaceId);
    }
    scheduleRebuild();
}

// The choice holds until the project is collapsed or archived.
void MacSidebarView::showAllSessions(const QString &workspaceId)
{
    m_showAllFor.insert(workspaceId);
    scheduleRebuild();
}

// Inserts instead of toggling: a project that is already open stays open.
void MacSidebarView::startSessionInProject(const QString &workspaceId)
{
    m_expanded.insert(workspaceId);
    scheduleRebuild();
    if (m_actions.onNewProject)
        m_actions.onNewProject(workspaceId);
}

void MacSidebarView::requestArchive(const WorkspaceRowModel &row)
{
    // Keeps a copy of the row, because the store's rows may be replaced while the question is on
    // screen.
    m_pendingArchive = row;
    showArchiveConfirmation();
}

void MacSidebarView::showArchiveConfirmation()
{
    const QString title =
        m_pendingArchive ? u"Archive "_s + m_pendingArchive->displayName + u"?"_s : u"Archive this project?"_s;
    auto *alert = new VexlorAlert(title, u"Sessions and project data will be removed from your list."_s, this);
    alert->setObjectName(u"sidebar.archiveProjectAlert"_s);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole, [this] { archivePendingProject(); });
    alert->addCancel();
    // Runs however the alert ends, so a cancelled question leaves no project pending for a later
    // one.
    connect(alert, &QDialog::finished, this, [this] { m_pendingArchive.reset(); });
    m_alert = alert;
    alert->open();
}

void MacSidebarView::archivePendingProject()
{
    if (!m_pendingArchive)
        return;
    // Copied and cleared before the alert closes: its finished handler resets the same field, and
    // the row is still needed below.
    const WorkspaceRowModel row = *m_pendingArchive;
    m_pendingArchive.reset();
    if (m_alert)
        m_alert->close();
    bool selectedInProject = false;
    if (m_selectedSessionId && m_inbox)
        for (const AgentsInboxRowModel &session : m_inbox->rows())
            if (session.id == *m_selectedSessionId && session.workspaceId == row.id)
                selectedInProject = true;
    // The lambda captures nothing on purpose. A coroutine reads captures from the lambda object,
    // which is gone when this function returns, while parameters are copied into the coroutine's
    // own frame and last through the wait.
    auto task = [](QPointer<MacSidebarView> self, QPointer<WorkspacesStore> store, WorkspaceRowModel row,
                   bool selectedInProject) -> QCoro::Task<> {
        if (!store)
            co_return;
        const bool archived = co_await store->archive(row.id);
        // With the view gone there is nothing left to update; the request itself has already
        // ended.
        if (!self)
            co_return;
        if (!archived) {
            std::optional<QString> message;
            // The store is tested again, as it may have been deleted during the wait. Without a
            // store or an error of its own, the alert says "Try again."
            if (store && store->archiveError())
                message = store->archiveError()->message();
            self->showArchiveFailure(message.value_or(u"Try again."_s));
            co_return;
        }
        // Drops the id from both sets, so they hold no entries for a project that has left the
        // list.
        self->m_expanded.remove(row.id);
        self->m_showAllFor.remove(row.id);
        self->scheduleRebuild();
        if (selectedInProject && self->m_actions.onDeselectSession)
            self->m_actions.onDeselectSession();
    };
    startDetached(task(this, m_workspaces, row, selectedInProject), lcPlatform(), "archive project");
}

void MacSidebarView::showArchiveFailure(QString message)
{
    // Holds the text while the alert is open; the finished handler below clears it.
    m_archiveFailMessage = message;
    auto *alert = new VexlorAlert(u"Couldn\u2019t archive project"_s, message, this);
    alert->setObjectName(u"sidebar.archiveFailedAlert"_s);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addCancel(u"OK"_s);
    connect(alert, &QDialog::finished, this, [this] { m_archiveFailMessage.reset(); });
    alert->open();
}

void MacSidebarView::openSession(const AgentsInboxRowModel &row)
{
    // A row with an id such as "local-new-1" cannot be opened from here; a click on it does
    // nothing.
    if (row.id.startsWith(u"local-new-"_s) || !m_inbox)
        return;
    m_inbox->markRead(row.id);
    // Opening goes through the inbox store's callback, not through m_actions. The row is marked
    // read even when that callback is unset.
    if (m_inbox->onOpenSession)
        m_inbox->onOpenSession(row.id);
}

void MacSidebarView::archiveSessionRow(const QString &sessionId)
{
    // Deselect only if the archived session is still the selected one when the request ends: the
    // user may have opened another session meanwhile.
    auto task = [](QPointer<MacSidebarView> self, QPointer<AgentsInboxStore> inbox, QString id) -> QCoro::Task<> {
        if (!inbox)
            co_return;
        co_await inbox->archiveSession(id);
        // With nothing selected the comparison is false, since an empty optional equals no id.
        if (self && self->m_selectedSessionId == id && self->m_actions.onDeselectSession)
            self->m_actions.onDeselectSession();
    };
    startDetached(task(this, m_inbox, sessionId), lcPlatform(), "archive session");
}

// Opens projects once in the life of the view, so that a later refresh does not reopen what the
// user has closed. An inbox that is still empty does not use up that one time: the flag is set
// only after rows have arrived.
void MacSidebarView::autoExpand()
{
    if (m_didAutoExpand || !m_inbox || m_inbox->rows().empty() || !m_workspaces)
        return;
    m_didAutoExpand = true;
    for (const QString &id : MacSidebarLogic::autoExpandIds(m_workspaces->rows(), m_inbox->rows()))
        m_expanded.insert(id);
}

// Handlers call this instead of rebuild(), so that several changes in one pass give one rebuild
// and the rows are not replaced in the middle of a click. With the view as the timer's context, a
// pending call is dropped if the view is deleted first.
void MacSidebarView::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered before the rebuild, so a change raised while it runs can queue another.
        m_rebuildQueued = false;
        rebuild();
    });
}

// Returns a widget without a parent; adding it to the caller's layout gives it one. A closed
// project ends after its header, and one without sessions to show after a line of text.
QWidget *MacSidebarView::projectSection(const WorkspaceRowModel &project,
                                        const std::vector<AgentsInboxRowModel> &filtered)
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool filtering = MacSidebarLogic::isFiltering(m_searchActive, m_query);
    // A search opens projects without touching m_expanded, so the folders return to their former
    // state when it ends.
    const bool open = m_expanded.contains(project.id) || filtering;

    // The id is captured by value: the reference to the project may no longer hold when the row is
    // clicked.
    auto *header = new MacSidebarRow(project.displayName, {.symbol = open ? u"folder.fill"_s : u"folder"_s},
                                     [this, id = project.id] { toggleProject(id); });
    header->setObjectName(u"sidebar.project."_s + project.id);
    auto *plus = new VexlorChromeButton(u"plus"_s, u"New session in "_s + project.displayName,
                                        [this, id = project.id] { startSessionInProject(id); });
    plus->setObjectName(u"sidebar.newSession."_s + project.id);
    plus->setToolTip(vexlorToolTip(u"Opens composer to start a session"_s));
    header->addTrailingWidget(plus);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, header, [this, header, project](const QPoint &at) {
        // popup() returns at once, so the menu must outlive this handler: it lives on the heap and
        // deletes itself on closing.
        auto *menu = new QMenu(header);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(u"Settings"_s, this, [this, project] {
            if (m_actions.onProjectSettings)
                m_actions.onProjectSettings(project.id, project.displayName);
        });
        menu->addSeparator();
        menu->addAction(u"Archive project"_s, this, [this, project] { requestArchive(project); });
        menu->popup(header->mapToGlobal(at));
    });
    layout->addWidget(header);
    if (!open)
        return section;

    std::vector<AgentsInboxRowModel> sessions;
    for (const AgentsInboxRowModel &row : filtered)
        if (row.workspaceId == project.id)
            sessions.push_back(row);
    if (sessions.empty()) {
        // An empty list reads "Loading…" just while the inbox is loading. A search that matches
        // none of the project's sessions ends here too.
        const bool loading = m_inbox && m_inbox->loadState().kind == AgentsInboxLoadState::Kind::loading;
        auto *text = new VexlorLabel(loading ? u"Loading\u2026"_s : u"No sessions"_s, VexlorTypography::caption,
                                     VexlorColorTokens::textTertiary);
        text->setContentsMargins(28, 4, 8, 4);
        layout->addWidget(text);
        return section;
    }
    // A search or an earlier click on "More" shows them all. Were the default 5, a project with 8
    // sessions would show 5 and a "More" row, and one with 4 would show 4 and no such row.
    const size_t visible = (m_showAllFor.contains(project.id) || filtering)
                               ? sessions.size()
                               : std::min<size_t>(sessions.size(), defaultVisibleSessions);
    for (size_t index = 0; index < visible; ++index) {
        const AgentsInboxRowModel &session = sessions[index];
        auto *row = new MacSidebarRow(session.title.isEmpty() ? u"New session"_s : session.title,
                                      {.dot = session.status.kind,
                                       .titlePixels = 12,
                                       .titleColor = VexlorColorTokens::textSecondary,
                                       .trailing = session.relativeTime,
                                       .leadingIndent = 20},
                                      [this, session] { openSession(session); });
        row->setAccessibleName(session.accessibilitySummary);
        // The optimistic id marks a row only while nothing is selected, so a real selection wins
        // and the two are not highlighted together.
        const bool selected = (m_selectedSessionId && *m_selectedSessionId == session.id) ||
                              (!m_selectedSessionId && m_inbox && m_inbox->optimisticSessionId() == session.id);
        row->setSelected(selected);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, row, [this, row, id = session.id](const QPoint &at) {
            auto *menu = new QMenu(row);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(u"Archive"_s, this, [this, id] { archiveSessionRow(id); })
                ->setToolTip(u"Archive session"_s);
            menu->popup(row->mapToGlobal(at));
        });
        layout->addWidget(row);
    }
    if (visible < sessions.size()) {
        auto *more = new MacSidebarRow(
            u"More"_s, {.titlePixels = 12, .titleColor = VexlorColorTokens::textSecondary, .leadingIndent = 20},
            [this, id = project.id] { showAllSessions(id); });
        more->setObjectName(u"sidebar.more."_s + project.id);
        layout->addWidget(more);
    }
    return section;
}

void MacSidebarView::rebuild()
{
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Filtered once here and handed to each section, which picks out its own sessions by project
    // id. A session whose project is not among the loaded rows therefore appears nowhere until
    // that project is loaded.
    const std::vector<AgentsInboxRowModel> filtered =
        m_inbox ? MacSidebarLogic::filteredRows(m_inbox->rows(), m_searchActive, m_query)
                : std::vector<AgentsInboxRowModel>{};
    if (m_workspaces) {
        for (const WorkspaceRowModel &project : m_workspaces->rows())
            layout->addWidget(projectSection(project, filtered));
        // A cursor means the store has further projects to fetch; without one the row is left out.
        if (m_workspaces->nextCursor()) {
            QPointer<WorkspacesStore> store = m_workspaces;
            auto *more = new MacSidebarRow(
                u"More projects\u2026"_s, {.titlePixels = 12, .titleColor = VexlorColorTokens::textSecondary}, [store] {
                    if (store)
                        startDetached(store->loadMore(), lcPlatform(), "more projects");
                });
            more->setObjectName(u"sidebar.moreProjects"_s);
            // Disabled while a page is on its way, so a second click cannot ask again;
            // isLoadingMoreChanged brings the rebuild that enables it.
            more->setEnabled(!m_workspaces->isLoadingMore());
            layout->addWidget(more);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // scroll area.
    layout->addStretch();
    // The old list goes with the scroll area's widget; a row that is handling its own click is
    // deleted later by Qt, not under its feet.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    // setWidget() deletes at once any widget the area still holds, which is why the old list is
    // taken out first.
    m_scroll->setWidget(list);
    m_list = list;
}

} // namespace vexlor
