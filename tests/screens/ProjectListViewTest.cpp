/*
 * Shows the projects list, the root screen around it and the project detail as real widgets over a
 * fake service, then checks what is drawn, which calls went out and which callbacks ran. The
 * fixtures build stores on a recording service that wraps the fake, and hand plain pointers to
 * those stores to the views. Loads finish later, so a test settles until the store reaches a phase
 * and then flushes before it looks at widgets. Data and errors must be set in the fake before the
 * load that should meet them, and a gate holds a list call when a state in between has to be seen.
 * The root and detail fixtures extend the list fixture and reuse its service, stores and counters.
 */
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/VexlorMotion.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/ScreensLogging.h"
#include "VexlorOS/screens/WorkspaceDetailView.h"
#include "VexlorOS/screens/WorkspacesListRows.h"
#include "VexlorOS/screens/WorkspacesRootScreen.h"
#include "VexlorOS/screens/WorkspacesRootView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/StartComposerError.h"
#include "tests/screens/ProjectScreensTestSupport.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "VexlorOS/platform/VexlorNotificationHub.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vexlor::test::RecordingWorkspacesService;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

// Sets only the name, id and counts; the other fields keep their defaults. That is enough for the
// static functions tested with it, which need neither a store nor a widget.
WorkspaceRowModel row(const QString &id, const QString &name, qint64 active, qint64 total)
{
    WorkspaceRowModel model;
    model.id = id;
    model.displayName = name;
    model.activeSessions = active;
    model.totalSessions = total;
    return model;
}

QStringList listLabelTexts(QWidget *root)
{
    return test::visibleLabelTexts(root);
}

TEST(ProjectListRows, SearchAndCounts)
{
    // The second row has 1 running session but a total of 0, so the two sums differ: 2 + 1 = 3
    // running against 4 + 0 = 4 in total. The 3 expected below can only come from the running
    // ones.
    const std::vector<WorkspaceRowModel> rows{row(u"a"_s, u"Alpha APP"_s, 2, 4), row(u"b"_s, u"Beta"_s, 1, 0)};
    struct Case {
        QString search;
        QStringList ids;
    };
    // The search text is trimmed and compared without regard to case: " app " finds "Alpha APP",
    // which does not contain it with both spaces. Three spaces count as no search and keep both
    // rows.
    for (const Case &c : {Case{u""_s, {u"a"_s, u"b"_s}}, Case{u"   "_s, {u"a"_s, u"b"_s}}, Case{u" app "_s, {u"a"_s}},
                          Case{u"gamma"_s, {}}}) {
        QStringList ids;
        for (const auto &kept : WorkspacesRootView::filteredRows(rows, c.search))
            ids << kept.id;
        EXPECT_EQ(ids, c.ids) << c.search.toStdString();
    }
    struct Count {
        std::vector<WorkspaceRowModel> rows;
        std::optional<qint64> count;
    };
    // Running sessions win when there are any. With none running the totals are summed, 4 + 0 = 4,
    // and when that is zero too there is no count at all instead of a 0.
    const Count counts[] = {
        {rows, 3},
        {{row(u"a"_s, u"A"_s, 0, 4), row(u"b"_s, u"B"_s, 0, 0)}, 4},
        {{row(u"a"_s, u"A"_s, 0, 0)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Count &c : counts)
        EXPECT_EQ(WorkspacesRootView::allProjectsCount(c.rows), c.count);
}

// The view is declared after the stores it points to, so it is destroyed before them. Keep that
// order when adding members.
struct ListFixture : ::testing::Test {
    // Runs before any view exists. Reduced motion is part of the pinned state, so nothing slides
    // unless a test switches motion on itself.
    void SetUp() override { UiHarness::pin(); }
    // Builds new stores and a new view on whatever service the fixture holds at that moment. No
    // load is called here: the view starts it. Pass false when the list is held at a gate, since
    // the wait could not be met until the gate opens.
    void open(bool waitForTheList = true)
    {
        store = std::make_unique<WorkspacesStore>(service);
        addRepo = std::make_unique<AddRepoStore>(service, browser);
        WorkspacesRootView::Callbacks callbacks;
        callbacks.onOpenAddRepo = [this] { ++addRepoOpened; };
        callbacks.onOpenWorkspace = [this](const WorkspaceRowModel &model) { openedWorkspaces << model.id; };
        view = std::make_unique<WorkspacesRootView>(store.get(), addRepo.get(), nullptr, callbacks);
        view->resize(520, 800);
        view->show();
        if (waitForTheList)
            UiHarness::settle([&] {
                // Idle is excluded as well as loading. A load that has not begun yet would
                // otherwise pass for a finished one and end the wait too early.
                return store->phase() != WorkspacesLoadPhase::loading && store->phase() != WorkspacesLoadPhase::idle;
            });
        UiHarness::flush();
    }
    // Shuts list loads until the returned gate opens.
    std::shared_ptr<test::TestGate> holdListing()
    {
        // A new gate for each hold, because the one from an earlier hold is already open. It is
        // set on the current service, so a service swapped in afterwards is not held.
        service->gate = std::make_shared<test::TestGate>();
        service->gated = QStringList{u"listWorkspaces"_s};
        return service->gate;
    }
    // False both for a widget that does not exist and for one that is hidden. In Qt a widget also
    // counts as not visible while a parent is hidden, so the window must be shown first.
    bool shows(const QString &id)
    {
        return view->findChild<QWidget *>(id) && view->findChild<QWidget *>(id)->isVisible();
    }
    // Reads the row specs and not the row widgets, so rows that have no widget at the moment are
    // included, in list order.
    QStringList rowKeys()
    {
        QStringList keys;
        for (const RowSpec &spec : view->list()->rows())
            keys << spec.key;
        return keys;
    }

    // The test changes data and errors here while the view talks to the recorder below. Replacing
    // this object means making a new recorder too, or the stores keep using the old one.
    std::shared_ptr<FakeWorkspacesService> fake = std::make_shared<FakeWorkspacesService>();
    std::shared_ptr<RecordingWorkspacesService> service = std::make_shared<RecordingWorkspacesService>(fake);
    std::shared_ptr<RecordingSystemBrowserHandoff> browser = std::make_shared<RecordingSystemBrowserHandoff>();
    std::unique_ptr<WorkspacesStore> store;
    std::unique_ptr<AddRepoStore> addRepo;
    std::unique_ptr<WorkspacesRootView> view;
    int addRepoOpened = 0;
    QStringList openedWorkspaces;
};

TEST_F(ListFixture, PagesByPhaseAndRetryForcesALoad)
{
    struct Case {
        const char *name;
        std::function<void(FakeWorkspacesService &)> arrange;
        int page;
        bool composer;
    };
    const Case cases[] = {
        {"ready", [](FakeWorkspacesService &) {}, WorkspacesRootView::listPage, true},
        {"empty", [](FakeWorkspacesService &f) { f.workspaces.clear(); }, WorkspacesRootView::emptyPage, false},
        {"error without rows",
         [](FakeWorkspacesService &f) {
             f.listError = std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"x"_s));
         },
         WorkspacesRootView::errorPage, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fake, since a cleared list or an error set by one case would
        // carry over to the next. It is arranged before open(), which is when the load begins.
        fake = std::make_shared<FakeWorkspacesService>();
        service = std::make_shared<RecordingWorkspacesService>(fake);
        c.arrange(*fake);
        open();
        EXPECT_EQ(view->currentPage(), c.page);
        EXPECT_EQ(view->composerSlot()->isVisible(), c.composer);
        UiHarness::shoot(view.get(), u"projects-"_s + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
    // The error page's banner: Retry forces a new load.
    const qsizetype before = service->callsTo(u"listWorkspaces"_s).size();
    // Relies on the error case being the last in the table: its view is still the open one, and
    // only that page has the button. Put new cases before it.
    QTest::mouseClick(UiHarness::find(view.get(), u"workspaces.error.retry"_s), Qt::LeftButton);
    UiHarness::settle([&] { return service->callsTo(u"listWorkspaces"_s).size() > before; });
}

TEST_F(ListFixture, RowsAndSearch)
{
    open();
    ASSERT_EQ(view->currentPage(), WorkspacesRootView::listPage);
    // The fixed order of the list: All Projects, the projects in store order, the load-more row if
    // there is a next cursor, and the add row at the end.
    QStringList expected{u"allRepos"_s};
    for (const auto &model : store->rows())
        expected << u"p:"_s + model.id;
    if (store->nextCursor())
        expected << u"loadMore"_s;
    expected << u"addRepo"_s;
    EXPECT_EQ(rowKeys(), expected);
    // A row goes by two names: its key in the list is "p:" plus the id, its widget is called
    // "workspaces.row." plus the id.
    auto *first = UiHarness::find<VexlorCompactRow>(view.get(), u"workspaces.row."_s + store->rows().front().id);
    EXPECT_EQ(first->title(), store->rows().front().displayName);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(openedWorkspaces, QStringList{store->rows().front().id});
    UiHarness::shoot(view.get(), u"projects-list"_s);

    view->toggleSearch();
    // Typed into the field, as a user would. The first three letters of the name must keep that
    // project listed, while the rows that are not projects drop out during a search.
    QTest::keyClicks(view->findChild<QLineEdit *>(), store->rows().front().displayName.left(3));
    UiHarness::flush();
    EXPECT_FALSE(rowKeys().contains(u"allRepos"_s));
    EXPECT_FALSE(rowKeys().contains(u"addRepo"_s));
    EXPECT_TRUE(rowKeys().contains(u"p:"_s + store->rows().front().id));
    UiHarness::shoot(view.get(), u"projects-search"_s);
    // Closing the search also empties its text. If the text stayed, the list would remain filtered
    // with no field on screen to show why.
    view->toggleSearch();
    UiHarness::flush();
    EXPECT_EQ(view->searchText(), QString());
    EXPECT_TRUE(rowKeys().contains(u"allRepos"_s));
}

// Makes the service's form of a project, which the store turns into a row model. The counts are
// given as running first, then total.
WorkspaceProduct product(const QString &id, WorkspaceProductAvailability availability, std::optional<QString> subtitle,
                         qint64 active, qint64 total)
{
    WorkspaceProduct made;
    made.id = id;
    made.displayName = u"Project "_s + id;
    made.subtitle = std::move(subtitle);
    made.repoAttached = true;
    made.repoFullName = u"acme/"_s + id;
    made.availability = availability;
    made.counts = {active, total};
    made.withDefaultListSignal();
    return made;
}

// What each project row draws: the server's subtitle only for a project that cannot be used
// normally, the unread dot only with running sessions, the running count before the total.
TEST_F(ListFixture, RowSubtitlesAndCountsAsDrawn)
{
    using A = WorkspaceProductAvailability;
    struct Case {
        WorkspaceProduct product;
        std::optional<QString> subtitle;
        bool dot;
        std::optional<QString> count;
    };
    // The rows cover both directions of the subtitle rule: a text that must be held back (ready,
    // repoPending) and a text that must be filled in. An empty one on a degraded project becomes
    // "Can't reach project storage" and a missing one on a removed project becomes "Removed". For
    // the count, 2 of 4 draws 2, 0 of 5 draws 5, and 0 of 0 draws nothing.
    const Case cases[] = {
        {product(u"ready"_s, A::ready, u"Hidden when ready"_s, 2, 4), std::nullopt, true, u"2"_s},
        {product(u"pending"_s, A::repoPending, u"Hidden while pending"_s, 0, 5), std::nullopt, false, u"5"_s},
        {product(u"degraded"_s, A::degraded, u"Runner offline"_s, 0, 0), u"Runner offline"_s, false, std::nullopt},
        {product(u"degradedBlank"_s, A::degraded, u""_s, 0, 1), u"Can't reach project storage"_s, false, u"1"_s},
        {product(u"unavailable"_s, A::unavailable, u"Down for maintenance"_s, 1, 1), u"Down for maintenance"_s, true,
         u"1"_s},
        {product(u"removed"_s, A::removed, std::nullopt, 0, 0), u"Removed"_s, false, std::nullopt},
        {product(u"denied"_s, A::writeDenied, u"Read only"_s, 0, 3), u"Read only"_s, false, u"3"_s},
    };
    fake->workspaces.clear();
    for (const Case &c : cases)
        fake->workspaces.push_back(c.product);
    open();
    ASSERT_EQ(view->currentPage(), WorkspacesRootView::listPage);
    // Returns the dot and the count as drawn. isVisibleTo(row) asks only whether something inside
    // the row hides the part, so the answer does not depend on whether the row itself is on
    // screen. A count label that is hidden or missing gives nullopt.
    const auto drawn = [](QWidget *row) {
        auto *count = row->findChild<VexlorLabel *>(u"count"_s);
        auto *dot = row->findChild<VexlorStatusDot *>();
        return std::tuple{dot && dot->isVisibleTo(row),
                          count && count->isVisibleTo(row) ? std::optional(count->text()) : std::nullopt};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.product.id.toStdString());
        auto *row = UiHarness::find<VexlorCompactRow>(view.get(), u"workspaces.row."_s + c.product.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->title(), c.product.displayName);
        EXPECT_EQ(row->subtitle(), c.subtitle);
        EXPECT_EQ(drawn(row), std::tuple(c.dot, c.count));
    }
    // All Projects: the running sessions of every row (2 + 1), never a dot.
    EXPECT_EQ(drawn(UiHarness::find(view.get(), u"workspaces.row.allRepos"_s)), std::tuple(false, u"3"_s));
    UiHarness::shoot(view.get(), u"projects-rowStates"_s);
}

TEST_F(ListFixture, LoadingRefreshingAndStaleAsShown)
{
    // Loading without a cache: the spinner above the skeleton, no composer strip.
    auto gate = holdListing();
    // The list call is held, so the view cannot leave the loading phase yet and open() must not
    // wait for that.
    open(false);
    UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::loading; });
    UiHarness::flush();
    EXPECT_TRUE(shows(u"workspaces.loading"_s));
    EXPECT_EQ(view->currentPage(), WorkspacesRootView::skeletonPage);
    EXPECT_TRUE(shows(u"workspaces.skeleton"_s));
    EXPECT_FALSE(view->composerSlot()->isVisible());
    UiHarness::shoot(view.get(), u"projects-loading"_s);
    gate->open();
    UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::ready; });
    UiHarness::flush();
    EXPECT_FALSE(shows(u"workspaces.loading"_s));
    const QString first = store->rows().front().id;

    // Refreshing: the cached rows stay listed under the spinner.
    gate = holdListing();
    // Runs in the background because the call stops at the new gate. As the store already has
    // rows, the phase becomes refreshing and not loading, which is why the list page stays.
    startDetached(store->load(true), lcScreens(), "a screen action");
    UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::refreshing; });
    UiHarness::flush();
    EXPECT_TRUE(shows(u"workspaces.loading"_s));
    EXPECT_EQ(view->currentPage(), WorkspacesRootView::listPage);
    EXPECT_TRUE(shows(u"workspaces.row."_s + first));
    EXPECT_TRUE(view->composerSlot()->isVisible());
    EXPECT_FALSE(shows(u"workspaces.error.banner"_s));
    UiHarness::shoot(view.get(), u"projects-refreshing"_s);
    gate->open();
    UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::ready; });

    // Stale: the cached rows with the load-error banner above them.
    fake->listError = std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"x"_s));
    startDetached(store->load(true), lcScreens(), "a screen action");
    // The same failure that gives the error page when there are no rows gives the stale phase
    // here, because the rows of the last good load are still held. The gate set earlier is open by
    // now and does not stop the call.
    UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::stale; });
    UiHarness::flush();
    EXPECT_FALSE(shows(u"workspaces.loading"_s));
    EXPECT_EQ(view->currentPage(), WorkspacesRootView::listPage);
    EXPECT_TRUE(shows(u"workspaces.row."_s + first));
    // An assertion that ends the test, since the next check reads the labels inside this banner.
    ASSERT_TRUE(shows(u"workspaces.error.banner"_s));
    EXPECT_TRUE(listLabelTexts(UiHarness::find(view.get(), u"workspaces.error.banner"_s))
                    .contains(u"Can't reach control plane"_s));
    UiHarness::shoot(view.get(), u"projects-stale"_s);

    // Retry reloads; once the list answers the banner goes.
    fake->listError = nullptr;
    // The error is taken out before the click. Left in place, it would fail the retried load as
    // well and the phase would never become ready.
    QTest::mouseClick(UiHarness::find(view.get(), u"workspaces.error.retry"_s), Qt::LeftButton);
    UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::ready; });
    UiHarness::flush();
    EXPECT_FALSE(shows(u"workspaces.error.banner"_s));
}

TEST_F(ListFixture, LoadMoreAppendsTheNextPageOnce)
{
    fake->workspaces.clear();
    // Twelve projects, p00 to p11, make one page of ten and a rest of two. The ids are padded to
    // two digits, so a search for 1 finds p01 on the first page and p10 and p11 on the second.
    for (int i = 0; i < 12; ++i)
        fake->workspaces.push_back(product(u"p"_s + QString::number(i).rightJustified(2, u'0'),
                                           WorkspaceProductAvailability::ready, std::nullopt, 0, 1));
    open();
    ASSERT_EQ(store->rows().size(), size_t(WorkspacesStore::pageSize));
    // The parentheses around the list keep its comma from being read by the preprocessor as a
    // separator between macro arguments.
    EXPECT_EQ(rowKeys().mid(rowKeys().size() - 2), (QStringList{u"loadMore"_s, u"addRepo"_s}));

    // A search keeps the load-more row while a next page exists.
    view->toggleSearch();
    QTest::keyClicks(view->findChild<QLineEdit *>(), u"1"_s);
    UiHarness::flush();
    EXPECT_EQ(rowKeys(), (QStringList{u"p:p01"_s, u"loadMore"_s}));

    auto gate = holdListing();
    // Brings the row into view first, so that the list has a widget for it by the time it is
    // looked up.
    view->list()->scrollToKey(u"loadMore"_s, VexlorVirtualList::Align::Bottom, false);
    UiHarness::flush();
    auto *more = UiHarness::find<WorkspacesLoadMoreRow>(view.get(), u"workspaces.loadMore"_s);
    EXPECT_TRUE(more->titleLabel()->isVisible());
    EXPECT_EQ(more->titleLabel()->text(), u"Load more"_s);
    EXPECT_FALSE(more->spinner()->isVisible());
    EXPECT_EQ(more->accessibleName(), u"Load more projects"_s);
    QTest::mouseClick(more, Qt::LeftButton);
    UiHarness::settle([&] { return store->isLoadingMore(); });
    UiHarness::flush();
    // While the page loads: the spinner, spoken as "Loading more projects", in place of the title.
    more = UiHarness::find<WorkspacesLoadMoreRow>(view.get(), u"workspaces.loadMore"_s);
    // The row was looked up again just above, because the list may have put another widget in
    // place of the earlier one when its state changed.
    EXPECT_FALSE(more->titleLabel()->isVisible());
    EXPECT_TRUE(more->spinner()->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(more->spinner())->text(QAccessible::Name),
              u"Loading more projects"_s);
    EXPECT_EQ(more->accessibleName(), u"Load more projects"_s);
    EXPECT_FALSE(more->isEnabled());
    // A second click while the page is loading. The row is disabled, so this must not send another
    // request; the count of 1 for the cursor below proves it.
    QTest::mouseClick(more, Qt::LeftButton);
    gate->open();
    UiHarness::settle([&] { return !store->isLoadingMore(); });
    UiHarness::flush();
    // The cursor is the id of the last project on the first page: p00 to p09 are held, so the next
    // page begins after p09.
    EXPECT_EQ(service->callsTo(u"listWorkspaces:cursor=p09"_s).size(), 1);
    // The new page is searched like the rest; the last page has no next one.
    EXPECT_EQ(rowKeys(), (QStringList{u"p:p01"_s, u"p:p10"_s, u"p:p11"_s}));
    view->toggleSearch();
    UiHarness::flush();
    EXPECT_EQ(store->rows().size(), 12u);
    EXPECT_EQ(rowKeys().last(), u"addRepo"_s);
    EXPECT_FALSE(rowKeys().contains(u"loadMore"_s));
}

TEST_F(ListFixture, SearchBarSlidesUnlessMotionIsReduced)
{
    open();
    QWidget *bar = UiHarness::find(view.get(), u"workspaces.searchBar"_s);
    // Taken from the size hint because the bar is still hidden here and has not been laid out at
    // its real height.
    const int full = bar->sizeHint().height();
    ASSERT_GT(full, 0);

    // Reduced motion (the pinned default): at full height at once, and gone at once.
    view->toggleSearch();
    EXPECT_TRUE(bar->isVisible());
    // QWIDGETSIZE_MAX is Qt's value for no limit. The slide works by limiting the maximum height,
    // so this value means that no slide is running or holding the bar back.
    EXPECT_EQ(bar->maximumHeight(), QWIDGETSIZE_MAX);
    view->toggleSearch();
    EXPECT_FALSE(bar->isVisible());

    // The theme is one shared instance, so this setting outlasts the test until the next fixture
    // pins the state again.
    VexlorTheme::instance().setReduceMotion(false);
    view->toggleSearch();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LT(bar->maximumHeight(), full) << "starts closed";
    QList<int> heights;
    UiHarness::settle([&] {
        // One sample for each check of the condition. The cap makes the moment when the limit is
        // lifted count as full height, so the samples read as a rise from closed to full.
        heights << std::min(bar->maximumHeight(), full);
        return bar->maximumHeight() == QWIDGETSIZE_MAX;
    });
    // It grew from closed to full height without ever shrinking.
    EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end()));
    UiHarness::flush();
    EXPECT_EQ(bar->height(), full);

    QTest::keyClicks(view->findChild<QLineEdit *>(), u"x"_s);
    view->toggleSearch();
    // The text goes with the toggle, while the bar is still closing.
    EXPECT_EQ(view->searchText(), QString());
    // Still visible because the slide has only begun. The text checked above is already gone, so
    // the list does not wait for the bar before it shows everything again.
    EXPECT_TRUE(bar->isVisible());
    UiHarness::settle([&] { return !bar->isVisible(); });
    // The limit has to be lifted after closing too. If it stayed at the closed height, the bar
    // would have no room when it is next shown without a slide.
    EXPECT_EQ(bar->maximumHeight(), QWIDGETSIZE_MAX);

    // "Cancel" hides it in one step, without sliding.
    view->toggleSearch();
    // Waits until the bar is fully open, so that the cancel below is tested from the open state
    // and not in the middle of a slide.
    UiHarness::settle([&] { return bar->maximumHeight() == QWIDGETSIZE_MAX; });
    UiHarness::flush();
    QTest::mouseClick(UiHarness::find(view.get(), u"workspaces.search.cancel"_s), Qt::LeftButton);
    // Checked directly after the click with no settling, which is what shows that it hides in one
    // step.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(view->isSearchPresented());

    // Toggled back while opening, it closes from where it was and stays closed.
    view->toggleSearch();
    // Follows the first toggle with no event handling in between, so the opening slide has hardly
    // moved when the closing one takes over.
    view->toggleSearch();
    // Once no slide runs any more, nothing is left that could open the bar again.
    UiHarness::settle([&] {
        const auto animations = view->findChildren<QAbstractAnimation *>();
        return !bar->isVisible() && std::none_of(animations.begin(), animations.end(), [](QAbstractAnimation *a) {
            return a->state() == QAbstractAnimation::Running;
        });
    });
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->maximumHeight(), QWIDGETSIZE_MAX);
}

TEST_F(ListFixture, ArchiveAlertDeletesOnceOrShowsTheBanner)
{
    open();
    const WorkspaceRowModel target = store->rows().front();
    // "Cancel" (and Escape) archives nothing.
    view->requestArchive(target);
    auto *asked = qobject_cast<QMessageBox *>(view->archiveConfirmation());
    ASSERT_NE(asked, nullptr);
    QAbstractButton *cancel = nullptr;
    // The button is found by its role and its text is checked separately, so a changed wording
    // fails on the text and not on a missing button.
    for (QAbstractButton *button : asked->buttons())
        if (asked->buttonRole(button) == QMessageBox::RejectRole)
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), u"Cancel"_s);
    QTest::keyClick(asked, Qt::Key_Escape);
    UiHarness::flush();
    EXPECT_FALSE(view->pendingArchive().has_value());
    EXPECT_TRUE(service->callsTo(u"deleteWorkspace"_s).isEmpty());

    // The failing round comes first because it leaves the project in place for the second one. The
    // other way round, the target would already be gone when the failure is tried.
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        fake->deleteError =
            fails ? std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"x"_s)) : nullptr;
        view->requestArchive(target);
        auto *alert = qobject_cast<QMessageBox *>(view->archiveConfirmation());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), u"Archive "_s + target.displayName + u"?"_s);
        EXPECT_EQ(alert->informativeText(), u"Sessions and project data will be removed from your list."_s);
        QAbstractButton *destructive = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
                destructive = button;
        }
        ASSERT_NE(destructive, nullptr);
        EXPECT_EQ(destructive->text(), u"Archive project"_s);
        // Counted anew in each round, since the log keeps the calls of the earlier one: 0 becomes
        // 1, then 1 becomes 2.
        const qsizetype before = service->callsTo(u"deleteWorkspace"_s).size();
        destructive->click();
        UiHarness::settle([&] { return service->callsTo(u"deleteWorkspace"_s).size() == before + 1; });
        UiHarness::flush();
        EXPECT_FALSE(view->pendingArchive().has_value());
        QWidget *banner = view->findChild<QWidget *>(u"workspaces.archiveError"_s);
        // The banner must exist exactly when the delete failed. The second round therefore also
        // checks that the banner of the first is gone after a success.
        EXPECT_EQ(banner != nullptr, fails);
        if (banner) {
            EXPECT_TRUE(listLabelTexts(banner).contains(u"Couldn’t archive project"_s));
            UiHarness::shoot(view.get(), u"projects-archiveFailed"_s);
        }
    }
    // One call for each confirmed round and none for the cancelled request at the start, both for
    // the same project.
    EXPECT_EQ(service->callsTo(u"deleteWorkspace"_s),
              (QStringList{u"deleteWorkspace:"_s + target.id, u"deleteWorkspace:"_s + target.id}));
}

// A screen reader reaches a project's menu through the list's own child for the row: "Press"
// opens the project, the menu's items show its details and ask to archive it.
TEST_F(ListFixture, ProjectRowsOfferTheirMenuThroughTheList)
{
    open();
    const WorkspaceRowModel target = store->rows().front();
    // The children of the accessible list follow the visible rows, so the position is looked up
    // among the visible keys and not among all rows. A key that is not visible gives -1, and the
    // result is null instead of a wrong child.
    const auto item = [this](const QString &key) -> QAccessibleInterface * {
        const qsizetype index = view->list()->visibleKeys().indexOf(key);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view->list());
        return list && index >= 0 ? list->child(int(index)) : nullptr;
    };
    QAccessibleInterface *project = item(u"p:"_s + target.id);
    ASSERT_TRUE(project && project->actionInterface());
    const QString press = QAccessibleActionInterface::pressAction();
    const QString focus = QAccessibleActionInterface::setFocusAction();
    // The order matters: press first, then the entries of the row's menu, and the focus action
    // last. A row without a menu has just the first and the last.
    EXPECT_EQ(project->actionInterface()->actionNames(),
              (QStringList{press, u"Project details"_s, u"Archive project"_s, focus}));
    ASSERT_TRUE(item(u"allRepos"_s));
    EXPECT_EQ(item(u"allRepos"_s)->actionInterface()->actionNames(), (QStringList{press, focus}))
        << "no menu of its own";

    project->actionInterface()->doAction(press);
    EXPECT_EQ(openedWorkspaces, QStringList{target.id});
    project->actionInterface()->doAction(u"Project details"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return view->detailSheet() && view->detailSheet()->isVisible(); }));
    project->actionInterface()->doAction(u"Archive project"_s);
    ASSERT_TRUE(view->pendingArchive().has_value());
    EXPECT_EQ(view->pendingArchive()->id, target.id);
    EXPECT_TRUE(view->archiveConfirmation());
    EXPECT_TRUE(service->callsTo(u"deleteWorkspace"_s).isEmpty()) << "archiving still asks first";
}

TEST_F(ListFixture, CollapseIsAskedOnlyWhileTheComposerHasFocus)
{
    open();
    QSignalSpy collapse(view.get(), &WorkspacesRootView::composerCollapseRequested);
    // What collapses the composers on screen is the posted notice, not the view's own signal.
    int notices = 0;
    // The hub is shared and outlives this test, so the view is given as the context object: the
    // connection ends when the view is destroyed.
    QObject::connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::composerCollapse, view.get(),
                     [&] { ++notices; });
    QWidget *content = view->list()->viewport();
    // Sent straight to the viewport, so no row widget under that point receives the click in its
    // place.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(collapse.size(), 0);
    EXPECT_EQ(notices, 0);
    view->setComposerFocused(true);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(collapse.size(), 1);
    EXPECT_EQ(notices, 1);
    // Nothing has cleared the focus flag since it was set, so the second press asks again and both
    // counters move from 1 to 2.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(6, 6), 20);
    EXPECT_EQ(collapse.size(), 2);
    EXPECT_EQ(notices, 2);
}

// The composer's field really holding the keyboard, wired as the composition root wires the
// composer: its focus changes reach the view. A press on the content moves the focus to what it
// lands on before anyone sees the press; it still collapses the composer, and still lands.
TEST_F(ListFixture, APressThatTakesTheComposersFocusStillCollapsesIt)
{
    open();
    auto *field = new QPlainTextEdit;
    // Adding the field to the slot's layout hands it to the widget tree, so it is deleted with the
    // view and not by the test.
    view->composerSlot()->layout()->addWidget(field);
    struct Relay : QObject {
        WorkspacesRootView *view;
        explicit Relay(WorkspacesRootView *view) : view(view) {}
        // Passes on focus changes only and returns false for everything, so the field still
        // handles its own events.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
                view->setComposerFocused(event->type() == QEvent::FocusIn);
            return false;
        }
    } relay(view.get());
    field->installEventFilter(&relay);
    view->activateWindow();
    // Qt gives keyboard focus only to a widget in the active window, so the focus steps below make
    // no sense until this holds.
    ASSERT_TRUE(UiHarness::settle([&] { return QApplication::activeWindow() == view.get(); }));
    ASSERT_FALSE(view->list()->realisedRows().empty());
    QSignalSpy collapse(view.get(), &WorkspacesRootView::composerCollapseRequested);
    QWidget *viewport = view->list()->viewport();

    // Two ways for a press to arrive: sent to the row widget itself, or to the native window,
    // where Qt has to find the widget under the point on its own.
    for (const bool throughTheWindow : {false, true}) {
        SCOPED_TRACE(throughTheWindow ? "through the window" : "on the widget");
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(UiHarness::settle([&] { return view->isComposerFocused(); }));
        // Fetched in each round, because the list may have replaced its row widgets after the
        // press of the round before.
        QWidget *target = view->list()->realisedRows().front();
        ASSERT_TRUE(target);
        const QPoint at(8, target->height() / 2);
        int pressesLanded = 0;
        struct Count : QObject {
            int *count;
            explicit Count(int *count) : count(count) {}
            // Adds 1 for a press and 0 for any other event. It returns false, so the row still
            // receives the press that is being counted.
            bool eventFilter(QObject *, QEvent *event) override
            {
                *count += event->type() == QEvent::MouseButtonPress;
                return false;
            }
        } counter(&pressesLanded);
        target->installEventFilter(&counter);
        const qsizetype before = collapse.size();
        if (throughTheWindow) {
            QWindow *window = view->windowHandle();
            // The point is given in the row's own coordinates, so it goes through global
            // coordinates to reach those of the window.
            QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(target->mapToGlobal(at)));
        } else {
            QTest::mouseClick(target, Qt::LeftButton, {}, at);
        }
        ASSERT_TRUE(UiHarness::settle([&] { return pressesLanded == 1; }));
        EXPECT_EQ(collapse.size(), before + 1);
        EXPECT_FALSE(field->hasFocus()) << "the press took the focus";
        EXPECT_FALSE(view->isComposerFocused());
        // The counter lives only for this round, while the row may stay for the next one.
        target->removeEventFilter(&counter);
    }
    // Focus that left by the keyboard: nothing to collapse.
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(UiHarness::settle([&] { return view->isComposerFocused(); }));
    // Focus moves here without any press. The view must tell this apart from focus taken by the
    // press itself, or the later click on the content would collapse a composer that is no longer
    // in use.
    view->list()->setFocus(Qt::TabFocusReason);
    const qsizetype before = collapse.size();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(collapse.size(), before);
    // The relay is a local and ends before the field, which belongs to the view. Removing it here
    // stops focus events from reaching the view through it during teardown.
    field->removeEventFilter(&relay);
}

struct RootFixture : ListFixture {
    // Makes the stores and the whole root screen in place of the bare list. The inherited view is
    // not set here, so shows() and rowKeys(), which go through it, cannot be used with this
    // fixture. It waits for the ready phase, so the fake must be able to answer.
    void openRoot()
    {
        store = std::make_unique<WorkspacesStore>(service);
        addRepo = std::make_unique<AddRepoStore>(service, browser);
        screen = std::make_unique<WorkspacesRootScreen>(
            store.get(), addRepo.get(),
            std::make_shared<FakeComposerTransport>(Session{}, FakeComposerFixtures::catalog(),
                                                    FakeComposerFixtures::defaultModel()),
            WorkspacesRootView::Callbacks{}, [this](const QString &id) { sessions << id; });
        screen->resize(520, 800);
        screen->show();
        UiHarness::settle([&] { return store->phase() == WorkspacesLoadPhase::ready; });
    }
    std::unique_ptr<WorkspacesRootScreen> screen;
    QStringList sessions;
};

TEST_F(RootFixture, OneProjectStartsThereTwoAskAndAPickSendsThere)
{
    // Cut to one project before the screen loads. With a single choice the session starts there
    // without a question.
    fake->workspaces.resize(1);
    openRoot();
    const QString only = store->rows().front().id;
    const Session session = test::runTask(screen->createComposerSession(u"key"_s));
    EXPECT_FALSE(screen->isWorkspacePickerPresented());
    EXPECT_EQ(service->callsTo(u"createFirstSession"_s),
              QStringList{u"createFirstSession:"_s + only + u"/title=<none>"_s});
    screen->handleSessionStarted(session);
    EXPECT_EQ(sessions, QStringList{session.id});

    // New objects replace the shortened fake, so the full set of projects is back and the log
    // starts empty for the second half.
    fake = std::make_shared<FakeWorkspacesService>();
    service = std::make_shared<RecordingWorkspacesService>(fake);
    sessions.clear();
    openRoot();
    ASSERT_GE(store->rows().size(), 2u);
    // A prompt sent through the strip asks for a project and says why it did not start.
    ComposerStore *composer = screen->composerStore();
    composer->updateDraft(u"Fix the build"_s);
    // The send runs to its end without throwing here: the composer turns the refused start into
    // its footnote.
    test::runTask(composer->send());
    EXPECT_EQ(composer->footnoteText(), u"Choose a project to start."_s);
    EXPECT_TRUE(screen->isWorkspacePickerPresented());
    EXPECT_TRUE(service->callsTo(u"createFirstSession"_s).isEmpty());
    // The draft is emptied so that the pick further down has no prompt to send and takes the path
    // without one.
    composer->updateDraft(QString());
    // Calling the screen directly, with no composer in between, shows the error itself.
    EXPECT_THROW(test::runTask(screen->createComposerSession(u"key"_s)), StartComposerError);
    EXPECT_TRUE(screen->isWorkspacePickerPresented());
    ASSERT_NE(screen->workspacePicker(), nullptr);
    EXPECT_EQ(screen->workspacePicker()->windowTitle(), u"Choose project"_s);
    // One way out: "Cancel", no Close mark beside it.
    const QStringList shown = test::visibleTexts(screen->workspacePicker());
    EXPECT_EQ(shown.count(u"Cancel"_s), 1) << shown.join(u", "_s).toStdString();
    EXPECT_FALSE(shown.contains(u"Close"_s)) << shown.join(u", "_s).toStdString();
    UiHarness::shoot(screen->workspacePicker(), u"projects-picker"_s);
    EXPECT_TRUE(service->callsTo(u"createFirstSession"_s).isEmpty());

    // A pick with a blank draft starts a session there without a prompt.
    const WorkspaceRowModel second = store->rows()[1];
    screen->chooseWorkspace(second);
    EXPECT_FALSE(screen->isWorkspacePickerPresented());
    UiHarness::settle([&] { return sessions.size() == 1; });
    EXPECT_EQ(service->callsTo(u"createFirstSession"_s),
              QStringList{u"createFirstSession:"_s + second.id + u"/title=<none>"_s});
    // The pick is used for that one start and then dropped, so it does not silently decide where a
    // later prompt goes.
    EXPECT_FALSE(screen->selectedWorkspaceId().has_value());
}

struct DetailFixture : ListFixture {
    // Uses the store pointers as they are, so a test must create both stores before calling this.
    // The returned view is owned by the test and has to end before the stores do, which a local
    // variable in the test body ensures.
    std::unique_ptr<WorkspaceDetailView> makeDetail(const QString &id)
    {
        auto detail = std::make_unique<WorkspaceDetailView>(
            store.get(), addRepo.get(), id, [this](const WorkspaceRowModel &m) { openedWorkspaces << m.id; },
            [this] { ++addRepoOpened; }, nullptr, [this] { ++backs; }, [](const QUrl &) {}, nullptr);
        detail->resize(520, 700);
        return detail;
    }
    int backs = 0;
};

TEST_F(DetailFixture, ErrorsAndTheHeldDetailOfAnotherProject)
{
    store = std::make_unique<WorkspacesStore>(service);
    addRepo = std::make_unique<AddRepoStore>(service, browser);
    test::runTask(store->load(true));
    const QString a = store->rows()[0].id;
    const QString b = store->rows()[1].id;
    // The store holds one detail at a time, so after this it has the detail of the first project
    // while the view below is made for the second.
    test::runTask(store->loadDetail(a));
    ASSERT_TRUE(store->detail().has_value());

    // Not yet loaded for b: the detail of a must not show (its buttons would act on a).
    auto detail = makeDetail(b);
    // The view has not been shown, and making it has started no load. It sees that the held detail
    // has another id and shows its loading state, with the plain title "Project" because the real
    // name is not known yet.
    UiHarness::flush();
    EXPECT_NE(detail->findChild<QWidget *>(u"workspaceDetail.loading"_s), nullptr);
    EXPECT_EQ(detail->findChild<QWidget *>(u"workspaceDetail.openSessions"_s), nullptr);
    EXPECT_TRUE(listLabelTexts(detail.get()).contains(u"Project"_s));

    // Shown, it loads b and offers b's sessions.
    detail->show();
    // Showing the view is what starts the load of its own project. The button appears once the
    // held detail matches the view's id.
    UiHarness::settle([&] { return detail->findChild<QWidget *>(u"workspaceDetail.openSessions"_s) != nullptr; });
    QTest::mouseClick(detail->findChild<QWidget *>(u"workspaceDetail.openSessions"_s), Qt::LeftButton);
    EXPECT_EQ(openedWorkspaces, QStringList{b});
    UiHarness::shoot(detail.get(), u"projectDetail-ready"_s);

    // A project that is gone: only the error state, with "Back to Projects".
    auto gone = makeDetail(u"ws_missing"_s);
    gone->show();
    // A layout shows the widgets added to it one event later: wait for the texts themselves.
    ASSERT_TRUE(UiHarness::settle([&] {
        const QStringList texts = listLabelTexts(gone.get());
        return gone->findChild<QWidget *>(u"workspaceDetail.back"_s) != nullptr &&
               texts.contains(u"Project not found"_s) &&
               texts.contains(u"This project was removed. Return to Projects."_s);
    }));
    QTest::mouseClick(gone->findChild<QWidget *>(u"workspaceDetail.back"_s), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    UiHarness::shoot(gone.get(), u"projectDetail-notFound"_s);
}

TEST_F(DetailFixture, ErrorStatesByKind)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        QString title;
        QString message;
        // The only button the state may offer. An empty value means that none of the buttons
        // listed below may exist.
        std::optional<QString> button;
    };
    const auto api = [](const char *code, const char *message, int status) {
        return std::make_exception_ptr(VexlorAPIError(QString::fromLatin1(code), QString::fromLatin1(message), status));
    };
    const Case cases[] = {
        {"unreachable", std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"x"_s)),
         u"Can't reach control plane"_s, u"Try again when the deployment is reachable."_s, std::nullopt},
        {"forbidden", api("forbidden", "no", 403), u"Access denied"_s, u"This deployment can't access that project."_s,
         std::nullopt},
        {"github", api("github_authorization_required", "x", 401), u"Reconnect GitHub"_s,
         u"Authorize GitHub for projects to continue. No tokens to paste."_s, u"workspaceDetail.reconnect"_s},
        {"attach without a detail", api("repo_required", "x", 409), u"Attach a repository"_s,
         u"This project has no repository yet. Attach one through GitHub when ready."_s, std::nullopt},
        {"key", api("unauthorized_model", "x", 401), u"Sign in required"_s,
         u"Sign in with Vexlor in Settings to create tasks."_s, std::nullopt},
    };
    const QStringList buttons{u"workspaceDetail.back"_s, u"workspaceDetail.reconnect"_s,
                              u"workspaceDetail.attachFromError"_s, u"workspaceDetail.openSessions"_s};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Despite its name, this error also fails the read of a single project, which is how the
        // detail view gets into its error state here.
        fake->listError = c.failure;
        // New stores for each case, so that no detail is held from an earlier one. The case
        // "attach without a detail" depends on this: with a detail held, the same error offers a
        // button, as the end of the test shows.
        store = std::make_unique<WorkspacesStore>(service);
        addRepo = std::make_unique<AddRepoStore>(service, browser);
        auto detail = makeDetail(fake->workspaces.front().id);
        detail->show();
        UiHarness::settle([&] { return store->detailError().has_value(); });
        UiHarness::flush();
        const QStringList texts = listLabelTexts(detail.get());
        EXPECT_TRUE(texts.contains(c.title)) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(c.message)) << texts.join(u'|').toStdString();
        // Comparing an empty optional with a string gives false, so for a case without a button
        // the check demands that each of these widgets is missing.
        for (const QString &id : buttons)
            EXPECT_EQ(detail->findChild<QWidget *>(id) != nullptr, c.button == id) << id.toStdString();
        if (c.button) {
            QTest::mouseClick(detail->findChild<QWidget *>(*c.button), Qt::LeftButton);
            // The counter runs across the whole table and the GitHub case is the only one with a
            // button, so 1 is right there. Another case with a button would need a count of its
            // own.
            EXPECT_EQ(addRepoOpened, 1);
        }
        UiHarness::shoot(detail.get(), u"projectDetail-"_s + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }

    // With the project's detail held, the same error offers to attach right there.
    fake->listError = nullptr;
    store = std::make_unique<WorkspacesStore>(service);
    addRepo = std::make_unique<AddRepoStore>(service, browser);
    const QString id = fake->workspaces.front().id;
    auto detail = makeDetail(id);
    detail->show();
    // The detail has to arrive before the error is set. The failed reload below then leaves it in
    // the store, and that is what lets the error state offer to attach in place.
    UiHarness::settle([&] { return store->detail().has_value(); });
    fake->listError = api("repo_required", "x", 409);
    test::runTask(store->loadDetail(id));
    UiHarness::flush();
    ASSERT_NE(detail->findChild<QWidget *>(u"workspaceDetail.attachFromError"_s), nullptr);
    EXPECT_TRUE(listLabelTexts(detail.get()).contains(store->detail()->row.displayName));
    fake->listError = nullptr;
    QTest::mouseClick(detail->findChild<QWidget *>(u"workspaceDetail.attachFromError"_s), Qt::LeftButton);
    EXPECT_TRUE(detail->showsAttachRepo());
    EXPECT_EQ(addRepo->attachWorkspaceId, id);
}

TEST_F(DetailFixture, AttachOpensTheSheetAndEndsInTwoReloads)
{
    store = std::make_unique<WorkspacesStore>(service);
    addRepo = std::make_unique<AddRepoStore>(service, browser);
    test::runTask(store->load(true));
    const WorkspaceRowModel target = store->rows()[0];
    auto detail = makeDetail(target.id);
    detail->show();
    UiHarness::settle([&] { return store->detail().has_value(); });
    // Does two things that belong together: it writes the target into the shared add store and
    // opens the sheet that reads it.
    detail->attachRepository(target);
    EXPECT_EQ(addRepo->attachWorkspaceId, target.id);
    EXPECT_TRUE(detail->showsAttachRepo());
    ASSERT_NE(detail->attachSheet(), nullptr);
    EXPECT_TRUE(detail->attachSheet()->isVisible());

    // Drops the calls made while opening the screen, so the counts below belong to the finish step
    // alone.
    service->calls.clear();
    detail->handleAttachFinished();
    // The sheet closes at once, before the reloads that the finish step starts have answered.
    EXPECT_FALSE(detail->showsAttachRepo());
    UiHarness::settle([&] { return service->callsTo(u"getWorkspace"_s).size() == 1; });
    // This count also supports the order check below. A missing entry has index -1, which would
    // pass as being earlier than the detail call, so it must be certain that the list was asked.
    EXPECT_EQ(service->callsTo(u"listWorkspaces"_s).size(), 1);
    // The list first, then the detail.
    EXPECT_LT(service->calls.indexOf(QRegularExpression(u"listWorkspaces.*"_s)),
              service->calls.lastIndexOf(QRegularExpression(u"getWorkspace.*"_s)))
        << service->calls.join(u' ').toStdString();
}

} // namespace
} // namespace vexlor
