#include "VexlorOS/shell/SidebarView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/projects/WorkspacesSafeError.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/shell/ShellLogging.h"
#include "VexlorOS/shell/SidebarRow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// What a row of the project list shows; a row whose data compares equal is not bound again.
struct SidebarRowData {
    QString id{}; // the project's id, or the session's
    QString title{};
    QString detail{}; // a session's age; a note's text
    QString accessibleName{};
    VexlorStatusKind status = VexlorStatusKind::idle;
    bool on = false; // project: open; session: selected; "More projects…": enabled
    bool operator==(const SidebarRowData &) const = default;
};

const char *const rowIdProperty = "sidebarRowId";

// The search field's surface: the subtle fill in a rounded rectangle of radius 6, the line edit
// inside drawn without a frame or base of its own, and the focus ring along the same shape while
// the field has the focus (the frameless field shows none of its own).
class SearchSurface : public QWidget {
public:
    static constexpr int radius = 6;
    using QWidget::QWidget;

    void watch(QWidget *field)
    {
        m_field = field;
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, VexlorTheme::instance().color(VexlorColorTokens::fillSubtle));
        VexlorPainting::focusRing(painter, rect(), radius, m_field && m_field->hasFocus());
    }

private:
    QWidget *m_field = nullptr;
};

// The names assistive tools read for the rows' menu items and invoke as the rows' named actions.
const QString projectSettingsText = u"Project settings"_s;
const QString projectAutomationsText = u"Project automations"_s;
const QString archiveProjectText = u"Archive project"_s;
const QString archiveSessionText = u"Archive session"_s;

RowSpec spec(SidebarRowKind kind, const QString &prefix, SidebarRowData data)
{
    QString key = prefix + data.id;
    return RowSpec{std::move(key), int(kind), QVariant::fromValue(std::move(data))};
}

} // namespace

namespace SidebarLogic {

bool isFiltering(bool searchActive, const QString &query)
{
    return searchActive && !query.trimmed().isEmpty();
}

std::vector<AgentsInboxRowModel> filteredRows(const std::vector<AgentsInboxRowModel> &rows, bool searchActive,
                                              const QString &query)
{
    if (!isFiltering(searchActive, query))
        return rows;
    const QString needle = query.trimmed();
    std::vector<AgentsInboxRowModel> kept;
    for (const AgentsInboxRowModel &row : rows)
        if (matchesQuery(row, needle))
            kept.push_back(row);
    return kept;
}

bool matchesQuery(const AgentsInboxRowModel &row, const QString &needle)
{
    return row.title.contains(needle, Qt::CaseInsensitive) ||
           row.workspaceDisplayName.contains(needle, Qt::CaseInsensitive);
}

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

} // namespace SidebarLogic

SidebarView::SidebarView(WorkspacesStore *workspaces, AgentsInboxStore *inbox, SidebarActions actions, QWidget *parent)
    : QWidget(parent), m_workspaces(workspaces), m_inbox(inbox), m_actions(std::move(actions))
{
    setObjectName(u"sidebar"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(VexlorSpacing::xxs);
    struct Top {
        QString title;
        QString symbol;
        QString id;
        std::function<void()> action;
    };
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
        auto *row = new SidebarRow(top.title, {.symbol = top.symbol}, top.action, this);
        row->setObjectName(top.id);
        layout->addWidget(row);
    }
    auto *searchSurface = new SearchSurface(this);
    m_searchBox = searchSurface;
    m_searchBox->setObjectName(u"sidebar.searchBox"_s);
    auto *searchLayout = new QHBoxLayout(m_searchBox);
    searchLayout->setContentsMargins(VexlorSpacing::sm, 5, VexlorSpacing::sm, 5);
    m_searchField = new QLineEdit(m_searchBox);
    m_searchField->setObjectName(u"sidebar.searchField"_s);
    m_searchField->setPlaceholderText(u"Search sessions"_s);
    // A placeholder is no name: it goes as soon as something is typed.
    m_searchField->setAccessibleName(u"Search sessions"_s);
    m_searchField->setFrame(false);
    m_searchField->setTextMargins(0, 0, 0, 0);
    m_searchField->setFont(VexlorTheme::fixedFont(12, VexlorFontWeight::regular));
    vexlorShowSurfaceThrough(m_searchField);
    searchLayout->addWidget(m_searchField);
    searchSurface->watch(m_searchField);
    m_searchBox->setVisible(false);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { setQuery(text); });
    layout->addWidget(m_searchBox);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, m_searchBox, [this] { m_searchBox->update(); });

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 10, 8, 2);
    // The label keeps its own height, centred on the button's line; stretched to the button's
    // height it would draw its text at the top, above the "+".
    headerLayout->addWidget(
        new VexlorLabel(u"Projects"_s, VexlorTypography::caption, VexlorColorTokens::textSecondary, header), 0,
        Qt::AlignVCenter);
    headerLayout->addStretch();
    auto *add = new VexlorChromeButton(
        u"plus"_s, u"Add a Project"_s,
        [this] {
            if (m_actions.onAddProject)
                m_actions.onAddProject();
        },
        header);
    add->setObjectName(u"sidebar.addProject"_s);
    // A small "+" in the window's tint, lighter than the chrome's buttons.
    add->setLook({.frame = QSize(16, 16), .symbolPixels = 10, .color = VexlorColorTokens::fillPrimary});
    add->setToolTip(vexlorToolTip(u"Add a Project"_s));
    headerLayout->addWidget(add);
    layout->addWidget(header);

    // Projects that could not be loaded say so in plain words, with Retry, as the projects screen
    // says it: an empty list under the header would leave the user nothing to do.
    m_loadError = new VexlorInlineError(
        QString(), QString(), u"Retry"_s, [this] { retryLoad(); }, std::nullopt, std::nullopt, this);
    m_loadError->setContentsMargins(8, 4, 8, 4);
    setVexlorShown(m_loadError, false, u"sidebar.loadError"_s);
    layout->addWidget(m_loadError);

    m_list = new VexlorVirtualList(VexlorVirtualList::RowFactory{
                                       .create = [this](int kind, QWidget *parent) { return createRow(kind, parent); },
                                       .bind = [this](QWidget *row, const RowSpec &spec) { bindRow(row, spec); },
                                       .estimatedHeight = 26,
                                       // A pooled row must not answer to the name of the row it showed last.
                                       .unbind = [](QWidget *row) { row->setObjectName(QString()); },
                                   },
                                   this);
    m_list->setObjectName(u"sidebar.list"_s);
    // A stop on the Tab cycle: named as the header above it names it.
    m_list->setAccessibleName(u"Projects"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list, 1);
    // A row that reveals others, put out of use under the focus meanwhile: where the list carries
    // the focus on to is where it waits for them.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (m_reveal && old && old == m_reveal->widget && !old->isEnabled() && now && m_list->isAncestorOf(now))
            m_reveal->parked = now;
    });

    if (m_workspaces) {
        connect(m_workspaces, &WorkspacesStore::rowsChanged, this, [this] {
            autoExpand();
            scheduleRebuild();
        });
        for (auto signal : {&WorkspacesStore::nextCursorChanged, &WorkspacesStore::isLoadingMoreChanged,
                            &WorkspacesStore::phaseChanged, &WorkspacesStore::errorChanged})
            connect(m_workspaces, signal, this, &SidebarView::scheduleRebuild);
    }
    if (m_inbox) {
        connect(m_inbox, &AgentsInboxStore::rowsChanged, this, [this] {
            autoExpand();
            scheduleRebuild();
        });
        connect(m_inbox, &AgentsInboxStore::loadStateChanged, this, &SidebarView::scheduleRebuild);
        connect(m_inbox, &AgentsInboxStore::optimisticSessionIdChanged, this, &SidebarView::scheduleRebuild);
    }
    rebuild();
    // The projects and the sessions, each time the list comes on screen.
    m_tasks.whileVisible([this](CancelToken token) { return appear(this, std::move(token)); });
}

QCoro::Task<> SidebarView::appear(QPointer<SidebarView> self, CancelToken /*token*/)
{
    if (!self || !self->m_inbox)
        co_return;
    // Both lists at once: the start pane asks for the sessions as it appears too, and the shared
    // lists transport answers the two asks with one request only while they overlap.
    QPointer<WorkspacesStore> workspaces = self->m_workspaces;
    QPointer<AgentsInboxStore> inbox = self->m_inbox;
    QCoro::Task<> sessions =
        inbox->load(inbox->hasLoadedOnce() ? AgentsInboxLoadTrigger::revisit : AgentsInboxLoadTrigger::initial);
    if (workspaces)
        co_await workspaces->load(false);
    co_await std::move(sessions);
}

void SidebarView::retryLoad()
{
    // Pressed again while its load runs, it does nothing (it stays enabled, so that the focus
    // stays on it).
    if (!m_workspaces || m_workspaces->phase() == WorkspacesLoadPhase::loading)
        return;
    runAction(m_workspaces->load(false), lcShell(), "sidebar retry");
    if (m_inbox && m_inbox->loadState().kind == AgentsInboxLoadState::Kind::error)
        runAction(m_inbox->load(AgentsInboxLoadTrigger::refreshAll), lcShell(), "sidebar retry");
}

void SidebarView::showLoadFailure()
{
    const auto phase = m_workspaces ? m_workspaces->phase() : WorkspacesLoadPhase::ready;
    const bool failed =
        m_workspaces && phase == WorkspacesLoadPhase::error && m_workspaces->rows().empty() && m_workspaces->error();
    if (failed) {
        m_loadError->setTitle(m_workspaces->error()->title());
        m_loadError->setMessage(m_workspaces->error()->message());
    }
    // Retried, it stays while the load runs: it goes once projects come, or says the new failure.
    m_showsLoadError = failed || (m_showsLoadError && phase == WorkspacesLoadPhase::loading);
    setVexlorShown(m_loadError, m_showsLoadError, u"sidebar.loadError"_s);
    setVexlorShown(m_loadError->retryButton(), m_showsLoadError, u"sidebar.loadError.retry"_s);
}

void SidebarView::setSelectedSessionId(std::optional<QString> sessionId)
{
    if (sessionId == m_selectedSessionId)
        return;
    m_selectedSessionId = std::move(sessionId);
    if (m_inbox)
        runAction(m_inbox->load(AgentsInboxLoadTrigger::refresh), lcShell(), "sidebar refresh");
    scheduleRebuild();
}

void SidebarView::toggleSearch()
{
    m_searchActive = !m_searchActive;
    if (!m_searchActive) {
        m_query.clear();
        m_searchField->clear();
    }
    m_searchBox->setVisible(m_searchActive);
    scheduleRebuild();
}

void SidebarView::setQuery(const QString &query)
{
    m_query = query;
    scheduleRebuild();
}

void SidebarView::toggleProject(const QString &workspaceId)
{
    if (m_expanded.contains(workspaceId)) {
        m_expanded.remove(workspaceId);
        m_showAllFor.remove(workspaceId);
    } else {
        m_expanded.insert(workspaceId);
    }
    scheduleRebuild();
}

void SidebarView::showAllSessions(const QString &workspaceId)
{
    m_showAllFor.insert(workspaceId);
    scheduleRebuild();
}

void SidebarView::startSessionInProject(const QString &workspaceId)
{
    m_expanded.insert(workspaceId);
    scheduleRebuild();
    if (m_actions.onNewProject)
        m_actions.onNewProject(workspaceId);
}

void SidebarView::requestArchive(const WorkspaceRowModel &row)
{
    m_pendingArchive = row;
    showArchiveConfirmation();
}

void SidebarView::showArchiveConfirmation()
{
    const QString title = m_pendingArchive ? u"Archive "_s + boundedText(m_pendingArchive->displayName) + u"?"_s
                                           : u"Archive this project?"_s;
    auto *alert = new VexlorAlert(title, u"Sessions and project data will be removed from your list."_s, this);
    alert->setObjectName(u"sidebar.archiveProjectAlert"_s);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole, [this] { archivePendingProject(); });
    alert->addCancel();
    connect(alert, &QDialog::finished, this, [this] { m_pendingArchive.reset(); });
    m_alert = alert;
    alert->open();
}

void SidebarView::archivePendingProject()
{
    if (!m_pendingArchive)
        return;
    const WorkspaceRowModel row = *m_pendingArchive;
    m_pendingArchive.reset();
    if (m_alert)
        m_alert->close();
    bool selectedInProject = false;
    if (m_selectedSessionId && m_inbox)
        for (const AgentsInboxRowModel &session : m_inbox->rows())
            if (session.id == *m_selectedSessionId && session.workspaceId == row.id)
                selectedInProject = true;
    auto task = [](QPointer<SidebarView> self, QPointer<WorkspacesStore> store, WorkspaceRowModel row,
                   bool selectedInProject) -> QCoro::Task<> {
        if (!store)
            co_return;
        const WorkspacesStore::ArchiveOutcome outcome = co_await store->archive(row.id);
        if (!self)
            co_return;
        // A second archive while the first runs is turned into nothing by the store: the first one
        // says how it went.
        if (outcome == WorkspacesStore::ArchiveOutcome::alreadyArchiving)
            co_return;
        if (outcome == WorkspacesStore::ArchiveOutcome::failed) {
            std::optional<QString> message;
            if (store && store->archiveError())
                message = store->archiveError()->message();
            self->showArchiveFailure(message.value_or(u"Try again."_s));
            co_return;
        }
        self->m_expanded.remove(row.id);
        self->m_showAllFor.remove(row.id);
        self->scheduleRebuild();
        if (selectedInProject && self->m_actions.onDeselectSession)
            self->m_actions.onDeselectSession();
    };
    runAction(task(this, m_workspaces, row, selectedInProject), lcShell(), "archive project");
}

void SidebarView::showArchiveFailure(QString message)
{
    m_archiveFailMessage = message;
    auto *alert = new VexlorAlert(u"Couldn\u2019t archive project"_s, message, this);
    alert->setObjectName(u"sidebar.archiveFailedAlert"_s);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addCancel(u"OK"_s);
    connect(alert, &QDialog::finished, this, [this] { m_archiveFailMessage.reset(); });
    alert->open();
}

void SidebarView::openSession(const AgentsInboxRowModel &row)
{
    if (m_inbox)
        m_inbox->openRow(row);
}

void SidebarView::archiveSessionRow(const QString &sessionId)
{
    // Deselect only if the archived session is still the selected one when the request ends: the
    // user may have opened another session meanwhile.
    auto task = [](QPointer<SidebarView> self, QPointer<AgentsInboxStore> inbox, QString id) -> QCoro::Task<> {
        if (!inbox)
            co_return;
        co_await inbox->archiveSession(id);
        if (self && self->m_selectedSessionId == id && self->m_actions.onDeselectSession)
            self->m_actions.onDeselectSession();
    };
    runAction(task(this, m_inbox, sessionId), lcShell(), "archive session");
}

void SidebarView::autoExpand()
{
    // Once both lists are in, whichever lands first: the projects to open are read off the two.
    if (m_didAutoExpand || !m_inbox || m_inbox->rows().empty() || !m_workspaces || m_workspaces->rows().empty())
        return;
    m_didAutoExpand = true;
    for (const QString &id : SidebarLogic::autoExpandIds(m_workspaces->rows(), m_inbox->rows()))
        m_expanded.insert(id);
}

void SidebarView::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void SidebarView::appendProjectRows(std::vector<RowSpec> &rows, const WorkspaceRowModel &project,
                                    const std::vector<const AgentsInboxRowModel *> &sessions) const
{
    const bool filtering = SidebarLogic::isFiltering(m_searchActive, m_query);
    const bool open = m_expanded.contains(project.id) || filtering;
    rows.push_back(
        spec(SidebarRowKind::project, u"project:"_s, {.id = project.id, .title = project.displayName, .on = open}));
    if (!open)
        return;

    if (sessions.empty()) {
        const bool loading = m_inbox && m_inbox->loadState().kind == AgentsInboxLoadState::Kind::loading;
        rows.push_back(spec(SidebarRowKind::note, u"note:"_s,
                            {.id = project.id, .detail = loading ? u"Loading\u2026"_s : u"No sessions"_s}));
        return;
    }
    const size_t visible = (m_showAllFor.contains(project.id) || filtering)
                               ? sessions.size()
                               : std::min<size_t>(sessions.size(), defaultVisibleSessions);
    for (size_t index = 0; index < visible; ++index) {
        const AgentsInboxRowModel &session = *sessions[index];
        const bool selected = (m_selectedSessionId && *m_selectedSessionId == session.id) ||
                              (!m_selectedSessionId && m_inbox && m_inbox->optimisticSessionId() == session.id);
        rows.push_back(spec(SidebarRowKind::session, u"session:"_s,
                            {.id = session.id,
                             .title = session.title.isEmpty() ? u"New session"_s : session.title,
                             .detail = session.relativeTime,
                             .accessibleName = session.accessibilitySummary,
                             .status = session.status.kind,
                             .on = selected}));
    }
    if (visible < sessions.size())
        rows.push_back(spec(SidebarRowKind::more, u"more:"_s, {.id = project.id, .title = u"More"_s}));
}

std::vector<RowSpec> SidebarView::rowSpecs() const
{
    std::vector<RowSpec> rows;
    if (!m_workspaces)
        return rows;
    // Each project's sessions in inbox order, gathered in one pass over the inbox (a live event
    // rebuilds these rows, and the inbox may hold thousands of sessions). Unless a search shows
    // them all, only open projects show sessions, the first few each and whether there are more:
    // the pass ends once every open project has what it shows.
    QHash<QString, std::vector<const AgentsInboxRowModel *>> sessionsOf;
    if (m_inbox) {
        const bool filtering = SidebarLogic::isFiltering(m_searchActive, m_query);
        const QString needle = m_query.trimmed();
        QHash<QString, qsizetype> wanted; // of each open project, how many sessions it still needs
        if (!filtering) {
            for (const WorkspaceRowModel &project : m_workspaces->rows()) {
                if (m_expanded.contains(project.id))
                    wanted.insert(project.id, m_showAllFor.contains(project.id)
                                                  ? std::numeric_limits<qsizetype>::max()
                                                  : qsizetype(defaultVisibleSessions) + 1);
            }
        }
        qsizetype unmet = wanted.size();
        for (const AgentsInboxRowModel &row : m_inbox->rows()) {
            if (filtering) {
                if (SidebarLogic::matchesQuery(row, needle))
                    sessionsOf[row.workspaceId].push_back(&row);
                continue;
            }
            if (unmet == 0)
                break;
            const auto want = wanted.find(row.workspaceId);
            if (want == wanted.end() || *want == 0)
                continue;
            sessionsOf[row.workspaceId].push_back(&row);
            if (--*want == 0)
                --unmet;
        }
    }
    const std::vector<const AgentsInboxRowModel *> none;
    for (const WorkspaceRowModel &project : m_workspaces->rows()) {
        const auto sessions = sessionsOf.constFind(project.id);
        appendProjectRows(rows, project, sessions == sessionsOf.constEnd() ? none : *sessions);
    }
    if (m_workspaces->nextCursor())
        rows.push_back(spec(SidebarRowKind::moreProjects, u"moreProjects"_s,
                            {.title = u"More projects\u2026"_s, .on = !m_workspaces->isLoadingMore()}));
    return rows;
}

void SidebarView::rebuild()
{
    // A live event moves or changes one session: the list takes only the rows that differ.
    const std::vector<RowSpec> rows = rowSpecs();
    m_list->syncRows(VexlorVirtualList::sourceOf(rows));
    showLoadFailure();
    focusRevealedRow();
}

void SidebarView::handFocusToRevealed(const QString &key)
{
    m_reveal.reset();
    auto *row = qobject_cast<VexlorButtonBase *>(m_list->rowWidget(key));
    if (!row || !row->hasFocus())
        return;
    const std::vector<RowSpec> &rows = m_list->rows();
    const auto at = std::find_if(rows.begin(), rows.end(), [&key](const RowSpec &r) { return r.key == key; });
    if (at == rows.end())
        return;
    m_reveal = Reveal{key, row->objectName(), int(at - rows.begin()), row, row->showsFocusRing(), nullptr};
}

void SidebarView::focusRevealedRow()
{
    if (!m_reveal)
        return;
    const std::vector<RowSpec> &rows = m_list->rows();
    const Reveal reveal = *m_reveal;
    // The focus the list keeps for the row while it is out of use, still where it put it.
    const bool parked = reveal.parked && reveal.parked == m_list->window()->focusWidget();
    if (reveal.index < int(rows.size()) && rows[size_t(reveal.index)].key == reveal.key) {
        // Nothing revealed yet: more projects still loading keep the row; one that loaded nothing
        // has the focus back.
        if (reveal.key != u"moreProjects"_s || !m_workspaces || !m_workspaces->isLoadingMore()) {
            m_reveal.reset();
            QWidget *row = m_list->rowWidget(reveal.key);
            if (parked && row && row->isEnabled())
                row->setFocus(reveal.ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
        }
        return;
    }
    m_reveal.reset();
    // Only while the focus is still the row's: it still holds it, it went with the row (Qt
    // passes it on when a row goes), or it waits where the list kept it. Focus the user put
    // elsewhere stays there.
    const bool held =
        parked || (reveal.widget && (reveal.widget->hasFocus() || reveal.widget->objectName() != reveal.widgetName ||
                                     !reveal.widget->isVisible()));
    if (!held || reveal.index >= int(rows.size()))
        return;
    const QString key = rows[size_t(reveal.index)].key;
    if (!m_list->rowWidget(key))
        m_list->scrollToKey(key, VexlorVirtualList::Align::Bottom, false);
    QWidget *row = m_list->rowWidget(key);
    if (row && row->focusPolicy() != Qt::NoFocus && row->isEnabled())
        row->setFocus(reveal.ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

QWidget *SidebarView::createRow(int kind, QWidget *parent)
{
    const SidebarRow::Look secondary{
        .titlePixels = 12, .titleColor = VexlorColorTokens::textSecondary, .leadingIndent = 20};
    switch (SidebarRowKind(kind)) {
    case SidebarRowKind::project: {
        auto *row = new SidebarRow(QString(), {.disclosure = true, .symbol = u"folder"_s}, {}, parent);
        auto *plus = new VexlorChromeButton(u"plus"_s, QString(), {}, row);
        plus->setLook({.frame = QSize(16, 16), .symbolPixels = 10, .color = VexlorColorTokens::textSecondary});
        plus->setToolTip(vexlorToolTip(u"Opens composer to start a session"_s));
        row->addTrailingWidget(plus);
        setVexlorContextMenu(
            row, [this, row](QMenu *menu) { fillProjectMenu(menu, row->property(rowIdProperty).toString()); });
        return row;
    }
    case SidebarRowKind::session: {
        SidebarRow::Look look = secondary;
        look.titlePixels = sessionTitlePixels;
        look.dot = VexlorStatusKind::idle;
        look.trailing = QString();
        auto *row = new SidebarRow(QString(), look, {}, parent);
        setVexlorContextMenu(
            row, [this, row](QMenu *menu) { fillSessionMenu(menu, row->property(rowIdProperty).toString()); });
        return row;
    }
    case SidebarRowKind::note: {
        auto *text = new VexlorLabel(QString(), VexlorTypography::caption, VexlorColorTokens::textTertiary, parent);
        text->setFixedFont(12, VexlorFontWeight::regular);
        // Level with the session titles: the row's own 8 plus the sessions' 20.
        text->setContentsMargins(8 + secondary.leadingIndent, 4, 8, 4);
        return text;
    }
    case SidebarRowKind::more:
        return new SidebarRow(QString(), secondary, {}, parent);
    case SidebarRowKind::moreProjects: {
        SidebarRow::Look look = secondary;
        look.leadingIndent = 0;
        return new SidebarRow(QString(), look, {}, parent);
    }
    }
    return new QWidget(parent);
}

void SidebarView::bindRow(QWidget *widget, const RowSpec &spec)
{
    const auto data = spec.payload.value<SidebarRowData>();
    widget->setProperty(rowIdProperty, data.id);
    if (SidebarRowKind(spec.kind) == SidebarRowKind::note) {
        static_cast<VexlorLabel *>(widget)->setText(data.detail);
        return;
    }
    auto *row = static_cast<SidebarRow *>(widget);
    row->setTitle(data.title);
    switch (SidebarRowKind(spec.kind)) {
    case SidebarRowKind::project: {
        row->setObjectName(u"sidebar.project."_s + data.id);
        row->symbolView()->setName(data.on ? u"folder.fill"_s : u"folder"_s);
        row->setOpen(data.on);
        row->setAction([this, id = data.id] { toggleProject(id); });
        auto *plus = row->findChild<VexlorChromeButton *>();
        plus->setObjectName(u"sidebar.newSession."_s + data.id);
        plus->setAccessibleName(u"New session in "_s + boundedText(data.title));
        plus->setAction([this, id = data.id] { startSessionInProject(id); });
        break;
    }
    case SidebarRowKind::session:
        row->setObjectName(u"sidebar.session."_s + data.id);
        row->setAccessibleName(boundedWholeText(data.accessibleName));
        row->setStatus(data.status);
        row->setTrailingText(data.detail);
        row->setSelected(data.on);
        row->setAction([this, id = data.id] { openSessionById(id); });
        break;
    case SidebarRowKind::more:
        row->setObjectName(u"sidebar.more."_s + data.id);
        row->setAction([this, key = spec.key, id = data.id] {
            handFocusToRevealed(key);
            showAllSessions(id);
        });
        break;
    case SidebarRowKind::moreProjects: {
        row->setObjectName(u"sidebar.moreProjects"_s);
        // Out of use while the next page loads. The focus it holds stays in the list, on the row
        // the list hands it to, and comes to the first project loaded (focusRevealedRow).
        row->setEnabled(data.on);
        row->setAction([this, key = spec.key] {
            if (!m_workspaces || m_workspaces->isLoadingMore())
                return;
            handFocusToRevealed(key);
            runAction(m_workspaces->loadMore(), lcShell(), "more projects");
        });
        break;
    }
    case SidebarRowKind::note:
        break;
    }
}

void SidebarView::openSessionById(const QString &sessionId)
{
    if (!m_inbox)
        return;
    for (const AgentsInboxRowModel &row : m_inbox->rows())
        if (row.id == sessionId) {
            openSession(row);
            return;
        }
}

std::optional<WorkspaceRowModel> SidebarView::project(const QString &workspaceId) const
{
    if (!m_workspaces)
        return std::nullopt;
    for (const WorkspaceRowModel &row : m_workspaces->rows())
        if (row.id == workspaceId)
            return row;
    return std::nullopt;
}

void SidebarView::openProjectSettings(const QString &workspaceId)
{
    if (const std::optional<WorkspaceRowModel> row = project(workspaceId); row && m_actions.onProjectSettings)
        m_actions.onProjectSettings(row->id, row->displayName);
}

void SidebarView::openProjectAutomations(const QString &workspaceId)
{
    if (project(workspaceId) && m_actions.onProjectAutomations)
        m_actions.onProjectAutomations(workspaceId);
}

void SidebarView::requestArchive(const QString &workspaceId)
{
    if (const std::optional<WorkspaceRowModel> row = project(workspaceId))
        requestArchive(*row);
}

// The menus' items read by what they do, out of the rows' context too: they are also the rows'
// named accessibility actions.
void SidebarView::fillProjectMenu(QMenu *menu, const QString &workspaceId)
{
    if (!project(workspaceId))
        return;
    setVexlorAccessibleName(
        menu->addAction(u"Settings"_s, this, [this, workspaceId] { openProjectSettings(workspaceId); }),
        projectSettingsText);
    setVexlorAccessibleName(
        menu->addAction(u"Automations"_s, this, [this, workspaceId] { openProjectAutomations(workspaceId); }),
        projectAutomationsText);
    menu->addSeparator();
    setVexlorAccessibleName(
        menu->addAction(archiveProjectText, this, [this, workspaceId] { requestArchive(workspaceId); }),
        archiveProjectText);
}

void SidebarView::fillSessionMenu(QMenu *menu, const QString &sessionId)
{
    setVexlorAccessibleName(menu->addAction(u"Archive"_s, this, [this, sessionId] { archiveSessionRow(sessionId); }),
                            archiveSessionText);
}

} // namespace vexlor

#include "moc_SidebarView.cpp"
