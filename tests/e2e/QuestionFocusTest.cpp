// The keyboard through a question, live against a control plane on this machine: back from
// Session info to a conversation whose prompt field waits for an answer, the focus lands on the
// question's first option (not nowhere, with the next Tab somewhere in the toolbar); answering
// from the keyboard hands the focus on to the prompt field once the conversation takes prompts.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/screens/session/ComposerPromptField.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: this file shares a unity batch with roads of the same helper names.
namespace question_focus_road {

const QString projectId = u"ws_shop"_s;
const QString sessionId = u"ses_branch"_s;
const QString title = u"Push the login fix"_s;
const QString said = u"The fix is ready to push."_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Shop"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    controlPlane.setTranscript(sessionId, {item(u"n1"_s, TranscriptItemType::assistantNarrative, said, timestamp(10))});
    // An answer lands as on the real control plane: the question settled, the session idle.
    controlPlane.announceAnswers(true);
}

std::string describe(const QWidget *widget)
{
    if (!widget)
        return "nothing";
    const QString name =
        widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    return QString(name + u" \""_s + widget->accessibleName() + u"\""_s).toStdString();
}

class QuestionFocus : public LiveAppTest {
protected:
    QuestionFocus() : LiveAppTest(&seed) {}

    // The shown, enabled option of the open question with this label.
    QAbstractButton *option(const QString &label) const
    {
        for (QAbstractButton *button : app->window()->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName() == label)
                return button;
        return nullptr;
    }
    QWidget *top() const { return app->window()->findChild<QWidget *>(app->shell()->topScreenID()); }
    bool focusIn(const QWidget *screen) const
    {
        QWidget *focus = QApplication::focusWidget();
        return screen && focus && screen->isAncestorOf(focus);
    }
};

TEST_F(QuestionFocus, BackToAConversationWaitingOnAQuestionFocusesItsFirstOptionThenThePrompt)
{
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return app->shows(said) && controlPlane.openStreamsFor(sessionId) == 1; }));

    askWhichBranch(controlPlane, sessionId);
    ASSERT_TRUE(eventually([&] {
        QAbstractButton *first = option(u"main"_s);
        ComposerView *composer = app->composer();
        return first && first->isEnabled() && composer && !composer->promptField()->isEnabled();
    })) << "the question never showed with the prompt field waiting";

    // Session info, from the toolbar's conversation actions, and the keyboard into it.
    std::unique_ptr<QMenu> actions(app->shell()->toolbar()->buildActionsMenu());
    QAction *info = nullptr;
    for (QAction *action : actions->actions())
        if (action->text() == u"Session info"_s)
            info = action;
    ASSERT_NE(info, nullptr);
    info->trigger();
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-SESSION-INFO"_s; }));
    for (int presses = 0; presses < 60 && !focusIn(top()); ++presses) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : app->window(), Qt::Key_Tab);
    }
    ASSERT_TRUE(focusIn(top())) << "Tab never reached Session info; the focus is on "
                                << describe(QApplication::focusWidget());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-CONVERSATION"_s; }));
    QAbstractButton *first = option(u"main"_s);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == first; }))
        << "the focus is on " << describe(QApplication::focusWidget());
    const auto *firstButton = qobject_cast<const VexlorButtonBase *>(first);
    ASSERT_NE(firstButton, nullptr);
    EXPECT_TRUE(firstButton->showsFocusRing()) << "the keyboard is on the option, and nothing shows it";
    UiHarness::shoot(app->window(), u"question-focus-after-back"_s);

    // Answered from the keyboard: once the conversation takes prompts, the typing goes there.
    QTest::keyClick(first, Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.question.answer") == 1; }));
    ComposerView *composer = app->composer();
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == composer->promptField(); }))
        << "the focus is on " << describe(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), u"Thanks"_s);
    EXPECT_EQ(composer->promptField()->toPlainText(), u"Thanks"_s);
    UiHarness::shoot(app->window(), u"question-focus-after-answer"_s);
    EXPECT_NE(controlPlane.requests("session.question.answer").front().raw.body.find("main"), std::string::npos);
}

} // namespace question_focus_road
