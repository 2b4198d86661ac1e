// Where the keyboard is and what shows it: a pushed screen takes the focus on its first control,
// and Back gives it to the control that opened the screen, showing as it did; the automation
// editor's pickers, whose label fills the whole control, have their ring around the field, clear
// of the label; one element reads as focused; the time-zone sheet's zones are moved among with the
// arrows.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/AutomationEditorView.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/shell/ShellWindow.h"
#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

// Named, not anonymous: this file shares a unity batch with another of the same helper names.
namespace pushed_focus {

struct Window : ShellWindow {
    Window() { settleOnProjects(); }

    QWidget *page(const QString &screenId) const { return shell->findChild<QWidget *>(screenId); }

    // The shown button on the screen whose accessible name starts with `name`.
    QAbstractButton *button(const QString &screenId, const QString &name) const
    {
        QWidget *screen = page(screenId);
        if (!screen)
            return nullptr;
        for (auto *button : screen->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName().startsWith(name))
                return button;
        return nullptr;
    }
};

std::string nameOf(const QWidget *widget)
{
    if (!widget)
        return "nothing";
    return (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                           : widget->objectName())
               .toStdString() +
           " \"" + widget->accessibleName().toStdString() + "\"";
}

// How the user presses the control that pushes a screen, and goes back.
struct Press {
    const char *name;
    std::function<void(QAbstractButton *)> press;
    std::function<void(Window &)> back;
    bool showsRingAfterBack; // the focus came from the keyboard
};

void backByKeys(Window &)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
}

// Tab to the toolbar's Back and Return on it.
void backByToolbar(Window &window)
{
    VexlorChromeButton *back = window.shell->findChild<WindowToolbar *>()->backButton();
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Return);
}

void pressByKeys(QAbstractButton *row)
{
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
}

} // namespace pushed_focus

using namespace pushed_focus;

// The automation editor opened from a row of the list, by Return on the focused row or by a click:
// the editor holds the focus on its first control (not the window's toolbar, sixteen sidebar stops
// before the editor's own), and Back, by its keys or the toolbar's button, puts it on the row that
// opened it (not "Create automation"), with its ring when the keyboard had put it there.
TEST(PushedFocus, APushedScreenTakesTheFocusAndBackReturnsItToTheControlThatPushedIt)
{
    const Press presses[] = {
        {"Return on the focused row, Back by Alt+Left", &pressByKeys, &backByKeys, true},
        {"a click on the row, Back by Alt+Left", [](QAbstractButton *row) { QTest::mouseClick(row, Qt::LeftButton); },
         &backByKeys, false},
        {"Return on the focused row, Return on the toolbar's Back", &pressByKeys, &backByToolbar, true},
    };
    for (const Press &press : presses) {
        SCOPED_TRACE(press.name);
        Window window;
        window.environment->openURL(QUrl(u"vexloros://automations"_s));
        QAbstractButton *row = nullptr;
        ASSERT_TRUE(UiHarness::settle([&] { return (row = window.button(u"S-AUTOMATIONS"_s, u"Morning docs"_s)); }));
        UiHarness::flush();

        press.press(row);
        ASSERT_TRUE(UiHarness::settle([&] { return window.shell->topScreenID() == u"S-AUTOMATION-EDIT"_s; }));
        QWidget *editor = window.page(u"S-AUTOMATION-EDIT"_s);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(UiHarness::settle([&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && focus == vexlorFirstControl(editor);
        })) << "the focus is on "
            << nameOf(QApplication::focusWidget()) << ", the editor's first control is "
            << nameOf(vexlorFirstControl(editor));

        press.back(window);
        ASSERT_TRUE(UiHarness::settle([&] { return window.shell->topScreenID() == u"S-AUTOMATIONS"_s; }));
        EXPECT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == row; }))
            << "the focus is on " << nameOf(QApplication::focusWidget());
        auto *button = qobject_cast<VexlorButtonBase *>(row);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->showsFocusRing(), press.showsRingAfterBack);
    }
}

// The Schedule and Time zone pickers of the editor: no pixel of their label ("Daily 9 AM", the
// zone) or chevron changes under the focus ring, and the ring stands 3:1 from the field's surface
// and from the canvas, in both schemes.
TEST(PushedFocus, TheEditorsPickersRingGoesAroundTheirLabelAndStandsOut)
{
    for (const VexlorTheme::ThemeMode mode : {VexlorTheme::ThemeMode::light, VexlorTheme::ThemeMode::dark}) {
        SCOPED_TRACE(mode == VexlorTheme::ThemeMode::light ? "light" : "dark");
        Window window;
        VexlorTheme::instance().setThemeMode(mode);
        window.environment->navigation()->push(AppRoute{AppRoute::AutomationEdit{std::nullopt, u"ws_a"_s}});
        ASSERT_TRUE(UiHarness::settle([&] { return window.shell->topScreenID() == u"S-AUTOMATION-EDIT"_s; }));
        auto *editor = window.shell->findChild<AutomationEditorView *>();
        ASSERT_TRUE(editor);
        UiHarness::flush();
        for (QWidget *picker : {editor->scheduleField(), editor->timeZoneField()}) {
            SCOPED_TRACE(picker->accessibleName().toStdString());
            EXPECT_TRUE(focusRingLeavesUncovered(picker, picker->rect()));
            const RingLook ring = focusRingLook(picker);
            ASSERT_TRUE(ring.shows);
            EXPECT_GE(ring.againstInside, 3.0) << std::hex << ring.ring << " on " << ring.inside;
            EXPECT_GE(ring.againstOutside, 3.0) << std::hex << ring.ring << " on " << ring.outside;
        }
    }
    UiHarness::pin();
}

namespace pushed_focus {

// The elements of the accessible tree under `root` that read as focused, by name.
void collectFocused(QAccessibleInterface *node, QStringList &focused, int depth = 0)
{
    if (!node || depth > 40)
        return;
    if (node->state().focused)
        focused.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        collectFocused(node->child(i), focused, depth + 1);
}

} // namespace pushed_focus

// One element of the window reads as focused: the control that holds the keyboard focus, not also
// the row of the list it sits in (a project's "+" inside the project's row).
TEST(FocusedElement, OnlyTheControlWithTheFocusReadsAsFocused)
{
    const char *stops[] = {"sidebar.newSession.ws_a", "sidebar.project.ws_a", "sidebar.newAgent"};
    Window window;
    ASSERT_TRUE(UiHarness::settle([&] { return window.shell->findChild<QWidget *>(u"sidebar.newSession.ws_a"_s); }));
    for (const char *name : stops) {
        SCOPED_TRACE(name);
        auto *stop = window.shell->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(stop);
        stop->setFocus(Qt::TabFocusReason);
        UiHarness::flush();
        ASSERT_EQ(QApplication::focusWidget(), stop);
        QStringList focused;
        collectFocused(QAccessible::queryAccessibleInterface(window.shell.get()), focused);
        EXPECT_EQ(focused.join(u" | "_s).toStdString(),
                  QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name).toStdString());
    }
}

// The time-zone sheet: its zones are the Tab stops, not the list around them (where the arrows and
// Return did nothing); Down and Up move from zone to zone and Return picks the focused one.
TEST(TimeZoneSheet, TheArrowsMoveAmongTheZonesAndReturnPicks)
{
    Window window;
    window.environment->navigation()->push(AppRoute{AppRoute::AutomationEdit{std::nullopt, u"ws_a"_s}});
    ASSERT_TRUE(UiHarness::settle([&] { return window.shell->topScreenID() == u"S-AUTOMATION-EDIT"_s; }));
    auto *editor = window.shell->findChild<AutomationEditorView *>();
    ASSERT_TRUE(editor);
    UiHarness::flush();
    qobject_cast<QAbstractButton *>(editor->timeZoneField())->click();
    QWidget *sheet = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] { return (sheet = editor->timeZoneSheet()) && sheet->isVisible(); }));
    QApplication::setActiveWindow(sheet);
    UiHarness::flush();
    for (QWidget *stop : tabOrder(sheet))
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea *>(stop)) << "Tab stops at " << nameOf(stop);
    UiHarness::flush();

    auto *list = sheet->findChild<QAbstractScrollArea *>();
    ASSERT_TRUE(list);
    // The zones on screen, top to bottom, by name (the list shows other zones in the same row
    // widgets as it scrolls).
    std::vector<std::pair<int, QAbstractButton *>> shown;
    for (auto *zone : list->findChildren<QAbstractButton *>())
        if (zone->isVisible() && !zone->visibleRegion().isEmpty())
            shown.emplace_back(zone->mapTo(list, QPoint()).y(), zone);
    std::sort(shown.begin(), shown.end());
    ASSERT_GE(shown.size(), 3u);
    const auto focusName = [] {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->accessibleName().toStdString() : std::string("nothing");
    };
    const auto nameAt = [&](size_t i) { return shown[i].second->accessibleName().toStdString(); };

    shown[0].second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(focusName(), nameAt(1)) << "Down";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(focusName(), nameAt(2)) << "Down";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    ASSERT_EQ(focusName(), nameAt(1)) << "Up";

    const QString picked = QApplication::focusWidget()->accessibleName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(UiHarness::settle([&] { return !editor->timeZoneSheet() || !editor->timeZoneSheet()->isVisible(); }));
    // As a reader hears the field: its value heads its description.
    const auto heard = [&] {
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(editor->timeZoneField());
        return field ? field->text(QAccessible::Description) : QString();
    };
    EXPECT_TRUE(UiHarness::settle([&] { return heard() == picked; }))
        << "the time zone reads " << heard().toStdString() << ", not " << picked.toStdString();
}
