// An answer's links from the keyboard, live against a control plane on this machine: a stored
// answer with a web link, a mail link and links of the app's own scheme and of a script. Tab reaches
// the web link, as a reader hears it (a link named by its text, in a row named by the answer's
// words, not its markdown); Return hands it to the desktop; Tab goes on to the mail link and Space
// hands that over too; the other two are no stops, are never handed on, and Tab goes on past the
// answer. Shift+Tab comes back in on the answer's last link.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ComposerView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: the e2e files compile in batches, where names of other files would clash.
namespace answer_links {

const QString projectId = u"ws_docs"_s;
const QString sessionId = u"ses_docs"_s;
const QString title = u"Point me to the docs"_s;
const QString answer = u"Read [the guide](https://docs.example.invalid/guide), write to "
                       u"[the team](mailto:team@example.invalid), [open it here](vexloros://open/session/ses_docs) "
                       u"or [run this](javascript:alert(1))."_s;
const QString shown = u"Read the guide, write to the team, open it here or run this."_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Docs"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    controlPlane.setTranscript(sessionId,
                               {item(u"p_1"_s, TranscriptItemType::userPrompt, u"Where are the docs?"_s, timestamp(1)),
                                item(u"a_1"_s, TranscriptItemType::assistantNarrative, answer, timestamp(2))});
}

// Takes what the app hands to the desktop, in place of the desktop.
class DesktopStandIn : public QObject {
    Q_OBJECT
public:
    DesktopStandIn()
    {
        for (const QString &scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "take");
    }
    ~DesktopStandIn() override
    {
        for (const QString &scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }
    std::vector<QUrl> taken;

public Q_SLOTS:
    void take(const QUrl &url) { taken.push_back(url); }

private:
    static QStringList schemes()
    {
        return {u"https"_s, u"http"_s, u"mailto"_s, u"vexloros"_s, u"javascript"_s, u"file"_s};
    }
};

class AnswerLinks : public LiveAppTest {
protected:
    AnswerLinks() : LiveAppTest(&seed) {}

    // The text view the keyboard is on, if it is one.
    static VexlorTextView *focusedText() { return qobject_cast<VexlorTextView *>(QApplication::focusWidget()); }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // The link the keyboard is on, as assistive technologies reach it.
    static QAccessibleInterface *focusedLink()
    {
        VexlorTextView *view = focusedText();
        QAccessibleInterface *element = view ? QAccessible::queryAccessibleInterface(view) : nullptr;
        return element ? element->child(view->currentLink()) : nullptr;
    }
};

TEST_F(AnswerLinks, TabReachesAnAnswersWebAndMailLinksAndReturnOrSpaceOpensThem)
{
    DesktopStandIn desktop;
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return app->shows(shown); })) << "the answer never showed as its words";

    for (int presses = 0; presses < 120 && !focusedText(); ++presses)
        press(Qt::Key_Tab);
    VexlorTextView *view = focusedText();
    ASSERT_NE(view, nullptr) << "Tab never reaches the answer's links";
    EXPECT_EQ(view->styledText().text, shown);
    ASSERT_EQ(view->links().size(), 2u) << "only the web and the mail link are links";
    EXPECT_EQ(view->currentLink(), 0);

    // As a reader hears it: a link named by its text, focused, in a row named by the answer's words.
    QAccessibleInterface *link = focusedLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), u"the guide"_s);
    EXPECT_TRUE(link->state().focused);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(view)->state().focused) << "the link holds the focus";
    QAccessibleInterface *row = nullptr;
    for (auto *list = view->parentWidget(); list && !row; list = list->parentWidget())
        if (qobject_cast<VexlorVirtualList *>(list)) {
            QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
            for (int i = 0; i < rows->childCount() && !row; ++i)
                if (QAccessibleInterface *item = rows->child(i); item->text(QAccessible::Name).startsWith(u"Agent: "_s))
                    row = item;
        }
    ASSERT_NE(row, nullptr) << "the answer's row is not in the transcript";
    EXPECT_EQ(row->text(QAccessible::Name), u"Agent: "_s + shown);

    press(Qt::Key_Return);
    ASSERT_EQ(desktop.taken.size(), 1u);
    EXPECT_EQ(desktop.taken.back(), QUrl(u"https://docs.example.invalid/guide"_s));
    EXPECT_EQ(focusedText(), view) << "the focus stays on the link it opened";

    press(Qt::Key_Tab);
    ASSERT_EQ(focusedText(), view) << "Tab goes on to the answer's next link";
    EXPECT_EQ(view->currentLink(), 1);
    ASSERT_NE(focusedLink(), nullptr);
    EXPECT_EQ(focusedLink()->text(QAccessible::Name), u"the team"_s);
    press(Qt::Key_Space);
    ASSERT_EQ(desktop.taken.size(), 2u);
    EXPECT_EQ(desktop.taken.back(), QUrl(u"mailto:team@example.invalid"_s));

    // The app's own link and the script are text: Tab leaves the answer, and nothing more opens.
    press(Qt::Key_Tab);
    EXPECT_NE(focusedText(), view) << "Tab stops on a link that does not open";
    EXPECT_EQ(desktop.taken.size(), 2u);

    // Back in, Shift+Tab comes to the answer's last link.
    QWidget *after = QApplication::focusWidget();
    for (int presses = 0; presses < 10 && focusedText() != view; ++presses)
        press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focusedText(), view) << "Shift+Tab never comes back to the answer from "
                                   << (after ? after->metaObject()->className() : "nothing");
    EXPECT_EQ(view->currentLink(), 1);
    UiHarness::shoot(app->window(), u"answer-link-focused"_s);
}

// Two turns, the first answer with three links. The way back from the composer, past the prompt after
// it and before the keyboard has been in the answer, comes in on its last link and goes back through
// them one by one.
const QString turnsTitle = u"Two turns"_s;

void seedTurns(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Docs"_s));
    controlPlane.putSession(session(u"ses_turns"_s, projectId, turnsTitle));
    controlPlane.setTranscript(
        u"ses_turns"_s, {item(u"p_1"_s, TranscriptItemType::userPrompt, u"Where are the docs?"_s, timestamp(1)),
                         item(u"a_1"_s, TranscriptItemType::assistantNarrative,
                              u"See [one](https://one.example.invalid), [two](https://two.example.invalid) and "
                              u"[three](https://three.example.invalid)."_s,
                              timestamp(2)),
                         item(u"p_2"_s, TranscriptItemType::userPrompt, u"And the tests?"_s, timestamp(3)),
                         item(u"a_2"_s, TranscriptItemType::assistantNarrative, u"No links here."_s, timestamp(4))});
}

class AnswerLinksBetweenTurns : public LiveAppTest {
protected:
    AnswerLinksBetweenTurns() : LiveAppTest(&seedTurns) {}
};

TEST_F(AnswerLinksBetweenTurns, ShiftTabBackFromTheComposerGoesThroughEveryLinkOfAnEarlierAnswer)
{
    QApplication::setActiveWindow(app->window());
    ASSERT_TRUE(app->openSessionFromSidebar(turnsTitle));
    ASSERT_TRUE(eventually([&] { return app->shows(u"No links here."_s); }));
    ComposerView *composer = app->composer();
    ASSERT_NE(composer, nullptr);
    composer->promptField()->setFocus(Qt::OtherFocusReason);
    const auto focusedText = [] { return qobject_cast<VexlorTextView *>(QApplication::focusWidget()); };
    const auto back = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier); };
    for (int presses = 0; presses < 20 && !focusedText(); ++presses)
        back();
    VexlorTextView *view = focusedText();
    ASSERT_NE(view, nullptr) << "Shift+Tab never reaches the answer's links";
    ASSERT_EQ(view->links().size(), 3u);
    std::vector<int> visited;
    for (; focusedText() == view && visited.size() < 4; back())
        visited.push_back(view->currentLink());
    EXPECT_EQ(visited, (std::vector<int>{2, 1, 0}));
}

} // namespace answer_links

#include "AnswerLinksTest.moc"
