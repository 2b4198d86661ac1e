// The composed app against a control plane on this machine: a conversation whose session runs
// keeps up with it. Opened over a log longer than one replay page, it reads the rest at once,
// not a catch-up tick later; covered by another screen it polls no more, and shown again it
// catches up at once with what the agent stored meanwhile, also when it was covered while its
// first load was still on its way.
//
// The product's tick (10 seconds) is kept: each wait here ends well before one tick could pass,
// so a conversation that waits a tick fails it, however busy the machine.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace running_conversation_test {

namespace {

const QString projectId = u"ws_port"_s;
const QString sessionId = u"ses_port"_s;
const QString title = u"Port the parser"_s;
const QString promptText = u"Port the parser to the new grammar"_s;
// The events the log holds: more than the one page of 100 a load replays.
constexpr int loggedEvents = 130;
// Well under the 10 s tick, and far more than a round takes on a loaded machine.
constexpr auto withinARound = 5s;

QString stepText(int step)
{
    return u" Step %1."_s.arg(step);
}

// A running session of one prompt, whose answer in progress only the log holds, as
// `loggedEvents` text deltas: the transcript stores it once the turn is over.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Parser"_s));
    Session running = session(sessionId, projectId, title, LifecycleStatusParent::busy);
    running.listSignal = ListSignal::running;
    controlPlane.putSession(running);
    for (int step = 1; step <= loggedEvents; ++step)
        controlPlane.emitEvent(
            EventType::assistantTextDelta, sessionId,
            JSONObject{{u"itemId"_s, JSONValue(u"n_port"_s)}, {u"text"_s, JSONValue(stepText(step))}});
    controlPlane.setTranscript(sessionId, {item(u"p_1"_s, TranscriptItemType::userPrompt, promptText, timestamp(1))});
}

class RunningConversation : public LiveAppTest {
protected:
    RunningConversation() : LiveAppTest(&seed) {}

    ConversationScreen *conversation() const { return app->conversation(sessionId); }

    bool loaded() const
    {
        ConversationScreen *screen = conversation();
        return screen && screen->store()->hasLoadedOnce();
    }

    // The requests of one operation from `from` on in the log.
    size_t countSince(size_t from, const std::string &operationId) const
    {
        const std::vector<ControlPlaneRequest> all = controlPlane.requests();
        size_t count = 0;
        for (size_t i = from; i < all.size(); ++i)
            count += all[i].operationId == operationId ? 1 : 0;
        return count;
    }

    // Another screen over the conversation: the list of automations, from the sidebar.
    void cover()
    {
        QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
        ASSERT_TRUE(automations);
        QTest::mouseClick(automations, Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return conversation() && !conversation()->isVisible(); }))
            << "still on " << app->shell()->topScreenID().toStdString();
    }

    // Back to the conversation with the toolbar's back button.
    void back()
    {
        ASSERT_TRUE(conversation());
        for (int step = 0; step < 3 && !conversation()->isVisible(); ++step) {
            const QString from = app->shell()->topScreenID();
            QTest::mouseClick(app->shell()->toolbar()->backButton(), Qt::LeftButton);
            ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() != from; }));
        }
        ASSERT_TRUE(conversation()->isVisible());
    }
};

TEST_F(RunningConversation, ALongLogOpenedWhileItRunsShowsItsRestAtOnce)
{
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return loaded(); })) << "the first load never ended";

    // The load replayed the first page of the log; the first round reads the rest right after it.
    EXPECT_TRUE(eventually([&] { return app->shows(stepText(loggedEvents)); }, withinARound))
        << "the rest of the log came a tick late";
    EXPECT_TRUE(app->shows(stepText(101)));
    // The caret of the answer being written stands after its last step, on its last line, as soon
    // as the rest shows (not a loop turn later, after a frame drawn with it where the page ended).
    VexlorTextView *answer = nullptr;
    for (VexlorTextView *view : conversation()->findChildren<VexlorTextView *>())
        if (view->isVisible() && view->styledText().text.endsWith(stepText(loggedEvents)))
            answer = view;
    ASSERT_TRUE(answer);
    const QList<QWidget *> onAnswer = answer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(onAnswer.size(), 1);
    const QWidget *caret = onAnswer.front();
    EXPECT_TRUE(caret->isVisible());
    const QPointF caretSpot(caret->x() - 1, caret->geometry().center().y());
    EXPECT_EQ(answer->textLayout().hitTest(caretSpot), answer->styledText().text.size())
        << "the caret stands at " << caret->x() << "," << caret->y() << ", not after the last step";
    // The log is read once: its first page, then the rest. A round the session's stream starts
    // as it connects may ask again, from the log's end only.
    const std::vector<ControlPlaneRequest> replays = controlPlane.requests("session.events.replay");
    ASSERT_GE(replays.size(), 2u) << controlPlane.describeCounts();
    EXPECT_FALSE(replays[0].query.contains("afterSeq"));
    EXPECT_EQ(replays[1].query.at("afterSeq"), "100");
    for (size_t later = 2; later < replays.size(); ++later)
        EXPECT_EQ(replays[later].query.at("afterSeq"), std::to_string(loggedEvents)) << "replay " << later;
}

// When the conversation was covered: after its first load, or while its first page was on its way.
class RunningConversationCovered : public RunningConversation, public ::testing::WithParamInterface<bool> {};

TEST_P(RunningConversationCovered, ShownAgainItCatchesUpAtOnceWithWhatWasStoredMeanwhile)
{
    const bool duringTheFirstLoad = GetParam();
    std::shared_ptr<Latch> heldPage;
    if (duringTheFirstLoad)
        heldPage = controlPlane.holdNext("session.transcript.get");
    // However the test ends, the held page goes, so the app can.
    const std::unique_ptr<Latch, void (*)(Latch *)> opener(heldPage.get(), [](Latch *latch) {
        if (latch)
            latch->open();
    });

    ASSERT_TRUE(app->openSessionFromSidebar(title));
    if (duringTheFirstLoad) {
        ASSERT_TRUE(eventually([&] { return controlPlane.count("session.transcript.get") == 1; }));
        ASSERT_FALSE(loaded());
    } else {
        ASSERT_TRUE(eventually([&] { return loaded() && app->shows(stepText(loggedEvents)); }));
    }

    cover();
    if (duringTheFirstLoad) {
        // The page lands while the conversation is covered.
        heldPage->open();
        ASSERT_TRUE(eventually([&] { return loaded(); })) << "the first load never ended";
    }
    // The agent stores a row no stream tells of.
    const QString storedMeanwhile = u"The grammar tests pass now."_s;
    controlPlane.storeTranscriptItem(sessionId,
                                     ControlPlaneData::item(u"n_meanwhile"_s, TranscriptItemType::assistantNarrative,
                                                            storedMeanwhile, u"2099-01-01T00:00:00Z"_s));

    const size_t shownAgainFrom = controlPlane.requests().size();
    back();
    EXPECT_TRUE(eventually([&] { return app->shows(storedMeanwhile); }, withinARound))
        << "the row stored meanwhile never came, or only a tick later";
    // One round brought it.
    EXPECT_EQ(countSince(shownAgainFrom, "session.transcript.get"), 1u) << controlPlane.describeCounts();
}

INSTANTIATE_TEST_SUITE_P(RunningConversation, RunningConversationCovered, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "duringTheFirstLoad" : "afterTheFirstLoad");
});

} // namespace

} // namespace running_conversation_test
