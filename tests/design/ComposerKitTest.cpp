/*
 * Tests the parts a composer is built from: the shell with its outline and shadow, the collapse
 * and expand notices, the focus value gathered over a widget tree, the drag handle, and the
 * dismissal by a click outside. Widgets are driven with real or hand-made events and then asked
 * for their state. The theme and the notification hub are shared by the whole process, so tests
 * that listen to the hub tie their connections to a local context object.
 */
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorComposerShell.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"

#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace vexlor;
using test::UiHarness;

namespace {

// The tests change the process-wide theme and do not restore it themselves, so the harness is
// pinned both before and after each one.
class ComposerKitTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
    void TearDown() override { UiHarness::pin(); }
};

TEST_F(ComposerKitTest, ShellOutlineFollowsContrastAndFocus)
{
    struct Case {
        bool increased;
        bool focused;
        double opacity;
    };
    // Increased contrast decides alone: 0.9 with or without focus. Only without it does focus
    // matter, giving 0.75 against 0.55.
    const Case cases[] = {{true, true, 0.9}, {true, false, 0.9}, {false, true, 0.75}, {false, false, 0.55}};
    auto *field = new QLineEdit;
    // One shell goes through all four cases, so the opacity has to follow later changes of theme
    // and focus and not just the state at construction.
    VexlorComposerShell shell(field);
    for (const Case &c : cases) {
        VexlorTheme::instance().setIncreasedContrast(c.increased);
        shell.setFocused(c.focused);
        EXPECT_DOUBLE_EQ(shell.outlineOpacity(), c.opacity) << c.increased << c.focused;
    }
}

// The shell adds no padding: its surface is the frame its host gives it, the content fills it,
// and the shadow falls outside it, on a layer beside it that follows it, takes no click and is
// hidden with it. The shadow is made once per size.
TEST_F(ComposerKitTest, ShellSurfaceIsItsFrameAndItsShadowFallsOutsideIt)
{
    VexlorCanvas canvas;
    auto *layout = new QVBoxLayout(&canvas);
    // Composer-like content: a frameless field with room around it.
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(12, 10, 12, 10);
    auto *field = new QLineEdit(QStringLiteral("Ask anything"));
    field->setFrame(false);
    contentLayout->addWidget(field);
    auto *shell = new VexlorComposerShell(content);
    layout->addWidget(shell);
    layout->addStretch();
    // These 24 pixel margins are the only room around the shell, which makes its expected width
    // 400 - 48 = 352.
    layout->setContentsMargins(24, 24, 24, 24);
    canvas.resize(400, 160);
    canvas.show();
    UiHarness::flush();
    EXPECT_EQ(shell->geometry().left(), 24);
    EXPECT_EQ(shell->width(), 400 - 2 * 24) << "as wide as its frame";
    EXPECT_EQ(shell->surfaceRect(), shell->rect());
    EXPECT_EQ(content->geometry(), shell->rect());

    QWidget *layer = shell->shadowLayer();
    ASSERT_TRUE(layer);
    // The layer is a sibling of the shell, not a child, because a child would be clipped to the
    // shell's frame and could not show outside it.
    EXPECT_EQ(layer->parentWidget(), &canvas);
    // Six pixels more on each side: a shell 352 wide at x 24 gets a layer 364 wide at x 18.
    EXPECT_EQ(layer->geometry(), shell->geometry().adjusted(-6, -6, 6, 6));
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layer->focusPolicy(), Qt::NoFocus);
    // Qt paints sibling widgets in the order of the child list, so the layer has to come before
    // the shell to lie beneath it.
    EXPECT_LT(canvas.children().indexOf(layer), canvas.children().indexOf(shell)) << "drawn under the shell";
    // Drawn outside the surface, fading out within the blur.
    const QImage shot = canvas.grab().toImage();
    // Taken in the corner of the canvas, well outside the layer, as the colour without any shadow.
    const QColor background = shot.pixelColor(4, 4);
    const int middle = shell->geometry().center().y();
    // The layer covers x 18 to 23 beside the shell, so the pixel at 22 must be darker, while the
    // one at 14 lies beyond the layer and must match the background.
    EXPECT_LT(shot.pixelColor(shell->x() - 2, middle).lightness(), background.lightness()) << "shadow beside it";
    EXPECT_EQ(shot.pixelColor(shell->x() - 10, middle), background) << "nothing past the blur";

    shell->repaint();
    shell->setFocused(true);
    shell->repaint();
    layer->repaint();
    layer->repaint();
    // Neither repainting nor a change of focus makes the shadow anew, since the size is the same.
    EXPECT_EQ(shell->shadowRenders(), 1);
    canvas.resize(500, 160);
    UiHarness::flush();
    EXPECT_EQ(layer->geometry(), shell->geometry().adjusted(-6, -6, 6, 6)) << "it follows the shell";
    layer->repaint();
    // The wider canvas gives the shell a new size, so one more shadow is made, and only one.
    EXPECT_EQ(shell->shadowRenders(), 2);
    shell->hide();
    EXPECT_FALSE(layer->isVisible());
    shell->show();
    EXPECT_TRUE(layer->isVisible());
    UiHarness::shoot(&canvas, QStringLiteral("composer-shell-focused"));
}

TEST_F(ComposerKitTest, NoticesReachEveryListenerBeforePostReturns)
{
    EXPECT_EQ(ComposerCollapseNotice::name(), QStringLiteral("vexlor.composer.collapse"));
    EXPECT_EQ(ComposerExpandNotice::name(), QStringLiteral("vexlor.composer.expand"));
    int collapses = 0;
    int expands = 0;
    // The hub outlives this test and the handlers refer to local counters. When this object goes,
    // its connections go too, so a later notice cannot reach them.
    QObject context;
    auto *hub = VexlorNotificationHub::shared();
    QObject::connect(hub, &VexlorNotificationHub::composerCollapse, &context, [&] { ++collapses; });
    // A second listener on the same signal, so one post has to raise the counter by two.
    QObject::connect(hub, &VexlorNotificationHub::composerCollapse, &context, [&] { ++collapses; });
    QObject::connect(hub, &VexlorNotificationHub::composerExpand, &context, [&] { ++expands; });
    // The counters are checked right after post with no event loop in between, so a queued
    // delivery would fail here.
    ComposerCollapseNotice::post();
    EXPECT_EQ(collapses, 2);
    EXPECT_EQ(expands, 0);
    ComposerExpandNotice::post();
    EXPECT_EQ(expands, 1);
}

// Builds a screen with one composer two containers deep and another directly on it, then publishes
// and removes values in turn. The observer should read true as long as at least one living
// composer below the screen publishes true.
TEST_F(ComposerKitTest, FocusedKeyIsAnOrOverTheSubtree)
{
    QWidget screen;
    auto *middle = new QWidget(&screen);
    auto *left = new QWidget(middle);
    auto *composerA = new QWidget(left);
    auto *composerB = new QWidget(&screen);
    ComposerFocusObserver observer(&screen);
    QSignalSpy spy(&observer, &ComposerFocusObserver::changed);
    EXPECT_FALSE(observer.value()); // nobody publishes

    ComposerFocusedKey::publish(composerA, false);
    ComposerFocusedKey::publish(composerB, true);
    EXPECT_TRUE(observer.value());
    ComposerFocusedKey::publish(composerA, true);
    ComposerFocusedKey::publish(composerB, false);
    EXPECT_TRUE(observer.value()); // A still holds it
    ComposerFocusedKey::publish(composerA, false);
    EXPECT_FALSE(observer.value());
    ComposerFocusedKey::publish(composerB, true);
    // Nothing is published as false here: the value has to fall because the widget that held it is
    // gone.
    delete composerB; // the composer leaves the screen
    EXPECT_FALSE(observer.value());
    ComposerFocusedKey::publish(composerA, true);
    // Deletes the container and with it the composer inside, so the observer has to notice the
    // removal of a whole branch and not just of a publishing widget.
    delete left; // a container leaves with the focused composer inside it
    EXPECT_FALSE(observer.value());
    // Counts the changes, not the publications: true by B, false by A, true by B, false as B is
    // deleted, true by A, false as its container is deleted. The hand-over from B to A kept the
    // value true and adds none.
    EXPECT_EQ(spy.count(), 6);

    // The combining rule asks for the next value only while the value so far is false.
    int asked = 0;
    // The comma expression counts the question and then answers false. It is never asked, because
    // the value so far is already true.
    EXPECT_TRUE(ComposerFocusedKey::reduce(true, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(ComposerFocusedKey::reduce(false, [&] { return ++asked, true; }));
    EXPECT_EQ(asked, 1);
}

// A handle on a fake clock, in a window so it takes mouse input.
struct HandleRig {
    // The handle reads its time from here in place of a real clock, so a drag has the same speed
    // on every machine.
    qint64 now = 0;
    int dismissals = 0;
    QWidget window;
    VexlorComposerHandle *handle;
    HandleRig()
    {
        // Both callbacks hold this, so a rig must stay where it was made and must not be copied or
        // moved.
        handle = new VexlorComposerHandle([this] { ++dismissals; }, &window, [this] { return now; });
        handle->setGeometry(0, 0, 300, 200);
        window.resize(300, 200);
        window.show();
        UiHarness::flush();
    }
    // Presses at (150, 10), moves through `path` (y offsets, `stepMs` apart), releases at the last.
    void drag(std::initializer_list<int> path, int stepMs)
    {
        const QPoint start(150, 10);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        int last = 0;
        for (int y : path) {
            // Advanced before the move is delivered, so the handle sees each position at its own
            // time.
            now += stepMs;
            // A move event names no button as its cause, but it must list the left one as held for
            // it to be part of a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, y)),
                             handle->mapToGlobal(start + QPoint(0, y)), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(handle, &move);
            last = y;
        }
        // Releases at the last position without advancing the clock, so the pointer's final speed
        // is that of the last move.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, last));
    }
};

TEST_F(ComposerKitTest, HandleDismissesByDistanceOrPredictedFlick)
{
    struct Case {
        const char *name;
        std::initializer_list<int> path;
        int stepMs;
        int dismissals;
    };
    // The distance must exceed 48: 49 dismisses and 48 does not when moved slowly. The same 48
    // within 24 ms, the last 18 pixels of it in 8 ms, is a flick and dismisses. Speed upwards does
    // not count, and a press that moves just 5 pixels is taken as a tap.
    const Case cases[] = {
        {"49 down, slowly", {10, 20, 30, 40, 49}, 400, 1},
        {"48 down, slowly", {10, 20, 30, 40, 48}, 400, 0},
        {"48 down, flicked", {10, 30, 48}, 8, 1},
        {"up, quickly", {-10, -30, -60}, 8, 0},
        {"5 down is a tap", {5}, 10, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the clock and the dismissal count start from zero.
        HandleRig rig;
        rig.drag(c.path, c.stepMs);
        EXPECT_EQ(rig.dismissals, c.dismissals);
        EXPECT_EQ(rig.handle->dragY(), 0); // back at rest after every drag
    }
}

TEST_F(ComposerKitTest, HandleBarFollowsADownwardDragUpToALimit)
{
    struct Case {
        bool reduceMotion;
        std::initializer_list<int> path;
        double dragY;
        double offset;
    };
    // The bar moves less than the pointer: 20 pixels give 7.0. At that rate 60 would give 21, but
    // the limit holds it at 9.8. An upward drag counts as 0, and with reduced motion the drag is
    // still measured while the bar stays put.
    const Case cases[] = {
        {false, {20, 40, 60}, 60, 9.8},
        {false, {10, 20}, 20, 7.0},
        {false, {-20, -40}, 0, 0},
        {true, {20, 40, 60}, 60, 0},
    };
    for (const Case &c : cases) {
        VexlorTheme::instance().setReduceMotion(c.reduceMotion);
        HandleRig rig;
        // Read the state while the pointer is still down.
        const QPoint start(150, 10);
        // The drag is written out here because the rig's own drag also releases the button, after
        // which the distance is back at 0.
        QTest::mousePress(rig.handle, Qt::LeftButton, {}, start);
        for (int y : c.path) {
            // Half a second between moves keeps the speed low, so distance alone decides about the
            // dismissal.
            rig.now += 500;
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, y)),
                             rig.handle->mapToGlobal(start + QPoint(0, y)), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(rig.handle, &move);
        }
        EXPECT_DOUBLE_EQ(rig.handle->dragY(), c.dragY) << c.reduceMotion;
        EXPECT_NEAR(rig.handle->barOffset(), c.offset, 1e-9) << c.reduceMotion;
        QTest::mouseRelease(rig.handle, Qt::LeftButton, {}, start + QPoint(0, *(c.path.end() - 1)));
        EXPECT_EQ(rig.dismissals, c.dragY > 48 ? 1 : 0) << c.reduceMotion; // reduce motion still dismisses
    }
    // To assistive technologies it is the "Collapse composer" button, and pressing it dismisses.
    int dismissals = 0;
    VexlorComposerHandle handle([&] { ++dismissals; });
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&handle);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Collapse composer"));
    EXPECT_EQ(iface->text(QAccessible::Description),
              QStringLiteral("Swipe down or double tap to dismiss the keyboard"));
    ASSERT_NE(iface->actionInterface(), nullptr);
    // Takes the path of an assistive technology, with no mouse event involved, and has to end in
    // the same dismissal callback.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    UiHarness::settle([&] { return dismissals > 0; }); // a pressed button clicks after its short flash
    EXPECT_EQ(dismissals, 1);
}

TEST_F(ComposerKitTest, OutsideClickPostsOneCollapseAndStillLands)
{
    // The inactive round runs the same clicks and expects no notice, which shows that the count
    // comes from composerOutsideDismiss.
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active);
        QWidget content;
        auto *layout = new QVBoxLayout(&content);
        // An extra container puts the button two levels below the content, so a click on it has to
        // be noticed from deeper down.
        auto *inner = new QWidget;
        auto *innerLayout = new QVBoxLayout(inner);
        auto *button = new QPushButton(QStringLiteral("Below"));
        innerLayout->addWidget(button);
        layout->addWidget(inner);
        auto *blank = new QWidget;
        blank->setMinimumHeight(40);
        layout->addWidget(blank);
        composerOutsideDismiss(&content, active);
        content.resize(300, 200);
        content.show();
        UiHarness::flush();

        int collapses = 0;
        // Made anew in each round, so the first round's listener is disconnected before the second
        // one counts.
        QObject context;
        QObject::connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::composerCollapse, &context,
                         [&] { ++collapses; });
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        // The button still gets its click: the dismissal watches the press without swallowing it.
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_EQ(collapses, active ? 1 : 0);
        // A click on an empty area travels up through the parents: still one notice.
        QTest::mouseClick(blank, Qt::LeftButton);
        // The count runs on from the click before, so two means exactly one more notice for this
        // click, however many parents the event passes through.
        EXPECT_EQ(collapses, active ? 2 : 0);
        // Clicks outside the content are not its business.
        QWidget elsewhere;
        elsewhere.resize(50, 50);
        elsewhere.show();
        UiHarness::flush();
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
        // Unchanged from before, since the other window is not below the content.
        EXPECT_EQ(collapses, active ? 2 : 0);
    }
}

} // namespace
