/*
 * Tests the subagent views from the pure status and label rules up to the cards, the detail
 * screen, the floating pill and its list sheet. Two rigs carry most of it: one shows a detail
 * screen over a real store, the other puts the pill on a host window, both with a counting service
 * and gated pauses. A test acts, lets the event loop settle until a condition holds, then checks
 * widgets, service calls and the intervals asked for. Service flags have to be set before the view
 * that should meet them is shown.
 */
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/inbox/SubagentStatusCopy.h"
#include "VexlorOS/inbox/SubagentsStore.h"
#include "VexlorOS/screens/session/ContextRingView.h"
#include "VexlorOS/screens/session/SubagentCardLoaderView.h"
#include "VexlorOS/screens/session/SubagentCardView.h"
#include "VexlorOS/screens/session/SubagentChromeDots.h"
#include "VexlorOS/screens/session/SubagentChromePill.h"
#include "VexlorOS/screens/session/SubagentDetailView.h"
#include "VexlorOS/screens/session/SubagentListSheet.h"
#include "VexlorOS/screens/session/SubagentViewLogic.h"
#include "VexlorOS/screens/session/SubagentsFeature.h"
#include "tests/screens/session/SubagentTestService.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor::test {
namespace {

using S = LifecycleStatusChild;
using StatusKind = VexlorStatusKind;

// Runs each status through the logic and then through a real card, so a card that stops following
// the logic fails as well. Saving and syncing are the rows where card and header part: the card
// spins, while the header dot shows waiting.
TEST(SubagentViewLogic, TheTwelveStatusesGiveIndicatorDotAndLabel)
{
    // `cardDot` is compared only in rows without a spinner; in the others its value is not
    // checked.
    struct Row {
        S status;
        bool spinner;
        StatusKind cardDot;
        StatusKind headerDot;
        const char16_t *label;
    };
    const Row rows[] = {
        {S::settingUp, true, StatusKind::running, StatusKind::running, u"Setting up"},
        {S::queued, true, StatusKind::running, StatusKind::running, u"Queued"},
        {S::running, true, StatusKind::running, StatusKind::running, u"Running"},
        {S::retrying, true, StatusKind::running, StatusKind::running, u"Retrying"},
        {S::saving, true, StatusKind::running, StatusKind::waiting, u"Saving"},
        {S::syncing, true, StatusKind::running, StatusKind::waiting, u"Syncing"},
        {S::pausedSync, false, StatusKind::warning, StatusKind::warning, u"Needs attention"},
        {S::pausedConflict, false, StatusKind::warning, StatusKind::warning, u"Needs attention"},
        {S::completed, false, StatusKind::success, StatusKind::success, u"Completed"},
        {S::failed, false, StatusKind::danger, StatusKind::danger, u"Failed"},
        {S::cancelled, false, StatusKind::idle, StatusKind::idle, u"Cancelled"},
        {S::timedOut, false, StatusKind::danger, StatusKind::danger, u"Timed out"},
    };
    for (const Row &row : rows) {
        // Names the status in each failure of this round, as the rows share the same assertions.
        SCOPED_TRACE(toRaw(row.status).toStdString());
        const SubagentViewLogic::CardIndicator indicator = SubagentViewLogic::cardIndicator(row.status);
        EXPECT_EQ(indicator.spinner, row.spinner);
        if (!row.spinner) {
            EXPECT_EQ(indicator.dot, row.cardDot);
        }
        EXPECT_EQ(SubagentViewLogic::headerDot(row.status), row.headerDot);
        EXPECT_EQ(SubagentStatusCopy::statusLabel(row.status), QString::fromUtf16(row.label));

        // The card draws the same: a spinner (the running form of the dot) or the dot's kind.
        SubagentCardModel card;
        card.id = u"x"_s;
        card.status = row.status;
        SubagentCardView view(card, {});
        EXPECT_EQ(view.indicator()->showsSpinner(), row.spinner);
        if (!row.spinner) {
            EXPECT_EQ(view.indicator()->status(), row.cardDot);
        }
    }
}

// The line depends on two inputs: a writing subagent gets the text of its sync status, or none
// when the status is absent, and a read-only one gets none whatever the status says.
TEST(SubagentViewLogic, SyncLineOnlyForAWritingSubagentWithASyncStatus)
{
    using Sync = SyncStatus;
    const std::pair<std::optional<Sync>, std::optional<QString>> writing[] = {
        {Sync::ready, u"Ready"_s},
        {Sync::setup, u"Setting up project"_s},
        {Sync::syncing, u"Saving changes"_s},
        {Sync::pausedSync, u"Needs attention — can't reach project storage"_s},
        {Sync::pausedConflict, u"Needs attention — changes conflicted"_s},
        {Sync::writeDenied, u"Write not allowed"_s},
        {Sync::unavailable, u"Project unavailable"_s},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[sync, text] : writing) {
        EXPECT_EQ(SubagentViewLogic::syncLine(SubagentMode::writing, sync), text);
        EXPECT_EQ(SubagentViewLogic::syncLine(SubagentMode::readOnly, sync), std::nullopt) << "read-only: never";
    }
    // Zero is a generation like others here, not a sign that the line should be left out.
    EXPECT_EQ(SubagentViewLogic::generationLine(0), u"Generation 0"_s);
}

TEST(SubagentViewLogic, KindLabelsOfTranscriptLines)
{
    using T = TranscriptItemType;
    const std::pair<T, QString> rows[] = {
        {T::userPrompt, u"Prompt"_s},           {T::assistantNarrative, u"Subagent"_s},
        {T::thoughtLabel, u"Thinking"_s},       {T::progressLabel, u"Progress"_s},
        {T::activitySummary, u"Activity"_s},    {T::outcomeSummary, u"Outcome"_s},
        {T::compactionNotice, u"Compaction"_s}, {T::statusNotice, u"Status"_s},
        {T::systemNotice, u"Status"_s},         {T::todoProjection, u"Update"_s},
        {T::subagentCard, u"Update"_s},         {T::secretField, u"Update"_s},
        {T::indexingProgress, u"Update"_s},
    };
    for (const auto &[type, label] : rows)
        EXPECT_EQ(SubagentViewLogic::kindLabel(type), label) << toRaw(type).toStdString();
    // The spoken form joins the kind's label and the text with a colon, so a listener hears who or
    // what the line comes from.
    EXPECT_EQ(SubagentViewLogic::lineAccessibilityLabel({u"l"_s, u"Done."_s, T::outcomeSummary, {}}),
              u"Outcome: Done."_s);
}

// The title holds markup and an ampersand to check that the spoken name repeats it unchanged. The
// name is built from title, status, mode and teaser, and an empty teaser adds neither text nor a
// trailing comma.
TEST(SubagentCardView, OneButtonWithTheSpokenSummaryThatRaisesItsAction)
{
    UiHarness::pin();
    SubagentCardModel card;
    card.id = u"sub_9"_s;
    card.title = u"<b>Fix & ship</b>"_s;
    card.status = S::completed;
    card.mode = SubagentMode::writing;
    card.teaser = u""_s;
    int actions = 0;
    SubagentCardView view(card, [&] { ++actions; });
    view.resize(360, 80);
    view.show();
    EXPECT_EQ(view.objectName(), u"subagent-card-sub_9"_s);
    EXPECT_EQ(view.accessibleName(), u"Subagent <b>Fix & ship</b>, Completed, Writing"_s);
    EXPECT_EQ(view.accessibleDescription(), u"Opens subagent details"_s);
    EXPECT_FALSE(view.teaserLabel()->isVisible()) << "an empty teaser shows two lines only";
    // 44 is the smallest height the card may have as a touch target, even with the teaser line
    // gone.
    EXPECT_GE(view.height(), 44);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(actions, 1);

    card.teaser = u"Patched 3 files"_s;
    // Updates a card that is already shown, so both the hidden teaser label and the spoken name
    // have to follow the new model.
    view.setModel(card);
    EXPECT_TRUE(view.teaserLabel()->isVisible());
    EXPECT_EQ(view.accessibleName(), u"Subagent <b>Fix & ship</b>, Completed, Writing, Patched 3 files"_s);
    UiHarness::shoot(&view, u"subagent-card"_s);
}

// Qt reads "&Q" in a button's text as the mnemonic Alt+Q. The card has to show the title without
// handing it to Qt in a way that registers such a shortcut.
TEST(SubagentCardView, ATitleWithAnAmpersandGainsNoKeyboardShortcut)
{
    UiHarness::pin();
    SubagentCardModel card;
    card.id = u"sub_7"_s;
    card.title = u"Deploy &Quit"_s;
    card.status = S::completed;
    card.mode = SubagentMode::writing;
    int actions = 0;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The layout gives the card to `window` as a child, so the window on the stack deletes it.
    auto *view = new SubagentCardView(card, [&] { ++actions; });
    layout->addWidget(view);
    window.resize(360, 120);
    window.show();
    window.activateWindow();
    // Shortcuts fire only in an active window; without this wait the Alt+Q check could pass for
    // the wrong reason.
    ASSERT_TRUE(UiHarness::settle([&] { return window.isActiveWindow(); }));
    QTest::keyClick(&window, Qt::Key_Q, Qt::AltModifier);
    EXPECT_FALSE(view->isDown()) << "Alt+Q must not press a card titled \"Deploy &Quit\"";
    EXPECT_EQ(view->accessibleName(), u"Subagent Deploy &Quit, Completed, Writing"_s);
    // The count also covers the shortcut: had Alt+Q triggered the card, the total would exceed
    // one.
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
}

// Polling follows visibility: it is off after construction, on as soon as the view is shown, and
// off again after hiding. The card exists from the start under its final object name, and the load
// only fills in its model.
TEST(SubagentCardLoaderView, ShowsThePlaceholderThenTheCardAndPollsOnlyWhileShown)
{
    UiHarness::pin();
    auto service = std::make_shared<SubagentTestService>();
    int actions = 0;
    // The one-millisecond interval makes the loader poll in real time without slowing the test; no
    // gated pause is involved here.
    auto loader = std::make_unique<SubagentCardLoader>(
        SubagentFixtures::parentSessionId(), u"sub_write"_s, service, u"Docs"_s, [&] { ++actions; },
        std::chrono::milliseconds(1));
    SubagentCardLoaderView view(std::move(loader));
    EXPECT_EQ(view.card()->objectName(), u"subagent-card-sub_write"_s);
    EXPECT_FALSE(view.loader()->isPolling());
    view.show();
    EXPECT_TRUE(view.loader()->isPolling());
    // The loaded title differs from the hint "Docs", so this waits for the service's answer and
    // not for the placeholder.
    ASSERT_TRUE(UiHarness::settle([&] { return view.card()->model().title == u"Update docs"_s; }));
    QTest::mouseClick(view.card(), Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    view.hide();
    // The cancelled pause ends on the next turn of the event loop, and the polling with it.
    EXPECT_TRUE(UiHarness::settle([&] { return !view.loader()->isPolling(); }));
}

// ---- the detail screen ----

struct DetailRig {
    // Members are destroyed from the last to the first: the view goes before the store it points
    // to, and both go before the service and the pauses they use.
    ManualWaits waits;
    std::shared_ptr<SubagentTestService> service;
    std::unique_ptr<SubagentsStore> store;
    std::unique_ptr<SubagentDetailView> view;
    int rings = 0;

    // Builds the store but no view, leaving the test room to set failures or holds on the service
    // before show() starts the first load.
    explicit DetailRig(std::shared_ptr<SubagentTestService> svc = std::make_shared<SubagentTestService>())
        : service(std::move(svc))
    {
        UiHarness::pin();
        store = std::make_unique<SubagentsStore>(
            SubagentFixtures::parentSessionId(), service,
            ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent()));
    }
    // Without a ring the factory stays empty, which takes the Context section out of the screen;
    // tests about other sections use that to keep the row list small.
    void show(const QString &id, bool withRing = true)
    {
        SubagentDetailView::ContextRingFactory ring;
        if (withRing)
            ring = [this](ContextStore *context) {
                ++rings;
                auto *widget = new ContextRingView(context, 28, 3, false);
                widget->setObjectName(u"test.ring"_s);
                return widget;
            };
        view = std::make_unique<SubagentDetailView>(store.get(), id, waits.gatedIn(SessionScreenTimers{}), ring);
        view->resize(420, 900);
        view->show();
        UiHarness::flush();
    }
    // The keys in display order, so one comparison checks which sections exist and how they are
    // arranged.
    QStringList keys() const
    {
        QStringList result;
        for (const RowSpec &row : view->list()->rows())
            result << row.key;
        return result;
    }
    // Gives null when the row's widget is of another type than `T`, so callers that ask for a type
    // must expect it.
    template <class T = QWidget> T *row(const QString &key) const
    {
        return qobject_cast<T *>(view->list()->rowWidget(key));
    }
};

// The refresh is a loop of load, pause, load. Releasing a pause must lead to exactly one more load
// and a new pause, and hiding must end the loop in the middle of a pause.
TEST(SubagentDetailView, AnActiveSubagentReloadsEveryIntervalUntilHidden)
{
    DetailRig rig;
    rig.show(u"sub_write"_s);
    // One waiting pause means that the first load is complete and the loop has reached its wait,
    // so the counts below are stable.
    ASSERT_TRUE(UiHarness::settle([&] { return rig.waits.pendingCount() == 1; }));
    EXPECT_EQ(rig.service->getCalls, 1);
    EXPECT_EQ(rig.waits.intervals(), std::vector{1500ms});
    EXPECT_EQ(rig.view->objectName(), u"S-SUBAGENT"_s);
    EXPECT_EQ(rig.view->windowTitle(), u"Update docs"_s);
    EXPECT_EQ(rig.keys(), (QStringList{u"header"_s, u"context"_s, u"prompt"_s, u"transcript"_s, u"line:t1"_s,
                                       u"line:t2"_s, u"line:t3"_s, u"actions"_s}));
    EXPECT_EQ(rig.row(u"header"_s)->accessibleName(), u"Subagent Update docs, Running, Writing"_s);
    EXPECT_EQ(rig.row(u"line:t2"_s)->accessibleName(), u"Subagent: Drafting install section."_s);

    rig.waits.releaseFirst();
    // Both conditions are needed: the call count rises as the second load starts, while the new
    // pause shows that it has finished.
    ASSERT_TRUE(UiHarness::settle([&] { return rig.service->getCalls == 2 && rig.waits.pendingCount() == 1; }));

    rig.view->hide();
    // Nobody released this pause, so it can have left the queue only by being cancelled.
    ASSERT_TRUE(UiHarness::settle([&] { return rig.waits.pendingCount() == 0; }));
    UiHarness::flush();
    EXPECT_EQ(rig.service->getCalls, 2) << "nothing reloads after hiding";
    UiHarness::shoot(rig.view.get(), u"subagent-detail"_s);
}

// A completed subagent has nothing left to follow: one load and no pause at all, which the empty
// interval list proves more strongly than a pending count of zero.
TEST(SubagentDetailView, AFinishedSubagentLoadsOnceAndShowsItsSections)
{
    DetailRig rig;
    rig.show(u"sub_done"_s, false);
    UiHarness::flush();
    EXPECT_EQ(rig.service->getCalls, 1);
    EXPECT_EQ(rig.waits.pendingCount(), 0);
    EXPECT_TRUE(rig.waits.intervals().empty());
    const QStringList keys = rig.keys();
    EXPECT_FALSE(keys.contains(u"context"_s)) << "no ring factory, no Context section";
    EXPECT_TRUE(keys.contains(u"actions"_s));
    auto *retry = UiHarness::find<VexlorPrimaryButton>(rig.view.get(), u"subagent-retry"_s);
    EXPECT_TRUE(retry->isVisible());
    // The button is in the tree but hidden, so its visibility is checked and not its absence.
    EXPECT_FALSE(UiHarness::find(rig.view.get(), u"subagent-cancel"_s)->isVisible()) << "only canRetry";
}

// A failed first load replaces all rows with a single error row and leaves the window with its
// general title. Retry then loads once by itself; the subagent is a running one, yet no new pause
// follows.
TEST(SubagentDetailView, AFailedFirstLoadOffersRetryWhichLoadsOnceWithoutRestartingTheRefresh)
{
    DetailRig rig;
    // Set before show(), since showing the screen starts the load that has to fail.
    rig.service->failGet = true;
    rig.show(u"sub_write"_s);
    UiHarness::flush();
    ASSERT_EQ(rig.keys(), QStringList{u"error"_s});
    EXPECT_EQ(rig.view->windowTitle(), u"Subagent"_s);
    QWidget *error = rig.row(u"error"_s);
    ASSERT_TRUE(error);
    QStringList texts;
    // Title and explanation are separate labels in one row, so their texts are gathered first and
    // then looked for in any order.
    for (VexlorLabel *label : error->findChildren<VexlorLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Couldn’t load subagent"_s));
    EXPECT_TRUE(texts.contains(u"Could not open subagent"_s));

    rig.service->failGet = false;
    auto *retry = error->findChild<VexlorTextButton *>();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->title(), u"Retry"_s);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.keys().contains(u"header"_s); }));
    // Two calls in all: the failed first load and the one made by the press.
    EXPECT_EQ(rig.service->getCalls, 2);
    EXPECT_EQ(rig.waits.pendingCount(), 0) << "the refresh does not resume";
}

// Each row of the screen has a name of its own as assistive technologies find it in the list, the
// one holding "Cancel subagent" too (its buttons paint their labels, so it had none).
TEST(SubagentDetailView, EveryRowReadsWithANameOfItsOwn)
{
    DetailRig rig;
    rig.show(u"sub_write"_s, false);
    auto *cancel = UiHarness::find<VexlorDestructiveButton>(rig.view.get(), u"subagent-cancel"_s);
    ASSERT_TRUE(cancel->isVisible());
    auto *list = rig.view->findChild<VexlorVirtualList *>();
    ASSERT_TRUE(list);
    // Walks the list as a screen reader does, through the accessibility interface, so a name
    // missing there is found even if the widget shows a text.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(iface);
    int rows = 0;
    bool metCancel = false;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *row = iface->child(i);
        // Scroll bars and invisible entries are not rows of content and need no name, so they must
        // not fail the check or raise the count.
        if (!row || row->state().invisible || row->role() == QAccessible::ScrollBar)
            continue;
        ++rows;
        EXPECT_FALSE(row->text(QAccessible::Name).isEmpty()) << "row " << i;
        // Looks one level into the row for the button itself, to be sure that the row it sits in
        // was among those checked.
        for (int j = 0; j < row->childCount(); ++j)
            if (QAccessibleInterface *inside = row->child(j); inside && inside->object() == cancel)
                metCancel = true;
    }
    EXPECT_GT(rows, 2);
    EXPECT_TRUE(metCancel) << "the row holding \"Cancel subagent\" is among them";
}

// Covers each way out of the confirmation. Return, Enter and Escape, then a click on "Keep
// running", must leave the service untouched; only a click on the destructive button sends the
// cancel, and sends it once.
TEST(SubagentDetailView, KeepRunningSendsNothingAndCancelSubagentCancels)
{
    DetailRig rig;
    rig.show(u"sub_write"_s, false);
    auto *cancel = UiHarness::find<VexlorDestructiveButton>(rig.view.get(), u"subagent-cancel"_s);
    // The keys that answer a dialog, pressed where the focus is when it opens, keep it running.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The dialog may be deleted as it closes; the QPointer turns null then, so the checks
        // after the key press do not read a freed box.
        QPointer<QMessageBox> asked;
        ASSERT_TRUE(UiHarness::settle([&] {
            // A box from an earlier round may still exist hidden, so only a visible one is taken.
            for (QMessageBox *box : rig.view->findChildren<QMessageBox *>())
                if (box->isVisible())
                    asked = box;
            if (asked && asked->isVisible())
                QApplication::setActiveWindow(asked);
            // The key has to go to whatever has the focus when the dialog opens, so the wait
            // includes the focus having landed on something.
            return asked && asked->isVisible() && asked->focusWidget() != nullptr;
        }));
        QTest::keyClick(asked->focusWidget(), key);
        ASSERT_TRUE(UiHarness::settle([&] { return !rig.view->confirmCancel() && (!asked || !asked->isVisible()); }));
        UiHarness::flush();
        // Checked after a flush, so a cancel sent late by the closing dialog would show up as
        // well.
        EXPECT_TRUE(rig.service->fixture.cancelCalls.empty());
    }
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(rig.view->confirmCancel());
    auto *box = rig.view->findChild<QMessageBox *>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Cancel this subagent?"_s);
    EXPECT_EQ(box->informativeText(), u"The running child agent will stop."_s);
    QAbstractButton *keep = nullptr;
    // Buttons are told apart by their accessible names, the same words that a screen reader
    // speaks.
    for (QAbstractButton *button : box->buttons())
        if (button->accessibleName() == u"Keep running"_s)
            keep = button;
    ASSERT_TRUE(keep);
    // The role matters beyond the label: RejectRole marks this as the button that declines the
    // question.
    EXPECT_EQ(box->buttonRole(keep), QMessageBox::RejectRole);
    QTest::mouseClick(keep, Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.view->confirmCancel(); }));
    UiHarness::flush();
    EXPECT_TRUE(rig.service->fixture.cancelCalls.empty());

    QTest::mouseClick(cancel, Qt::LeftButton);
    // A new press opens the question anew, so the box and its buttons are looked up again and the
    // old pointers are no longer used.
    box = rig.view->findChild<QMessageBox *>();
    ASSERT_TRUE(box);
    QAbstractButton *confirm = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->accessibleName() == u"Cancel subagent"_s)
            confirm = button;
    ASSERT_TRUE(confirm);
    EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.service->fixture.cancelCalls.empty(); }));
    // Comparing the whole list checks both the id and that the cancel was sent only once over all
    // the dialogs of this test.
    EXPECT_EQ(rig.service->fixture.cancelCalls, std::vector{u"sub_write"_s});
    EXPECT_FALSE(rig.view->confirmCancel());
}

// The detail screen speaks what its store announces: a cancelled subagent, then the subagents the
// reload after it finds running.
TEST(SubagentDetailView, ACancelIsSpoken)
{
    DetailRig rig;
    rig.show(u"sub_write"_s, false);
    // Listening starts after the screen is up, so that the list below holds what the cancel brings
    // about and nothing from opening the screen.
    HeardAnnouncements heard;
    QTest::mouseClick(UiHarness::find<VexlorDestructiveButton>(rig.view.get(), u"subagent-cancel"_s), Qt::LeftButton);
    auto *box = rig.view->findChild<QMessageBox *>();
    ASSERT_TRUE(box);
    for (QAbstractButton *button : box->buttons())
        if (button->accessibleName() == u"Cancel subagent"_s)
            QTest::mouseClick(button, Qt::LeftButton);
    QStringList said;
    ASSERT_TRUE(UiHarness::settle([&] {
        // Each take hands over what was heard since the last one, so the pieces are added up while
        // the event loop turns.
        said += heard.take();
        return said.size() >= 2;
    }));
    // One more turn after the expected two: a third announcement arriving late would then break
    // the exact comparison.
    UiHarness::flush();
    said += heard.take();
    EXPECT_EQ(said, (QStringList{u"Subagent Update docs cancelled"_s, u"Subagent Scan requirements running"_s}));
}

// Calls runCancel() directly, since the confirmation dialog is tested elsewhere. The service
// throws "cancel failed", but the label shows the store's own wording, "Cancel failed", and the
// screen keeps its content.
TEST(SubagentDetailView, AFailedCancelShowsTheStoresErrorBesideTheButtons)
{
    DetailRig rig;
    rig.service->failCancel = true;
    rig.show(u"sub_write"_s, false);
    rig.view->runCancel();
    ASSERT_TRUE(UiHarness::settle([&] { return rig.view->actionError().has_value(); }));
    UiHarness::flush();
    auto *error = UiHarness::find<VexlorLabel>(rig.view.get(), u"subagent-actionError"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), u"Cancel failed"_s);
    EXPECT_TRUE(UiHarness::find(rig.view.get(), u"subagent-cancel"_s)->isVisible()) << "the card stays";
}

// The retry has to be still running at the second press for this to mean anything, so the service
// holds it. Both presses happen before the release, and the fixture must have recorded a single
// retry afterwards.
TEST(SubagentDetailView, ASecondRetryPressWhileTheRetryRunsIsIgnored)
{
    DetailRig rig;
    // Set before the first press; otherwise the retry could answer before the second one.
    rig.service->holdRetries = true;
    rig.show(u"sub_fail"_s, false);
    auto *retry = UiHarness::find<VexlorPrimaryButton>(rig.view.get(), u"subagent-retry"_s);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_TRUE(rig.view->isRetryRunning());
    rig.service->releaseRetries();
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.view->isRetryRunning(); }));
    EXPECT_EQ(rig.service->fixture.retryCalls, std::vector{u"sub_fail"_s});
    EXPECT_FALSE(rig.view->actionError().has_value());
    // After a successful retry the subagent works again, but the refresh stays off until the
    // screen is shown again.
    EXPECT_EQ(rig.waits.pendingCount(), 0);
}

// A minimal subagent shows what is left when optional parts are missing. The rig passes a ring
// factory here, so the Context section is absent because the subagent has no model, not because no
// ring could be made.
TEST(SubagentDetailView, EmptyTranscriptAndAReadOnlyHeader)
{
    std::map<QString, std::vector<TranscriptItem>> transcripts;
    auto service = std::make_shared<SubagentTestService>(
        std::vector{subagentWith(u"sub_x"_s, S::cancelled, u"2026-07-12T09:00:00.000Z"_s)}, transcripts);
    DetailRig rig(service);
    rig.show(u"sub_x"_s);
    UiHarness::flush();
    EXPECT_EQ(rig.keys(), (QStringList{u"header"_s, u"transcript"_s, u"transcript-empty"_s, u"actions"_s}))
        << "no model: no Context; no prompt or outcome";
    QStringList texts;
    // Visibility is asked relative to the header row, which skips labels the header has hidden,
    // whether or not the row itself is on screen.
    for (VexlorLabel *label : rig.row(u"header"_s)->findChildren<VexlorLabel *>())
        if (label->isVisibleTo(rig.row(u"header"_s)))
            texts << label->text();
    EXPECT_EQ(texts, (QStringList{u"Cancelled"_s, u"Read-only"_s, u"Generation 1"_s}));
    EXPECT_EQ(qobject_cast<VexlorLabel *>(rig.row(u"transcript-empty"_s))->text(), u"No transcript yet."_s);
}

// ---- the pill, its dots and the list sheet ----

struct PillRig {
    // `host` is declared after the pauses and the service, so the window and the pill in it are
    // gone before what they use.
    ManualWaits waits;
    std::shared_ptr<SubagentTestService> service;
    QWidget host;
    SubagentChromePill *pill = nullptr;
    QStringList opened;
    // Starts as true, so a later false proves that the open callback ran and found the sheet
    // closed.
    bool sheetOpenAtOpen = true;

    // Placing the pill and showing the host starts the first load; after the flush the tests find
    // it answered and the first pause waiting.
    explicit PillRig(std::shared_ptr<SubagentTestService> svc, QSize hostSize = {600, 400}) : service(std::move(svc))
    {
        UiHarness::pin();
        host.resize(hostSize);
        pill = new SubagentChromePill(
            SubagentFixtures::parentSessionId(), service, 0,
            [this](const QString &id) {
                // Samples the sheet at the very moment of opening; looking after the click would
                // not tell whether it closed before or after.
                sheetOpenAtOpen = pill->showList() || pill->listSheet();
                opened << id;
            },
            waits.gatedIn(SessionScreenTimers{}));
        pill->placeTopTrailing(&host);
        host.show();
        UiHarness::flush();
    }
    // The pill's moving dots share the same waits and ask for 350 ms a step. Dropping those leaves
    // the polling: {2000, 350, 350} becomes {2000}.
    std::vector<std::chrono::milliseconds> pillIntervals() const
    {
        std::vector<std::chrono::milliseconds> result;
        for (std::chrono::milliseconds interval : waits.intervals())
            if (interval != 350ms)
                result.push_back(interval);
        return result;
    }
};

// Checks that the feature hands its own services on to what it builds, that cards and stores get
// exactly the session and ids asked for, and that each detail screen brings a store with it.
TEST(SubagentsFeature, BuildsCardsDetailScreensAndStoresOnItsOwnServices)
{
    UiHarness::pin();
    auto service = std::make_shared<SubagentTestService>();
    const QString parent = SubagentFixtures::parentSessionId();
    const SubagentsFeature bare(service);
    // No context service of its own: none, not a sample one (the composition hands the samples in).
    const auto store = bare.makeStore(parent);
    EXPECT_EQ(store->sessionId(), parent);
    EXPECT_EQ(store->service(), service);
    EXPECT_EQ(store->contextService(), nullptr);
    auto context = ContextFixtures::makeService(ContextFixtures::normal(), ContextFixtures::normal());
    const SubagentsFeature withContext(service, context);
    EXPECT_EQ(withContext.makeStore(parent)->contextService(), context);

    // The feature returns a plain pointer to a card without a parent, so the test takes ownership
    // of it.
    std::unique_ptr<SubagentCardLoaderView> card(bare.makeSubagentCard(u"sess_1"_s, u"child_1"_s));
    EXPECT_EQ(card->loader()->sessionId(), u"sess_1"_s);
    EXPECT_EQ(card->loader()->subagentId(), u"child_1"_s);
    EXPECT_EQ(card->loader()->titleHint(), std::nullopt);
    card->loader()->activate(); // no action: nothing happens
    // The card was never shown, so it has not loaded anything; activating it must not load either.
    EXPECT_EQ(service->getCalls, 0);

    // The detail screen owns a store of its own and shows the subagent asked for.
    QPointer<SubagentDetailView> detail = withContext.makeSubagentDetail(parent, u"sub_write"_s);
    auto *detailStore = detail->findChild<SubagentsStore *>();
    ASSERT_NE(detailStore, nullptr);
    EXPECT_EQ(detailStore->sessionId(), parent);
    EXPECT_EQ(detailStore->contextService(), context);
    EXPECT_EQ(detail->subagentId(), u"sub_write"_s);
    EXPECT_FALSE(detail->confirmCancel());
    detail->show();
    EXPECT_TRUE(UiHarness::settle([&] { return detail->findChild<ContextRingView *>() != nullptr; }))
        << "the subagent's model gets the context ring";
    // The store is a child of the screen and must go with it; the guard turns null when it does.
    QPointer<SubagentsStore> guard = detailStore;
    delete detail.data();
    EXPECT_TRUE(guard.isNull());
    const std::unique_ptr<SubagentDetailView> again(withContext.makeSubagentDetail(parent, u"sub_write"_s));
    EXPECT_NE(again->findChild<SubagentsStore *>(), nullptr) << "a new store for every screen";
}

// The capsule and the pill are separate things here: the capsule hides when nothing runs, while
// the pill stays visible at zero size, because polling depends on its being shown. With nothing
// running it polls at the slower interval.
TEST(SubagentChromePill, NothingRunningDrawsNoCapsuleAndPollsEveryEightSeconds)
{
    PillRig rig(std::make_shared<SubagentTestService>(std::vector{SubagentFixtures::completedSummary()}));
    EXPECT_EQ(rig.service->listCalls, 1);
    EXPECT_FALSE(rig.pill->capsule()->isVisible());
    EXPECT_TRUE(rig.pill->isVisible()) << "the pill stays shown so its polling runs";
    EXPECT_EQ(rig.pill->size(), QSize(0, 0));
    EXPECT_EQ(rig.pillIntervals(), std::vector{8000ms});
}

// One of the two subagents runs, so the count in the label is 1 and the polling uses the shorter
// interval. The completed one must not be counted.
TEST(SubagentChromePill, OneRunningSubagentShowsOneWorkingAndPollsEveryTwoSeconds)
{
    PillRig rig(std::make_shared<SubagentTestService>(
        std::vector{SubagentFixtures::writer(), SubagentFixtures::completedSummary()}));
    VexlorButtonBase *capsule = rig.pill->capsule();
    EXPECT_TRUE(capsule->isVisible());
    EXPECT_EQ(capsule->objectName(), u"conversation.subagents.pill"_s);
    EXPECT_EQ(capsule->accessibleName(), u"1 Working"_s);
    EXPECT_EQ(capsule->accessibleDescription(), u"Shows running subagents"_s);
    EXPECT_GE(capsule->height(), 44);
    EXPECT_GT(capsule->width(), 40) << "the label fits in the capsule";
    // QRect::right() is x + width - 1, hence the extra 1: in a host 600 wide with a margin of 12,
    // the last column of the pill is 587.
    EXPECT_EQ(rig.pill->geometry().right(), rig.host.width() - 12 - 1);
    EXPECT_EQ(rig.pill->y(), 8);
    EXPECT_EQ(rig.pillIntervals(), std::vector{2000ms});
    UiHarness::shoot(&rig.host, u"subagent-pill"_s);

    // A new subagent card in the conversation reloads at once instead of waiting out the pause.
    rig.pill->setCardSignal(1);
    ASSERT_TRUE(UiHarness::settle([&] { return rig.service->listCalls == 2; }));
    // The first pause was never released, so the second interval can only come from the reload
    // that the signal started.
    EXPECT_EQ(rig.pillIntervals(), (std::vector{2000ms, 2000ms}));
}

// The pill speaks the subagents its store finds newly running, each once: both running ones of
// the first load, in list order, then only one that starts later.
TEST(SubagentChromePill, NewlyRunningSubagentsAreSpoken)
{
    // Created before the rig, because the announcements of the first load are part of what is
    // checked.
    HeardAnnouncements heard;
    auto service = std::make_shared<SubagentTestService>(
        std::vector{SubagentFixtures::writer(), SubagentFixtures::reader(), SubagentFixtures::completedSummary()});
    PillRig rig(service);
    QStringList said;
    ASSERT_TRUE(UiHarness::settle([&] {
        said += heard.take();
        return said.size() >= 2;
    }));
    EXPECT_EQ(said, (QStringList{u"Subagent Update docs running"_s, u"Subagent Scan requirements running"_s}));

    said.clear();
    // Put straight into the fixture's data; the pill learns of it only through its next list call,
    // which the signal brings about.
    service->fixture.subagents[u"sub_new"_s] = subagentWith(u"sub_new"_s, S::running, u"2026-07-12T10:00:00.000Z"_s);
    rig.pill->setCardSignal(1);
    ASSERT_TRUE(UiHarness::settle([&] {
        said += heard.take();
        // Waits for the reload and for something said, as the announcement may come a turn after
        // the call.
        return service->listCalls == 2 && !said.isEmpty();
    }));
    UiHarness::flush();
    said += heard.take();
    // The two that were running before must not be spoken again, so the list holds just the new
    // one.
    EXPECT_EQ(said, QStringList{u"Subagent Task sub_new running"_s});
}

// Twelve finished subagents, one more than a minute apart from none: ids and times rise together
// from 00 to 11, so the eight newest are 11 down to 04 and the four oldest drop out.
TEST(SubagentChromePill, RecentShowsTheEightNewestAndARowClosesTheSheetBeforeOpening)
{
    std::vector<Subagent> finished;
    // Pads to two digits, so 4 gives "sub_04" at 09:04; without the zeros the times would not be
    // valid and would sort wrongly as text.
    for (int i = 0; i < 12; ++i)
        finished.push_back(subagentWith(u"sub_%1"_s.arg(i, 2, 10, QChar(u'0')), S::completed,
                                        u"2026-07-12T09:%1:00.000Z"_s.arg(i, 2, 10, QChar(u'0'))));
    PillRig rig(std::make_shared<SubagentTestService>(finished));
    rig.pill->setShowList(true);
    SubagentListSheet *sheet = rig.pill->listSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(UiHarness::settle([&] { return sheet->recentIds().size() == 8; }));
    EXPECT_EQ(sheet->recentIds(), (QStringList{u"sub_11"_s, u"sub_10"_s, u"sub_09"_s, u"sub_08"_s, u"sub_07"_s,
                                               u"sub_06"_s, u"sub_05"_s, u"sub_04"_s}));
    // All of them are completed, so the sheet's working part has to stay empty.
    EXPECT_TRUE(sheet->workingIds().isEmpty());
    // One way out: "Done", no Close mark beside it.
    const QStringList shown = test::visibleTexts(sheet->window());
    EXPECT_EQ(shown.count(u"Done"_s), 1) << shown.join(u", "_s).toStdString();
    EXPECT_FALSE(shown.contains(u"Close"_s)) << shown.join(u", "_s).toStdString();
    UiHarness::shoot(sheet->window(), u"subagent-list"_s);

    auto *card = UiHarness::find<SubagentCardView>(sheet, u"subagent-card-sub_09"_s);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(rig.opened, QStringList{u"sub_09"_s});
    // Opening a screen while the sheet is still up would leave the sheet over it, so the order is
    // checked and not just the result.
    EXPECT_FALSE(rig.sheetOpenAtOpen) << "the sheet closes before the subagent opens";
}

// A subagent with a 120-character title: the title keeps to one line cut with an ellipsis inside
// its card, every card and everything in it keeps the column's 16-point insets, nothing scrolls
// sideways, the sheet lies on its window, and Tab stops only at named controls and reaches the
// last card. At the window's smallest and a wide one, both text sizes.
TEST(SubagentListSheet, ALongTitleIsCutInsideItsCardAndEveryCardFitsTheSheet)
{
    // Each size is paired with both a normal and a larger text size; the small window with large
    // text is the tightest fit.
    const UiHarness::Look cases[] = {
        {"minimum-light-1x", {600, 300}, VexlorTheme::ThemeMode::light, 1.0},
        {"minimum-dark-1.5x", {600, 300}, VexlorTheme::ThemeMode::dark, 1.5},
        {"wide-light-1x", {1600, 1000}, VexlorTheme::ThemeMode::light, 1.0},
        {"wide-dark-1.5x", {1600, 1000}, VexlorTheme::ThemeMode::dark, 1.5},
    };
    const QString longTitle =
        u"Reconcile the transcript list's anchoring with the floating pill, then measure every row "
        u"again at each of the text sizes"_s;
    // Guards the premise: an edited title that became short might fit, and the checks for cutting
    // would lose their point.
    ASSERT_EQ(longTitle.size(), 120);
    std::vector<Subagent> subagents;
    Subagent running = subagentWith(u"sub_long"_s, S::running, u"2026-07-12T10:00:00.000Z"_s);
    running.title = longTitle;
    subagents.push_back(running);
    // Four finished ones beside the running one make five cards, enough to need scrolling in the
    // small window.
    for (int i = 0; i < 4; ++i)
        subagents.push_back(subagentWith(u"sub_%1"_s.arg(i), S::completed, u"2026-07-12T09:0%1:00.000Z"_s.arg(i)));

    for (const UiHarness::Look &c : cases) {
        SCOPED_TRACE(c.name);
        PillRig rig(std::make_shared<SubagentTestService>(subagents), c.size);
        // Applied before the sheet is opened, so the sheet is laid out with this theme and text
        // size from the start.
        UiHarness::drawAt(&rig.host, c);
        rig.pill->setShowList(true);
        SubagentListSheet *list = rig.pill->listSheet();
        ASSERT_TRUE(list);
        ASSERT_TRUE(UiHarness::settle([&] { return list->recentIds().size() == 4 && list->workingIds().size() == 1; }));
        UiHarness::flush();
        QWidget *sheet = list->window();
        // Both are windows of their own, so their geometries are in the same screen coordinates
        // and can be compared directly.
        EXPECT_TRUE(rig.host.geometry().contains(sheet->geometry()))
            << "sheet " << sheet->width() << "x" << sheet->height() << " over a window " << rig.host.width() << "x"
            << rig.host.height();

        auto *scroll = list->findChild<QScrollArea *>();
        ASSERT_TRUE(scroll);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the column scrolls sideways";
        // The viewport's area mapped into the list's coordinates; the cards are mapped the same
        // way below, so the insets are plain differences.
        const QRect column(scroll->viewport()->mapTo(list, QPoint(0, 0)), scroll->viewport()->size());
        const QList<SubagentCardView *> cards = list->findChildren<SubagentCardView *>();
        ASSERT_EQ(cards.size(), 5);
        for (SubagentCardView *card : cards) {
            SCOPED_TRACE(card->objectName().toStdString());
            const QRect cardRect(card->mapTo(list, QPoint(0, 0)), card->size());
            // With a column 400 wide starting at 0, a card must run from 16 to 383, as right() is
            // the last pixel inside: 399 - 16.
            EXPECT_EQ(cardRect.left(), column.left() + 16);
            EXPECT_EQ(cardRect.right(), column.right() - 16) << "the card is " << cardRect.width() << " wide";
            for (QWidget *part : card->findChildren<QWidget *>()) {
                // Hidden parts, such as the teaser line of a card without one, may keep an old or
                // default geometry and are left out.
                if (!part->isVisibleTo(card))
                    continue;
                const QRect partRect(part->mapTo(list, QPoint(0, 0)), part->size());
                EXPECT_TRUE(cardRect.contains(partRect))
                    << part->metaObject()->className() << " from x " << partRect.left() << " to " << partRect.right()
                    << " in a card from " << cardRect.left() << " to " << cardRect.right();
            }
        }
        VexlorLabel *title = nullptr;
        // Found by its full text: the label keeps the whole title and cuts it only when drawing.
        for (VexlorLabel *label :
             UiHarness::find<SubagentCardView>(list, u"subagent-card-sub_long"_s)->findChildren<VexlorLabel *>())
            if (label->text() == longTitle)
                title = label;
        ASSERT_TRUE(title);
        EXPECT_EQ(title->visibleLineCount(), 1);
        // One visible line alone could also mean that the title fits; a width below the preferred
        // one shows that it does not.
        EXPECT_LT(title->width(), title->sizeHint().width()) << "cut, not shown whole";

        // Every Tab stop is a named control; Tab brings the last card into view.
        for (QWidget *stop : sheet->findChildren<QWidget *>()) {
            if (stop->isVisible() && stop->isEnabled() && (stop->focusPolicy() & Qt::TabFocus)) {
                EXPECT_FALSE(stop->accessibleName().isEmpty())
                    << "an unnamed Tab stop: " << stop->metaObject()->className() << " "
                    << stop->objectName().toStdString();
            }
        }
        // Recent ids run from newest to oldest, so the last is "sub_0", updated at 09:00 and
        // placed at the bottom of the column.
        auto *lastCard = UiHarness::find<SubagentCardView>(list, u"subagent-card-"_s + list->recentIds().last());
        sheet->activateWindow();
        cards.front()->setFocus(Qt::TabFocusReason);
        // The limit turns a Tab order that never reaches the card into a failed check instead of
        // an endless loop.
        for (int presses = 0; presses < 12 && QApplication::focusWidget() != lastCard; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), lastCard);
        UiHarness::flush();
        // The part of the card that is visible within the sheet; equal sizes mean that the focus
        // change scrolled it fully into view.
        const QRect shown = shownIn(lastCard, sheet);
        EXPECT_EQ(shown.size(), lastCard->size())
            << "the last card shows " << shown.height() << " of its " << lastCard->height() << " px";
        UiHarness::shoot(sheet, u"subagent-list-long-title-"_s + QString::fromLatin1(c.name));
        rig.pill->setShowList(false);
    }
}

// A paused subagent belongs to neither group: it is not working, so the capsule is hidden and
// polling is slow, and it is not finished, so it is not recent. The sheet therefore shows its
// empty text although the service returned one subagent.
TEST(SubagentListSheet, PausedOnlyShowsNoSubagentsYetAfterLoading)
{
    PillRig rig(std::make_shared<SubagentTestService>(
        std::vector{subagentWith(u"sub_p"_s, S::pausedSync, u"2026-07-12T09:00:00.000Z"_s)}));
    EXPECT_FALSE(rig.pill->capsule()->isVisible());
    EXPECT_EQ(rig.pillIntervals(), std::vector{8000ms});
    rig.pill->setShowList(true);
    SubagentListSheet *sheet = rig.pill->listSheet();
    ASSERT_TRUE(sheet);
    UiHarness::flush();
    QStringList visible;
    // Skips hidden labels, so that headings of the empty groups would be reported only if they
    // were really shown.
    for (VexlorLabel *label : sheet->findChildren<VexlorLabel *>())
        if (label->isVisibleTo(sheet))
            visible << label->text();
    EXPECT_EQ(visible, QStringList{u"No subagents yet."_s});
}

TEST(SubagentChromeDots, StepWhileShownAndStayOpaqueUnderReduceMotion)
{
    UiHarness::pin(); // reduce motion on
    ManualWaits still;
    {
        // The block ends the dots' life before the motion setting changes, so the still ones never
        // react to it.
        SubagentChromeDots dots(still.gatedIn(SessionScreenTimers{}));
        dots.show();
        UiHarness::flush();
        // Under reduced motion the dots ask for no pause at all, so there is no step that could
        // change their opacity.
        EXPECT_EQ(still.pendingCount(), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(dots.opacity(i), 1.0);
    }

    // The theme is shared by the whole process; the pin() at the end sets the fixed state again
    // for the tests after this one.
    VexlorTheme::instance().setReduceMotion(false);
    ManualWaits waits;
    {
        SubagentChromeDots dots(waits.gatedIn(SessionScreenTimers{}));
        dots.show();
        ASSERT_TRUE(UiHarness::settle([&] { return waits.pendingCount() == 1; }));
        EXPECT_EQ(dots.phase(), 0);
        EXPECT_DOUBLE_EQ(dots.opacity(0), 1.0);
        // At phase 0 the first dot is opaque and the second is dimmed to 0.35; each step moves the
        // phase on.
        EXPECT_DOUBLE_EQ(dots.opacity(1), 0.35);
        waits.releaseFirst();
        // Waiting for the next pause as well makes sure that the second interval is recorded
        // before the list is compared.
        ASSERT_TRUE(UiHarness::settle([&] { return dots.phase() == 1 && waits.pendingCount() == 1; }));
        EXPECT_EQ(waits.intervals(), (std::vector{350ms, 350ms}));
        dots.hide();
        // The pause must end by the hiding alone, while the dots still exist, and not by their
        // destruction at the end of the block.
        EXPECT_TRUE(UiHarness::settle([&] { return waits.pendingCount() == 0; }));
    }
    UiHarness::pin();
}

} // namespace
} // namespace vexlor::test
