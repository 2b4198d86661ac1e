#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"

#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace vexlor {

class AddRepoStore;
struct RowSpec;
class ApplicationActivity;
class ComposerOutsideDismiss;
class ComposerStore;
class SheetBinding;
class VexlorRenderScheduler;
class VexlorInlineError;
class WorkspacesErrorPage;
class VexlorSearchField;
class VexlorSwitcher;
class VexlorTaskScope;
class VexlorVirtualList;
class WorkspacesStore;

// The Projects list the application opens on: loading, empty and error states, then "All
// Projects", one row per project (narrowed by the search text), "Load more" while the server has
// further pages, and "Add a Project". Rows open a project's sessions, its details or the archive
// confirmation. The composer strip at the bottom is a slot the composition root fills.
class WorkspacesRootView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    using RowAction = std::function<void(const WorkspaceRowModel &)>;
    struct Callbacks {
        std::function<void()> onOpenAllRepos;
        RowAction onOpenWorkspace;
        std::function<void()> onOpenAddRepo;
        std::function<void()> onOpenCreateWorkspace; // accepted; nothing here raises it
        std::function<void()> onOpenSettings;
        std::function<void()> onOpenAutomations;
        RowAction onOpenWorkspaceDetail;                                             // optional
        std::function<void(const QString &, const QString &)> onOpenProjectSettings; // optional
        std::function<void(const QUrl &)> onOpenHostingURL;
    };
    enum RowKind { allReposRow, projectRow, loadMoreRow, addRepoRow };
    enum Page { skeletonPage, emptyPage, errorPage, listPage };

    WorkspacesRootView(WorkspacesStore *store, AddRepoStore *addRepoStore, ComposerStore *composerStore,
                       Callbacks callbacks, ApplicationActivity *activity = nullptr, QWidget *parent = nullptr);
    ~WorkspacesRootView() override;

    // The rows whose display name contains the trimmed search text (all rows for a blank one).
    static std::vector<WorkspaceRowModel> filteredRows(const std::vector<WorkspaceRowModel> &rows,
                                                       const QString &searchText);
    // Active sessions over all rows when any, else the total when at least one, else none.
    static std::optional<qint64> allProjectsCount(const std::vector<WorkspaceRowModel> &rows);

    // The holder of the composer strip: the composition root puts the start composer in it.
    QWidget *composerSlot() const { return m_composerSlot; }
    // The composer reports its focus here; while focused, a click anywhere on the content (a row
    // included, which still gets its click) asks it to collapse.
    void setComposerFocused(bool focused);
    bool isComposerFocused() const { return m_composerFocused; }

    int currentPage() const;
    VexlorVirtualList *list() const { return m_list; }
    bool isSearchPresented() const { return m_isSearchPresented; }
    const QString &searchText() const { return m_searchText; }
    const std::optional<QString> &detailWorkspaceId() const { return m_detailWorkspaceId; }
    const std::optional<WorkspaceRowModel> &pendingArchive() const { return m_pendingArchive; }
    QWidget *archiveConfirmation() const;
    QWidget *detailSheet() const;
    QMenu *moreMenu() const { return m_moreMenu; }

    void openDetails(const WorkspaceRowModel &row);
    void requestArchive(const WorkspaceRowModel &row);
    void confirmArchive();
    void toggleSearch();
    void cancelSearch();
    // The items of a project row's context menu (also the stand-in for swipe actions).
    void fillRowMenu(QMenu *menu, const WorkspaceRowModel &row);

Q_SIGNALS:
    // A click on the content area while the composer has focus; the view posts the collapse notice
    // ("vexlor.composer.collapse") for it, which collapses every composer on screen.
    void composerCollapseRequested();

private:
    void render();
    void renderRows();
    void setSearchText(const QString &text);
    void slideSearchBar(bool shown);
    void setDetailWorkspaceId(std::optional<QString> id);
    QWidget *makeRow(int kind, QWidget *parent);
    void bindRow(QWidget *row, const RowSpec &spec);
    std::optional<WorkspaceRowModel> rowFor(const QString &id) const;

    QPointer<WorkspacesStore> m_store;
    QPointer<AddRepoStore> m_addRepoStore;
    QPointer<ComposerStore> m_composerStore;
    Callbacks m_callbacks;
    QPointer<ApplicationActivity> m_activity;

    std::optional<QString> m_detailWorkspaceId;
    std::optional<WorkspaceRowModel> m_pendingArchive;
    bool m_isSearchPresented = false;
    QString m_searchText;
    bool m_composerFocused = false;
    ComposerOutsideDismiss *m_outsideDismiss;

    QWidget *m_searchBar;
    QPointer<QVariantAnimation> m_searchAnimation;
    VexlorSearchField *m_searchField;
    QWidget *m_spinner;
    QWidget *m_staleBanner;
    VexlorInlineError *m_staleError;
    QWidget *m_archiveBanner;
    VexlorInlineError *m_archiveError;
    VexlorSwitcher *m_content;
    std::unique_ptr<WorkspacesErrorPage> m_errorPage;
    VexlorVirtualList *m_list = nullptr;
    QWidget *m_composerSlot;
    QMenu *m_moreMenu;
    SheetBinding *m_archiveBinding;
    SheetBinding *m_detailBinding;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
};

} // namespace vexlor
