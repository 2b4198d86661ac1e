/*
 * Drives the session info screen through real clicks and keys and checks what reaches the
 * clipboard, the button and the id label. A rig builds and shows the screen with gated pauses, so
 * the "Copied" confirmation lasts until the test releases it. Tests press, look at the confirmed
 * state, release the pause, then let the event loop settle before looking at the state after it.
 * The clipboard is shared by the whole process, so tests that must prove a copy happened first put
 * another text there.
 */
#include "VexlorOS/screens/session/SessionInfoView.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "tests/support/FocusIndication.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/UiHarness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor::test {
namespace {

// The order of the members matters: `view` is destroyed before `waits`, whose pauses it uses. The
// harness is pinned before the view is built so that it is laid out and drawn under fixed
// settings.
struct InfoRig {
    ManualWaits waits;
    std::unique_ptr<SessionInfoView> view;

    explicit InfoRig(const QString &id = u"sess_01J8Z4W6Q2"_s)
    {
        UiHarness::pin();
        view = std::make_unique<SessionInfoView>(id, waits.gatedIn(SessionScreenTimers{}));
        view->resize(390, 500);
        view->show();
        UiHarness::flush();
    }
    // Looked up by object name on each call, so it is usable only while `view` still holds a
    // screen.
    VexlorTextButton *button() const { return UiHarness::find<VexlorTextButton>(view.get(), u"sessionInfo.copy"_s); }
    QWidget *copiedLine() const { return UiHarness::find(view.get(), u"sessionInfo.copied"_s); }
};

TEST(SessionInfoView, CopyPutsExactlyTheIdOnTheClipboardAndConfirmsUntilTheInterval)
{
    // The id holds a tag, an entity and a space: treating it as rich text anywhere on the way to
    // the clipboard would change it.
    InfoRig rig(u"sess_<b>&amp;</b> 42"_s);
    EXPECT_EQ(rig.view->objectName(), u"S-SESSION-INFO"_s);
    EXPECT_EQ(rig.view->windowTitle(), u"Session info"_s);
    EXPECT_EQ(rig.button()->title(), u"Copy"_s);
    EXPECT_EQ(rig.button()->accessibleName(), u"Copy session ID"_s);
    EXPECT_FALSE(rig.copiedLine()->isVisible());

    // Without another text here, an id left by an earlier test could pass for a fresh copy.
    QGuiApplication::clipboard()->setText(u"something else"_s);
    QTest::mouseClick(rig.button(), Qt::LeftButton);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"sess_<b>&amp;</b> 42"_s);
    EXPECT_EQ(rig.button()->title(), u"Copied"_s);
    EXPECT_EQ(rig.button()->accessibleName(), u"Copied"_s);
    EXPECT_TRUE(rig.copiedLine()->isVisible());
    ASSERT_EQ(rig.waits.intervals(), std::vector{1500ms});

    // The confirmation has no clock of its own to wait for; it ends only once this pause does, on
    // a later turn of the event loop.
    rig.waits.releaseFirst();
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.view->copied(); }));
    EXPECT_EQ(rig.button()->title(), u"Copy"_s);
    EXPECT_EQ(rig.button()->accessibleName(), u"Copy session ID"_s);
    EXPECT_FALSE(rig.copiedLine()->isVisible());
}

TEST(SessionInfoView, ASecondCopyCopiesAgainButEndsWithTheFirstConfirmation)
{
    InfoRig rig;
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    // Replacing the clipboard between the presses shows that the second press writes the id again,
    // though the button already says "Copied".
    QGuiApplication::clipboard()->setText(u"overwritten"_s);
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"sess_01J8Z4W6Q2"_s);
    ASSERT_EQ(rig.waits.pendingCount(), 2) << "each copy runs its own confirmation";

    rig.waits.releaseFirst(); // the first copy's interval is over; the second's is not
    ASSERT_TRUE(UiHarness::settle([&] { return !rig.view->copied(); }));
    EXPECT_EQ(rig.waits.pendingCount(), 1);
    EXPECT_EQ(rig.button()->title(), u"Copy"_s);

    // The second pause ends after the confirmation is already gone; it must neither bring it back
    // nor fail.
    rig.waits.releaseFirst();
    UiHarness::settle([&] { return rig.waits.pendingCount() == 0; });
    EXPECT_FALSE(rig.view->copied());
}

TEST(SessionInfoView, ClosingWhileTheConfirmationWaitsIsSafe)
{
    InfoRig rig;
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    ASSERT_EQ(rig.waits.pendingCount(), 1);
    // Destroys the screen while its pause is still queued, so the coroutine has to finish without
    // its owner.
    rig.view.reset();
    // The screen's token is cancelled with it: the pause ends without touching the freed screen.
    EXPECT_TRUE(UiHarness::settle([&] { return rig.waits.pendingCount() == 0; }));
}

TEST(SessionInfoView, ALongIdShrinksToEightyPercentThenIsCutAtTheThirdLine)
{
    // A short id is the control case: it keeps the full scale, so the reduced scale below comes
    // from the length.
    InfoRig shortId(u"sess_short"_s);
    auto *shortLabel = UiHarness::find<SessionIdLabel>(shortId.view.get(), u"sessionInfo.id"_s);
    EXPECT_DOUBLE_EQ(shortLabel->fontScale(), 1.0);

    QString longId = u"sess_"_s;
    // Gives 5 + 60 × 11 = 665 characters, far more than three lines hold at this width even at the
    // smallest scale.
    for (int i = 0; i < 60; ++i)
        longId += u"0123456789 "_s;
    InfoRig longRig(longId);
    auto *label = UiHarness::find<SessionIdLabel>(longRig.view.get(), u"sessionInfo.id"_s);
    EXPECT_DOUBLE_EQ(label->fontScale(), SessionIdLabel::minimumScale);
    EXPECT_EQ(label->visibleLineCount(), 3);
    // Only the drawing is cut: the accessible name keeps the full id, as does the copy below.
    EXPECT_EQ(label->accessibleName(), longId);

    QTest::mouseClick(longRig.button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longId) << "the cut id is still copied whole";
}

// The user can select and copy the id by keyboard as by pointer: it is a Tab stop of its own,
// before "Copy session ID", that shows a ring when Tab reaches it; Ctrl+A selects it and Ctrl+C
// copies it, however it got the focus.
TEST(SessionInfoView, TheIdIsATabStopWithARingAndIsSelectedAndCopiedByKeyboardOrClick)
{
    InfoRig rig;
    auto *label = UiHarness::find<SessionIdLabel>(rig.view.get(), u"sessionInfo.id"_s);
    const std::vector<QWidget *> order = tabOrder(rig.view.get());
    // A widget that is not in the order gets order.size(), which is why the next check asks for a
    // smaller index.
    const auto at = [&](QWidget *w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    ASSERT_LT(at(label), qsizetype(order.size())) << "the id is a Tab stop";
    // The order is a ring, hence the modulo: with 3 stops and the id at index 2, the next is (2 +
    // 1) % 3 = 0.
    EXPECT_EQ((at(label) + 1) % qsizetype(order.size()), at(rig.button()))
        << "the id comes just before the copy button, as drawn";
    EXPECT_TRUE(showsFocusIndication(label)) << "Tab on the id draws a ring";
    EXPECT_TRUE(focusRingLeavesUncovered(label, label->contentsRect())) << "the ring keeps off the id's text";

    struct Case {
        const char *name;
        std::function<void()> focus;
    };
    const Case cases[] = {
        {"Tab",
         [&] {
             // The stop before the id, again around the ring: with the id at index 0 of 3 stops,
             // (0 + 3 - 1) % 3 = 2.
             QWidget *before = order[size_t(at(label) + qsizetype(order.size()) - 1) % order.size()];
             before->setFocus(Qt::TabFocusReason);
             QTest::keyClick(before, Qt::Key_Tab);
         }},
        {"Shift+Tab from the copy button",
         [&] {
             rig.button()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(rig.button(), Qt::Key_Backtab, Qt::ShiftModifier);
         }},
        {"a click", [&] { QTest::mouseClick(label, Qt::LeftButton); }},
    };
    for (const Case &c : cases) {
        // Takes the focus off the id before each case, so that hasFocus() proves this case's own
        // route.
        rig.button()->setFocus(Qt::OtherFocusReason);
        c.focus();
        ASSERT_TRUE(label->hasFocus()) << c.name;
        QGuiApplication::clipboard()->setText(u"before"_s);
        // A selection may already exist here, for example from the round before; copying nothing
        // can be checked only when there is none.
        if (!label->hasSelection()) {
            QTest::keySequence(label, QKeySequence::Copy);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s) << c.name << ": nothing selected yet";
            QTest::keySequence(label, QKeySequence::SelectAll);
        }
        EXPECT_EQ(label->selectedText(), u"sess_01J8Z4W6Q2"_s) << c.name;
        QTest::keySequence(label, QKeySequence::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"sess_01J8Z4W6Q2"_s) << c.name;
    }
    UiHarness::shoot(rig.view.get(), u"session-info"_s);
}

// The screen opens on its action, as before the id became a stop of its own.
TEST(SessionInfoView, TheScreenOpensOnCopySessionId)
{
    InfoRig rig;
    EXPECT_EQ(vexlorFirstControl(rig.view.get()), rig.button());
}

} // namespace
} // namespace vexlor::test
