// Tab and Shift+Tab go through each screen as it reads, top to bottom and, along a line, leading to
// trailing: whatever order the screen made its controls in (rows that came with data, a section
// filled after the others) and however far it is scrolled.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/AutomationEditorView.h"
#include "VexlorOS/screens/AutomationRunHistoryView.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/shell/ShellWindow.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace screen_reading_order {

struct Window : ShellWindow {
    Window() { settleOnProjects(); }

    QWidget *frontDialog() const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }
};

struct ScreenCase {
    const char *name;
    std::function<void(Window &)> open;
    // The screen to read: the top screen of this id, or (empty) the sheet in front.
    QString screenId;
    // Holds once the screen shows all it will (its data loaded).
    std::function<bool(QWidget *screen)> ready = [](QWidget *) { return true; };
};

// Where `widget` is laid out in `root`, whatever the scroll areas between are scrolled to.
QRect laidOut(QWidget *widget, QWidget *root)
{
    QPoint at(0, 0);
    for (QWidget *w = widget; w && w != root; w = w->parentWidget()) {
        at += w->pos();
        QWidget *parent = w->parentWidget();
        auto *area = parent ? qobject_cast<QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
        if (area && area->viewport() == parent)
            at += QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    }
    return {at, widget->size()};
}

struct Stop {
    QWidget *widget;
    QString name;
    QRect place;
    bool inside; // a stop of the screen, not of the window around it
};

// The stops of `screen`, first to last, as Tab (or Shift+Tab, then turned round) meets them going
// once round the window, each with where it is laid out when it has the focus. A screen of the
// window is read from where Tab comes into it; a sheet, from the first stop of its focus chain.
std::vector<Stop> walk(QWidget *window, QWidget *screen, bool forward)
{
    if (window == screen) {
        QWidget *first = window->nextInFocusChain();
        while (first != window && (!(first->focusPolicy() & Qt::TabFocus) || !first->isVisible() ||
                                   !first->isEnabled() || first->focusProxy()))
            first = first->nextInFocusChain();
        first->setFocus(Qt::TabFocusReason);
        UiHarness::flush();
    }
    std::vector<Stop> cycle;
    QWidget *first = QApplication::focusWidget();
    const auto note = [&](QWidget *focus) {
        const bool inside = focus->window() == window && screen->isAncestorOf(focus);
        cycle.push_back({focus, focus->accessibleName(), laidOut(focus, screen), inside});
    };
    note(first);
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        UiHarness::flush();
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus == first)
            break;
        note(focus);
    }
    std::vector<Stop> stops;
    const size_t n = cycle.size();
    size_t from = 0;
    bool wraps = false;
    for (size_t i = 0; i < n; ++i)
        if (!cycle[(i + n - 1) % n].inside && cycle[i].inside) {
            from = i;
            wraps = true;
            break;
        }
    if (wraps) {
        for (size_t i = 0; i < n && cycle[(from + i) % n].inside; ++i)
            stops.push_back(cycle[(from + i) % n]);
    } else {
        stops = cycle;
        if (!forward)
            std::rotate(stops.begin(), stops.begin() + 1, stops.end());
    }
    if (!forward)
        std::reverse(stops.begin(), stops.end());
    return stops;
}

// Whether `b` comes after `a` reading the screen: on a line below, or on the same line further on.
bool readsAfter(const QRect &a, const QRect &b)
{
    const int slack = 2;
    if (b.top() >= a.bottom() - slack)
        return true;
    const bool sameLine = b.top() < a.bottom() && a.top() < b.bottom();
    return sameLine && b.left() >= a.left();
}

std::vector<ScreenCase> screens()
{
    const auto runsShown = [](QWidget *screen) {
        auto *editor = qobject_cast<AutomationEditorView *>(screen);
        return editor && editor->runHistory() && !editor->runHistory()->findChildren<QAbstractButton *>().isEmpty();
    };
    return {
        {"automations", [](Window &w) { w.environment->openURL(QUrl(u"vexloros://automations"_s)); },
         u"S-AUTOMATIONS"_s},
        {"a new automation",
         [](Window &w) {
             w.environment->navigation()->push(AppRoute{AppRoute::AutomationEdit{std::nullopt, u"ws_a"_s}});
         },
         u"S-AUTOMATION-EDIT"_s},
        {"an automation with its runs",
         [](Window &w) {
             w.environment->navigation()->push(AppRoute{AppRoute::AutomationEdit{u"auto_morning"_s, u"ws_demo"_s}});
         },
         u"S-AUTOMATION-EDIT"_s, runsShown},
        {"settings", [](Window &w) { w.environment->openURL(QUrl(u"vexloros://settings"_s)); }, QString()},
        {"add a project", [](Window &w) { w.shell->findChild<QAbstractButton *>(u"sidebar.addProject"_s)->click(); },
         QString()},
        {"project settings",
         [](Window &w) {
             w.environment->navigation()->push(AppRoute{AppRoute::ProjectSettings{u"ws_a"_s, u"vexlor-ios"_s}});
         },
         u"S-PROJECT-SETTINGS"_s},
        {"key onboarding", [](Window &w) { w.environment->navigation()->push(AppRoute{AppRoute::KeyOnboard{}}); },
         u"S-KEY-ONBOARD"_s},
    };
}

} // namespace screen_reading_order

// On each screen and sheet, Tab visits the stops in reading order by where they are laid out, and
// Shift+Tab visits the same stops in the reverse order.
TEST(ScreenReadingOrder, TabAndShiftTabFollowEachScreenAsItReads)
{
    for (const screen_reading_order::ScreenCase &c : screen_reading_order::screens()) {
        SCOPED_TRACE(c.name);
        screen_reading_order::Window w;
        c.open(w);
        QWidget *screen = nullptr;
        ASSERT_TRUE(UiHarness::settle([&] {
            screen = c.screenId.isEmpty() ? w.frontDialog() : w.shell->findChild<QWidget *>(c.screenId);
            return screen && screen->isVisible() && c.ready(screen);
        }));
        QWidget *window = screen->window();
        QApplication::setActiveWindow(window);
        UiHarness::flush();
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window) {
            screen->setFocus(Qt::TabFocusReason);
            UiHarness::flush();
        }
        ASSERT_TRUE(QApplication::focusWidget());

        const std::vector<screen_reading_order::Stop> forward = screen_reading_order::walk(window, screen, true);
        ASSERT_GE(forward.size(), 2u);
        QStringList wrong;
        for (size_t i = 1; i < forward.size(); ++i) {
            const screen_reading_order::Stop &a = forward[i - 1];
            const screen_reading_order::Stop &b = forward[i];
            if (!screen_reading_order::readsAfter(a.place, b.place))
                wrong << u"\"%1\" (%2,%3) before \"%4\" (%5,%6)"_s.arg(a.name)
                             .arg(a.place.x())
                             .arg(a.place.y())
                             .arg(b.name)
                             .arg(b.place.x())
                             .arg(b.place.y());
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u"; "_s).toStdString();

        const std::vector<screen_reading_order::Stop> backward = screen_reading_order::walk(window, screen, false);
        QStringList there, back;
        for (const screen_reading_order::Stop &stop : forward)
            there << stop.name;
        for (const screen_reading_order::Stop &stop : backward)
            back << stop.name;
        EXPECT_EQ(back.join(u" | "_s).toStdString(), there.join(u" | "_s).toStdString());
    }
}

// A reader goes through the window in the order of its tree: the sidebar, then the screen beside
// it (the split makes the second pane first among its children).
TEST(ScreenReadingOrder, TheSidebarReadsBeforeTheScreenBesideIt)
{
    screen_reading_order::Window w;
    QSplitter *split = w.shell->splitter();
    ASSERT_EQ(split->count(), 2);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(split);
    ASSERT_NE(element, nullptr);
    std::vector<QObject *> order;
    for (int i = 0; i < element->childCount(); ++i)
        if (QAccessibleInterface *part = element->child(i);
            part && part->object() && (part->object() == split->widget(0) || part->object() == split->widget(1)))
            order.push_back(part->object());
    EXPECT_EQ(order, (std::vector<QObject *>{split->widget(0), split->widget(1)}));
    EXPECT_LT(split->widget(0)->x(), split->widget(1)->x());
}

// The divider between the sidebar and the screen is a mouse's grab only: a reader finds the two
// panes in the split and nothing beside them (no element without a name or a role of its own).
TEST(ScreenReadingOrder, TheDividerIsNoElementForReaders)
{
    screen_reading_order::Window w;
    QSplitter *split = w.shell->splitter();
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(split);
    ASSERT_NE(element, nullptr);
    std::vector<QObject *> shown;
    for (int i = 0; i < element->childCount(); ++i)
        if (QAccessibleInterface *part = element->child(i); part && !part->state().invisible)
            shown.push_back(part->object());
    EXPECT_EQ(shown, (std::vector<QObject *>{split->widget(0), split->widget(1)}));
}
