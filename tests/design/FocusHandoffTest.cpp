// The keyboard focus handed from a screen that goes to the one that takes its place, when the
// control the arriving screen names cannot take it yet (a prompt field disabled while a question
// waits): the first control that can holds it, and the named one gets it once enabled, unless the
// user moved the focus in the meantime.

#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"

#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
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
