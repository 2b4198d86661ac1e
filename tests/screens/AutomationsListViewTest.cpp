/*
 * Drives the automations list screen over a real AutomationsStore and a scripted service, so a
 * check can follow a gesture through the store to the recorded service call and back to the rows
 * shown. A test sets holds or failures on the service, builds store and view with make(), then
 * polls with settleRows() or UiHarness::settle() before it reads anything, because loads finish
 * asynchronously. Rows are found by title through row(), and the same row's accessible element
 * through item(). The view's callbacks write into the fixture's created and opened, which the
 * tests read afterwards.
 */
#include "VexlorOS/screens/AutomationsListView.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/AutomationFixtures.h"
#include "VexlorOS/inbox/AutomationMapper.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/screens/AutomationRows.h"
#include "VexlorOS/screens/AutomationsScreensFeature.h"
#include "tests/inbox/AutomationTestZone.h"
#include "tests/screens/AutomationScreensTestSupport.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vexlor::test {
namespace {

using AutomationRows::DotRow;

// The element named `name` in the tree under `root`, as assistive technologies walk it.
QAccessibleInterface *accessibleNamed(QAccessibleInterface *root, const QString &name)
{
    // The null check also serves the recursion: a child that cannot be obtained ends its branch
    // and the search goes on with the next sibling.
    if (!root)
        return nullptr;
    // The element itself is compared before its children, so with duplicate names the one met
    // first in a depth-first walk wins.
    if (root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface *found = accessibleNamed(root->child(i), name))
            return found;
    return nullptr;
}

// The view and the store take raw pointers or shared handles from this fixture, so a test that
// builds more than one screen replaces them in a set order: the view goes first, then make() may
// replace the store.
class AutomationsListViewTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }

    // A null filter means all projects. Calling this again while an old view still exists would
    // destroy the store that view points to, so tests that rebuild the screen call view.reset()
    // beforehand.
    void make(std::optional<QString> filter)
    {
        store = std::make_unique<AutomationsStore>(std::move(filter), service);
        view = std::make_unique<AutomationsListView>(
            store.get(), [this] { ++created; }, [this](const AutomationListItem &item) { opened.push_back(item); });
        // The size is set before show(), so the list is laid out at a fixed size from the start.
        // Showing the view is also what starts the first load.
        view->resize(720, 900);
        view->show();
    }

    // The realised automation rows, top to bottom.
    std::vector<DotRow *> rows() const
    {
        // Returns an empty vector while the view has no list, which lets polling predicates call
        // it at any moment after make(). Other kinds of row and hidden ones are left out.
        std::vector<DotRow *> found;
        if (!view->list())
            return found;
        for (QWidget *widget : view->list()->realisedRows())
            if (auto *row = qobject_cast<DotRow *>(widget); row && row->isVisible())
                found.push_back(row);
        // The list's own order of realised rows is not relied on. Sorting by y makes index 0 the
        // topmost row, which the index-based expectations need.
        std::sort(found.begin(), found.end(), [](DotRow *a, DotRow *b) { return a->y() < b->y(); });
        return found;
    }
    // Searches the rows afresh on each call, so the result fits the current list. It is null when
    // no visible row has the title, and with equal titles the topmost row is returned.
    DotRow *row(const QString &title) const
    {
        for (DotRow *r : rows())
            if (r->title() == title)
                return r;
        return nullptr;
    }
    // Waits for three things together. The row count alone could hold during a reload, when the
    // old rows stay on screen, and an idle store alone could be one whose load has not begun. The
    // result is false if they never hold together, so callers wrap it in ASSERT_TRUE.
    bool settleRows(size_t count)
    {
        return UiHarness::settle([&] {
            return !store->isLoading() && view->currentPage() == AutomationsListView::listPage &&
                   rows().size() == count;
        });
    }
    // Opens the row's context menu as the Menu key would.
    void openMenu(DotRow *r)
    {
        // The event carries the same point twice, in the row's coordinates and in screen
        // coordinates, as Qt expects. sendEvent() delivers it before returning, so the event can
        // live on the stack. The row must not be null.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10), r->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(r, &event);
    }
    // Returns void because ASSERT_TRUE needs that. If the action is missing, the assertion leaves
    // this helper and records the failure, but the calling test carries on with its next
    // statement.
    void choose(DotRow *r, const QString &title)
    {
        openMenu(r);
        QAction *action = popupAction(title);
        ASSERT_TRUE(action) << title.toStdString();
        // Triggering an action from code does not close its menu, unlike a user's click, so the
        // popup is closed by hand below. Left open, it could be the one the next popupAction()
        // call searches.
        action->trigger();
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }
    // The list's child for the row titled `title`: what assistive technologies reach for it.
    QAccessibleInterface *item(const QString &title) const
    {
        // The title is first turned into a visible row and then matched by that row's full
        // accessible name, since the list's children are named with more than the title. An absent
        // row or list stops the loop before its first pass, and null is returned.
        DotRow *shown = row(title);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view->list());
        for (int i = 0; shown && list && i < list->childCount(); ++i)
            if (QAccessibleInterface *child = list->child(i);
                child && child->text(QAccessible::Name) == shown->accessibleName())
                return child;
        return nullptr;
    }
    // Reads the titles and closes the menu without triggering anything, so it can be called for
    // several rows in turn. The result is empty if no popup opened.
    QStringList menuTitles(DotRow *r)
    {
        openMenu(r);
        QStringList titles;
        if (auto *menu = QApplication::activePopupWidget()) {
            for (QAction *action : menu->actions())
                titles.append(action->text());
            menu->close();
        }
        return titles;
    }

    // Members are destroyed in reverse order: the view goes before the store it points to, the
    // store before this handle to the service, and the zone last of them.
    ScopedSystemZone zone{"America/New_York"};
    std::shared_ptr<ScriptedAutomationsService> service = ScriptedAutomationsService::overFixtures();
    std::unique_ptr<AutomationsStore> store;
    std::unique_ptr<AutomationsListView> view;
    // Neither this count nor the opened list is cleared by make(), so values add up when one test
    // builds several screens.
    int created = 0;
    std::vector<AutomationListItem> opened;
};

TEST_F(AutomationsListViewTest, AllProjectsShowsEveryRowWithItsProject)
{
    make(std::nullopt);
    ASSERT_TRUE(settleRows(3));
    EXPECT_EQ(view->objectName(), u"S-AUTOMATIONS"_s);
    EXPECT_EQ(view->windowTitle(), u"Automations"_s);
    // These pointers are kept for the whole test, which is possible because nothing here changes
    // the list: the menus are opened and closed, but no action is chosen.
    const std::vector<DotRow *> shown = rows();
    EXPECT_EQ(shown[0]->title(), u"Morning docs"_s);
    EXPECT_EQ(shown[1]->title(), u"Nightly scan"_s);
    EXPECT_EQ(shown[2]->title(), u"Other project ping"_s);

    const AutomationListItem &morning = AutomationFixtures::morningDocs();
    // The parts are project, schedule, next run and last outcome. The next run is expected as the
    // plain UTC string, not converted to the fixture's zone, where 13:00Z in July would read
    // 09:00.
    EXPECT_EQ(shown[0]->subtitle(),
              u"Demo · "_s + morning.scheduleSummary + u" · Next 2026-07-13T13:00:00.000Z · Succeeded"_s);
    EXPECT_EQ(shown[0]->accessibleName(), AutomationMapper::listAccessibilityLabel(morning, u"Demo"_s));
    EXPECT_EQ(shown[0]->dot()->status(), VexlorStatusKind::success);
    EXPECT_EQ(shown[0]->trailingLabel()->text(), u"Enabled"_s);
    EXPECT_TRUE(shown[0]->showsChevron());

    // Disabled: no "Next" part even with a next run in the past data, an idle dot, "Enable" first.
    EXPECT_FALSE(shown[1]->subtitle()->contains(u"Next"_s));
    EXPECT_TRUE(shown[1]->subtitle()->startsWith(u"Demo · "_s));
    EXPECT_EQ(shown[1]->dot()->status(), VexlorStatusKind::idle);
    EXPECT_EQ(shown[1]->trailingLabel()->text(), u"Disabled"_s);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(menuTitles(shown[1]), (QStringList{u"Enable"_s, u"Run now"_s, u"Duplicate"_s, u"Delete"_s}));
    // The first entry depends on the row's state: this automation is enabled, so it offers the
    // opposite switch from the row above.
    EXPECT_EQ(menuTitles(shown[0]).first(), u"Disable"_s);

    EXPECT_TRUE(shown[2]->subtitle()->startsWith(u"Other Project · "_s));
    // Dividers between rows, none under the last.
    EXPECT_TRUE(shown[0]->showsDivider());
    EXPECT_TRUE(shown[1]->showsDivider());
    EXPECT_FALSE(shown[2]->showsDivider());
    UiHarness::shoot(view.get(), u"automations-list"_s);
}

TEST_F(AutomationsListViewTest, ProjectFilterShowsCaptionAndNoProjectNames)
{
    make(u"ws_demo"_s);
    // Two of the three fixture automations belong to this project; the third, from Other Project,
    // must not appear.
    ASSERT_TRUE(settleRows(2));
    // The label is looked up by its accessible name, which says it is a filter, while its visible
    // text is just the project's name.
    VexlorLabel *caption = findByName<VexlorLabel>(view.get(), u"Filtered to Demo"_s);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), u"Demo"_s);
    // With one project shown, its name would be the same on each row, so it is absent from both
    // the visible subtitle and the accessible name.
    for (DotRow *r : rows()) {
        EXPECT_FALSE(r->subtitle()->contains(u"Demo"_s)) << r->subtitle()->toStdString();
        EXPECT_FALSE(r->accessibleName().contains(u"Demo"_s)) << r->accessibleName().toStdString();
    }
    // The filter has to travel with the very first request to the service, not be applied to a
    // complete list afterwards.
    EXPECT_EQ(service->calls.first(), u"list(ws_demo)"_s);
    UiHarness::shoot(view.get(), u"automations-list-filtered"_s);
}

TEST_F(AutomationsListViewTest, PlaceholderOnlyWhileTheFirstLoadHasNoItems)
{
    // The hold has to be in place before make(), because showing the view starts the load that it
    // must catch.
    service->held.insert(u"list"_s);
    make(std::nullopt);
    ASSERT_TRUE(UiHarness::settle([&] { return store->isLoading(); }));
    UiHarness::flush();
    EXPECT_EQ(view->currentPage(), AutomationsListView::loadingPage);
    EXPECT_TRUE(findByName<VexlorSkeletonRows>(view.get(), u"Loading automations"_s));
    service->gate->open();
    ASSERT_TRUE(settleRows(3));

    // A reload (coming back into view) keeps the rows on screen while it runs.
    service->gate = std::make_shared<AutomationTestGate>();
    // Hiding and showing the view starts the reload. "list" is still held, and the new gate is
    // closed, so the reload stays pending while the checks below look at the screen.
    view->hide();
    view->show();
    ASSERT_TRUE(UiHarness::settle([&] { return store->isLoading(); }));
    UiHarness::flush();
    EXPECT_EQ(view->currentPage(), AutomationsListView::listPage);
    EXPECT_EQ(rows().size(), 3u);
    // One call came from the first load and one from the reload, so becoming visible again caused
    // a single further request.
    EXPECT_EQ(service->count(u"list"_s), 2);
    service->gate->open();
    ASSERT_TRUE(UiHarness::settle([&] { return !store->isLoading(); }));
}

// A first load that fails: the empty state, with the failure above it and a Retry that works.
TEST_F(AutomationsListViewTest, FailedFirstLoadShowsTheErrorAboveTheEmptyState)
{
    service->fail(u"list"_s);
    make(std::nullopt);
    // Waits for the error and the empty page together: an idle store without an error could be one
    // that has not yet started loading.
    ASSERT_TRUE(UiHarness::settle([&] {
        return !store->isLoading() && store->errorMessage() && view->currentPage() == AutomationsListView::emptyPage;
    }));
    UiHarness::flush();
    auto *empty = view->findChild<VexlorEmptyState *>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->titleLabel()->text(), u"No automations"_s);
    EXPECT_EQ(empty->messageLabel()->text(), u"Create a schedule to launch sessions automatically."_s);
    auto *banner = view->findChild<VexlorInlineError *>();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->accessibleName(), u"Automations"_s);
    EXPECT_EQ(vexlorAccessibleValue(banner), u"Could not load automations"_s);
    // Both tops are mapped into the view's coordinates because the two widgets may have different
    // parents. The smaller y is the one higher on screen.
    EXPECT_LT(banner->mapTo(view.get(), QPoint()).y(), empty->mapTo(view.get(), QPoint()).y());
    UiHarness::shoot(view.get(), u"automations-empty-error"_s);

    // "Create automation" in the empty state raises onCreate.
    QTest::mouseClick(empty->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(created, 1);

    // The scripted failure is lifted before Retry is pressed, so the same request now succeeds and
    // brings the three rows.
    service->failures.clear();
    ASSERT_TRUE(banner->retryButton());
    EXPECT_EQ(banner->retryButton()->title(), u"Retry"_s);
    QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(settleRows(3));
    EXPECT_FALSE(store->errorMessage());
    // A cleared error may leave a hidden banner behind or no banner at all. The loop accepts both
    // and fails only for one still showing.
    for (VexlorInlineError *left : view->findChildren<VexlorInlineError *>())
        EXPECT_FALSE(left->isVisible());
}

TEST_F(AutomationsListViewTest, FailedActionShowsTheBannerAboveTheRows)
{
    make(std::nullopt);
    ASSERT_TRUE(settleRows(3));
    // The failure is scripted after the first load has settled and for this one operation, so the
    // rows stay available below the banner.
    service->fail(u"duplicate"_s);
    choose(row(u"Morning docs"_s), u"Duplicate"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return store->errorMessage().has_value(); }));
    UiHarness::flush();
    VexlorInlineError *banner = nullptr;
    // The banner is searched for again on each poll, since it may be created only after the store
    // has set its error. Once the predicate holds, the pointer is the one checked below.
    ASSERT_TRUE(UiHarness::settle([&] {
        banner = view->findChild<VexlorInlineError *>();
        return banner && banner->isVisible();
    }));
    EXPECT_EQ(vexlorAccessibleValue(banner), u"Duplicate failed"_s);
    EXPECT_LT(banner->mapTo(view.get(), QPoint()).y(), row(u"Morning docs"_s)->mapTo(view.get(), QPoint()).y());
    EXPECT_EQ(rows().size(), 3u);
    UiHarness::shoot(view.get(), u"automations-list-error"_s);
}

TEST_F(AutomationsListViewTest, RowMenuActionsReachTheStore)
{
    make(std::nullopt);
    ASSERT_TRUE(settleRows(3));
    // Two quick duplications are two duplications.
    choose(row(u"Morning docs"_s), u"Duplicate"_s);
    choose(row(u"Morning docs"_s), u"Duplicate"_s);
    // Waits for the store to be idle as well as for both calls, so the next row is looked up in a
    // list that is no longer reloading.
    ASSERT_TRUE(UiHarness::settle([&] { return service->fixture->duplicateCalls.size() == 2 && !store->isLoading(); }));
    EXPECT_EQ(service->fixture->duplicateCalls, (QStringList{u"auto_morning"_s, u"auto_morning"_s}));

    choose(row(u"Nightly scan"_s), u"Enable"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return service->count(u"setEnabled"_s) == 1 && !store->isLoading(); }));
    // Reads the service's own data, which shows that the change arrived there and not merely that
    // the row looks different.
    EXPECT_TRUE(service->fixture->items.at(u"auto_nightly"_s).enabled);

    choose(row(u"Other project ping"_s), u"Run now"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return service->fixture->runNowCalls.size() == 1; }));
    EXPECT_EQ(service->fixture->runNowCalls, QStringList{u"auto_other"_s});
}

// The outcome the store announces after a row action is spoken by the screen, once each time,
// the same outcome again included; a failed action says nothing (its text is in the banner).
TEST_F(AutomationsListViewTest, TheStoresAnnouncementsAreSpoken)
{
    make(std::nullopt);
    ASSERT_TRUE(settleRows(3));
    HeardAnnouncements heard;
    QStringList said;
    // Collects announcements into said until it holds at least count of them and the store is
    // idle. The count is a total since the last said.clear(), not the number expected from one
    // action.
    const auto hear = [&](int count) {
        const bool settled = UiHarness::settle([&] {
            said += heard.take();
            return said.size() >= count && !store->isLoading();
        });
        // Takes once more after a flush to catch surplus announcements. An outcome spoken twice
        // would then make said longer than the expected list, and the comparison would fail.
        UiHarness::flush();
        said += heard.take();
        return settled;
    };
    choose(row(u"Morning docs"_s), u"Disable"_s);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(said, QStringList{u"Automation disabled"_s});
    said.clear();
    // The same words twice are said twice; a run that overlaps says so.
    choose(row(u"Other project ping"_s), u"Run now"_s);
    ASSERT_TRUE(hear(1));
    choose(row(u"Nightly scan"_s), u"Run now"_s);
    // The count rises to 2 and then 3 because said is not cleared between these runs. Runs of two
    // different automations both start; the second run of Nightly scan meets its own first one and
    // is reported as skipped.
    ASSERT_TRUE(hear(2));
    choose(row(u"Nightly scan"_s), u"Run now"_s);
    ASSERT_TRUE(hear(3));
    EXPECT_EQ(said,
              (QStringList{u"Automation run started"_s, u"Automation run started"_s, u"Skipped — already running"_s}))
        << said.join(u'|').toStdString();
    said.clear();

    service->fail(u"duplicate"_s);
    choose(row(u"Morning docs"_s), u"Duplicate"_s);
    // There is no announcement to wait for here, so the test waits for the error instead. Flushing
    // before the final take gives a wrongly spoken message the chance to be heard.
    ASSERT_TRUE(UiHarness::settle([&] { return store->errorMessage().has_value(); }));
    UiHarness::flush();
    EXPECT_EQ(heard.take(), QStringList{});
}

// A screen reader reaches the row's menu through the list's own child for the row, without
// opening it: "Press" opens the automation, the menu's items do what choosing them does.
TEST_F(AutomationsListViewTest, TheListsItemsOfferTheRowMenus)
{
    make(std::nullopt);
    ASSERT_TRUE(settleRows(3));
    const QString press = QAccessibleActionInterface::pressAction();
    const QString focus = QAccessibleActionInterface::setFocusAction();
    ASSERT_TRUE(item(u"Morning docs"_s) && item(u"Nightly scan"_s) && item(u"Other project ping"_s));
    // The names are in a fixed order: press first, the menu's entries in their menu order, then
    // setting the focus. The menu's entries go by their visible titles, which is also how
    // doAction() picks them below.
    EXPECT_EQ(item(u"Morning docs"_s)->actionInterface()->actionNames(),
              (QStringList{press, u"Disable"_s, u"Run now"_s, u"Duplicate"_s, u"Delete"_s, focus}));
    EXPECT_EQ(item(u"Nightly scan"_s)->actionInterface()->actionNames(),
              (QStringList{press, u"Enable"_s, u"Run now"_s, u"Duplicate"_s, u"Delete"_s, focus}));

    item(u"Nightly scan"_s)->actionInterface()->doAction(u"Enable"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return service->count(u"setEnabled"_s) == 1 && !store->isLoading(); }));
    EXPECT_TRUE(service->fixture->items.at(u"auto_nightly"_s).enabled);
    // The element is looked up on each poll and may be null while the list changes. Index 1 is the
    // first menu entry, after press; value() gives an empty string instead of failing if the list
    // is shorter.
    ASSERT_TRUE(UiHarness::settle([&] {
        QAccessibleInterface *nightly = item(u"Nightly scan"_s);
        return nightly && nightly->actionInterface()->actionNames().value(1) == u"Disable"_s;
    }));

    item(u"Other project ping"_s)->actionInterface()->doAction(u"Run now"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return service->fixture->runNowCalls.size() == 1 && !store->isLoading(); }));
    EXPECT_EQ(service->fixture->runNowCalls, QStringList{u"auto_other"_s});

    item(u"Morning docs"_s)->actionInterface()->doAction(u"Duplicate"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return service->fixture->duplicateCalls.size() == 1 && !store->isLoading(); }));
    EXPECT_EQ(service->fixture->duplicateCalls, QStringList{u"auto_morning"_s});

    item(u"Morning docs"_s)->actionInterface()->doAction(press);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, u"auto_morning"_s);

    // Delete takes the same way as from the menu: it records the pending automation and shows the
    // confirmation, and no service call has been made yet.
    item(u"Other project ping"_s)->actionInterface()->doAction(u"Delete"_s);
    ASSERT_TRUE(view->pendingDelete());
    EXPECT_EQ(view->pendingDelete()->id, u"auto_other"_s);
    ASSERT_TRUE(view->deleteConfirmation());
    EXPECT_TRUE(view->deleteConfirmation()->isVisible());
    EXPECT_EQ(service->count(u"delete"_s), 0) << "deleting still asks first";
}

TEST_F(AutomationsListViewTest, DeleteAsksFirstAndOnlyDeleteDeletes)
{
    // The keys that answer a dialog are pressed where the focus is when it opens: none deletes.
    enum class Answer { cancel, key, remove };
    // The key matters for Answer::key alone; the two button answers leave it at its default.
    struct Case {
        Answer answer;
        Qt::Key key = Qt::Key_unknown;
    };
    for (const auto [answer, key] :
         {Case{Answer::cancel}, Case{Answer::key, Qt::Key_Escape}, Case{Answer::key, Qt::Key_Return},
          Case{Answer::key, Qt::Key_Enter}, Case{Answer::remove}}) {
        SCOPED_TRACE(answer == Answer::key ? QKeySequence(key).toString().toStdString() : "button");
        // Each round gets its own service, so its data holds three automations again and its count
        // of delete calls starts at zero.
        service = ScriptedAutomationsService::overFixtures();
        make(std::nullopt);
        ASSERT_TRUE(settleRows(3));
        choose(row(u"Nightly scan"_s), u"Delete"_s);
        ASSERT_TRUE(view->pendingDelete());
        auto *alert = qobject_cast<QMessageBox *>(view->deleteConfirmation());
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), u"Delete automation?"_s);
        EXPECT_EQ(alert->informativeText(), u"“Nightly scan” will be removed."_s);
        QAbstractButton *remove = nullptr;
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == u"Delete"_s)
                remove = button;
            if (button->text() == u"Cancel"_s)
                cancel = button;
        }
        ASSERT_TRUE(remove && cancel);
        // The roles matter for the keys: a message box takes its reject button as the answer to
        // Escape, so Cancel must have that role and Delete must not.
        EXPECT_EQ(alert->buttonRole(remove), QMessageBox::DestructiveRole);
        EXPECT_EQ(alert->buttonRole(cancel), QMessageBox::RejectRole);
        UiHarness::shoot(alert, u"automations-delete-alert"_s);

        switch (answer) {
        case Answer::cancel:
            QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        case Answer::key:
            // The alert is made the active window so that one of its widgets can hold the focus.
            // The key then goes to that widget, which means Return and Enter answer with whatever
            // the alert focuses on opening.
            QApplication::setActiveWindow(alert);
            ASSERT_TRUE(UiHarness::settle([&] { return alert->focusWidget() != nullptr; }));
            QTest::keyClick(alert->focusWidget(), key);
            break;
        case Answer::remove:
            QTest::mouseClick(remove, Qt::LeftButton);
            break;
        }
        // Read at once, without settling: the pending automation and the alert must both be gone
        // by the time the click or key press returns, whichever answer was given.
        EXPECT_FALSE(view->pendingDelete());
        EXPECT_FALSE(view->deleteConfirmation());
        if (answer == Answer::remove) {
            ASSERT_TRUE(settleRows(2));
            EXPECT_EQ(service->count(u"delete"_s), 1);
            EXPECT_TRUE(service->calls.contains(u"delete(auto_nightly)"_s));
        } else {
            // Flushing first lets a delayed delete call arrive, so a count of zero says more than
            // that nothing has happened yet.
            UiHarness::flush();
            EXPECT_EQ(service->count(u"delete"_s), 0);
            EXPECT_EQ(rows().size(), 3u);
        }
        // The view is destroyed before the store it points to, and both before make() builds the
        // next round's pair.
        view.reset();
        store.reset();
    }
}

// An automation deleted from its row's menu while the row holds the focus: once it is gone the
// focus is on the row that took its place, else the one before it when it was the last, and on the
// empty state's Create automation when none is left; never nothing, nor the window's first control.
TEST_F(AutomationsListViewTest, DeletingTheFocusedRowHandsTheFocusToTheRowThatTakesItsPlace)
{
    make(std::nullopt);
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(settleRows(3));
    const auto titles = [&] {
        QStringList shown;
        for (DotRow *r : rows())
            shown << r->title();
        return shown;
    };
    // The titles are copied before anything is deleted, because the steps name rows by their
    // original positions.
    const QStringList start = titles();
    struct Step {
        QString deleted;
        QString expected; // empty: the empty state's button
    };
    // With rows A, B, C: deleting A leaves B in its place; deleting C, now the last, falls back to
    // B; deleting B empties the list, so the focus goes to the create button.
    const Step steps[] = {{start[0], start[1]}, {start[2], start[1]}, {start[1], QString()}};
    size_t left = 3;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.deleted.toStdString());
        DotRow *deleted = row(step.deleted);
        ASSERT_TRUE(deleted);
        deleted->setFocus(Qt::OtherFocusReason);
        // The row must really hold the focus before its menu is opened, or the test would not show
        // what happens to a focus that is lost with its row.
        ASSERT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == deleted; }));
        choose(deleted, u"Delete"_s);
        auto *alert = qobject_cast<QMessageBox *>(view->deleteConfirmation());
        ASSERT_TRUE(alert);
        QAbstractButton *remove = nullptr;
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == u"Delete"_s)
                remove = button;
        ASSERT_TRUE(remove);
        remove->click();
        --left;
        // settleRows(0) could not serve for the last step, since it requires the list page and an
        // empty list shows the empty page instead.
        if (left > 0) {
            ASSERT_TRUE(settleRows(left));
        } else {
            ASSERT_TRUE(UiHarness::settle([&] { return view->currentPage() == AutomationsListView::emptyPage; }));
        }
        // The window takes the keyboard back from the closed alert, as a window manager gives it.
        QApplication::setActiveWindow(view.get());
        UiHarness::flush();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing holds the focus";
        if (!step.expected.isEmpty()) {
            EXPECT_EQ(focus, row(step.expected)) << focus->accessibleName().toStdString();
        } else {
            auto *empty = view->findChild<VexlorEmptyState *>();
            ASSERT_TRUE(empty && empty->primaryButton());
            EXPECT_EQ(focus, empty->primaryButton()) << focus->accessibleName().toStdString();
            EXPECT_TRUE(focus->isVisible());
        }
    }
}

TEST_F(AutomationsListViewTest, ClickOpensTheRowAndChangesNothing)
{
    make(std::nullopt);
    ASSERT_TRUE(settleRows(3));
    // A copy of the call log is compared after a flush, so a click that also caused a request,
    // even a delayed one, would be noticed.
    const QStringList before = service->calls;
    QTest::mouseClick(row(u"Other project ping"_s), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], AutomationFixtures::otherProjectPing());
    UiHarness::flush();
    EXPECT_EQ(service->calls, before);

    // The toolbar's create button.
    auto *plus = findByName(view.get(), u"Create automation"_s);
    ASSERT_TRUE(plus);
    QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_EQ(created, 1);
}

// An automation belongs to a project. Without a project filter the two create buttons ask for it
// first, listing the projects by name; a choice closes the chooser and hands that project on,
// Cancel hands nothing on. With a filter, or with no project known, they create at once.
TEST_F(AutomationsListViewTest, CreatingWithoutAProjectFilterAsksForTheProjectFirst)
{
    // Without the fixture data the list comes back empty, which puts the empty state's create
    // button on screen next to the toolbar's.
    service->fixture.reset();
    // Named so that the order by name is not the order by id.
    service->namesResult = {{u"ws_a"_s, u"Zeta"_s}, {u"ws_z"_s, u"alpha"_s}};
    make(std::nullopt);
    std::vector<QString> chosen;
    view->setOnCreateInProject([&](const QString &id) { chosen.push_back(id); });
    // Also waits for the project names, so the chooser below opens with its rows already known.
    // The case where they come later is tested at the end.
    ASSERT_TRUE(UiHarness::settle([&] {
        return !store->isLoading() && view->currentPage() == AutomationsListView::emptyPage &&
               !store->workspaceNames().empty();
    }));
    std::vector<QWidget *> createButtons;
    for (QWidget *widget : view->findChildren<QWidget *>())
        if (widget->accessibleName() == u"Create automation"_s && widget->isVisible())
            createButtons.push_back(widget);
    ASSERT_EQ(createButtons.size(), 2u) << "the toolbar's and the empty state's";

    bool shot = false;
    for (QWidget *button : createButtons) {
        // Both answers are tried from both buttons, four rounds in all. Within the loop this name
        // hides the fixture's choose().
        for (const bool choose : {true, false}) {
            SCOPED_TRACE(choose ? "choose" : "cancel");
            chosen.clear();
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(
                UiHarness::settle([&] { return view->projectChooser() && view->projectChooser()->isVisible(); }));
            // A QPointer turns null when its widget is destroyed, so the wait below can tell a
            // chooser that was deleted from one that was merely hidden.
            QPointer<QWidget> chooser = view->projectChooser();
            EXPECT_EQ(chooser->windowTitle(), u"Choose project"_s);
            std::vector<VexlorCompactRow *> rows;
            for (VexlorCompactRow *r : chooser->findChildren<VexlorCompactRow *>())
                rows.push_back(r);
            std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
            ASSERT_EQ(rows.size(), 2u);
            // The names are ordered without regard to case: by character code "Zeta" would precede
            // "alpha", as Z is 90 and a is 97, and by id ws_a would also put Zeta first.
            EXPECT_EQ(rows[0]->title(), u"alpha"_s);
            EXPECT_EQ(rows[1]->title(), u"Zeta"_s);
            EXPECT_EQ(rows[1]->accessibleName(), u"New automation in Zeta"_s);
            if (!shot) {
                UiHarness::shoot(chooser, u"automations-project-chooser"_s);
                shot = true;
            }
            if (choose) {
                QTest::mouseClick(rows[1], Qt::LeftButton);
            } else {
                auto *cancel = findByName(chooser.data(), u"Cancel"_s);
                ASSERT_TRUE(cancel);
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
            ASSERT_TRUE(UiHarness::settle([&] { return chooser.isNull() && !view->projectChooser(); }));
            // The second row is Zeta, whose id is ws_a, so a choice hands on the id and not the
            // name shown. Cancelling leaves the list empty.
            EXPECT_EQ(chosen, choose ? std::vector<QString>{u"ws_a"_s} : std::vector<QString>{});
            // Once a project has been asked for, the plain create callback is not raised as well,
            // whether the user chose or cancelled.
            EXPECT_EQ(created, 0);
        }
    }

    // The chooser's rows as a screen reader finds them in the sheet: buttons named for what they
    // do, pressed through their element.
    chosen.clear();
    QTest::mouseClick(createButtons.front(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return view->projectChooser() && view->projectChooser()->isVisible(); }));
    QPointer<QWidget> chooser = view->projectChooser();
    QAccessibleInterface *zeta =
        accessibleNamed(QAccessible::queryAccessibleInterface(chooser), u"New automation in Zeta"_s);
    ASSERT_TRUE(zeta && zeta->actionInterface());
    EXPECT_EQ(zeta->role(), QAccessible::Button);
    EXPECT_EQ(zeta->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    zeta->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(UiHarness::settle([&] { return chooser.isNull() && !view->projectChooser(); }));
    EXPECT_EQ(chosen, std::vector<QString>{u"ws_a"_s});

    // With a project filter: no question.
    view.reset();
    make(u"ws_a"_s);
    view->setOnCreateInProject([&](const QString &id) { chosen.push_back(id); });
    ASSERT_TRUE(UiHarness::settle([&] { return !store->isLoading() && !store->workspaceNames().empty(); }));
    chosen.clear();
    QTest::mouseClick(findByName(view.get(), u"Create automation"_s), Qt::LeftButton);
    // This is the first plain creation in the test, as the rounds above left the count at zero.
    // The next screen raises it to 2.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(view->projectChooser(), nullptr);

    // No project known (none, or their names did not load): the editor says where to create one.
    service->namesResult = {};
    view.reset();
    make(std::nullopt);
    view->setOnCreateInProject([&](const QString &id) { chosen.push_back(id); });
    ASSERT_TRUE(UiHarness::settle(
        [&] { return !store->isLoading() && view->currentPage() == AutomationsListView::emptyPage; }));
    QTest::mouseClick(findByName(view.get(), u"Create automation"_s), Qt::LeftButton);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(view->projectChooser(), nullptr);
    EXPECT_TRUE(chosen.empty());

    // Asked before the first load has brought the names: the chooser lists them once they come.
    service->namesResult = {{u"ws_a"_s, u"Zeta"_s}};
    service->held = {u"workspaceNames"_s};
    view.reset();
    make(std::nullopt);
    view->setOnCreateInProject([&](const QString &id) { chosen.push_back(id); });
    ASSERT_TRUE(UiHarness::settle([&] { return store->isLoading(); }));
    QTest::mouseClick(findByName(view.get(), u"Create automation"_s), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return view->projectChooser() && view->projectChooser()->isVisible(); }));
    // Still 2 from the previous screen: names that are on their way open the chooser, unlike names
    // known to be absent, which create at once.
    EXPECT_EQ(created, 2);
    service->gate->open();
    // The chooser opened before the names were there, so the row is awaited inside the open sheet
    // after the gate lets them through.
    ASSERT_TRUE(UiHarness::settle(
        [&] { return view->projectChooser() && findByName(view->projectChooser(), u"New automation in Zeta"_s); }));
    QTest::mouseClick(findByName(view->projectChooser(), u"New automation in Zeta"_s), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return !view->projectChooser(); }));
    EXPECT_EQ(chosen, std::vector<QString>{u"ws_a"_s});
}

TEST_F(AutomationsListViewTest, FeatureMakesAScreenWithItsOwnStore)
{
    const AutomationsScreensFeature feature{AutomationsFeature{service}};
    std::unique_ptr<AutomationsListView> a = feature.makeListView(u"ws_other"_s);
    std::unique_ptr<AutomationsListView> b = feature.makeListView(std::nullopt);
    ASSERT_TRUE(a->store() && b->store());
    EXPECT_NE(a->store(), b->store());
    // The view is the store's QObject parent, so the store lives as long as its screen and is
    // deleted with it.
    EXPECT_EQ(a->store()->parent(), a.get());
    EXPECT_EQ(a->store()->workspaceFilter(), u"ws_other"_s);
    a->show();
    // Showing the view starts its load. The filter leaves one of the three fixture automations,
    // which shows that it reached the store made by the feature.
    ASSERT_TRUE(UiHarness::settle([&] { return a->store()->items().size() == 1; }));
    EXPECT_EQ(a->store()->items()[0].id, u"auto_other"_s);
}

} // namespace
} // namespace vexlor::test
