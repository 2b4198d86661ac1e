/*
 * Draws the inbox store's state as a toolbar, a search row and one page out of loading, list,
 * empty, no-match and error, and turns clicks into calls on the store. Store signals and the
 * view's own search and picker flags mark one scheduler region, and `render` then brings the
 * widgets in line with the current state. Pages come from factories, so code that touches a page's
 * widgets first has the switcher show that page. Ids of changed sessions are collected between
 * list updates so that the list can compare fewer rows. Many callbacks hold the view by
 * `QPointer`, since a load may outlast it.
 */
#include "VexlorOS/screens/AgentsInboxView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/navigation/AppScreenID.h"
#include "VexlorOS/screens/AgentsInboxRowView.h"
#include "VexlorOS/screens/AgentsInboxViewLogic.h"
#include "VexlorOS/screens/ScreenAction.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using Logic = AgentsInboxViewLogic::RowKind;

// Takes the store as an argument because it runs in the base class initializer, before `m_store`
// is set. A null store gets the id of the all-projects screen.
QString screenIdFor(const AgentsInboxStore *store)
{
    return toRaw(store && store->isProjectScope() ? AppScreenID::sessionsRepo : AppScreenID::sessionsAll);
}

// The connection banner row: one inline error whose message follows the row's payload.
class BannerRow : public QWidget {
public:
    explicit BannerRow(QWidget *parent) : QWidget(parent)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, VexlorSpacing::sm, 0, VexlorSpacing::sm);
        // The message can wrap, so the row's height depends on its width. The policy flag and the
        // two overrides below say so to whatever lays the row out.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        m_error = new VexlorInlineError(u"Connection issue"_s, QString(), std::nullopt, {}, std::nullopt, std::nullopt);
        m_layout->addWidget(m_error);
    }
    void bind(const QString &message) { m_error->setMessage(message); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_layout->totalHeightForWidth(width); }

private:
    QVBoxLayout *m_layout;
    VexlorInlineError *m_error;
};

// The last row of a list with more pages: a centred button that gives way to a spinner while the
// next page loads. The minimum height holds for both, so the row stays a full hit target.
class LoadMoreRow : public QWidget {
public:
    LoadMoreRow(QWidget *parent, std::function<void()> loadMore) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        button = new VexlorTextButton(u"Load more"_s, std::move(loadMore), VexlorButtonStyles::quiet);
        button->setAccessibleName(u"Load more sessions"_s);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        spinner = new VexlorStatusDot(VexlorStatusKind::running);
        spinner->setAccessibleName(u"Loading more sessions"_s);
        row->addWidget(button);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        row->addStretch(1);
        setMinimumHeight(VexlorLayout::minHitTarget);
    }
    // Exactly one of the two is visible. The flag is the row's payload, so a reused row is put
    // right by binding alone.
    void bind(bool loading)
    {
        button->setVisible(!loading);
        spinner->setVisible(loading);
    }

    VexlorTextButton *button;
    VexlorStatusDot *spinner;
};

// A project of the picker: its name, and the unread dot while one of its sessions runs.
class PickerRow : public VexlorButtonBase {
public:
    PickerRow(const AgentsInboxWorkspaceSummary &workspace, std::function<void()> action)
        : VexlorButtonBase(VexlorPressStyle::rowPress)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, VexlorSpacing::sm, 0, VexlorSpacing::sm);
        row->setSpacing(VexlorSpacing::sm);
        auto *name = new VexlorLabel(workspace.displayName, VexlorTypography::body, VexlorColorTokens::textPrimary);
        // The label and the dot let mouse events through, so a click on either lands on the button
        // around them.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(name, 1, Qt::AlignVCenter);
        if (workspace.hasRunning) {
            auto *dot = new VexlorStatusDot(VexlorStatusKind::unread);
            dot->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(dot, 0, Qt::AlignVCenter);
        }
        setMinimumHeight(VexlorLayout::minHitTarget);
        setVexlorButtonText(this, workspace.displayName);
        // The spoken name tells what a click does, while the visible text is the project name
        // alone. `boundedText` is applied because the name is free text.
        setAccessibleName(u"Create session in "_s + boundedText(workspace.displayName));
        setVexlorAccessibleValue(this, workspace.hasRunning ? u"Running"_s : QString());
        setAction(std::move(action));
    }
    // Raises the layout's height to the minimum hit target and leaves its width alone, because the
    // other size has width 0.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, VexlorLayout::minHitTarget)); }
};

} // namespace

// The store may be null: title and search text are then empty, no store signal is connected, and
// `render` returns at once. The order below matters at the end, where the first flush needs the
// widgets, the picker and the connections in place.
AgentsInboxView::AgentsInboxView(AgentsInboxStore *store, ComposerStore *composerStore, QWidget *parent)
    : VexlorScreenScaffold(store ? store->title() : QString(), screenIdFor(store), vexlorGrowingContent(), parent),
      m_store(store), m_composerStore(composerStore)
{
    QPointer<AgentsInboxView> self(this);
    QWidget *column = content();
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: the refresh spinner and the "More" menu at the primary-action place.
    auto *toolbar = new QWidget;
    auto *toolbarRow = new QHBoxLayout(toolbar);
    toolbarRow->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::xs, VexlorSpacing::md, VexlorSpacing::xs);
    toolbarRow->setSpacing(VexlorSpacing::xs);
    toolbarRow->addStretch(1);
    m_refreshSpinner = new VexlorStatusDot(VexlorStatusKind::running);
    m_refreshSpinner->hide();
    toolbarRow->addWidget(m_refreshSpinner, 0, Qt::AlignVCenter);
    m_more = new VexlorChromeButton(u"ellipsis"_s, u"More"_s, [self] {
        if (!self)
            return;
        // A new menu for each click, so its entries and icon colour fit the current scope and
        // theme. It deletes itself when it closes.
        QMenu *menu = self->makeMoreMenu();
        menu->popup(self->m_more->mapToGlobal(QPoint(0, self->m_more->height())));
    });
    m_more->setAccessibleDescription(u"Search and project actions"_s);
    // `eventFilter` watches this button for the loss of focus that ends `m_chromeFocused`.
    m_more->installEventFilter(this);
    toolbarRow->addWidget(m_more);
    layout->addWidget(toolbar);

    // The search row.
    m_searchRow = new QWidget;
    auto *searchLayout = new QHBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::sm, VexlorSpacing::lg, VexlorSpacing::sm);
    searchLayout->setSpacing(VexlorSpacing::sm);
    m_searchField = new VexlorSearchField(store ? store->searchText() : QString(), u"Search sessions"_s, false,
                                          std::nullopt, [self] {
                                              if (self && self->m_store)
                                                  runAction(self->m_store->load(AgentsInboxLoadTrigger::search));
                                          });
    // Typing only keeps the text: nothing loads until the search is submitted.
    connect(m_searchField, &VexlorSearchField::textChanged, this, [self](const QString &text) {
        if (self && self->m_store)
            self->m_store->setSearchText(text);
    });
    searchLayout->addWidget(m_searchField, 1);
    const VexlorButtonStyle cancelStyle{VexlorColorToken::textSecondary,
                                        VexlorTypography::body,
                                        VexlorButtonStyle::Surface::none,
                                        VexlorSpacing::sm,
                                        Qt::AlignLeft,
                                        VexlorPressStyle::primaryPress,
                                        true};
    // Cancel both hides the row and clears the search in the store, so no filter stays active
    // behind a hidden field.
    auto *cancel = new VexlorTextButton(
        u"Cancel"_s,
        [self] {
            if (self)
                self->clearSearch();
        },
        cancelStyle);
    cancel->setAccessibleName(u"Cancel search"_s);
    cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    searchLayout->addWidget(cancel);
    m_searchRow->hide();
    layout->addWidget(m_searchRow);

    // The state content.
    m_switcher = new VexlorSwitcher;
    m_switcher->setPageFactory(pageLoading, [] { return new VexlorLoadingState(u"Loading sessions"_s); });
    // This factory sets `m_list` and `m_createErrorHolder`. Both are unusable until the list page
    // has been made, which is why `render` shows the page before it syncs rows or the create
    // error.
    m_switcher->setPageFactory(pageList, [self]() -> QWidget * {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(0);
        VexlorVirtualList::RowFactory factory;
        // Makes an empty widget for a row kind; `bind` fills it afterwards and again on each
        // reuse. Note rows have fixed text and need no binding. Any kind without a case of its own
        // becomes a session row, so a new kind needs a case here as well as in `bind`.
        factory.create = [self](int kind, QWidget *parent) -> QWidget * {
            switch (kind) {
            case Logic::kindNote: {
                auto *note = new VexlorLabel(u"Showing cached sessions — reconnecting…"_s, VexlorTypography::caption,
                                             VexlorColorTokens::textSecondary, parent);
                note->setAccessibleName(u"Showing cached sessions, reconnecting"_s);
                return note;
            }
            case Logic::kindBanner:
                return new BannerRow(parent);
            case Logic::kindSection: {
                auto *header =
                    new VexlorLabel({}, VexlorTypography::sectionTitle, VexlorColorTokens::textSecondary, parent);
                header->setContentsMargins(0, VexlorSpacing::md, 0, VexlorSpacing::xs);
                return header;
            }
            case Logic::kindLoadMore:
                return new LoadMoreRow(parent, [self] {
                    if (self && self->m_store)
                        runAction(self->m_store->loadMore());
                });
            default:
                break;
            }
            AgentsInboxRowView::Actions actions;
            // The row passes the id at the time of the call, so the callback stays right when the
            // row is reused for another session.
            actions.archive = [self](const QString &id) {
                if (self && self->m_store)
                    runAction(self->m_store->archiveSession(id));
            };
            actions.interrupt = [self](const QString &id) {
                if (self && self->m_store)
                    runAction(self->m_store->interruptSession(id));
            };
            // Starts with a default model and no action: the action needs a pointer to the row
            // itself, so it can be set only once the row exists.
            auto *row = new AgentsInboxRowView(AgentsInboxRowModel(), {}, actions, parent);
            QPointer<AgentsInboxRowView> rowPointer(row);
            // Reads the model when the row is clicked, not when it is made. A row built for one
            // session and later bound to a second one thus opens the second.
            row->setAction([self, rowPointer] {
                // The store ignores a session still being created, marks the row read and opens it.
                if (self && self->m_store && rowPointer)
                    self->m_store->openRow(rowPointer->row());
            });
            return row;
        };
        // The static casts rely on the widget having been made by `create` for the same kind. They
        // are unchecked, so the two switches must agree on the widget type of each kind.
        factory.bind = [](QWidget *row, const RowSpec &spec) {
            switch (spec.kind) {
            case Logic::kindBanner:
                static_cast<BannerRow *>(row)->bind(spec.payload.toString());
                break;
            case Logic::kindSection:
                static_cast<VexlorLabel *>(row)->setText(spec.payload.toString());
                break;
            case Logic::kindLoadMore:
                static_cast<LoadMoreRow *>(row)->bind(spec.payload.toBool());
                break;
            case Logic::kindSession:
                static_cast<AgentsInboxRowView *>(row)->setRow(spec.payload.value<AgentsInboxRowModel>());
                break;
            default:
                break;
            }
        };
        factory.estimatedHeight = 56;
        self->m_list = new VexlorVirtualList(factory);
        self->m_list->setAccessibleName(u"Sessions"_s);
        self->m_list->setFrameShape(QFrame::NoFrame);
        self->m_list->viewport()->setAutoFillBackground(false); // the canvas shows through
        self->m_list->setContentMargins(0, 0, VexlorSpacing::lg);
        pageLayout->addWidget(self->m_list, 1);
        // The create error sits below the list, not in it, so it stays in view while the rows
        // scroll. It remains hidden and empty until `renderCreateError` has a message.
        self->m_createErrorHolder = new QWidget;
        auto *holderLayout = new QVBoxLayout(self->m_createErrorHolder);
        holderLayout->setContentsMargins(VexlorSpacing::lg, 0, VexlorSpacing::lg, VexlorSpacing::sm);
        self->m_createErrorHolder->hide();
        pageLayout->addWidget(self->m_createErrorHolder);
        return page;
    });
    // Shared by the empty and error pages, whose content is added later. The stretch is there from
    // the start, so a state widget inserted at index 0 stands above it and is pushed to the top.
    const auto paddedHolder = [] {
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(VexlorSpacing::lg, 0, VexlorSpacing::lg, 0);
        holderLayout->addStretch(1);
        return holder;
    };
    m_switcher->setPageFactory(pageEmpty, paddedHolder);
    m_switcher->setPageFactory(pageError, paddedHolder);
    // Its text and action are fixed, so the page is complete when made and `render` has nothing to
    // update on it.
    m_switcher->setPageFactory(pageFilteredEmpty, [self]() -> QWidget * {
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(VexlorSpacing::lg, 0, VexlorSpacing::lg, 0);
        auto *state =
            new VexlorEmptyState(u"No matching sessions"_s,
                                 u"Nothing matches this search. Clear search to see all sessions."_s, u"Clear search"_s,
                                 [self] {
                                     if (self)
                                         self->clearSearch();
                                 },
                                 std::nullopt, {});
        holderLayout->addWidget(state);
        holderLayout->addStretch(1);
        return holder;
    });
    layout->addWidget(m_switcher, 1);

    m_focusObserver = new ComposerFocusObserver(this);
    m_outsideDismiss = new ComposerOutsideDismiss(m_switcher, false);
    // Dismissing by a press outside follows the composer's focus, so presses on the page area are
    // left alone while nobody is writing.
    connect(m_focusObserver, &ComposerFocusObserver::changed, this, [self](bool focused) {
        if (!self)
            return;
        self->m_composerFocused = focused;
        self->m_outsideDismiss->setActive(focused);
    });

    m_picker = new SheetBinding(
        this,
        [self](QWidget *parent) -> QDialog * {
            // Without a view or a store there are no projects to offer, so no sheet is built.
            if (!self || !self->m_store)
                return nullptr;
            auto *rows = new QWidget;
            auto *rowsLayout = new QVBoxLayout(rows);
            rowsLayout->setContentsMargins(VexlorSpacing::lg, 0, VexlorSpacing::lg, 0);
            rowsLayout->setSpacing(0);
            // The projects are read when the sheet is built. Rows of an open sheet do not follow
            // later changes of the store.
            for (const AgentsInboxWorkspaceSummary &workspace : self->m_store->workspaces()) {
                // Copied for the row's callback, which runs long after the loop's reference to the
                // workspace has ended.
                const QString id = workspace.id;
                rowsLayout->addWidget(new PickerRow(workspace, [self, id] {
                    if (!self || !self->m_store)
                        return;
                    // Clears the flag before the creation starts, so the sheet can close without
                    // waiting for the new session.
                    self->setPickerPresented(false);
                    runAction(self->m_store->createSession(id));
                }));
            }
            rowsLayout->addStretch(1);
            auto *canvas = new VexlorCanvas;
            auto *canvasLayout = new QVBoxLayout(canvas);
            canvasLayout->setContentsMargins(0, 0, 0, 0);
            canvasLayout->addWidget(rows);
            // The design system's page: no Tab stop of its own, and the row the focus is on in view.
            auto *sheet = new VexlorSheet(u"Choose project"_s, vexlorScrollArea(canvas), parent);
            sheet->setCancelTitle(u"Cancel"_s);
            // Large only at accessibility text sizes; otherwise it opens at the medium height and
            // can be made larger.
            if (VexlorTheme::instance().isAccessibilitySize()) {
                sheet->setMinimumHeight(VexlorSheet::defaultHeight);
            } else if (QWidget *window = parent ? parent->window() : nullptr) {
                // Six tenths of the window's height, but at least 300: a window 1000 high gives
                // 600, while one 400 high would give 240 and gets 300.
                sheet->setFrame({VexlorSheet::defaultWidth, std::max(300, int(window->height() * 0.6))},
                                VexlorSheet::Sizing::resizable);
            }
            return sheet;
        },
        [self] {
            // Brings the flag back in step when the sheet is dismissed. If it stayed true, the
            // next `projectNeeded` would find no change in `setPickerPresented` and mark nothing
            // to draw.
            if (self)
                self->setPickerPresented(false);
        },
        this);

    // Pull to refresh, for a pointer and keyboard: F5 and Ctrl+R.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on this view or on a widget inside it, so they do not
        // act for another part of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [self] {
            if (self)
                self->refreshByUser();
        });
    }

    // There is one region for the whole view, so the callback ignores which regions were marked
    // and draws everything.
    m_scheduler = new VexlorRenderScheduler(
        [self](VexlorRenderScheduler::Regions) {
            if (self)
                self->render();
        },
        this);
    if (m_store) {
        // Each store value that `render` shows needs its change signal in this list. A value left
        // out would stay old on screen until something else marks the region.
        m_scheduler->markOn(m_store,
                            {&AgentsInboxStore::sectionsChanged, &AgentsInboxStore::loadStateChanged,
                             &AgentsInboxStore::nextCursorChanged, &AgentsInboxStore::isLoadingMoreChanged,
                             &AgentsInboxStore::lastErrorMessageChanged, &AgentsInboxStore::workspacesChanged,
                             &AgentsInboxStore::searchTextChanged},
                            1);
        connect(m_store, &AgentsInboxStore::projectNeeded, this, [this] { setPickerPresented(true); });
        // The store's two signals work as a pair: this one names the session, and the
        // `rowsChanged` that follows uses up the flag. After `sessionRowChanged("a")` and
        // `rowsChanged`, the set holds "a" and still counts as complete.
        connect(m_store, &AgentsInboxStore::sessionRowChanged, this, [this](const QString &sessionId) {
            m_changedIds.insert(sessionId);
            m_sessionRowChanging = true;
        });
        // A `rowsChanged` with no session named before it means that unknown rows changed. The
        // collected ids are then incomplete, and the next list update must compare all rows.
        connect(m_store, &AgentsInboxStore::rowsChanged, this, [this] {
            if (!std::exchange(m_sessionRowChanging, false))
                m_changedIdsComplete = false;
        });
    }
    m_scheduler->flush();
    setTabOrderFollowsLayout(true);
}

AgentsInboxView::~AgentsInboxView() = default;

QDialog *AgentsInboxView::pickerSheet() const
{
    return m_picker->dialog();
}

QMenu *AgentsInboxView::makeMoreMenu()
{
    // The view is the parent, so a menu that is never shown is still freed with the view.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AgentsInboxView> self(this);
    const QColor iconColor = VexlorTheme::instance().color(VexlorColorTokens::textPrimary);
    // Holds the colour by reference, so it must not be kept beyond this function.
    const auto icon = [&iconColor](const QString &name) { return QIcon(VexlorSymbol::pixmap(name, 14, iconColor)); };
    QAction *search = menu->addAction(icon(u"magnifyingglass"_s), u"Search sessions"_s);
    connect(search, &QAction::triggered, this, [self] {
        if (self)
            self->toggleSearch();
    });
    // Automations and settings belong to one project, so the inbox of all projects offers search
    // alone.
    if (m_store && m_store->isProjectScope()) {
        QAction *automations = menu->addAction(icon(u"bolt"_s), u"Automations"_s);
        connect(automations, &QAction::triggered, this, [self] {
            if (self && self->m_store)
                self->m_store->openProjectAutomations();
        });
        QAction *settings = menu->addAction(icon(u"gearshape"_s), u"Project settings"_s);
        settings->setObjectName(u"inbox.projectSettings"_s);
        connect(settings, &QAction::triggered, this, [self] {
            if (self && self->m_store)
                self->m_store->requestProjectSettings();
        });
    }
    return menu;
}

void AgentsInboxView::showEvent(QShowEvent *event)
{
    VexlorScreenScaffold::showEvent(event);
    // A spontaneous show, such as a window restored from minimised, is not a new appearance: the
    // focus stays where the user left it.
    if (event->spontaneous())
        return;
    // Each appearance starts at the toolbar's menu. Qt cannot move an assistive technology's
    // cursor on its own; it follows keyboard focus, so the button takes the focus.
    m_chromeFocused = true;
    m_more->setFocus(Qt::OtherFocusReason);
}

bool AgentsInboxView::eventFilter(QObject *watched, QEvent *event)
{
    // Only notes that the button lost the focus. The event goes on to the base class and is not
    // consumed.
    if (watched == m_more && event->type() == QEvent::FocusOut)
        m_chromeFocused = false;
    return VexlorScreenScaffold::eventFilter(watched, event);
}

void AgentsInboxView::setSearchPresented(bool presented)
{
    // `exchange` returns the old value, so setting the same value again marks nothing. The row
    // itself changes in the next `render`.
    if (std::exchange(m_searchPresented, presented) != presented)
        m_scheduler->markDirty(1);
}

void AgentsInboxView::setPickerPresented(bool presented)
{
    // The sheet is opened or closed by `render`, through `m_picker->sync`. Callers only set the
    // wish.
    if (std::exchange(m_pickerPresented, presented) != presented)
        m_scheduler->markDirty(1);
}

void AgentsInboxView::toggleSearch()
{
    if (!m_store)
        return;
    // Set before the state changes, so the `render` that follows slides the row. Cancel and the
    // "Clear search" button call `clearSearch` directly and close the row without animation.
    m_animateSearch = true;
    if (m_searchPresented)
        clearSearch();
    else
        setSearchPresented(true);
}

void AgentsInboxView::clearSearch()
{
    if (!m_store)
        return;
    // Hides the row at once and lets the store's clearing run as an action, so the row does not
    // wait for the sessions to come back.
    setSearchPresented(false);
    runAction(m_store->clearSearch());
}

void AgentsInboxView::refreshByUser()
{
    // A second F5 or Ctrl+R during a running refresh is dropped, so one spinner stands for one
    // load.
    if (!m_refreshing)
        runAction(awaitRefresh(QPointer<AgentsInboxView>(this), m_store));
}

QCoro::Task<> AgentsInboxView::awaitRefresh(QPointer<AgentsInboxView> view, QPointer<AgentsInboxStore> store)
{
    // Both pointers are weak because the coroutine may outlive either object; the view is tested
    // again after the load, before its spinner is touched.
    if (!view || !store)
        co_return;
    view->m_refreshing = true;
    view->m_refreshSpinner->show();
    QCoro::Task<> load = store->load(AgentsInboxLoadTrigger::refresh);
    co_await std::move(load);
    if (!view)
        co_return;
    view->m_refreshing = false;
    view->m_refreshSpinner->hide();
}

void AgentsInboxView::emptyPrimary()
{
    if (!m_store)
        return;
    // Asked first, in both scopes: while no session can be started, the button leads to adding a
    // repository. Otherwise the inbox of all projects creates a session without naming a project,
    // and a project's inbox expands its composer.
    if (!m_store->canStartSession()) {
        m_store->requestAddRepo();
    } else if (!m_store->isProjectScope()) {
        runAction(m_store->createSession());
    } else {
        ComposerExpandNotice::post();
    }
}

void AgentsInboxView::render()
{
    if (!m_store)
        return;
    using Kind = AgentsInboxLoadState::Kind;
    const AgentsInboxLoadState &state = m_store->loadState();

    // The request to animate is used up here, so a later `render` for another reason does not
    // animate.
    showSearchRow(m_searchPresented, std::exchange(m_animateSearch, false));
    // Typed text has reached the store through `textChanged` by now, so writing it back does not
    // undo typing. It does empty the field when the store clears the search.
    m_searchField->setText(m_store->searchText());

    switch (state.kind) {
    // Before the first load there is nothing to show yet, so idle looks like loading.
    case Kind::idle:
    case Kind::loading:
        m_switcher->showPage(pageLoading);
        break;
    case Kind::ready:
    case Kind::stale:
        // Shown first, because the page's factory creates `m_list`.
        m_switcher->showPage(pageList);
        // A live event moves or changes one session: the list takes the rows it changed, not all.
        // The sessions the store did not name since the last time are compared by key alone.
        m_list->syncRows(AgentsInboxViewLogic::listRowSource(
            state, m_store->sections(), m_store->lastErrorMessage(), m_store->nextCursor().has_value(),
            m_store->isLoadingMore(), m_changedIdsComplete ? &m_changedIds : nullptr));
        // Emptied only after the list has taken the ids. While another page is showing, changes
        // keep collecting, so the next list update still hears of them.
        m_changedIds.clear();
        m_changedIdsComplete = true;
        renderCreateError();
        break;
    case Kind::empty:
        m_switcher->showPage(pageEmpty);
        renderEmptyState();
        break;
    case Kind::filteredEmpty:
        m_switcher->showPage(pageFilteredEmpty);
        break;
    case Kind::error:
        m_switcher->showPage(pageError);
        renderErrorState();
        break;
    }
    // Outside the switch, so the picker follows its flag on every page.
    m_picker->sync(m_pickerPresented);
}

void AgentsInboxView::showSearchRow(bool shown, bool animated)
{
    // `render` calls this each time, and most calls change nothing. Returning here also leaves a
    // running animation alone.
    if (shown == m_searchShown)
        return;
    m_searchShown = shown;
    // A reversal mid-way starts from the height reached so far.
    const int from = m_searchAnimation ? m_searchRow->maximumHeight() : (shown ? 0 : m_searchRow->height());
    // When a row that has opened to 20 is closed again, `from` is 20, read above from the height
    // limit the animation had set. The old animation can be removed only after that reading.
    if (m_searchAnimation) {
        // The old `finished` signal is cut first, because its `settle` carries the opposite end
        // state and would undo the reversal.
        m_searchAnimation->disconnect();
        delete m_searchAnimation;
    }
    // The state at rest. The height limit served the animation alone; lifting it lets an open row
    // grow with its content, for example when the text size changes.
    const auto settle = [row = m_searchRow, shown] {
        row->setMaximumHeight(QWIDGETSIZE_MAX);
        row->setVisible(shown);
    };
    if (!animated) {
        settle();
        return;
    }
    // The row slides open from, or closed to, no height; the list below follows it.
    m_searchRow->setMaximumHeight(from);
    // The row must be visible while it moves, in either direction. After closing, `settle` hides
    // it.
    m_searchRow->show();
    const int to = shown ? m_searchRow->sizeHint().height() : 0;
    QPointer<QWidget> row(m_searchRow);
    m_searchAnimation = vexlorAnimate(m_searchRow, from, to, VexlorMotion::quick, [row](double height) {
        if (row)
            row->setMaximumHeight(int(std::lround(height)));
    });
    if (!m_searchAnimation) { // reduce motion: no animation, the row is at rest at once
        settle();
        return;
    }
    connect(m_searchAnimation, &QVariantAnimation::finished, m_searchRow, settle);
}

void AgentsInboxView::renderEmptyState()
{
    // The texts depend on the scope and on whether a session can be started. The second can change
    // while the page is showing, so the state is worked out anew each time.
    const AgentsInboxViewLogic::EmptyState state =
        AgentsInboxViewLogic::emptyState(!m_store->isProjectScope(), m_store->canStartSession());
    QPointer<AgentsInboxView> self(this);
    std::function<void()> primary = [self] {
        if (self)
            self->emptyPrimary();
    };
    // Stays an empty function when there is no secondary title, so title and action are present or
    // absent together.
    std::function<void()> secondary;
    if (state.secondaryTitle)
        secondary = [self] {
            if (self && self->m_store)
                self->m_store->requestAddRepo();
        };
    if (!m_emptyState) {
        m_emptyState = new VexlorEmptyState(state.title, state.message, state.primaryTitle, std::move(primary),
                                            state.secondaryTitle, std::move(secondary));
        // The cast relies on `paddedHolder` having given the page a `QVBoxLayout`, and the page
        // must already exist. `render` sees to that by showing it first.
        auto *holder = static_cast<QVBoxLayout *>(m_switcher->page(pageEmpty)->layout());
        holder->insertWidget(0, m_emptyState);
    } else {
        // Later renders update the same widget in place. Both actions are passed again, since
        // their titles, and whether there is a secondary one, may have changed.
        m_emptyState->setTitle(state.title);
        m_emptyState->setMessage(state.message);
        m_emptyState->setPrimaryAction(state.primaryTitle, std::move(primary));
        m_emptyState->setSecondaryAction(state.secondaryTitle, std::move(secondary));
    }
    m_emptyState->setAccessibleName(AgentsInboxViewLogic::emptyStateAccessibilityLabel(state));
}

void AgentsInboxView::renderErrorState()
{
    const QString message = m_store->loadState().message;
    // Title and retry action are fixed, so once the widget exists only the message is replaced.
    if (m_errorState) {
        m_errorState->setMessage(message);
        return;
    }
    QPointer<AgentsInboxView> self(this);
    m_errorState = new VexlorInlineError(
        u"Couldn’t load sessions"_s, message, u"Retry"_s,
        [self] {
            if (self && self->m_store)
                runAction(self->m_store->load(AgentsInboxLoadTrigger::refresh));
        },
        std::nullopt, std::nullopt);
    auto *holder = static_cast<QVBoxLayout *>(m_switcher->page(pageError)->layout());
    holder->insertWidget(0, m_errorState);
}

void AgentsInboxView::renderCreateError()
{
    const std::optional<QString> &message = m_store->lastErrorMessage();
    // Shown for a ready list only: a stale list also reaches this point, and there the message is
    // kept out of this place.
    const bool shows = message && m_store->loadState().kind == AgentsInboxLoadState::Kind::ready;
    m_createErrorHolder->setVisible(shows);
    if (!shows)
        return;
    // Built with the first message and then kept, hidden along with its holder, for the next one.
    if (!m_createError) {
        m_createError = new VexlorInlineError(u"Couldn’t create session"_s, *message, std::nullopt, {},
                                              u"inbox.createError"_s, std::nullopt);
        m_createErrorHolder->layout()->addWidget(m_createError);
    } else {
        m_createError->setMessage(*message);
    }
    // Set on each update, for the name has to follow the message. The visible text stays whole,
    // while the spoken one goes through `boundedText`.
    m_createError->setAccessibleName(boundedText(*message));
}

} // namespace vexlor

#include "moc_AgentsInboxView.cpp"
