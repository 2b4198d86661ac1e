// The window's own minimum and the screens at it: a minimum that follows what the user chose to
// show (the sidebar hidden, or shown at its width) and that every screen fits in, so the window never
// changes its size by itself, nor by the user's drag of the divider or toggle of the sidebar; at that
// minimum the composer keeps its controls and a whole line of the prompt, and a question's options
// can be reached; a sheet shrunk to a small window is back at its size once the window holds it.
// And the divider: a 1-point line in the layout under a wider grab area.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/app/VexlorOSApp.h"
#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/session/ComposerControls.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/SubagentChromePill.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarHost.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/StartPane.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QWidgetItem>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

// Sizes in failure messages as "w × h".
QT_BEGIN_NAMESPACE
void PrintTo(const QSize &size, std::ostream *out)
{
    *out << size.width() << " × " << size.height();
}
QT_END_NAMESPACE

namespace {

// The app's own window over the sample data, at a text scale.
struct MinimumWindowRun {
    std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
    std::unique_ptr<QWidget> window;
    RootShellView *shell = nullptr;

    explicit MinimumWindowRun(double textScale)
    {
        UiHarness::pin();
        VexlorTheme::instance().setTextScale(textScale);
        window = VexlorOSApp::makeWindow(environment->composition());
        shell = window->findChild<RootShellView *>();
        window->show();
        UiHarness::settle([&] {
            const std::vector<WorkspaceRowModel> &rows = environment->composition()->workspacesStore()->rows();
            return !rows.empty() && shell->findChild<SidebarRow *>(u"sidebar.project."_s + rows.front().id);
        });
    }
    ~MinimumWindowRun()
    {
        window.reset();
        UiHarness::pin();
    }

    AppNavigationController *navigation() const { return environment->navigation(); }
    QWidget *detailPage() const { return UiHarness::find<QStackedWidget>(shell, u"shell.detail"_s)->currentWidget(); }
};

// Lays the window out now, the innermost layouts first, as the event loop would over several turns:
// whatever the shown screens ask of the window has then reached it.
void layOut(QWidget *window)
{
    UiHarness::flush();
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    std::reverse(widgets.begin(), widgets.end());
    for (QWidget *widget : widgets)
        if (widget->layout())
            widget->layout()->activate();
    if (window->layout())
        window->layout()->activate();
    UiHarness::flush();
}

// The divider's grab area on screen.
QWidget *dividerGrab(RootShellView *shell)
{
    for (QWidget *grab : shell->findChildren<QWidget *>(u"shell.divider"_s))
        if (grab->isVisible())
            return grab;
    ADD_FAILURE() << "no divider on screen";
    return nullptr;
}

// Drags the divider's grab area by `dx` from its middle; returns the sidebar's width after it.
int dragDivider(RootShellView *shell, int dx)
{
    QWidget *grab = dividerGrab(shell);
    const QPoint start(grab->width() / 2, grab->height() / 2);
    QTest::mousePress(grab, Qt::LeftButton, {}, start);
    const QPoint end = start + QPoint(dx, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), QPointF(grab->mapToGlobal(end)), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(grab, &move);
    QTest::mouseRelease(grab, Qt::LeftButton, {}, end);
    UiHarness::flush();
    return shell->sidebarHost()->width();
}

// Hides or shows the sidebar with the toolbar's toggle, as the user does; waits until it is there or gone.
void toggleSidebar(MinimumWindowRun &run)
{
    const bool shown = run.shell->sidebarVisible();
    QTest::mouseClick(UiHarness::find(run.shell, u"toolbar.sidebarToggle"_s), Qt::LeftButton);
    ASSERT_NE(run.shell->sidebarVisible(), shown);
    UiHarness::settle([&] { return !run.shell->sidebarSlide() && run.shell->sidebarHost()->isVisible() != shown; });
    layOut(run.window.get());
}

// What a page needs at least, as the pane's layout reads it.
QSize leastSizeOf(QWidget *page)
{
    return QWidgetItem(page).minimumSize();
}

// The composer on the screen the detail pane shows.
ComposerView *composerOnScreen(RootShellView *shell)
{
    for (auto *composer : shell->findChildren<ComposerView *>())
        if (composer->isVisible())
            return composer;
    return nullptr;
}

// The height of one line of the prompt field, as its document lays it out.
qreal lineHeightOf(QPlainTextEdit *field)
{
    const QTextBlock block = field->document()->begin();
    const QRectF box = field->document()->documentLayout()->blockBoundingRect(block);
    return box.height() / std::max(1, block.layout()->lineCount());
}

constexpr double textScales[] = {1.0, 1.5};

} // namespace

// From the start pane through a conversation, the start pane again, Automations and back, the
// Settings sheet and a conversation that fails to load, with the sidebar hidden, at its narrowest and
// at its widest, at two text sizes: the window's minimum holds the detail pane's least size and the
// sidebar as shown, so with the sidebar hidden or at its narrowest the window fits half of a
// 1280-wide screen; at that minimum the window keeps its size and its minimum on every screen, and
// every screen fits in it.
TEST(WindowMinimum, TheMinimumFollowsTheSidebarAndEveryScreenKeepsTheWindowsSize)
{
    struct Step {
        const char *name;
        std::function<void(MinimumWindowRun &)> act;
        std::function<bool(MinimumWindowRun &)> shown;
    };
    const auto topIs = [](const char *id) {
        return [id](MinimumWindowRun &run) { return run.shell->topScreenID() == QLatin1String(id); };
    };
    const Step steps[] = {
        {"start pane", [](MinimumWindowRun &) {},
         [](MinimumWindowRun &run) { return run.shell->startPane() != nullptr; }},
        {"conversation",
         [](MinimumWindowRun &run) {
             run.shell->openSession(CompositionFixtures::sessionId, CompositionFixtures::workspaceId);
         },
         topIs("S-CONVERSATION")},
        {"start pane again", [](MinimumWindowRun &run) { run.shell->newAgent(); },
         [](MinimumWindowRun &run) { return run.shell->startPane() != nullptr; }},
        {"automations", [](MinimumWindowRun &run) { run.shell->openAutomations(); }, topIs("S-AUTOMATIONS")},
        {"back", [](MinimumWindowRun &run) { run.navigation()->pop(); }, topIs("S-WORKSPACES")},
        {"settings", [](MinimumWindowRun &run) { run.shell->openSettings(); }, topIs("S-SETTINGS")},
        {"failed load",
         [](MinimumWindowRun &run) {
             if (auto *sheet = run.window->findChild<VexlorSheet *>())
                 sheet->close();
             run.shell->openSession(u"sess_not_in_the_sample"_s, CompositionFixtures::workspaceId);
         },
         [](MinimumWindowRun &run) {
             QWidget *error = run.shell->findChild<QWidget *>(u"conversation-error"_s);
             return error && error->isVisible();
         }},
    };
    constexpr int hidden = 0;
    // Toolbar 52 over a least detail pane of 360 × 320 at scale 1 (540 × 480 at 1.5), beside the
    // sidebar at its least (220) while shown, whatever width the user gave it: the divider's line
    // lies over the sidebar's edge.
    struct Row {
        double scale;
        int sidebar; // the width the user gave it
        QSize minimum;
        bool fitsHalfOf1280;
    };
    const Row rows[] = {
        {1.0, hidden, {360, 372}, true}, {1.0, 220, {580, 372}, true},    {1.0, 280, {580, 372}, true},
        {1.0, 420, {580, 372}, true},    {1.5, hidden, {540, 532}, true}, {1.5, 220, {760, 532}, false},
        {1.5, 420, {760, 532}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(
            testing::Message() << "text scale " << row.scale << ", sidebar "
                               << (row.sidebar == hidden ? std::string("hidden") : std::to_string(row.sidebar)));
        MinimumWindowRun run(row.scale);
        run.window->resize(1600, 1000);
        layOut(run.window.get());
        if (row.sidebar == hidden)
            toggleSidebar(run);
        else
            ASSERT_EQ(dragDivider(run.shell, row.sidebar - RootShellView::defaultSidebarWidth), row.sidebar);
        layOut(run.window.get());
        run.window->resize(run.window->minimumSize());
        layOut(run.window.get());
        const QSize size = run.window->size();
        const QSize minimum = run.window->minimumSize();
        EXPECT_EQ(minimum, row.minimum);
        EXPECT_EQ(size, row.minimum);
        if (row.fitsHalfOf1280) {
            EXPECT_LE(size.width(), 640);
        }
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            step.act(run);
            ASSERT_TRUE(UiHarness::settle([&] { return step.shown(run); }));
            layOut(run.window.get());
            EXPECT_EQ(run.window->size(), size);
            EXPECT_EQ(run.window->minimumSize(), minimum);
            QWidget *page = run.detailPage();
            const QSize least = leastSizeOf(page);
            EXPECT_LE(least.width(), page->width()) << RootShellView::screenIdOf(page).toStdString();
            EXPECT_LE(least.height(), page->height()) << RootShellView::screenIdOf(page).toStdString();
            EXPECT_LE(leastSizeOf(run.shell->toolbar()).width(), run.shell->toolbar()->width()) << "the toolbar";
            EXPECT_EQ(run.shell->sidebarHost()->isVisible(), row.sidebar != hidden);
            if (row.sidebar != hidden) {
                EXPECT_EQ(run.shell->sidebarHost()->width(), RootShellView::minimumSidebarWidth) << "at its least";
                EXPECT_EQ(UiHarness::find(run.shell, u"shell.detail"_s)->width(), RootShellView::leastDetail().width());
            }
        }
        // Widened again: the width the user gave it.
        run.window->resize(1600, 1000);
        layOut(run.window.get());
        if (row.sidebar != hidden) {
            EXPECT_EQ(run.shell->sidebarHost()->width(), row.sidebar) << "widened again";
        }
        EXPECT_EQ(run.window->minimumSize(), minimum);
    }
}

// The user's own actions in a narrow window: a drag of the divider stops where the detail pane
// would fall below its least size, and the sidebar shown again takes the width that fits beside it
// (down to its least, 220). The window keeps its size, and its minimum stays within it. Narrowed
// to its least then, the sidebar is at its least beside the least detail pane; widened again, the
// sidebar has the width the user last gave it: a drag the window held back leaves that width.
TEST(WindowMinimum, ADragOrAToggleInANarrowWindowKeepsTheWindowsSize)
{
    enum class Act { dragRight, dragLeft, show };
    struct Row {
        const char *name;
        double scale;
        int sidebar;     // its width before, set by a drag in a wide window
        int windowWidth; // the narrow window's width when the user acts
        Act act;
        int sidebarAfter;
        int windowAfter;
        int widened; // the sidebar's width once the window is wide again
    };
    const Row rows[] = {
        {"drag to the right, 700 wide", 1.0, 280, 700, Act::dragRight, 340, 700, 340},
        {"drag to the right, 640 wide", 1.0, 280, 640, Act::dragRight, 280, 640, 280},
        {"drag to the left, 640 wide", 1.0, 280, 640, Act::dragLeft, 220, 640, 220},
        {"drag to the right at text scale 1.5", 1.5, 220, 900, Act::dragRight, 360, 900, 360},
        // Pushed against the room the window leaves, a drag does not narrow the width kept: it was
        // the window that held the sidebar back, not the user.
        {"drag to the right where the window holds its least", 1.0, 350, 580, Act::dragRight, 220, 580, 350},
        {"drag to the right where the window holds less", 1.0, 350, 620, Act::dragRight, 260, 620, 350},
        {"drag to the right at text scale 1.5 where the window holds less", 1.5, 420, 800, Act::dragRight, 260, 800,
         420},
        // A drag the window honours sets the width, also in a narrow window.
        {"drag to the left where the window holds less", 1.0, 350, 620, Act::dragLeft, 220, 620, 220},
        {"show again, 640 wide", 1.0, 420, 640, Act::show, 280, 640, 420},
        {"show again where the width fits", 1.0, 420, 1000, Act::show, 420, 1000, 420},
        {"show again at text scale 1.5", 1.5, 420, 800, Act::show, 260, 800, 420},
        // Narrower than the least sidebar beside the least detail pane: that much and no more.
        {"show again, narrower than the least sidebar", 1.0, 420, 400, Act::show, 220, 580, 420},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MinimumWindowRun run(row.scale);
        run.window->resize(1600, 1000);
        layOut(run.window.get());
        ASSERT_EQ(dragDivider(run.shell, row.sidebar - RootShellView::defaultSidebarWidth), row.sidebar);
        if (row.act == Act::show)
            toggleSidebar(run);
        run.window->resize(row.windowWidth, 700);
        layOut(run.window.get());
        ASSERT_EQ(run.window->width(), row.windowWidth) << "the window takes the narrow width";
        switch (row.act) {
        case Act::dragRight:
            dragDivider(run.shell, 1000);
            break;
        case Act::dragLeft:
            dragDivider(run.shell, -1000);
            break;
        case Act::show:
            toggleSidebar(run);
            break;
        }
        layOut(run.window.get());
        EXPECT_EQ(run.shell->sidebarHost()->width(), row.sidebarAfter);
        EXPECT_EQ(run.window->size(), QSize(row.windowAfter, 700));
        EXPECT_LE(run.window->minimumWidth(), run.window->width());
        QWidget *detail = UiHarness::find(run.shell, u"shell.detail"_s);
        EXPECT_GE(detail->width(), RootShellView::leastDetail().width());
        // What the window can be narrowed to now: the least sidebar beside the least detail pane.
        run.window->resize(1, 700);
        layOut(run.window.get());
        EXPECT_EQ(run.window->width(), RootShellView::minimumSidebarWidth + RootShellView::leastDetail().width());
        EXPECT_EQ(run.shell->sidebarHost()->width(), RootShellView::minimumSidebarWidth);
        EXPECT_EQ(detail->width(), RootShellView::leastDetail().width());
        // Widened again: the width the user last gave it, by this drag or the one before.
        run.window->resize(1600, 700);
        layOut(run.window.get());
        EXPECT_EQ(run.shell->sidebarHost()->width(), row.widened);
    }
}

// The width the user gave the sidebar is kept while a narrow window holds less: shown again in a
// window narrowed while it was hidden, the sidebar takes what fits (the window widening to its
// least beside the least detail pane), and as the window widens the sidebar follows up to the kept
// width, and narrows again with it; the window's minimum counts the sidebar at its least all along;
// also after another hide and show and after a hide while it was narrower.
TEST(WindowMinimum, TheSidebarComesBackAtTheWidthTheUserGaveItOnceTheWindowHoldsIt)
{
    enum class Act { hide, show, resize };
    struct Step {
        Act act;
        int width;   // the window's width, for a resize
        int sidebar; // its width after the step, 0 while hidden
        int windowWidth;
        int minimumWidth;
    };
    struct Road {
        const char *name;
        double scale;
        std::vector<Step> steps;
    };
    // At text scale 1 the least detail pane is 360 wide (540 at 1.5), the divider 1.
    const Road roads[] = {
        {"hide, narrow, show, widen, hide and show",
         1.0,
         {{Act::hide, 0, 0, 1100, 360},
          {Act::resize, 360, 0, 360, 360},
          {Act::show, 0, 220, 580, 580},
          {Act::resize, 1100, 280, 1100, 580},
          {Act::hide, 0, 0, 1100, 360},
          {Act::show, 0, 280, 1100, 580},
          {Act::resize, 1, 220, 580, 580},
          {Act::resize, 1100, 280, 1100, 580}}},
        {"hidden again while narrower, then widened and shown",
         1.0,
         {{Act::hide, 0, 0, 1100, 360},
          {Act::resize, 360, 0, 360, 360},
          {Act::show, 0, 220, 580, 580},
          {Act::hide, 0, 0, 580, 360},
          {Act::resize, 1100, 0, 1100, 360},
          {Act::show, 0, 280, 1100, 580}}},
        {"widened by steps: the sidebar follows up to the kept width, and back",
         1.0,
         {{Act::hide, 0, 0, 1100, 360},
          {Act::resize, 400, 0, 400, 360},
          {Act::show, 0, 220, 580, 580},
          {Act::resize, 600, 240, 600, 580},
          {Act::resize, 640, 280, 640, 580},
          {Act::resize, 700, 280, 700, 580},
          {Act::resize, 610, 250, 610, 580}}},
        {"at text scale 1.5",
         1.5,
         {{Act::hide, 0, 0, 1100, 540},
          {Act::resize, 540, 0, 540, 540},
          {Act::show, 0, 220, 760, 760},
          {Act::resize, 1100, 280, 1100, 760},
          {Act::hide, 0, 0, 1100, 540},
          {Act::show, 0, 280, 1100, 760}}},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        MinimumWindowRun run(road.scale);
        run.window->resize(1100, 800);
        layOut(run.window.get());
        ASSERT_EQ(run.shell->sidebarHost()->width(), RootShellView::defaultSidebarWidth);
        int index = 0;
        for (const Step &step : road.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++index);
            switch (step.act) {
            case Act::hide:
            case Act::show:
                toggleSidebar(run);
                break;
            case Act::resize:
                run.window->resize(step.width, 800);
                break;
            }
            layOut(run.window.get());
            EXPECT_EQ(run.shell->sidebarHost()->isVisible(), step.sidebar != 0);
            if (step.sidebar != 0) {
                EXPECT_EQ(run.shell->sidebarHost()->width(), step.sidebar);
            }
            EXPECT_EQ(run.window->width(), step.windowWidth);
            EXPECT_EQ(run.window->minimumWidth(), step.minimumWidth);
        }
    }
}

// A larger text in a window that holds the new least detail pane but not the sidebar's width
// beside it: the sidebar is shown narrower, the window keeping its size; back at the usual text
// size, the sidebar has the width the user gave it again.
TEST(WindowMinimum, ALargerTextNarrowsTheSidebarBesideTheLeastDetailPane)
{
    MinimumWindowRun run(1.0);
    run.window->resize(1600, 800);
    layOut(run.window.get());
    ASSERT_EQ(dragDivider(run.shell, 1000), RootShellView::maximumSidebarWidth);
    run.window->resize(900, 800);
    layOut(run.window.get());
    ASSERT_EQ(run.shell->sidebarHost()->width(), RootShellView::maximumSidebarWidth);

    VexlorTheme::instance().setTextScale(1.5);
    layOut(run.window.get());
    EXPECT_EQ(run.window->width(), 900);
    EXPECT_EQ(run.shell->sidebarHost()->width(), 900 - RootShellView::leastDetail().width());
    EXPECT_GE(UiHarness::find(run.shell, u"shell.detail"_s)->width(), RootShellView::leastDetail().width());

    VexlorTheme::instance().setTextScale(1.0);
    layOut(run.window.get());
    EXPECT_EQ(run.window->width(), 900);
    EXPECT_EQ(run.shell->sidebarHost()->width(), RootShellView::maximumSidebarWidth);
}

// Key onboarding, shown alone when there is no model key, declares the least of what it shows: no
// sidebar beside it and no toolbar over it, only the least detail pane, which its screen fits in; a
// key stored, the projects come with the sidebar and its minimum.
TEST(WindowMinimum, KeyOnboardingDeclaresTheLeastOfWhatItShows)
{
    for (const double scale : textScales) {
        SCOPED_TRACE(testing::Message() << "text scale " << scale);
        UiHarness::pin();
        VexlorTheme::instance().setTextScale(scale);
        std::unique_ptr<AppEnvironment> environment = AppEnvironment::makeUITest();
        runTask(environment->credentialStore()->saveModelKey(std::nullopt));
        std::unique_ptr<QWidget> window = VexlorOSApp::makeWindow(environment->composition());
        auto *shell = window->findChild<RootShellView *>();
        window->show();
        ASSERT_TRUE(UiHarness::settle([&] { return shell->topScreenID() == u"S-KEY-ONBOARD"_s; }));
        layOut(window.get());
        EXPECT_EQ(window->minimumSize(), RootShellView::leastDetail());
        window->resize(1, 1);
        layOut(window.get());
        EXPECT_EQ(window->size(), RootShellView::leastDetail()) << "it keeps its size";
        QWidget *onboarding = UiHarness::find(shell, u"S-KEY-ONBOARD"_s);
        const QSize least = leastSizeOf(onboarding);
        EXPECT_LE(least.width(), onboarding->width());
        EXPECT_LE(least.height(), onboarding->height());

        runTask(environment->credentialStore()->saveModelKey(u"sk-vexlor-test"_s));
        environment->composition()->applyModelKeyRoute();
        ASSERT_TRUE(UiHarness::settle([&] { return shell->topScreenID() == u"S-WORKSPACES"_s; }));
        layOut(window.get());
        const QSize detail = RootShellView::leastDetail();
        EXPECT_EQ(window->minimumSize(), QSize(RootShellView::minimumSidebarWidth + detail.width(),
                                               WindowToolbar::rowHeight + detail.height()));
        window.reset();
        environment.reset();
        UiHarness::pin();
    }
}

// A sheet opened in a window at its minimum is as small as the window; once the window is enlarged
// to hold it, it is back at its full size (560 × 620) and at its own least size, with the window's
// room to spare: the fixed Settings sheet, the resizable Subagents sheet, and a sheet that asks for
// its full height as its least (a large one at accessibility text sizes).
TEST(WindowMinimum, ASheetOpenedInASmallWindowTakesItsSizeOnceTheWindowHoldsIt)
{
    struct Row {
        const char *name;
        std::function<VexlorSheet *(MinimumWindowRun &)> open;
        std::optional<int> leastHeightAfter; // where the sheet has one of its own
    };
    const auto openedSheet = [](MinimumWindowRun &run) -> VexlorSheet * {
        VexlorSheet *sheet = nullptr;
        UiHarness::settle([&] {
            for (auto *candidate : run.window->findChildren<VexlorSheet *>())
                if (candidate->isVisible())
                    sheet = candidate;
            return sheet != nullptr;
        });
        return sheet;
    };
    const Row rows[] = {
        {"settings",
         [&](MinimumWindowRun &run) {
             run.shell->openSettings();
             return openedSheet(run);
         },
         620},
        {"subagents",
         [&](MinimumWindowRun &run) -> VexlorSheet * {
             run.shell->openSession(CompositionFixtures::sessionId, CompositionFixtures::workspaceId);
             SubagentChromePill *pill = nullptr;
             if (!UiHarness::settle([&] { return (pill = run.shell->findChild<SubagentChromePill *>()) != nullptr; }))
                 return nullptr;
             pill->setShowList(true);
             return openedSheet(run);
         },
         std::nullopt},
        {"a sheet whose least is its full height",
         [&](MinimumWindowRun &run) {
             auto *sheet = new VexlorSheet(u"Choose project"_s, new QWidget, run.shell);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             sheet->setMinimumHeight(VexlorSheet::defaultHeight);
             sheet->open();
             return openedSheet(run);
         },
         620},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MinimumWindowRun run(1.0);
        run.window->resize(run.window->minimumSize());
        layOut(run.window.get());
        const QSize small = run.window->size();
        ASSERT_LT(small.height(), VexlorSheet::defaultHeight);
        VexlorSheet *sheet = row.open(run);
        ASSERT_NE(sheet, nullptr);
        layOut(sheet);
        EXPECT_EQ(sheet->size(), QSize(VexlorSheet::defaultWidth, small.height())) << "as high as the window";

        run.window->resize(1000, 700);
        layOut(run.window.get());
        layOut(sheet);
        EXPECT_EQ(sheet->size(), QSize(VexlorSheet::defaultWidth, VexlorSheet::defaultHeight));
        if (row.leastHeightAfter) {
            EXPECT_EQ(sheet->minimumHeight(), *row.leastHeightAfter) << "its own least height back";
        }
        sheet->close();
    }
}

// At the window's minimum, on the start pane and in a conversation with a two-line draft: the
// model and runtime menus and the round controls keep the composer's least target, and the prompt
// field shows whole lines only, at least one, scrolling the rest.
TEST(WindowMinimum, AtTheMinimumTheComposerKeepsItsControlsAndWholeLinesOfThePrompt)
{
    for (const double scale : textScales) {
        for (const bool conversation : {false, true}) {
            SCOPED_TRACE(testing::Message() << "text scale " << scale << (conversation ? ", conversation" : ", start"));
            MinimumWindowRun run(scale);
            if (conversation) {
                run.shell->openSession(CompositionFixtures::sessionId, CompositionFixtures::workspaceId);
                ASSERT_TRUE(UiHarness::settle([&] { return run.shell->topScreenID() == u"S-CONVERSATION"_s; }));
            }
            ComposerView *composer = nullptr;
            ASSERT_TRUE(UiHarness::settle([&] { return (composer = composerOnScreen(run.shell)) != nullptr; }));
            auto *field = UiHarness::find<QPlainTextEdit>(composer, u"composer.prompt"_s);
            run.window->resize(run.window->minimumSize());
            layOut(run.window.get());
            EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << "the placeholder's line whole, nothing to scroll";
            // Set rather than typed: the conversation waits for its question's answer, which holds the field.
            field->setPlainText(u"First line of the draft\nsecond line"_s);
            run.window->resize(run.window->minimumSize());
            layOut(run.window.get());
            UiHarness::shoot(run.window.get(),
                             u"minimum-two-line-draft-"_s + (conversation ? u"conversation"_s : u"start"_s));

            for (const char *id : {"composer.model", "composer.runtime", "composer.dictation", "composer.send"}) {
                QWidget *control = composer->findChild<QWidget *>(QLatin1String(id));
                if (!control || !control->isVisible())
                    continue;
                EXPECT_GE(control->height(), ComposerLayout::minimumTarget) << id;
                const bool menu =
                    QLatin1String(id) == "composer.model"_L1 || QLatin1String(id) == "composer.runtime"_L1;
                if (!menu) {
                    EXPECT_GE(control->width(), ComposerLayout::minimumTarget) << id;
                }
            }
            const qreal line = lineHeightOf(field);
            const int shown = field->viewport()->height();
            EXPECT_GE(shown, line) << "at least one whole line";
            if (shown < 2 * line) {
                const int whole = int(shown / line);
                // The editor keeps a pixel below its last line; no more of a line that does not fit.
                EXPECT_LE(shown - whole * line, 1.0) << "only whole lines: " << shown << " high for lines of " << line;
                EXPECT_GT(field->verticalScrollBar()->maximum(), 0) << "the rest scrolls";
            }
        }
    }
}

// The divider is a 1-point line over the sidebar's trailing edge, the detail pane starting right
// after the sidebar (the line takes no column of the window); its grab area is 8 points wide,
// centred over the split, with the split cursor, and the line is drawn there. A drag of it
// changes the sidebar's width: a tremble under 10 points does nothing, and a drag stops at 220 on
// the left and 420 on the right. The width then stays, kept while a narrow window shows it narrower.
TEST(WindowMinimum, TheDividerIsALineUnderAGrabAreaThatResizesTheSidebarWithinItsLimits)
{
    MinimumWindowRun run(1.0);
    run.window->resize(1600, 1000);
    layOut(run.window.get());
    QWidget *sidebar = run.shell->sidebarHost();
    QWidget *detail = UiHarness::find(run.shell, u"shell.detail"_s);
    QWidget *grab = dividerGrab(run.shell);
    const auto checkEdges = [&] {
        EXPECT_EQ(detail->x(), sidebar->width()) << "the pane starts where the sidebar ends";
        EXPECT_EQ(grab->width(), 8);
        EXPECT_EQ(grab->x() + grab->width() / 2, sidebar->width()) << "centred over the split";
        // Drawn: the sidebar's last column is the line's, the detail pane's first is not.
        const QImage shot = run.window->grab().toImage();
        const QPoint inSidebar = sidebar->mapTo(run.window.get(), QPoint(sidebar->width() - 1, sidebar->height() / 2));
        const QPoint inDetail = detail->mapTo(run.window.get(), QPoint(0, detail->height() / 2));
        const qreal ratio = shot.devicePixelRatio();
        const QColor edge = shot.pixelColor(int(inSidebar.x() * ratio), int(inSidebar.y() * ratio));
        const QColor beside = shot.pixelColor(int((inSidebar.x() - 1) * ratio), int(inSidebar.y() * ratio));
        const QColor after = shot.pixelColor(int(inDetail.x() * ratio), int(inDetail.y() * ratio));
        EXPECT_NE(edge, beside) << "the line over the sidebar's edge";
        EXPECT_NE(edge, after) << "the line ends with the sidebar";
        EXPECT_EQ(grab->cursor().shape(), Qt::SplitHCursor);
        EXPECT_EQ(QApplication::widgetAt(grab->mapToGlobal(QPoint(1, grab->height() / 2))), grab)
            << "it takes the presses over the sidebar's edge";
    };
    checkEdges();
    EXPECT_EQ(dragDivider(run.shell, 9), RootShellView::defaultSidebarWidth) << "under the threshold";
    EXPECT_EQ(dragDivider(run.shell, -1000), RootShellView::minimumSidebarWidth);
    layOut(run.window.get());
    checkEdges();
    EXPECT_EQ(dragDivider(run.shell, 1000), RootShellView::maximumSidebarWidth);
    EXPECT_EQ(dragDivider(run.shell, -100), RootShellView::maximumSidebarWidth - 100);
    layOut(run.window.get());
    checkEdges();
    // The smallest window shows it at its least; the width dragged comes back with the room for it.
    run.window->resize(1, 1);
    layOut(run.window.get());
    EXPECT_EQ(sidebar->width(), RootShellView::minimumSidebarWidth);
    checkEdges();
    run.window->resize(1600, 1000);
    layOut(run.window.get());
    EXPECT_EQ(sidebar->width(), RootShellView::maximumSidebarWidth - 100) << "the width the user gave it";
    checkEdges();
}

// At the window's minimum, in a conversation whose transcript holds a question before a request
// for a secret: scrolled to, the question shows its options whole; and going back from the secret
// field with the keyboard brings each option into view as it takes the focus.
TEST(WindowMinimum, AtTheMinimumAQuestionsOptionsCanBeReachedAlsoByKeyboard)
{
    const QStringList labels{u"Compact"_s, u"Comfortable"_s};
    for (const double scale : textScales) {
        SCOPED_TRACE(testing::Message() << "text scale " << scale);
        MinimumWindowRun run(scale);
        run.shell->openSession(CompositionFixtures::sessionId, CompositionFixtures::workspaceId);
        ASSERT_TRUE(UiHarness::settle([&] { return run.shell->topScreenID() == u"S-CONVERSATION"_s; }));
        run.window->resize(run.window->minimumSize());
        layOut(run.window.get());
        VexlorVirtualList *list = nullptr;
        ASSERT_TRUE(UiHarness::settle([&] {
            // The transcript: the conversation's list, not the sidebar's.
            QWidget *conversation = run.shell->findChild<QWidget *>(u"S-CONVERSATION"_s);
            list = conversation ? conversation->findChild<VexlorVirtualList *>() : nullptr;
            return list && list->isVisible() &&
                   std::any_of(list->rows().begin(), list->rows().end(),
                               [](const RowSpec &row) { return row.key == u"t_q_1"_s; });
        }));
        const auto option = [&](const QString &label) -> QWidget * {
            QWidget *row = list->rowWidget(u"t_q_1"_s);
            if (!row)
                return nullptr;
            for (auto *button : row->findChildren<QAbstractButton *>())
                if (button->accessibleName() == label && button->isVisible())
                    return button;
            return nullptr;
        };
        const auto inView = [&](QWidget *widget) {
            const QRect box(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
            return list->viewport()->rect().contains(box);
        };

        list->scrollToKey(u"t_q_1"_s, VexlorVirtualList::Align::Top, false);
        layOut(run.window.get());
        for (const QString &label : labels) {
            QWidget *button = option(label);
            ASSERT_NE(button, nullptr) << label.toStdString();
            EXPECT_TRUE(inView(button)) << label.toStdString() << " scrolled to";
        }

        list->scrollToEnd();
        layOut(run.window.get());
        QWidget *secret = list->rowWidget(u"t_secret_1"_s)->findChild<QLineEdit *>();
        ASSERT_NE(secret, nullptr);
        QApplication::setActiveWindow(run.window.get());
        secret->setFocus(Qt::TabFocusReason);
        for (auto label = labels.crbegin(); label != labels.crend(); ++label) {
            for (int press = 0; press < 10 && QApplication::focusWidget() != option(*label); ++press)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            ASSERT_EQ(QApplication::focusWidget(), option(*label)) << label->toStdString();
            layOut(run.window.get());
            EXPECT_TRUE(inView(option(*label))) << label->toStdString() << " reached by the keyboard";
        }
    }
}
