/*
 * Lists the projects and lets the user search, open, inspect, archive and add them. Store signals
 * and search text mark the render scheduler dirty; render() then reads the store's phase, sets the
 * banners and picks one of four pages. For the list page, renderRows turns the projects into keyed
 * specs, which the list shows through makeRow and bindRow. The archive alert and the detail sheet
 * each follow an optional member, which must be set before its SheetBinding is synced, since the
 * dialog is built from it. Most other navigation leaves through the callbacks.
 */
#include "VexlorOS/screens/WorkspacesRootView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorButtonStyles.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"
#include "VexlorOS/screens/WorkspaceDetailView.h"
#include "VexlorOS/screens/WorkspacesListRows.h"
#include "VexlorOS/screens/WorkspacesLoadErrors.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

const QString loadingLabel = u"Loading projects"_s;

} // namespace

// Matches the display name only, ignoring case and spaces around the search text, and keeps the
// order: "  web " finds "My Website". A blank search returns all rows.
std::vector<WorkspaceRowModel> WorkspacesRootView::filteredRows(const std::vector<WorkspaceRowModel> &rows,
                                                                const QString &searchText)
{
    const QString needle = searchText.trimmed();
    if (needle.isEmpty())
        return rows;
    std::vector<WorkspaceRowModel> kept;
    for (const auto &row : rows)
        if (row.displayName.contains(needle, Qt::CaseInsensitive))
            kept.push_back(row);
    return kept;
}

// Active sessions win over the total. Rows with 2 active of 5 and 0 of 3 give 2; with 0 of 5 and 0
// of 3 they give 8. When both sums are zero there is no count, and the row shows no number.
std::optional<qint64> WorkspacesRootView::allProjectsCount(const std::vector<WorkspaceRowModel> &rows)
{
    qint64 active = 0;
    qint64 total = 0;
    for (const auto &row : rows) {
        active += row.activeSessions;
        total += row.totalSessions;
    }
    if (active > 0)
        return active;
    if (total >= 1)
        return total;
    return std::nullopt;
}

WorkspacesRootView::WorkspacesRootView(WorkspacesStore *store, AddRepoStore *addRepoStore, ComposerStore *composerStore,
                                       Callbacks callbacks, ApplicationActivity *activity, QWidget *parent)
    : VexlorScreenScaffold(u"Projects"_s, u"S-WORKSPACES"_s, vexlorExpanding(vexlorColumn(0)), parent), m_store(store),
      m_addRepoStore(addRepoStore), m_composerStore(composerStore), m_callbacks(std::move(callbacks)),
      m_activity(activity), m_content(new VexlorSwitcher),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    QVBoxLayout *column = columnLayout(content());
    // Drops the column's own alignment so the layout fills its widget, which lets the content
    // below, added with stretch 1, take the height that is left.
    column->setAlignment(Qt::Alignment());

    // Toolbar: search, add, and the More menu.
    auto *toolbar = new QWidget;
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::sm, VexlorSpacing::lg, VexlorSpacing::sm);
    toolbarLayout->setSpacing(VexlorSpacing::xs);
    toolbarLayout->addStretch(1);
    auto *search = new VexlorChromeButton(u"magnifyingglass"_s, u"Search projects"_s, [this] { toggleSearch(); });
    search->setObjectName(u"workspaces.chrome.search"_s);
    toolbarLayout->addWidget(search);
    auto *plus = new VexlorChromeButton(u"plus"_s, u"Add a Project"_s, [this] {
        if (m_callbacks.onOpenAddRepo)
            m_callbacks.onOpenAddRepo();
    });
    plus->setObjectName(u"workspaces.chrome.plus"_s);
    toolbarLayout->addWidget(plus);
    m_moreMenu = new QMenu(this);
    // The colour and pixel ratio are baked into the pixmap, so an icon cannot follow the theme by
    // itself. The handler below keeps a copy of this function and draws the icons again.
    const auto menuIcon = [this](const QString &name) {
        return QIcon(VexlorSymbol::pixmap(name, 14, VexlorTheme::instance().color(VexlorColorTokens::textPrimary),
                                          devicePixelRatioF()));
    };
    QAction *automations = m_moreMenu->addAction(menuIcon(u"clock.arrow.circlepath"_s), u"Automations"_s, this, [this] {
        if (m_callbacks.onOpenAutomations)
            m_callbacks.onOpenAutomations();
    });
    automations->setObjectName(u"workspaces.chrome.automations"_s);
    QAction *settings = m_moreMenu->addAction(menuIcon(u"person.crop.circle"_s), u"Settings"_s, this, [this] {
        if (m_callbacks.onOpenSettings)
            m_callbacks.onOpenSettings();
    });
    settings->setObjectName(u"workspaces.chrome.settings"_s);
    // The symbols follow the text colour when the scheme changes.
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, m_moreMenu, [automations, settings, menuIcon] {
        // The menu is the context of this connection and owns both actions, so the handler cannot
        // run after they are gone.
        automations->setIcon(menuIcon(u"clock.arrow.circlepath"_s));
        settings->setIcon(menuIcon(u"person.crop.circle"_s));
    });
    auto *more = new VexlorChromeButton(u"ellipsis"_s, u"More"_s, [this] {
        // Places the menu's right edge 16 inside the view's: in a view 400 wide, a menu of 180
        // starts at 400 - 180 - 16 = 204. The size hint is used because the menu may not have been
        // laid out yet.
        m_moreMenu->popup(mapToGlobal(QPoint(width() - m_moreMenu->sizeHint().width() - 16, 44)));
    });
    more->setObjectName(u"workspaces.chrome.more"_s);
    more->setAccessibleDescription(u"Automations, Settings"_s);
    toolbarLayout->addWidget(more);
    column->addWidget(toolbar);

    // 1. Search bar.
    m_searchBar = new QWidget;
    m_searchBar->setObjectName(u"workspaces.searchBar"_s);
    auto *searchLayout = new QHBoxLayout(m_searchBar);
    searchLayout->setContentsMargins(VexlorSpacing::lg, 0, VexlorSpacing::lg, VexlorSpacing::sm);
    searchLayout->setSpacing(VexlorSpacing::sm);
    m_searchField = new VexlorSearchField({}, u"Search projects"_s, false, std::nullopt, {});
    connect(m_searchField, &VexlorSearchField::textChanged, this, [this](const QString &text) { setSearchText(text); });
    searchLayout->addWidget(m_searchField, 1);
    auto *cancel = new VexlorTextButton(
        u"Cancel"_s, [this] { cancelSearch(); }, VexlorButtonStyles::inlineLink);
    cancel->setObjectName(u"workspaces.search.cancel"_s);
    searchLayout->addWidget(cancel);
    m_searchBar->hide();
    column->addWidget(m_searchBar);

    // 2. Loading indicator.
    m_spinner = new VexlorLoadingState(loadingLabel);
    m_spinner->setObjectName(u"workspaces.loading"_s);
    m_spinner->setFixedHeight(24);
    column->addWidget(m_spinner);
    // 3, 4. Banners.
    const auto retry = [store = m_store] {
        if (store)
            runAction(store->load(true));
    };
    m_staleBanner = vexlorColumn(0, {VexlorSpacing::lg, 0, VexlorSpacing::lg, VexlorSpacing::sm});
    m_staleError = makeLoadErrorBanner(retry);
    columnLayout(m_staleBanner)->addWidget(m_staleError);
    m_staleBanner->hide();
    column->addWidget(m_staleBanner);
    m_archiveBanner = vexlorColumn(0, {VexlorSpacing::lg, 0, VexlorSpacing::lg, VexlorSpacing::sm});
    // The title is fixed and the message is filled in by render(). There is no Retry here; the
    // archive is asked for again from the project's row.
    m_archiveError =
        new VexlorInlineError(u"Couldn’t archive project"_s, QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    columnLayout(m_archiveBanner)->addWidget(m_archiveError);
    m_archiveBanner->hide();
    column->addWidget(m_archiveBanner);

    // 5. Content by phase.
    m_content->setPageFactory(skeletonPage, [] {
        auto *skeleton = new VexlorSkeletonRows(4);
        skeleton->setAccessibleName(loadingLabel);
        skeleton->setObjectName(u"workspaces.skeleton"_s);
        QWidget *page = vexlorColumn(0, {VexlorSpacing::lg, 0, VexlorSpacing::lg, 0});
        columnLayout(page)->addWidget(skeleton);
        return page;
    });
    m_content->setPageFactory(emptyPage, [this] {
        QWidget *page = vexlorColumn(VexlorSpacing::xxl, {VexlorSpacing::lg, 0, VexlorSpacing::lg, 0});
        auto *empty =
            new VexlorEmptyState(u"No projects yet"_s, u"Create a cloud project by name, or connect GitHub."_s,
                                 u"Add a Project"_s, m_callbacks.onOpenAddRepo, std::nullopt, {});
        empty->setObjectName(u"workspaces.empty"_s);
        columnLayout(page)->addWidget(empty);
        QWidget *rows = vexlorColumn(0);
        auto *all = new VexlorCompactRow(u"All Projects"_s, std::nullopt, true, true, m_callbacks.onOpenAllRepos);
        all->setObjectName(u"workspaces.row.allRepos"_s);
        all->setAccessibleDescription(u"Opens Agents — sessions across all projects"_s);
        columnLayout(rows)->addWidget(all);
        auto *add = new VexlorCompactRow(u"Add a Project"_s, std::nullopt, false, false, m_callbacks.onOpenAddRepo);
        add->setObjectName(u"workspaces.row.addRepo"_s);
        add->setAccessibleDescription(u"Create a cloud project or connect GitHub"_s);
        columnLayout(rows)->addWidget(add);
        columnLayout(page)->addWidget(new VexlorFlatSection(std::nullopt, rows));
        return page;
    });
    m_content->setPageFactory(errorPage, [this, retry] {
        // The view keeps this object because render() drives it through showError and leave, while
        // the switcher holds just its widget.
        m_errorPage =
            std::make_unique<WorkspacesErrorPage>(retry, m_callbacks.onOpenAddRepo, m_callbacks.onOpenAllRepos);
        return m_errorPage->widget();
    });
    m_content->setPageFactory(listPage, [this] {
        // Creation and binding are separate because widgets are recycled: `create` knows only the
        // kind of row, and `bind` fills in the project, again and again for the same widget.
        VexlorVirtualList::RowFactory factory;
        factory.create = [this](int kind, QWidget *parent) { return makeRow(kind, parent); };
        factory.bind = [this](QWidget *row, const RowSpec &spec) { bindRow(row, spec); };
        m_list = new VexlorVirtualList(factory);
        m_list->setObjectName(u"workspaces.list"_s);
        m_list->setAccessibleName(u"Projects"_s);
        m_list->setContentMargins(0, 0, 16);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->viewport()->setAutoFillBackground(false); // the canvas shows through
        return m_list;
    });
    // A click anywhere on the content while the composer has focus collapses it; the click still
    // reaches the content. The notice reaches every composer on screen, the strip below among them.
    m_outsideDismiss = new ComposerOutsideDismiss(m_content, false, [this] { Q_EMIT composerCollapseRequested(); });
    connect(this, &WorkspacesRootView::composerCollapseRequested, this, [] { ComposerCollapseNotice::post(); });
    column->addWidget(m_content, 1);

    // 6. The composer strip.
    m_composerSlot = vexlorColumn(0);
    m_composerSlot->setObjectName(u"workspaces.startComposer"_s);
    column->addWidget(m_composerSlot);

    // The first callback builds the alert when requestArchive syncs the binding. The last one runs
    // when the alert closes and forgets the row.
    m_archiveBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            const QString name = m_pendingArchive ? boundedText(m_pendingArchive->displayName) : u"this project"_s;
            auto *alert = new VexlorAlert(u"Archive "_s + name + u"?"_s,
                                          u"Sessions and project data will be removed from your list."_s, host);
            // The dialog's closing clears the pending row before the button's action runs: the
            // action archives the row the dialog was opened for.
            alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole, [this, row = m_pendingArchive] {
                // confirmArchive returns at once without a pending row, so the captured one is put
                // back first.
                if (!m_pendingArchive)
                    m_pendingArchive = row;
                confirmArchive();
            });
            alert->addCancel();
            return alert;
        },
        [this] { m_pendingArchive.reset(); }, this);
    m_detailBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            // The sheet's callbacks hold a guarded pointer, because closing the sheet and the
            // navigation after it can outlast the view.
            const QPointer<WorkspacesRootView> self(this);
            // Every way out of the sheet goes through here first and navigates afterwards, so the
            // sheet does not stay over the next screen.
            auto close = [self] {
                if (self)
                    self->setDetailWorkspaceId(std::nullopt);
            };
            // The arguments go by position. Reconnecting GitHub leads to the add-a-project flow,
            // the attach callback is left empty, and "back to list" is simply the close.
            auto *detail = new WorkspaceDetailView(
                m_store, m_addRepoStore, m_detailWorkspaceId.value_or(QString()),
                [self, close](const WorkspaceRowModel &row) {
                    close();
                    if (self && self->m_callbacks.onOpenWorkspace)
                        self->m_callbacks.onOpenWorkspace(row);
                },
                [self, close] {
                    close();
                    if (self && self->m_callbacks.onOpenAddRepo)
                        self->m_callbacks.onOpenAddRepo();
                },
                {}, close, m_callbacks.onOpenHostingURL,
                [self, close](const WorkspaceRowModel &row) {
                    close();
                    if (self && self->m_callbacks.onOpenProjectSettings)
                        self->m_callbacks.onOpenProjectSettings(row.id, row.displayName);
                },
                m_activity);
            return new VexlorSheet(u"Project"_s, detail, host);
        },
        [this] {
            // Dismissed by the user: the detail and its error go with the sheet.
            m_detailWorkspaceId.reset();
            if (m_store)
                m_store->clearDetail();
        },
        this);

    // These seven signals cover each store value that render() and renderRows read. If either
    // starts to read another, its signal belongs here too, or the view will not follow it.
    m_scheduler->markOn(store,
                        {&WorkspacesStore::phaseChanged, &WorkspacesStore::rowsChanged, &WorkspacesStore::errorChanged,
                         &WorkspacesStore::isRefreshingChanged, &WorkspacesStore::archiveErrorChanged,
                         &WorkspacesStore::nextCursorChanged, &WorkspacesStore::isLoadingMoreChanged});
    // Unlike Retry and the refresh keys, this load is not forced.
    m_scope->whileVisible([store = QPointer(store)](CancelToken) -> QCoro::Task<> {
        if (!store)
            return []() -> QCoro::Task<> { co_return; }();
        return store->load(false);
    });
    // The refresh command of the desktop: F5 and Ctrl+R force a reload.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *refresh = new QAction(this);
        refresh->setShortcut(keys);
        // The shortcut works while the focus is in this view or a child of it, such as the search
        // field, and not elsewhere in the window.
        refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(refresh, &QAction::triggered, this, [store = QPointer(store)] {
            if (store)
                runAction(store->load(true));
        });
        addAction(refresh);
    }
    // Picks the first page without waiting for a store signal. It comes after the banners, the
    // pages and the composer strip because it touches them all.
    render();
    setTabOrderFollowsLayout(true);
}

// Defined here, where WorkspacesErrorPage is a complete type: the unique_ptr in m_errorPage needs
// that to delete it.
WorkspacesRootView::~WorkspacesRootView() = default;

// Clicks on the content are watched only while the composer has focus; at other times there is
// nothing to collapse.
void WorkspacesRootView::setComposerFocused(bool focused)
{
    m_composerFocused = focused;
    m_outsideDismiss->setActive(focused);
}

int WorkspacesRootView::currentPage() const
{
    return m_content->currentKey();
}

QWidget *WorkspacesRootView::archiveConfirmation() const
{
    return m_archiveBinding->dialog();
}

QWidget *WorkspacesRootView::detailSheet() const
{
    return m_detailBinding->dialog();
}

// Serves typing and code alike. Text set from code goes to the field, whose textChanged calls back
// in here; m_searchText is already updated by then, so the equality test ends the loop. That is
// why the member is assigned before the field.
void WorkspacesRootView::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    m_scheduler->markDirty(VexlorRenderScheduler::all);
}

// Closing also clears the filter, so no hidden search keeps narrowing the list. When opening, the
// slide has shown the bar before the field takes the focus.
void WorkspacesRootView::toggleSearch()
{
    m_isSearchPresented = !m_isSearchPresented;
    slideSearchBar(m_isSearchPresented);
    if (!m_isSearchPresented)
        setSearchText(QString());
    else
        m_searchField->lineEdit()->setFocus();
}

// Closes at once, without the slide that toggleSearch uses.
void WorkspacesRootView::cancelSearch()
{
    setSearchText(QString());
    m_isSearchPresented = false;
    // An animation stopped midway does not emit finished, so the slide's own last step will not
    // run. The height limit and the visibility are therefore put right here.
    if (m_searchAnimation)
        m_searchAnimation->stop();
    m_searchBar->setMaximumHeight(QWIDGETSIZE_MAX);
    m_searchBar->hide();
}

// The bar's height runs between nothing and its natural height, so the list below slides with it;
// under reduce motion it appears or goes at once.
void WorkspacesRootView::slideSearchBar(bool shown)
{
    // The start height depends on where the bar is. With a natural height of 48, a hidden bar
    // starts at 0, a resting one has no real limit and starts at 48, and one caught sliding at 30
    // starts at 30, so a reversal does not jump.
    const int full = m_searchBar->sizeHint().height();
    const int from = m_searchBar->isHidden() ? 0 : std::min(m_searchBar->maximumHeight(), full);
    if (m_searchAnimation)
        m_searchAnimation->stop();
    QPointer<QWidget> bar = m_searchBar;
    // The last step lifts the height limit, so the layout can size the bar freely again, and hides
    // the bar after a closing slide. Until then it stays visible in both directions.
    const auto settled = [bar, shown] {
        if (!bar)
            return;
        bar->setMaximumHeight(QWIDGETSIZE_MAX);
        bar->setVisible(shown);
    };
    // The limit is set before the bar is shown; otherwise an opening bar could appear at full
    // height first.
    m_searchBar->setMaximumHeight(from);
    m_searchBar->show();
    m_searchAnimation = vexlorAnimate(this, from, shown ? full : 0, VexlorMotion::quick, [bar](double height) {
        if (bar)
            bar->setMaximumHeight(qRound(height));
    });
    // Without an animation no finished signal will come, so the last step runs directly.
    if (m_searchAnimation)
        connect(m_searchAnimation, &QAbstractAnimation::finished, this, settled);
    else
        settled();
}

// A host that supplies its own detail screen takes precedence; the sheet is used only without that
// callback.
void WorkspacesRootView::openDetails(const WorkspaceRowModel &row)
{
    if (m_callbacks.onOpenWorkspaceDetail) {
        m_callbacks.onOpenWorkspaceDetail(row);
        return;
    }
    setDetailWorkspaceId(row.id);
}

// The id is stored before the sync because the sheet's builder reads it. No id closes the sheet.
void WorkspacesRootView::setDetailWorkspaceId(std::optional<QString> id)
{
    m_detailWorkspaceId = std::move(id);
    m_detailBinding->sync(m_detailWorkspaceId.has_value());
}

// The row is stored first: the alert takes its name from it and captures it for the archive
// action.
void WorkspacesRootView::requestArchive(const WorkspaceRowModel &row)
{
    m_pendingArchive = row;
    m_archiveBinding->sync(true);
}

void WorkspacesRootView::confirmArchive()
{
    if (!m_pendingArchive)
        return;
    // The id is copied out before the pending row is cleared, since the archive starts after that.
    const QString id = m_pendingArchive->id;
    m_pendingArchive.reset();
    m_archiveBinding->sync(false);
    // The lambda captures nothing and takes the store and id as parameters. Parameters are kept in
    // the coroutine's frame, so they last until the archive ends, though the lambda itself is gone
    // at once.
    if (m_store)
        runAction([](QPointer<WorkspacesStore> store, QString id) -> QCoro::Task<> {
            if (store)
                co_await store->archive(id);
        }(m_store, id));
}

// Both actions hold a copy of the row, so they still mean the project the menu was opened on if
// the widget is bound to another one meanwhile.
void WorkspacesRootView::fillRowMenu(QMenu *menu, const WorkspaceRowModel &row)
{
    menu->addAction(u"Project details"_s, this, [this, row] { openDetails(row); });
    menu->addAction(u"Archive project"_s, this, [this, row] { requestArchive(row); });
}

// Returns a copy, so a caller can go on using it if the store replaces its rows. There is none
// once the project has left the list.
std::optional<WorkspaceRowModel> WorkspacesRootView::rowFor(const QString &id) const
{
    if (!m_store)
        return std::nullopt;
    for (const auto &row : m_store->rows())
        if (row.id == id)
            return row;
    return std::nullopt;
}

// Makes a widget for a kind of row, not for a project. Whatever depends on the project is looked
// up when it is needed or set by bindRow.
QWidget *WorkspacesRootView::makeRow(int kind, QWidget *parent)
{
    QWidget *row = nullptr;
    switch (kind) {
    case allReposRow:
        row = new WorkspacesListRow(u"folder"_s, true, true, new WorkspacesCountView, [this](WorkspacesListRow *) {
            if (m_callbacks.onOpenAllRepos)
                m_callbacks.onOpenAllRepos();
        });
        row->setObjectName(u"workspaces.row.allRepos"_s);
        row->setAccessibleDescription(u"Opens Agents — sessions across all projects"_s);
        break;
    case addRepoRow:
        // This row has no count view, so its count() is null and bindRow must not use it.
        row = new WorkspacesListRow(u"folder.badge.plus"_s, false, false, nullptr, [this](WorkspacesListRow *) {
            if (m_callbacks.onOpenAddRepo)
                m_callbacks.onOpenAddRepo();
        });
        row->setObjectName(u"workspaces.row.addRepo"_s);
        row->setAccessibleDescription(u"Create a cloud project or connect GitHub"_s);
        break;
    case projectRow: {
        auto *project =
            new WorkspacesListRow(u"folder"_s, true, true, new WorkspacesCountView, [this](WorkspacesListRow *self) {
                // Looks the project up by the key bound at the moment of the click. A recycled row
                // thus opens what it shows now, and a project no longer in the store opens
                // nothing.
                if (const auto model = rowFor(self->rowKey); model && m_callbacks.onOpenWorkspace)
                    m_callbacks.onOpenWorkspace(*model);
            });
        setVexlorContextMenu(project, [this, project](QMenu *menu) {
            if (const auto model = rowFor(project->rowKey))
                fillRowMenu(menu, *model);
        });
        row = project;
        break;
    }
    case loadMoreRow:
    // An unknown kind also ends here, so `row` is set on every path before it gets its parent.
    default: {
        auto *button = new WorkspacesLoadMoreRow([this] {
            // A click while a page is already loading starts no second request.
            if (m_store && !m_store->isLoadingMore())
                runAction(m_store->loadMore());
        });
        button->setObjectName(u"workspaces.loadMore"_s);
        row = button;
        break;
    }
    }
    row->setParent(parent);
    return row;
}

// The casts rely on makeRow having built the widget for the same kind; a new kind needs a branch
// in both.
void WorkspacesRootView::bindRow(QWidget *widget, const RowSpec &spec)
{
    if (spec.kind == allReposRow) {
        auto *row = static_cast<WorkspacesListRow *>(widget);
        row->setTitle(u"All Projects"_s);
        row->count()->set(false, allProjectsCount(m_store ? m_store->rows() : std::vector<WorkspaceRowModel>{}));
    } else if (spec.kind == addRepoRow) {
        static_cast<WorkspacesListRow *>(widget)->setTitle(u"Add a Project"_s);
    } else if (spec.kind == projectRow) {
        auto *row = static_cast<WorkspacesListRow *>(widget);
        // Undoes the prefix that renderRows adds: "p:42" becomes "42".
        const QString id = spec.key.mid(u"p:"_s.size());
        row->rowKey = id;
        row->setObjectName(u"workspaces.row."_s + id);
        if (const auto model = rowFor(id)) {
            row->setTitle(model->displayName);
            row->setSubtitle(model->statusMessage());
            row->setAccessibleName(boundedText(model->displayName));
            setVexlorAccessibleValue(row, model->accessibilityValue);
            row->count()->set(model->activeSessions > 0, model->badgeCount());
        }
    } else if (spec.kind == loadMoreRow) {
        static_cast<WorkspacesLoadMoreRow *>(widget)->setLoading(spec.payload.toBool());
    }
}

// Brings the whole view in line with the store. It keeps no state of its own between calls, so it
// can run at any time; once the store is gone, the view stays as it was last drawn.
void WorkspacesRootView::render()
{
    if (!m_store)
        return;
    const WorkspacesLoadPhase phase = m_store->phase();
    const auto &rows = m_store->rows();
    m_spinner->setVisible(m_store->isRefreshing() || phase == WorkspacesLoadPhase::loading);

    // The stale banner needs both the error and the stale phase; in the error phase without rows,
    // the error page tells the error instead.
    const bool stale = m_store->error() && phase == WorkspacesLoadPhase::stale;
    showLoadError(m_staleError, stale ? m_store->error() : std::nullopt);
    m_staleBanner->setVisible(stale);

    const auto &archiveError = m_store->archiveError();
    if (archiveError)
        m_archiveError->setMessage(archiveError->message());
    setVexlorShown(m_archiveError, archiveError.has_value(), u"workspaces.archiveError"_s);
    m_archiveBanner->setVisible(archiveError.has_value());

    switch (phase) {
    case WorkspacesLoadPhase::idle:
    case WorkspacesLoadPhase::loading:
        m_content->showPage(skeletonPage);
        break;
    case WorkspacesLoadPhase::empty:
        m_content->showPage(emptyPage);
        break;
    case WorkspacesLoadPhase::error:
        // A failed load takes over the page only when there are no rows. Otherwise the rows stay
        // on screen through the fall to the list page.
        if (rows.empty()) {
            m_content->showPage(errorPage);
            // The page has to be shown first, because its factory is what creates m_errorPage.
            m_errorPage->showError(m_store->error());
            break;
        }
        [[fallthrough]];
    default:
        m_content->showPage(listPage);
        renderRows();
        break;
    }
    // Runs after the switch of pages, so a hidden error banner does not keep the identifiers that
    // the stale banner also uses.
    if (m_errorPage && m_content->currentKey() != errorPage)
        m_errorPage->leave();
    // Any rows are enough to show the strip, whatever the phase. Without rows it shows only when
    // ready or refreshing, and so not beside the skeleton, the empty page or the error page.
    m_composerSlot->setVisible(!rows.empty() || phase == WorkspacesLoadPhase::ready ||
                               phase == WorkspacesLoadPhase::refreshing);
}

// The order is All Projects, the matching projects, Load more, Add a Project. A search leaves out
// the first and the last, which are not results.
void WorkspacesRootView::renderRows()
{
    if (!m_list || !m_store)
        return;
    const bool searching = !m_searchText.trimmed().isEmpty();
    std::vector<RowSpec> specs;
    const auto &all = m_store->rows();
    // A missing count is sent as -1, which no real count can be, as those start at 1. The payload
    // only tells the list that the row changed; bindRow works the number out again from the store.
    if (!searching)
        specs.push_back({u"allRepos"_s, allReposRow, QVariant::fromValue(allProjectsCount(all).value_or(-1))});
    for (const auto &row : filteredRows(all, m_searchText)) {
        // The payload carries what the row shows, so a changed project rebinds: the texts as they
        // are, shared, never joined into a copy of a long name.
        const QStringList payload{row.displayName, row.statusMessage().value_or(QString()),
                                  QString::number(row.activeSessions), QString::number(row.totalSessions),
                                  row.accessibilityValue};
        // The prefix keeps project ids apart from the fixed keys: a project with the id "addRepo"
        // becomes "p:addRepo".
        specs.push_back({u"p:"_s + row.id, projectRow, payload});
    }
    // Stays during a search, because the filter sees only the rows loaded so far and further
    // matches may be on later pages. The loading flag is the payload, so the row is bound again
    // when it changes.
    if (m_store->nextCursor())
        specs.push_back({u"loadMore"_s, loadMoreRow, m_store->isLoadingMore()});
    if (!searching)
        specs.push_back({u"addRepo"_s, addRepoRow, QVariant()});
    m_list->setRows(std::move(specs));
}

} // namespace vexlor

#include "moc_WorkspacesRootView.cpp"
