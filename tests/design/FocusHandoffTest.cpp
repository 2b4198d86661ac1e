// The keyboard focus handed from a screen that goes to the one that takes its place, when the
// control the arriving screen names cannot take it yet (a prompt field disabled while a question
// waits): the first control that can holds it, and the named one gets it once enabled, unless the
// user moved the focus in the meantime.

#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

std::string nameOf(const QWidget *widget)
{
    return widget ? widget->objectName().toStdString() : std::string("nothing");
}

// A window with a sidebar button beside a stack of two screens: the one the user types in, and
// one arriving in its place whose named first control (its prompt) is disabled, under two options.
struct HandoffWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPushButton *sidebar = nullptr;
    QStackedWidget *stack = nullptr;
    QWidget *leaving = nullptr;
    QLineEdit *typing = nullptr;
    QWidget *arriving = nullptr;
    QPointer<QPushButton> first, second;
    QLineEdit *prompt = nullptr;
    QPushButton *model = nullptr;

    HandoffWindow()
    {
        auto *row = new QHBoxLayout(window.get());
        sidebar = new QPushButton(u"Sidebar"_s);
        sidebar->setObjectName(u"sidebar"_s);
        row->addWidget(sidebar);
        stack = new QStackedWidget;
        row->addWidget(stack, 1);

        leaving = new QWidget;
        typing = new QLineEdit(leaving);
        typing->setObjectName(u"typing"_s);
        (new QVBoxLayout(leaving))->addWidget(typing);
        stack->addWidget(leaving);

        // The prompt and a button under it are made before the options above them, as a
        // conversation's composer is made before its transcript's rows: first in the Tab order,
        // last on screen.
        arriving = new QWidget;
        auto *column = new QVBoxLayout(arriving);
        prompt = new QLineEdit;
        prompt->setObjectName(u"prompt"_s);
        prompt->setEnabled(false);
        model = new QPushButton(u"Model"_s);
        model->setObjectName(u"model"_s);
        column->addWidget(prompt);
        column->addWidget(model);
        first = new QPushButton(u"First option"_s);
        first->setObjectName(u"first"_s);
        second = new QPushButton(u"Second option"_s);
        second->setObjectName(u"second"_s);
        column->insertWidget(0, first);
        column->insertWidget(1, second);
        setVexlorFirstControl(arriving, prompt);
        stack->addWidget(arriving);

        window->resize(400, 300);
        // The arriving screen was on screen before (the conversation under Session info).
        stack->setCurrentWidget(arriving);
        window->show();
        UiHarness::flush();
        stack->setCurrentWidget(leaving);
        QApplication::setActiveWindow(window.get());
        UiHarness::settle([&] { return window->isActiveWindow(); });
        typing->setFocus(Qt::MouseFocusReason);
        UiHarness::settle([&] { return typing->hasFocus(); });
    }

    // The arriving screen takes the place of the one with the focus, as the shell's stack does.
    void replace() const
    {
        const VexlorFocusHandoff handoff(leaving);
        stack->setCurrentWidget(arriving);
        handoff.to(arriving);
    }
};

struct MeanwhileCase {
    const char *name;
    std::function<void(HandoffWindow &)> meanwhile; // between the handoff and the prompt's enabling
    const char *focusAfter;
};

TEST(FocusHandoff, ADisabledFirstControlLendsTheFocusToTheFirstThatCanAndTakesItBackOnceEnabled)
{
    const MeanwhileCase cases[] = {
        {"nothing", [](HandoffWindow &) {}, "prompt"},
        // Qt carries the focus on from a control disabled or deleted under it: not the user's move.
        {"the options are disabled (answered)",
         [](HandoffWindow &w) {
             w.first->setEnabled(false);
             w.second->setEnabled(false);
         },
         "prompt"},
        {"the options go",
         [](HandoffWindow &w) {
             delete w.first;
             delete w.second;
         },
         "prompt"},
        {"the user tabs to the next option",
         [](HandoffWindow &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }, "second"},
        {"the user clicks in the sidebar", [](HandoffWindow &w) { w.sidebar->setFocus(Qt::MouseFocusReason); },
         "sidebar"},
    };
    for (const MeanwhileCase &row : cases) {
        SCOPED_TRACE(row.name);
        HandoffWindow w;
        w.replace();
        UiHarness::flush();
        ASSERT_EQ(nameOf(QApplication::focusWidget()), "first") << "the first option holds the focus meanwhile";

        row.meanwhile(w);
        UiHarness::flush();
        w.prompt->setEnabled(true);
        UiHarness::flush();
        EXPECT_EQ(nameOf(QApplication::focusWidget()), row.focusAfter);
    }
}

} // namespace

namespace {

// The window's root, as the shell's is: a control disabled or hidden under the focus hands it on
// inside its screen.
class CarryingRoot : public QWidget {
protected:
    bool focusNextPrevChild(bool next) override
    {
        return vexlorCarryFocusOn(this) || QWidget::focusNextPrevChild(next);
    }
};

VexlorQuietButton *quiet(const QString &name, QWidget *parent = nullptr)
{
    auto *button = new VexlorQuietButton(
        name, [] {}, parent);
    button->setObjectName(name);
    return button;
}

// A window whose first Tab stop is a sidebar button, beside a conversation-like screen (options
// above a prompt it names, a chip row, Dictation and Send after the prompt) and a settings-like
// screen scaffold (three buttons, no control named).
struct TwoScreens {
    std::unique_ptr<CarryingRoot> window = std::make_unique<CarryingRoot>();
    QWidget *sidebar = nullptr;
    QWidget *conversation = nullptr;
    QWidget *option = nullptr;
    QLineEdit *prompt = nullptr;
    QWidget *chips = nullptr;
    QWidget *chip = nullptr;
    QWidget *otherChip = nullptr;
    QWidget *dictation = nullptr;
    QWidget *send = nullptr;
    VexlorScreenScaffold *settings = nullptr;
    QWidget *first = nullptr, *refresh = nullptr, *last = nullptr;

    TwoScreens()
    {
        auto *row = new QHBoxLayout(window.get());
        row->addWidget(sidebar = quiet(u"sidebar"_s));

        conversation = new QWidget;
        auto *column = new QVBoxLayout(conversation);
        column->addWidget(option = quiet(u"option"_s));
        prompt = new QLineEdit;
        prompt->setObjectName(u"prompt"_s);
        column->addWidget(prompt);
        chips = new QWidget;
        auto *chipRow = new QHBoxLayout(chips);
        chipRow->addWidget(chip = quiet(u"chip"_s));
        chipRow->addWidget(otherChip = quiet(u"otherChip"_s));
        column->addWidget(chips);
        column->addWidget(dictation = quiet(u"dictation"_s));
        column->addWidget(send = quiet(u"send"_s));
        setVexlorFirstControl(conversation, prompt);
        setVexlorStandIn(conversation, [this]() -> QWidget * { return option; });
        row->addWidget(conversation);

        auto *page = new QWidget;
        auto *buttons = new QVBoxLayout(page);
        buttons->addWidget(first = quiet(u"first"_s));
        buttons->addWidget(refresh = quiet(u"refresh"_s));
        buttons->addWidget(last = quiet(u"last"_s));
        settings = new VexlorScreenScaffold(u"Settings"_s, u"S-TEST"_s, page);
        row->addWidget(settings);

        window->resize(700, 400);
        window->show();
        QApplication::setActiveWindow(window.get());
        UiHarness::settle([&] { return window->isActiveWindow(); });
    }
};

struct LeavingCase {
    const char *name;
    std::function<QWidget *(TwoScreens &)> focused;
    std::function<void(TwoScreens &)> takeAway; // disables or hides what holds the focus
    const char *heir;
    std::function<void(TwoScreens &)> thenAlso = {}; // and later
    const char *heirAfter = nullptr;
};

} // namespace

// A control disabled or hidden under the focus hands it to the next logical control of its own
// screen, never to the window's next Tab stop (the sidebar, past the screen's last control): the
// screen's named control once it can take it, what stands in for it meanwhile (the waiting
// question's option), and on a screen that names none the next of its own stops. The heir shows
// its ring when the keyboard did it (Space on Stop).
TEST(FocusHandoff, AControlDisabledOrHiddenUnderTheFocusHandsItOnInsideItsScreen)
{
    const LeavingCase cases[] = {
        {"Send disabled (Stop pressed)", [](TwoScreens &w) { return w.send; },
         [](TwoScreens &w) { w.send->setEnabled(false); }, "prompt"},
        {"Dictation disabled while the prompt is locked (a question waits)", [](TwoScreens &w) { return w.dictation; },
         [](TwoScreens &w) {
             w.prompt->setEnabled(false);
             w.dictation->setEnabled(false);
         },
         "option", [](TwoScreens &w) { w.prompt->setEnabled(true); }, "prompt"},
        {"the prompt itself locked", [](TwoScreens &w) { return w.prompt; },
         [](TwoScreens &w) { w.prompt->setEnabled(false); }, "option",
         [](TwoScreens &w) { w.prompt->setEnabled(true); }, "prompt"},
        {"a chip removed while another remains", [](TwoScreens &w) { return w.otherChip; },
         [](TwoScreens &w) { w.otherChip->hide(); }, "prompt"},
        {"the last chip removed with its row", [](TwoScreens &w) { return w.chip; },
         [](TwoScreens &w) { w.chips->hide(); }, "prompt"},
        {"a control of a screen that names none", [](TwoScreens &w) { return w.refresh; },
         [](TwoScreens &w) { w.refresh->setEnabled(false); }, "last"},
        // The nearest of its stops: the one before it, not the first of the screen, far from it.
        {"that screen's last control", [](TwoScreens &w) { return w.last; }, [](TwoScreens &w) { w.last->hide(); },
         "refresh"},
    };
    for (const bool byKeyboard : {false, true}) {
        for (const LeavingCase &row : cases) {
            SCOPED_TRACE(std::string(row.name) + (byKeyboard ? ", by the keyboard" : ", by the pointer"));
            TwoScreens w;
            QWidget *focused = row.focused(w);
            focused->setFocus(byKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
            ASSERT_TRUE(UiHarness::settle([&] { return focused->hasFocus(); }));
            // What the user last pressed.
            if (byKeyboard)
                QTest::keyClick(w.window.get(), Qt::Key_Shift);
            else
                QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(1, 1));
            focused->setFocus(byKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);

            row.takeAway(w);
            UiHarness::flush();
            QWidget *focus = QApplication::focusWidget();
            EXPECT_EQ(nameOf(focus), row.heir);
            if (auto *button = qobject_cast<VexlorButtonBase *>(focus)) {
                EXPECT_EQ(button->showsFocusRing(), byKeyboard) << "the heir shows the focus as the press did";
            }
            if (row.thenAlso) {
                row.thenAlso(w);
                UiHarness::flush();
                EXPECT_EQ(nameOf(QApplication::focusWidget()), row.heirAfter);
            }
        }
    }
    // Tab itself still goes through the window.
    TwoScreens w;
    w.last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.last, Qt::Key_Tab);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "sidebar");
}

namespace {

// A window whose first Tab stop is a sidebar button, beside a screen scaffold of four controls:
// Before, Cancel, Retry (hidden, shown in Cancel's place) and After.
struct ReplacingScreen {
    std::unique_ptr<CarryingRoot> window = std::make_unique<CarryingRoot>();
    QWidget *before = nullptr, *cancel = nullptr, *retry = nullptr, *after = nullptr;

    ReplacingScreen()
    {
        auto *row = new QHBoxLayout(window.get());
        row->addWidget(quiet(u"sidebar"_s));
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addWidget(before = quiet(u"before"_s));
        column->addWidget(cancel = quiet(u"cancel"_s));
        column->addWidget(retry = quiet(u"retry"_s));
        column->addWidget(after = quiet(u"after"_s));
        retry->hide();
        setVexlorAlternatives({cancel, retry});
        row->addWidget(new VexlorScreenScaffold(u"Subagent"_s, u"S-TEST"_s, page));
        window->resize(500, 300);
        window->show();
        QApplication::setActiveWindow(window.get());
        UiHarness::settle([&] { return window->isActiveWindow(); });
    }
};

} // namespace

// A control that goes under the focus as its screen changes what it shows hands the focus on once
// the screen is done changing: to the control shown in its place (Retry once Cancel goes, in
// whichever order the two change), else to the nearest control of the same screen that was there
// already; also a control given the focus that goes in the same turn. Worked out from the
// window's own focus: behind another window it is where the window gives the focus back, never
// the window's first control.
TEST(FocusHandoff, AControlThatGoesHandsTheFocusToItsReplacementElseTheNearestControlOfItsScreen)
{
    struct Case {
        const char *name;
        std::function<QWidget *(ReplacingScreen &)> focused;
        std::function<void(ReplacingScreen &)> change;
        const char *heir;
    };
    const Case cases[] = {
        {"Cancel hidden, then Retry shown", [](ReplacingScreen &w) { return w.cancel; },
         [](ReplacingScreen &w) {
             w.cancel->hide();
             w.retry->show();
         },
         "retry"},
        {"Retry shown, then Cancel hidden", [](ReplacingScreen &w) { return w.cancel; },
         [](ReplacingScreen &w) {
             w.retry->show();
             w.cancel->hide();
         },
         "retry"},
        {"Cancel disabled, then Retry shown", [](ReplacingScreen &w) { return w.cancel; },
         [](ReplacingScreen &w) {
             w.cancel->setEnabled(false);
             w.retry->show();
         },
         "retry"},
        {"Cancel hidden and nothing in its place", [](ReplacingScreen &w) { return w.cancel; },
         [](ReplacingScreen &w) { w.cancel->hide(); }, "after"},
        {"the screen's last control hidden", [](ReplacingScreen &w) { return w.after; },
         [](ReplacingScreen &w) { w.after->hide(); }, "cancel"},
        {"a control given the focus and hidden in the same turn", [](ReplacingScreen &w) { return w.before; },
         [](ReplacingScreen &w) {
             w.after->setFocus(Qt::OtherFocusReason);
             w.after->hide();
         },
         "cancel"},
        // Retry, shown in Cancel's place after Before went, is no neighbour of Before's to go on to:
        // it was not there (as Reconnect, shown once Revoke goes, is none of Revoke's).
        {"a control shown after it went is not the nearest one", [](ReplacingScreen &w) { return w.before; },
         [](ReplacingScreen &w) {
             w.before->hide();
             w.cancel->hide();
             w.retry->show();
         },
         "after"},
        {"a control hidden and shown again in the same turn", [](ReplacingScreen &w) { return w.cancel; },
         [](ReplacingScreen &w) {
             w.cancel->hide();
             w.cancel->show();
         },
         "cancel"},
    };
    for (const bool behind : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (behind ? ", behind another window" : ", in front"));
            ReplacingScreen w;
            QWidget *focused = c.focused(w);
            focused->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(UiHarness::settle([&] { return focused->hasFocus(); }));
            QWidget other;
            if (behind) {
                other.resize(100, 100);
                other.show();
                QApplication::setActiveWindow(&other);
                ASSERT_TRUE(UiHarness::settle([&] { return other.isActiveWindow(); }));
            }
            c.change(w);
            UiHarness::flush();
            EXPECT_EQ(nameOf(w.window->focusWidget()), c.heir) << "the window's own focus";
            if (behind) {
                other.hide();
                QApplication::setActiveWindow(w.window.get());
                ASSERT_TRUE(
                    UiHarness::settle([&] { return w.window->isActiveWindow() && QApplication::focusWidget(); }));
                UiHarness::flush();
            }
            EXPECT_EQ(nameOf(QApplication::focusWidget()), c.heir);
        }
    }
}

// A screen the keyboard opened shows its ring on the control that takes the focus, scrolled into
// view though it stands far down its page and the page comes up with it; one opened by a click
// shows none.
TEST(FocusHandoff, AScreenOpenedByTheKeyboardShowsItsFocusInView)
{
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "by the keyboard" : "by a click");
        CarryingRoot window;
        auto *row = new QHBoxLayout(&window);
        VexlorQuietButton *opener = quiet(u"opener"_s);
        row->addWidget(opener);
        auto *stack = new QStackedWidget;
        row->addWidget(stack, 1);
        auto *leaving = new QWidget;
        (new QVBoxLayout(leaving))->addWidget(quiet(u"leavingControl"_s));
        stack->addWidget(leaving);
        window.resize(500, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        UiHarness::settle([&] { return window.isActiveWindow(); });
        QWidget *start = leaving->findChild<QWidget *>(u"leavingControl"_s);
        start->setFocus(byKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
        if (byKeyboard)
            QTest::keyClick(start, Qt::Key_Shift);
        else
            QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(1, 1));

        // The arriving screen: a tall page whose one control stands below the window's bottom.
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *spacer = new QWidget;
        spacer->setFixedHeight(900);
        column->addWidget(spacer);
        VexlorQuietButton *compact = quiet(u"compact"_s);
        column->addWidget(compact);
        QScrollArea *scroll = vexlorScrollArea(page);
        const VexlorFocusHandoff handoff(leaving);
        stack->addWidget(scroll);
        stack->setCurrentWidget(scroll);
        handoff.to(scroll);
        UiHarness::flush();

        ASSERT_EQ(nameOf(QApplication::focusWidget()), "compact");
        EXPECT_EQ(compact->showsFocusRing(), byKeyboard);
        const QRect inView(compact->mapTo(scroll->viewport(), QPoint()), compact->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inView))
            << "at " << inView.y() << " in a view " << scroll->viewport()->height() << " high";
    }
}

// A page the user scrolled away from its focused control stays where it was scrolled when the
// window becomes active again (back from the browser), and scrolls to the focus when it moves.
TEST(FocusHandoff, APageKeepsWhereTheUserScrolledWhenItsWindowComesBack)
{
    QWidget window;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    VexlorQuietButton *top = quiet(u"top"_s);
    column->addWidget(top);
    auto *spacer = new QWidget;
    spacer->setFixedHeight(900);
    column->addWidget(spacer);
    VexlorQuietButton *bottom = quiet(u"bottom"_s);
    column->addWidget(bottom);
    QScrollArea *scroll = vexlorScrollArea(page);
    (new QVBoxLayout(&window))->addWidget(scroll);
    window.resize(300, 300);
    window.show();
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(UiHarness::settle([&] { return window.isActiveWindow(); }));
    top->setFocus(Qt::TabFocusReason);
    UiHarness::flush();
    QScrollBar *bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum()); // the wheel
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);

    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(UiHarness::settle([&] { return elsewhere.isActiveWindow(); }));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(UiHarness::settle([&] { return window.isActiveWindow() && top->hasFocus(); }));
    UiHarness::flush();
    EXPECT_EQ(bar->value(), scrolled) << "the page jumped back to the focused control";

    bottom->setFocus(Qt::TabFocusReason);
    top->setFocus(Qt::TabFocusReason);
    UiHarness::flush();
    EXPECT_EQ(bar->value(), 0) << "the focus moved: its control comes into view";
}

namespace {

// A window whose first Tab stop is a sidebar button, beside a stack of screens as the shell's: one
// the user works in (the focus on its second control, not its first), and the screens a change
// puts in its place or over it.
struct StackedScreens {
    std::unique_ptr<CarryingRoot> window = std::make_unique<CarryingRoot>();
    QStackedWidget *stack = nullptr;
    QWidget *working = nullptr;
    QWidget *chosen = nullptr; // the control the user was on
    QWidget *elsewhere = nullptr;

    StackedScreens()
    {
        auto *row = new QHBoxLayout(window.get());
        row->addWidget(quiet(u"sidebar"_s));
        stack = new QStackedWidget;
        row->addWidget(stack, 1);
        working = screen(u"working"_s);
        chosen = working->findChild<QWidget *>(u"workingSecond"_s);
        window->resize(500, 300);
        window->show();
        QApplication::setActiveWindow(window.get());
        UiHarness::settle([&] { return window->isActiveWindow(); });
        chosen->setFocus(Qt::TabFocusReason);
        UiHarness::settle([&] { return chosen->hasFocus(); });
    }

    // A screen of two controls, "<name>First" and "<name>Second", on the stack.
    QWidget *screen(const QString &name) const
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addWidget(quiet(name + u"First"_s));
        column->addWidget(quiet(name + u"Second"_s));
        stack->addWidget(page);
        return page;
    }

    // Another window in front, as a browser, an alert or a sheet is.
    void putAnotherWindowInFront(QWidget &other) const
    {
        other.resize(100, 100);
        other.show();
        QApplication::setActiveWindow(&other);
        UiHarness::settle([&] { return other.isActiveWindow(); });
    }

    // The window active again: the focus it gives back.
    std::string focusOnceActive() const
    {
        QApplication::setActiveWindow(window.get());
        UiHarness::settle([&] { return window->isActiveWindow() && QApplication::focusWidget(); });
        UiHarness::flush();
        return nameOf(QApplication::focusWidget());
    }

    void push(QWidget *arriving) const
    {
        QWidget *covered = stack->currentWidget();
        const VexlorFocusHandoff handoff(covered);
        stack->setCurrentWidget(arriving);
        handoff.covers(covered);
        handoff.to(arriving);
    }

    void pop(QWidget *uncovered) const
    {
        QWidget *leaving = stack->currentWidget();
        const VexlorFocusHandoff handoff(leaving);
        stack->setCurrentWidget(uncovered);
        stack->removeWidget(leaving);
        delete leaving;
        handoff.back(uncovered);
    }
};

struct BehindCase {
    const char *name;
    // What happens while the window is active, then while another window is in front.
    std::function<void(StackedScreens &)> before, behind;
    const char *focusAfter;
};

} // namespace

// A pushed screen left while another window is in front (an alert's answer, a link handed to the
// running app) hands on the focus the window will give back, its own, as it does in front: to the
// control that opened the screen, also where the screen held none (its controls out of use); never
// the covered screen's first control nor the window's (the sidebar's).
TEST(FocusHandoff, APushedScreenLeftBehindAnotherWindowGivesTheFocusBackToItsOpener)
{
    const BehindCase cases[] = {
        {"a screen pushed in front, left behind", [](StackedScreens &w) { w.push(w.screen(u"pushed"_s)); },
         [](StackedScreens &w) { w.pop(w.working); }, "workingSecond"},
        // A pushed screen whose controls cannot take the focus (Context while it compacts) holds
        // none: its opener takes it back all the same.
        {"a screen with no control that can take the focus, left",
         [](StackedScreens &w) {
             QWidget *pushed = w.screen(u"pushed"_s);
             for (QWidget *control : pushed->findChildren<VexlorQuietButton *>())
                 control->setEnabled(false);
             w.push(pushed);
         },
         [](StackedScreens &w) { w.pop(w.working); }, "workingSecond"},
    };
    for (const BehindCase &row : cases) {
        SCOPED_TRACE(row.name);
        StackedScreens w;
        row.before(w);
        UiHarness::flush();
        QWidget other;
        w.putAnotherWindowInFront(other);
        row.behind(w);
        UiHarness::flush();
        EXPECT_EQ(w.focusOnceActive(), row.focusAfter);
    }
}
