// Actions pressed again while the first press is still on its way, live against a slow control
// plane on this machine: a second "Archive project" is turned into nothing and shows no failure;
// "Run now" pressed twice starts two runs and "Duplicate" pressed twice makes two copies, each
// press under a key of its own.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <set>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace repeated_presses_test {

namespace {

// This project owns the automation and has to outlive the archive test, which removes only the
// other one.
const QString keptId = u"ws_shop"_s;
const QString oldId = u"ws_old"_s;
const QString oldName = u"Old prototype"_s;
// Also the stem of the copies' names: a duplicate is looked for as "Daily digest copy".
const QString digest = u"Daily digest"_s;

// Two projects, so that archiving one leaves a row to prove the other untouched, and exactly one
// automation, the base from which the duplicate test counts.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(keptId, u"Shop"_s));
    controlPlane.putWorkspace(workspace(oldId, oldName));
    Automation automation;
    automation.id = u"auto_digest"_s;
    automation.workspaceId = keptId;
    automation.name = digest;
    automation.prompt = u"Summarise yesterday's orders"_s;
    automation.cron = u"0 9 * * 1-5"_s;
    automation.timezone = u"UTC"_s;
    automation.enabled = true;
    automation.createdAt = automation.updatedAt = timestamp(0);
    controlPlane.putAutomation(automation);
}

class RepeatedPresses : public LiveAppTest {
protected:
    RepeatedPresses() : LiveAppTest(&seed) {}
    // Waits for both project rows, since the tests act on the window at once. A fatal failure here
    // keeps the test body from running.
    void SetUp() override
    {
        LiveAppTest::SetUp();
        ASSERT_TRUE(eventually([&] { return projectRow(oldId) && projectRow(keptId); }))
            << "the window shows " << app->shell()->topScreenID().toStdString();
    }

    // Looks the row up afresh on each call and gives null for a hidden one as for a missing one,
    // so a caller can poll it both for a row coming and for a row going.
    QWidget *projectRow(const QString &id) const
    {
        QWidget *row = app->window()->findChild<QWidget *>(u"sidebar.project."_s + id);
        return row && row->isVisible() ? row : nullptr;
    }

    // Opens the context menu of `row` and clicks its item `text`.
    static ::testing::AssertionResult chooseFromMenu(QWidget *row, const QString &text)
    {
        if (!row)
            return ::testing::AssertionFailure() << "no row";
        // A point inside the row near its left edge, halfway down: a row 40 high gives (12, 20).
        // The event carries it both in the row's coordinates and in the screen's.
        const QPoint at(12, row->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        // sendEvent delivers before it returns, so the event may live on the stack. It also means
        // the menu has to open without blocking: a handler that ran the menu to its end would
        // never let the lines below reach it.
        QApplication::sendEvent(row, &event);
        QMenu *menu = nullptr;
        // The assignment inside the condition is meant: it keeps the menu found for use below. No
        // popup, or one that is not a QMenu, gives null and the wait goes on.
        if (!eventually([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }))
            return ::testing::AssertionFailure() << "no menu";
        for (QAction *action : menu->actions())
            if (action->text() == text) {
                // actionGeometry is in the menu's own coordinates, as mouseClick expects.
                // Clicking, rather than triggering the action, goes through the menu as a user
                // would.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return ::testing::AssertionSuccess();
            }
        return ::testing::AssertionFailure() << "no menu item " << text.toStdString();
    }

    // Asks to archive the old project from the sidebar and confirms.
    ::testing::AssertionResult archiveOldProject() const
    {
        // A failed result is passed on as it is, so the test's message still says whether the row,
        // the menu or the item was lacking.
        if (auto result = chooseFromMenu(projectRow(oldId), u"Archive project"_s); !result)
            return result;
        VexlorAlert *alert = nullptr;
        if (!eventually([&] {
                alert = app->window()->findChild<VexlorAlert *>(u"sidebar.archiveProjectAlert"_s);
                return alert && alert->isVisible();
            }))
            return ::testing::AssertionFailure() << "no confirmation";
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == u"Archive project"_s) {
                QTest::mouseClick(button, Qt::LeftButton);
                return ::testing::AssertionSuccess();
            }
        return ::testing::AssertionFailure() << "no Archive project button";
    }

    // The shown row of the automations list titled `name`.
    VexlorCompactRow *automationRow(const QString &name) const
    {
        for (VexlorCompactRow *row : app->window()->findChildren<VexlorCompactRow *>())
            if (row->isVisible() && row->title() == name)
                return row;
        return nullptr;
    }

    // Returns void because the ASSERT macros leave a function with a plain return.
    void openAutomations()
    {
        auto *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
        ASSERT_TRUE(automations);
        QTest::mouseClick(automations, Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return automationRow(digest) != nullptr; }))
            << "the list never showed the automation; on top: " << app->shell()->topScreenID().toStdString();
    }

    // Presses the row menu's `item` twice, the second time while the first press's request is held
    // at the control plane; then lets both through.
    void pressTwiceOverlapping(const std::string &operationId, const QString &item)
    {
        // The hold has to be in place before the first press, or that request could be answered
        // before the second press is made.
        const std::shared_ptr<Latch> held = controlPlane.holdNext(operationId);
        ASSERT_TRUE(chooseFromMenu(automationRow(digest), item));
        // Only once the first request has arrived is the second press sure to overlap it.
        ASSERT_TRUE(eventually([&] { return controlPlane.count(operationId) == 1; }));
        ASSERT_TRUE(chooseFromMenu(automationRow(digest), item));
        // Kept in a variable rather than asserted on the spot: a failed assertion would return
        // before the latch is opened and leave the first request held.
        const bool bothSent = eventually([&] { return controlPlane.count(operationId) == 2; });
        held->open();
        ASSERT_TRUE(bothSent) << "the second press sent nothing";
    }

    // A set, so equal keys fall together: two requests under different keys give size 2, two under
    // one key give size 1.
    std::set<std::string> keysOf(const std::string &operationId) const
    {
        std::set<std::string> keys;
        for (const ControlPlaneRequest &request : controlPlane.requests(operationId)) {
            EXPECT_FALSE(request.idempotencyKey().empty());
            keys.insert(request.idempotencyKey());
        }
        return keys;
    }
};

} // namespace

TEST_F(RepeatedPresses, ASecondArchiveWhileTheFirstRunsShowsNoFailure)
{
    const std::shared_ptr<Latch> slowDelete = controlPlane.holdNext("workspace.delete");
    ASSERT_TRUE(archiveOldProject());
    // The first delete has arrived and is held, so the project is still listed and can be archived
    // a second time.
    ASSERT_TRUE(eventually([&] { return controlPlane.count("workspace.delete") == 1; }));
    ASSERT_TRUE(archiveOldProject()) << "the project could not be archived again while its archive ran";
    // The second archive is turned into nothing at once: the confirmation goes and no alert comes.
    ASSERT_TRUE(eventually([&] {
        // The alert may be destroyed or merely hidden when it closes; either counts as gone.
        auto *confirmation = app->window()->findChild<VexlorAlert *>(u"sidebar.archiveProjectAlert"_s);
        return !confirmation || !confirmation->isVisible();
    }));
    slowDelete->open();

    ASSERT_TRUE(eventually([&] { return !projectRow(oldId); })) << "the archived project is still listed";
    // Read after the row has gone, so a second delete sent while the first was held would show
    // here as 2.
    EXPECT_EQ(controlPlane.count("workspace.delete"), 1u);
    auto *failure = app->window()->findChild<VexlorAlert *>(u"sidebar.archiveFailedAlert"_s);
    // The text is read only when the expectation fails, and then the alert exists, so a null
    // pointer is never followed.
    EXPECT_FALSE(failure && failure->isVisible()) << failure->text().toStdString();
    auto *sidebar = app->window()->findChild<SidebarView *>();
    ASSERT_TRUE(sidebar);
    // Catches a failure the sidebar has recorded even if no alert shows it.
    EXPECT_FALSE(sidebar->archiveFailMessage());
    EXPECT_TRUE(projectRow(keptId));
}

TEST_F(RepeatedPresses, RunNowPressedTwiceStartsTwoRuns)
{
    openAutomations();
    pressTwiceOverlapping("automation.run", u"Run now"_s);
    ASSERT_TRUE(eventually([&] { return controlPlane.automationRuns().size() == 2; }))
        << controlPlane.automationRuns().size() << " run(s) for two presses";
    // Two runs alone would not show how the presses were told apart; the keys do.
    EXPECT_EQ(keysOf("automation.run").size(), 2u) << "the presses went under one key";
    for (const AutomationRun &run : controlPlane.automationRuns())
        EXPECT_EQ(run.automationId, u"auto_digest"_s);
}

TEST_F(RepeatedPresses, DuplicatePressedTwiceMakesTwoCopies)
{
    openAutomations();
    pressTwiceOverlapping("automation.duplicate", u"Duplicate"_s);
    // The seeded automation and its two copies make 3, hence the 1 taken off in the message.
    ASSERT_TRUE(eventually([&] { return controlPlane.automations().size() == 3; }))
        << controlPlane.automations().size() - 1 << " cop(ies) for two presses";
    EXPECT_EQ(keysOf("automation.duplicate").size(), 2u) << "the presses went under one key";
    // The list shows both copies once the reloads have come.
    ASSERT_TRUE(eventually([&] {
        int copies = 0;
        // The sum binds before the comparison and the condition before the +=, so each visible row
        // with the copy's title adds 1. Both copies bear the same title, so they are counted, not
        // looked up.
        for (VexlorCompactRow *row : app->window()->findChildren<VexlorCompactRow *>())
            copies += row->isVisible() && row->title() == digest + u" copy"_s ? 1 : 0;
        return copies == 2;
    }));
}

} // namespace repeated_presses_test
