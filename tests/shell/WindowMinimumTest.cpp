// The window's own minimum and the screens at it: one minimum that every screen fits in, with the
// sidebar at any width a drag gives it, so the window never changes its size by itself; at that
// minimum the composer keeps its controls and a whole line of the prompt, and a question's options
// can be reached. And the divider: a 1-point line in the layout under a wider grab area.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/app/VexlorOSApp.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/session/ComposerControls.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarHost.h"
#include "VexlorOS/shell/SidebarRow.h"
#include "VexlorOS/shell/StartPane.h"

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

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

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
// Settings sheet and a conversation that fails to load, with the sidebar at its narrowest, its
// default and its widest: the window keeps the size it was given (its minimum), its declared minimum
// stays the same, and every screen fits in it.
TEST(WindowMinimum, TheWindowKeepsItsSizeAndItsMinimumOnEveryScreen)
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
    for (const double scale : textScales) {
        std::optional<QSize> minimumAtScale;
        for (const int sidebarWidth : {RootShellView::minimumSidebarWidth, RootShellView::defaultSidebarWidth,
                                       RootShellView::maximumSidebarWidth}) {
            SCOPED_TRACE(testing::Message() << "text scale " << scale << ", sidebar " << sidebarWidth);
            MinimumWindowRun run(scale);
            run.window->resize(1600, 1000);
            layOut(run.window.get());
            ASSERT_EQ(dragDivider(run.shell, sidebarWidth - RootShellView::defaultSidebarWidth), sidebarWidth);
            layOut(run.window.get());
            run.window->resize(run.window->minimumSize());
            layOut(run.window.get());
            const QSize size = run.window->size();
            const QSize minimum = run.window->minimumSize();
            if (!minimumAtScale)
                minimumAtScale = minimum;
            EXPECT_EQ(minimum, *minimumAtScale) << "the same whatever the sidebar's width";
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
                EXPECT_EQ(run.shell->sidebarHost()->width(), sidebarWidth);
            }
        }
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

// The divider is a 1-point line at the sidebar's trailing edge, the detail pane starting right after
// it; its grab area is 8 points wide, centred over the line, with the split cursor. A drag of it
// changes the sidebar's width: a tremble under 10 points does nothing, and a drag stops at 220 on
// the left and 420 on the right. The width then stays.
TEST(WindowMinimum, TheDividerIsALineUnderAGrabAreaThatResizesTheSidebarWithinItsLimits)
{
    MinimumWindowRun run(1.0);
    run.window->resize(1600, 1000);
    layOut(run.window.get());
    QWidget *sidebar = run.shell->sidebarHost();
    QWidget *detail = UiHarness::find(run.shell, u"shell.detail"_s);
    QWidget *grab = dividerGrab(run.shell);
    const auto checkEdges = [&] {
        const QSplitterHandle *line = run.shell->splitter()->handle(1);
        EXPECT_EQ(line->geometry(), QRect(sidebar->width(), 0, 1, sidebar->height())) << "the line";
        EXPECT_EQ(detail->x(), sidebar->width() + 1) << "the pane starts after the line";
        EXPECT_EQ(grab->width(), 8);
        EXPECT_LE(std::abs((grab->x() + grab->width() / 2.0) - (line->x() + 0.5)), 0.5) << "centred over the line";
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
    run.window->resize(1, 1);
    layOut(run.window.get());
    EXPECT_EQ(sidebar->width(), RootShellView::maximumSidebarWidth - 100) << "the window does not squeeze it";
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
            list = run.shell->findChild<VexlorVirtualList *>();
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
