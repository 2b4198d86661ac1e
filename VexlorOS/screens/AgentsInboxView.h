#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QVariantAnimation>

class QMenu;

namespace vexlor {

class AgentsInboxStore;
class ComposerFocusObserver;
class ComposerOutsideDismiss;
class ComposerStore;
class SheetBinding;
class VexlorChromeButton;
class VexlorEmptyState;
class VexlorInlineError;
class VexlorRenderScheduler;
class VexlorSearchField;
class VexlorStatusDot;
class VexlorSwitcher;
class VexlorTextButton;
class VexlorVirtualList;

// The sessions list of the agents inbox ("S-SESSIONS-ALL" / "S-SESSIONS-REPO"): the store's day
// sections in one virtual list, search, paging, the project picker, the loading, empty, error and
// cached states, and each row's Archive and Interrupt in its context menu. F5 or Ctrl+R refreshes
// with a spinner. It observes the store and the composer store its screen owns and never calls a
// service; every action starts its own task. Whether the search row and the project picker are
// open is its own state: closing the search clears it, and the picker opens when the store asks
// for a project.
class AgentsInboxView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    enum Page { pageLoading, pageList, pageEmpty, pageFilteredEmpty, pageError };

    AgentsInboxView(AgentsInboxStore *store, ComposerStore *composerStore, QWidget *parent = nullptr);
    ~AgentsInboxView() override;

    VexlorVirtualList *list() const { return m_list; }
    VexlorSwitcher *stateContent() const { return m_switcher; }
    VexlorChromeButton *moreButton() const { return m_more; }
    QWidget *searchRow() const { return m_searchRow; }
    VexlorSearchField *searchField() const { return m_searchField; }
    // The spinner shown while a refresh asked for with F5 or Ctrl+R runs.
    VexlorStatusDot *refreshSpinner() const { return m_refreshSpinner; }
    bool composerFocused() const { return m_composerFocused; }
    // True from each appearance, which puts keyboard (and with it accessibility) focus on the
    // toolbar's "More" button, until that button loses focus.
    bool chromeFocused() const { return m_chromeFocused; }
    // The running open or close of the search row; none at rest and under reduce motion.
    QVariantAnimation *searchAnimation() const { return m_searchAnimation; }
    QDialog *pickerSheet() const;
    bool isSearchPresented() const { return m_searchPresented; }
    // Opens or closes the search row at the next render, without sliding; closing keeps the text.
    void setSearchPresented(bool presented);
    bool isWorkspacePickerPresented() const { return m_pickerPresented; }

    // The toolbar's menu as it is now (the caller shows it).
    QMenu *makeMoreMenu();
    // Awaits a refresh of the list, showing the spinner meanwhile.
    void refreshByUser();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    // Shows or hides the search row, sliding it open or closed when `animated`.
    void showSearchRow(bool shown, bool animated);
    void renderEmptyState();
    void renderErrorState();
    void renderCreateError();
    void toggleSearch();
    // Closes the search row and clears the store's search, which reloads the list without a query.
    void clearSearch();
    void setPickerPresented(bool presented);
    void emptyPrimary();
    static QCoro::Task<> awaitRefresh(QPointer<AgentsInboxView> view, QPointer<AgentsInboxStore> store);

    QPointer<AgentsInboxStore> m_store;
    // The sessions the store changed since the list last took its rows, and whether they are all
    // it changed: false from a change of rows that named no session (a page, a search) until the
    // list has taken every row again.
    QSet<QString> m_changedIds;
    bool m_changedIdsComplete = false;
    bool m_sessionRowChanging = false;
    QPointer<ComposerStore> m_composerStore;
    bool m_composerFocused = false;
    bool m_chromeFocused = false;
    bool m_refreshing = false;
    bool m_searchPresented = false;
    // What the last render showed; it trails m_searchPresented until then.
    bool m_searchShown = false;
    bool m_pickerPresented = false;
    // Set by the menu's toggle: the next render animates the search row.
    bool m_animateSearch = false;
    QPointer<QVariantAnimation> m_searchAnimation;
    VexlorChromeButton *m_more;
    VexlorStatusDot *m_refreshSpinner;
    QWidget *m_searchRow;
    VexlorSearchField *m_searchField;
    VexlorSwitcher *m_switcher;
    VexlorVirtualList *m_list = nullptr;
    QWidget *m_listPage = nullptr;
    QWidget *m_createErrorHolder = nullptr;
    // Each made at its first showing and updated in place afterwards.
    VexlorInlineError *m_createError = nullptr;
    VexlorEmptyState *m_emptyState = nullptr;
    VexlorInlineError *m_errorState = nullptr;
    ComposerFocusObserver *m_focusObserver;
    ComposerOutsideDismiss *m_outsideDismiss;
    SheetBinding *m_picker;
    VexlorRenderScheduler *m_scheduler;
};

} // namespace vexlor
