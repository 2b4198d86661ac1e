// Where the keyboard focus goes on every screen of the window when what holds it goes out of use (a
// control disabled or hidden under it), when Back leaves a screen, and how it shows when the
// keyboard opened the screen: always a control of the screen the user is in, never the window's
// first control (the sidebar's "Hide Sidebar"), and with its ring, in view, when the keyboard
// brought it there.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include "tests/shell/ShellWindow.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

// Named, not anonymous: this file shares a unity batch with others of the same helper names; the
// tests stay inside, so that none of its names reaches the files after it.
namespace focus_heir {

// The window on the sample conversation, which waits for the answer to a question (its prompt
// field locked until then).
struct Window : ShellWindow {
    Window()
    {
        environment->openURL(QUrl(u"vexloros://session/"_s + CompositionFixtures::sessionId));
        UiHarness::settle([&] { return waitingOption(); });
    }

    AppNavigationController *navigation() const { return environment->navigation(); }

    // The screen the user is in: a sheet over the window, else the screen on top.
    QWidget *screen() const
    {
        for (auto *sheet : shell->window()->findChildren<VexlorSheet *>())
            if (sheet->isVisible())
                return sheet;
        if (QWidget *top = shell->findChild<QWidget *>(shell->topScreenID()); top && top->isVisible())
            return top;
        for (auto *composer : shell->findChildren<ComposerView *>())
            if (composer->isVisible())
                return composer->parentWidget();
        return nullptr;
    }

    // The first option of the question the conversation waits on.
    QWidget *waitingOption() const
    {
        for (auto *question : shell->findChildren<ClarifyingQuestionBlockView *>())
            if (question->isVisible() && question->isEnabledForAnswers())
                for (auto *option : question->findChildren<QAbstractButton *>())
                    if (option->isVisible() && option->isEnabled() && (option->focusPolicy() & Qt::TabFocus))
                        return option;
        return nullptr;
    }

    QAbstractButton *buttonNamed(QWidget *root, const QString &name) const
    {
        for (auto *button : root->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName() == name)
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

bool isTabStop(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

bool inside(const QWidget *root, const QWidget *widget)
{
    return root && widget && (root == widget || root->isAncestorOf(widget));
}

struct ScreenCase {
    const char *name;
    std::function<void(Window &)> open;
};

const ScreenCase screens[] = {
    {"the conversation, a question waiting", [](Window &) {}},
    {"Session info",
     [](Window &w) { w.navigation()->push(AppRoute{AppRoute::SessionInfo{CompositionFixtures::sessionId}}); }},
    {"Context",
     [](Window &w) {
         w.navigation()->push(AppRoute{AppRoute::Context{CompositionFixtures::sessionId, {}}});
     }},
    {"Automations", [](Window &w) { w.navigation()->push(AppRoute{AppRoute::Automations{}}); }},
    {"the automation editor",
     [](Window &w) {
         w.navigation()->push(AppRoute{AppRoute::AutomationEdit{std::nullopt, u"ws_a"_s}});
     }},
    {"Settings", [](Window &w) { w.navigation()->push(AppRoute{AppRoute::Settings{}}); }},
    {"Add a Project", [](Window &w) { w.navigation()->push(AppRoute{AppRoute::AddRepo{}}); }},
};

// On every screen and sheet, each control (up to a dozen) disabled and then hidden while it holds
// the focus: the focus goes on to another control of the same screen, never out of it (to the
// sidebar's first control). In the conversation the composer's controls hand it to the waiting
// question's first option, the prompt being locked.
TEST(FocusHeir, AControlDisabledOrHiddenUnderTheFocusHandsItOnInsideItsScreen)
{
    for (const ScreenCase &screenCase : screens) {
        SCOPED_TRACE(screenCase.name);
        Window w;
        ASSERT_TRUE(w.waitingOption()) << "the sample conversation waits on a question";
        QWidget *conversation = w.screen();
        screenCase.open(w);
        QWidget *root = nullptr;
        const bool stays = &screenCase == &screens[0];
        ASSERT_TRUE(UiHarness::settle([&] {
            root = w.screen();
            return root && (stays || root != conversation);
        }));
        UiHarness::settle([&] { return root->isVisible() && !root->findChildren<QWidget *>().isEmpty(); });
        UiHarness::flush();
        if (root->isWindow()) {
            QApplication::setActiveWindow(root);
            ASSERT_TRUE(UiHarness::settle([&] { return root->isActiveWindow(); }));
        }
        // Those in view first, then those a page holds below its fold (Context's Compact context,
        // below what it is about), which the focus brings into view.
        QList<QWidget *> stops, belowTheFold;
        for (QWidget *widget : root->findChildren<QWidget *>())
            if (isTabStop(widget))
                (widget->visibleRegion().isEmpty() ? belowTheFold : stops).append(widget);
        stops += belowTheFold;
        ASSERT_FALSE(stops.isEmpty());
        if (stops.size() > 12)
            stops.resize(12);
        auto *composer = root->findChild<ComposerView *>();
        int tried = 0;
        for (QWidget *stop : std::as_const(stops)) {
            for (const bool hide : {false, true}) {
                // A list is never put out of use as a whole (its rows are).
                if (!isTabStop(stop) || (!hide && qobject_cast<QAbstractScrollArea *>(stop)))
                    continue;
                SCOPED_TRACE(nameOf(stop) + (hide ? " hidden" : " disabled"));
                stop->setFocus(Qt::TabFocusReason);
                UiHarness::flush();
                if (QApplication::focusWidget() != stop)
                    continue; // a list that hands the focus to its row
                ++tried;
                if (hide)
                    stop->hide();
                else
                    stop->setEnabled(false);
                UiHarness::flush();
                QWidget *focus = QApplication::focusWidget();
                // A pushed screen none of whose other controls can take it: its Back, which shows
                // with it.
                const bool back = focus == w.shell->toolbar()->backButton() && !w.navigation()->path().empty();
                EXPECT_TRUE((inside(root, focus) || back) && focus != stop)
                    << "the focus went from " << nameOf(stop) << " to " << nameOf(focus);
                if (composer && inside(composer, stop) && stop != composer->promptField()) {
                    QWidget *option = w.waitingOption();
                    EXPECT_TRUE(focus == option || (option && focus == composer->promptField()))
                        << "from the composer's " << nameOf(stop) << " to " << nameOf(focus)
                        << ", not the question's option";
                }
                if (hide)
                    stop->show();
                else
                    stop->setEnabled(true);
                UiHarness::flush();
            }
        }
        EXPECT_GT(tried, 0);
    }
}

// Session info pushed over the conversation by whatever had no focus there (the pointer, a
// reader's press), the focus then on its "Copy session ID": Back gives it to the conversation's
// main control as it stands, the waiting question's option (the prompt is locked), not the window's
// first control.
TEST(FocusHeir, BackHandsTheFocusToTheScreenBelowWhateverOpenedTheOneLeft)
{
    struct Opener {
        const char *name;
        std::function<void(Window &)> before;
    };
    const Opener openers[] = {
        {"nothing held the focus",
         [](Window &) {
             if (QWidget *focus = QApplication::focusWidget())
                 focus->clearFocus();
         }},
        {"a sidebar control held it",
         [](Window &w) {
             if (auto *add = w.shell->findChild<QWidget *>(u"sidebar.addProject"_s))
                 add->setFocus(Qt::MouseFocusReason);
         }},
    };
    for (const Opener &opener : openers) {
        SCOPED_TRACE(opener.name);
        Window w;
        ASSERT_TRUE(w.waitingOption());
        opener.before(w);
        UiHarness::flush();
        w.navigation()->push(AppRoute{AppRoute::SessionInfo{CompositionFixtures::sessionId}});
        QAbstractButton *copy = nullptr;
        ASSERT_TRUE(UiHarness::settle([&] {
            QWidget *info = w.shell->findChild<QWidget *>(u"S-SESSION-INFO"_s);
            info = info ? info : w.screen();
            return (copy = w.buttonNamed(info, u"Copy session ID"_s));
        }));
        copy->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(UiHarness::settle([&] { return copy->hasFocus(); }));

        QTest::keyClick(copy, Qt::Key_Left, Qt::AltModifier);
        ASSERT_TRUE(UiHarness::settle([&] { return w.navigation()->path().empty(); }));
        EXPECT_TRUE(UiHarness::settle([&] {
            QWidget *option = w.waitingOption();
            return option && QApplication::focusWidget() == option;
        })) << "the focus is on "
            << nameOf(QApplication::focusWidget());
    }
}

// A screen or sheet opened from a control by Return shows its ring on the control that takes the
// focus, in view; opened by a click, no ring. Context, whose one control compacts at a press, gives
// it to the toolbar's Back.
TEST(FocusHeir, AScreenOpenedByTheKeyboardShowsItsRingOnTheControlThatTakesTheFocus)
{
    struct Opening {
        const char *name;
        std::function<QAbstractButton *(Window &)> opener;
        bool onBack = false;
    };
    const Opening openings[] = {
        {"Context usage", [](Window &w) { return w.buttonNamed(w.shell.get(), u"Context usage"_s); }, true},
        {"Settings", [](Window &w) { return w.shell->findChild<QAbstractButton *>(u"sidebar.settings"_s); }},
        {"Add a Project", [](Window &w) { return w.shell->findChild<QAbstractButton *>(u"sidebar.addProject"_s); }},
        {"an automation row",
         [](Window &w) -> QAbstractButton * {
             w.environment->openURL(QUrl(u"vexloros://automations"_s));
             QAbstractButton *row = nullptr;
             UiHarness::settle([&] {
                 QWidget *list = w.shell->findChild<QWidget *>(u"S-AUTOMATIONS"_s);
                 if (list)
                     for (auto *button : list->findChildren<QAbstractButton *>())
                         if (!row && button->isVisible() && button->accessibleName().startsWith(u"Morning docs"_s))
                             row = button;
                 return row != nullptr;
             });
             UiHarness::flush();
             return row;
         }},
    };
    for (const bool byKeyboard : {true, false}) {
        for (const Opening &opening : openings) {
            SCOPED_TRACE(std::string(opening.name) + (byKeyboard ? ", Return" : ", a click"));
            Window w;
            QAbstractButton *opener = opening.opener(w);
            ASSERT_TRUE(opener);
            QWidget *before = w.screen();
            if (byKeyboard) {
                opener->setFocus(Qt::TabFocusReason);
                QTest::keyClick(opener, Qt::Key_Return);
            } else {
                QTest::mouseClick(opener, Qt::LeftButton);
            }
            QWidget *focus = nullptr;
            ASSERT_TRUE(UiHarness::settle([&] {
                QWidget *now = w.screen();
                focus = QApplication::focusWidget();
                return now && now != before &&
                       (opening.onBack ? focus == w.shell->toolbar()->backButton() : inside(now, focus));
            })) << "the focus is on "
                << nameOf(QApplication::focusWidget());
            UiHarness::flush();
            focus = QApplication::focusWidget();
            auto *button = qobject_cast<VexlorButtonBase *>(focus);
            if (button) {
                EXPECT_EQ(button->showsFocusRing(), byKeyboard) << nameOf(focus);
            }
            EXPECT_EQ(focus->visibleRegion().boundingRect().size(), focus->size())
                << nameOf(focus) << " is not wholly in view";
        }
    }
}

// Settings' own "Add a Project", pressed by the keyboard: the Add a Project sheet takes Settings'
// place (one sheet at a time, as the route does it), with the keyboard in it, and Escape leaves it.
// In it, a path chosen and left again with Back (Alt+Left, as everywhere a screen shows Back) or
// its Back button returns the focus to the row that chose it.
TEST(FocusHeir, ASheetOpenedFromASheetTakesItsPlaceAndItsStepsGoBackToWhereTheUserWas)
{
    const auto shownSheets = [](Window &w) {
        QList<VexlorSheet *> shown;
        for (auto *sheet : w.shell->window()->findChildren<VexlorSheet *>())
            if (sheet->isVisible())
                shown.append(sheet);
        return shown;
    };
    Window w;
    w.navigation()->push(AppRoute{AppRoute::Settings{}});
    QAbstractButton *add = nullptr;
    ASSERT_TRUE(UiHarness::settle([&] {
        const QList<VexlorSheet *> sheets = shownSheets(w);
        add = sheets.size() == 1 ? sheets.front()->findChild<QAbstractButton *>(u"settings.github.addRepo"_s) : nullptr;
        return add && add->isVisible();
    }));
    QApplication::setActiveWindow(add->window());
    add->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(UiHarness::settle([&] { return add->hasFocus(); }));
    QTest::keyClick(add, Qt::Key_Return);
    VexlorSheet *sheet = nullptr;
    EXPECT_TRUE(UiHarness::settle([&] {
        const QList<VexlorSheet *> sheets = shownSheets(w);
        sheet = sheets.size() == 1 && sheets.front()->windowTitle() == u"Add a Project"_s ? sheets.front() : nullptr;
        return sheet && inside(sheet, QApplication::focusWidget());
    })) << shownSheets(w).size()
        << " sheets show, the focus is on " << nameOf(QApplication::focusWidget());
    ASSERT_TRUE(sheet);

    struct Path {
        const char *row;
        bool byAltLeft;
    };
    for (const Path path : {Path{"addRepo.choose.local", true}, Path{"addRepo.choose.github", true},
                            Path{"addRepo.choose.local", false}}) {
        SCOPED_TRACE(std::string(path.row) + (path.byAltLeft ? ", Alt+Left" : ", its Back button"));
        QAbstractButton *row = nullptr;
        ASSERT_TRUE(UiHarness::settle([&] {
            row = sheet->findChild<QAbstractButton *>(QString::fromLatin1(path.row));
            return row && row->isVisible();
        }));
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Space);
        auto *back = sheet->findChild<QAbstractButton *>(u"addRepo.back"_s);
        ASSERT_TRUE(back);
        ASSERT_TRUE(UiHarness::settle([&] {
            return back->isVisible() && !row->isVisible() && inside(sheet, QApplication::focusWidget());
        })) << "the focus is on "
            << nameOf(QApplication::focusWidget());
        if (path.byAltLeft) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        } else {
            back->setFocus(Qt::TabFocusReason);
            QTest::keyClick(back, Qt::Key_Space);
        }
        EXPECT_TRUE(UiHarness::settle([&] { return row->isVisible() && row->hasFocus(); }))
            << "the focus is on " << nameOf(QApplication::focusWidget());
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(UiHarness::settle([&] { return shownSheets(w).isEmpty(); }));
}

} // namespace focus_heir
