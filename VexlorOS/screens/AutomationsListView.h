#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/inbox/AutomationItems.h"
#include "VexlorOS/inbox/AutomationsStore.h"

#include <QPointer>

#include <functional>
#include <optional>

class QDialog;
class QMenu;
class QVBoxLayout;

namespace vexlor {

class SheetBinding;
class VexlorRenderScheduler;
class VexlorSwitcher;
class VexlorTaskScope;
class VexlorVirtualList;

// The automations of one project, or of all projects: the entry to creating, opening, enabling or
// disabling, running, duplicating and deleting them. Observes a store its host owns and reloads it
// each time it comes into view; every action is started, never awaited.
class AutomationsListView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    using OnCreate = std::function<void()>;
    using OnOpen = std::function<void(const AutomationListItem &)>;
    using OnCreateInProject = std::function<void(const QString &projectId)>;

    // Row kinds of the list.
    enum RowKind { bannerRow, captionRow, automationRow };
    // Pages of the content.
    enum Page { loadingPage, listPage, emptyPage };

    AutomationsListView(AutomationsStore *store, OnCreate onCreate, OnOpen onOpen, QWidget *parent = nullptr);
    ~AutomationsListView() override;

    // An automation belongs to a project: without a project filter, the create buttons first ask
    // which one ("Choose project", the projects the store knows by name) and hand the choice to
    // `onCreateInProject` (asked during the first load, the chooser fills as the names arrive).
    // Unset, or loaded with no project known, they raise `onCreate` as with a filter.
    void setOnCreateInProject(OnCreateInProject onCreateInProject);
    // The project chooser while it is open.
    QWidget *projectChooser() const;
    // What the create buttons do.
    void create();

    AutomationsStore *store() const { return m_store; }
    const std::optional<AutomationListItem> &pendingDelete() const { return m_pendingDelete; }
    // The page shown now.
    int currentPage() const;
    VexlorVirtualList *list() const { return m_list; }
    // The open delete confirmation, if any.
    QWidget *deleteConfirmation() const;

    // The row's second line: the project (only without a filter), the schedule, "Next …" for an
    // enabled automation with a next run, and the last run's label, joined by " · ".
    static QString rowSubtitle(const AutomationListItem &item, const std::optional<QString> &projectName);
    // The words of a last run's state ("Starting" for pending and launching).
    static QString lastRunLabel(AutomationRunStatus status);

private:
    void render();
    void renderList();
    void setPendingDelete(std::optional<AutomationListItem> item);
    void setChoosingProject(bool choosing);
    QDialog *buildProjectChooser(QWidget *host);
    void fillProjectChooser(QVBoxLayout *rowsLayout);
    void fillRowMenu(QMenu *menu, const AutomationListItem &item);
    QWidget *makeRow(int kind, QWidget *parent);
    void retry();

    QPointer<AutomationsStore> m_store;
    OnCreate m_onCreate;
    OnOpen m_onOpen;
    OnCreateInProject m_onCreateInProject;
    std::optional<AutomationListItem> m_pendingDelete;
    bool m_choosingProject = false;

    VexlorSwitcher *m_switcher = nullptr;
    VexlorVirtualList *m_list = nullptr;
    // The first load's error above the empty state: made with the first such error, then kept and
    // shown while there is one.
    QWidget *m_emptyBanner = nullptr;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
    SheetBinding *m_deleteBinding;
    SheetBinding *m_chooserBinding;
};

} // namespace vexlor
