// The composed app against a control plane on this machine: answers the agent writes without an
// item id, each stored later under an id of its own, show once each, under their stored ids, with
// their stored words, whatever their words share, however long the log before them, whatever the
// stream skipped, whatever order the replies come in. Which stored narrative is which answer
// follows the log's order.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: the e2e files compile in batches, where names of other files would clash.
namespace answer_order {

const QString projectId = u"ws_order"_s;
const QString sessionId = u"ses_order"_s;
const QString otherSessionId = u"ses_order_other"_s;
const QString title = u"Ship the release"_s;

using Rows = std::vector<std::pair<QString, QString>>;

// A running session whose transcript holds the user's prompt; another session of the project,
// whose events number the log's events apart.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Release"_s));
    Session running = session(sessionId, projectId, title, LifecycleStatusParent::busy);
    running.listSignal = ListSignal::running;
    controlPlane.putSession(running);
    controlPlane.putSession(session(otherSessionId, projectId, u"Elsewhere"_s));
    controlPlane.setTranscript(sessionId, {item(u"p_1"_s, TranscriptItemType::userPrompt, u"Ship it"_s, timestamp(1))});
}

class AnswerOrder : public LiveAppTest {
protected:
    AnswerOrder() : LiveAppTest(&seed) {}

    ConversationScreen *conversation() const
    {
        for (ConversationScreen *screen : app->window()->findChildren<ConversationScreen *>())
            if (screen->store()->sessionId() == sessionId)
                return screen;
        return nullptr;
    }

    // The narratives the conversation shows, with their ids, in order.
    Rows rows() const
    {
        Rows shown;
        if (ConversationScreen *screen = conversation())
            for (const ConversationTranscriptEntry &entry : screen->store()->entries())
                if (entry.type == TranscriptItemType::assistantNarrative)
                    shown.emplace_back(entry.id, entry.text);
        return shown;
    }
    static std::string describe(const Rows &shown)
    {
        std::string text;
        for (const auto &[id, words] : shown)
            text += " " + id.toStdString() + "[" + words.toStdString() + "]";
        return text;
    }

    // A text event without an item id: sent live, or only written to the log (the stream skips it).
    EventEnvelope say(EventType type, const QString &text, bool live = true)
    {
        JSONObject data;
        if (!text.isEmpty())
            data[u"text"_s] = JSONValue(text);
        return live ? controlPlane.emitEvent(type, sessionId, std::move(data))
                    : controlPlane.logEvent(type, sessionId, std::move(data));
    }
    // An answer stored as the control plane stores a finished one: on the transcript under an id of
    // its own and, when `key` is given, announced live by its item event keyed so.
    void store(const QString &id, const QString &text, int second, const QString &key = QString())
    {
        controlPlane.storeTranscriptItem(sessionId, ControlPlaneData::item(id, TranscriptItemType::assistantNarrative,
                                                                           text, ControlPlaneData::timestamp(second)));
        if (!key.isEmpty())
            controlPlane.emitEvent(EventType::transcriptItem, sessionId,
                                   JSONObject{{u"itemId"_s, JSONValue(id)},
                                              {key, u"assistant_narrative"_s},
                                              {u"text"_s, JSONValue(text)}});
    }

    void open()
    {
        ASSERT_TRUE(app->openSessionFromSidebar(title));
        ASSERT_TRUE(eventually([&] { return conversation() != nullptr; }));
        QObject::connect(&conversation()->store()->catchUp(), &ConversationCatchUp::roundFound, conversation(),
                         [this] { ++m_rounds; });
    }
    // Opened, loaded, its stream open and its opening's round over.
    void openAndSettle()
    {
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(eventually([&] {
            return conversation()->store()->hasLoadedOnce() && m_rounds >= 1 &&
                   controlPlane.openStreamsFor(sessionId) == 1;
        }));
    }
    // Covered with the automations and shown again, as a user does: the running conversation runs a
    // catch-up round at once.
    ::testing::AssertionResult roundByShowingAgain()
    {
        const int before = m_rounds;
        QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
        if (!automations)
            return ::testing::AssertionFailure() << "no Automations";
        QTest::mouseClick(automations, Qt::LeftButton);
        if (!eventually([&] { return !conversation()->isVisible(); }))
            return ::testing::AssertionFailure() << "still shown";
        QTest::mouseClick(app->shell()->toolbar()->backButton(), Qt::LeftButton);
        if (!eventually([&] { return conversation()->isVisible() && m_rounds > before; }, 10s))
            return ::testing::AssertionFailure() << "no round ran when the conversation showed again";
        return ::testing::AssertionSuccess();
    }
    // The rows come to `expected`, and stay so through a later round.
    void expectForGood(const Rows &expected)
    {
        EXPECT_TRUE(eventually([&] { return rows() == expected; })) << describe(rows());
        ASSERT_TRUE(roundByShowingAgain());
        EXPECT_TRUE(eventually([&] { return rows() == expected; })) << "after a later round:" << describe(rows());
    }

    int m_rounds = 0;
};

// A: the second answer's words are the first's beginning; both stored on the page without live
// items, the conversation opened once they are.
TEST_F(AnswerOrder, A_AnswersWhoseWordsBeginOneAnotherPairInTheLogsOrder)
{
    say(EventType::assistantTextStart, u"Tests pass."_s);
    say(EventType::assistantTextDelta, u" Deploying now."_s);
    say(EventType::assistantTextEnd, QString());
    say(EventType::assistantTextStart, u"Tests pass."_s);
    say(EventType::assistantTextEnd, QString());
    store(u"n_1"_s, u"Tests pass. Deploying now."_s, 2);
    store(u"n_2"_s, u"Tests pass."_s, 3);
    ASSERT_NO_FATAL_FAILURE(openAndSettle());
    expectForGood({{u"n_1"_s, u"Tests pass. Deploying now."_s}, {u"n_2"_s, u"Tests pass."_s}});
}

// B: more events than one replay page before the answer (and the first page ending inside it),
// the conversation opened while the answer is written, its page held a while.
class AnswerOrderLongLog : public AnswerOrder, public ::testing::WithParamInterface<int> {};

TEST_P(AnswerOrderLongLog, B_TheWholeLogIsReadBeforeAnythingPairs)
{
    const int history = GetParam();
    for (int i = 0; i < history; ++i)
        controlPlane.emitEvent(EventType::contextUsage, sessionId,
                               JSONObject{{u"promptContextTokens"_s, JSONValue(qint64(100 + i))},
                                          {u"contextLimit"_s, JSONValue(qint64(100000))}});
    say(EventType::assistantTextStart, QString());
    say(EventType::assistantTextDelta, u"Half of "_s);
    say(EventType::assistantTextDelta, u"the "_s);
    const std::shared_ptr<Latch> page = controlPlane.holdNext("session.transcript.get");
    const size_t pagesBefore = controlPlane.count("session.transcript.get");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.transcript.get") > pagesBefore; }));
    say(EventType::assistantTextDelta, u"answer."_s);
    say(EventType::assistantTextEnd, QString());
    store(u"n_1"_s, u"Half of the answer."_s, 2);
    page->open();
    ASSERT_TRUE(eventually([&] { return conversation()->store()->hasLoadedOnce(); }));
    expectForGood({{u"n_1"_s, u"Half of the answer."_s}});
}

INSTANTIATE_TEST_SUITE_P(AnswerOrder, AnswerOrderLongLog, ::testing::Values(120, 99),
                         [](const auto &info) { return info.param == 99 ? "firstPageEndsInIt" : "longBefore"; });

// C: a replay the control plane made before the stream skipped an event answers after the skip
// was seen: its end of the log is not now, and the skipped words are read.
TEST_F(AnswerOrder, C_AStaleReplyClosesNoGap)
{
    ASSERT_NO_FATAL_FAILURE(openAndSettle());
    say(EventType::assistantTextStart, u"I ran"_s);
    ASSERT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran"_s; })) << describe(rows());

    const std::shared_ptr<Latch> stale = controlPlane.holdNextAnswer("session.events.replay");
    const size_t replaysBefore = controlPlane.count("session.events.replay");
    QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
    ASSERT_TRUE(automations);
    QTest::mouseClick(automations, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !conversation()->isVisible(); }));
    QTest::mouseClick(app->shell()->toolbar()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.events.replay") > replaysBefore; }));

    say(EventType::assistantTextDelta, u" all"_s, false);
    const EventEnvelope past = say(EventType::assistantTextDelta, u" 42 tests."_s);
    say(EventType::assistantTextEnd, QString());
    ASSERT_TRUE(eventually([&] { return conversation()->store()->seenEventIds().contains(past.id); }));
    stale->open();
    EXPECT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran all 42 tests."_s; }))
        << describe(rows());
    store(u"n_1"_s, u"I ran all 42 tests."_s, 2, u"type"_s);
    expectForGood({{u"n_1"_s, u"I ran all 42 tests."_s}});
}

// D: the log numbers its events with a skip of its own (another session's event between), and
// later the stream loses an event: each gap is told apart, and the lost words are read.
TEST_F(AnswerOrder, D_SkipsByDesignAndLostEventsAreToldApartPerGap)
{
    ASSERT_NO_FATAL_FAILURE(openAndSettle());
    say(EventType::assistantTextStart, u"I"_s);
    controlPlane.emitEvent(EventType::sessionStatus, otherSessionId,
                           JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}});
    say(EventType::assistantTextDelta, u" ran"_s);
    ASSERT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran"_s; })) << describe(rows());
    say(EventType::assistantTextDelta, u" all"_s, false);
    say(EventType::assistantTextDelta, u" 42 tests."_s);
    say(EventType::assistantTextEnd, QString());
    EXPECT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran all 42 tests."_s; }))
        << describe(rows());
    store(u"n_1"_s, u"I ran all 42 tests."_s, 2, u"type"_s);
    expectForGood({{u"n_1"_s, u"I ran all 42 tests."_s}});
}

// E: the answer's stored form arrives live keyed "transcriptType", past words the stream lost: it
// is known as the stored narrative, and no round adds the lost words to it again.
TEST_F(AnswerOrder, E_ALiveStoredItemKeyedTranscriptTypeIsTheAnswersStoredForm)
{
    ASSERT_NO_FATAL_FAILURE(openAndSettle());
    say(EventType::assistantTextStart, u"I ran"_s);
    ASSERT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran"_s; })) << describe(rows());
    say(EventType::assistantTextDelta, u" all 42 tests."_s, false);
    say(EventType::assistantTextEnd, QString());
    store(u"n_1"_s, u"I ran all 42 tests."_s, 2, u"transcriptType"_s);
    expectForGood({{u"n_1"_s, u"I ran all 42 tests."_s}});
}

// F: a reconnect's load runs while the opening's load waits for its page; the opening's page and
// replay answer last.
TEST_F(AnswerOrder, F_OverlappingLoadsDoNotInterleaveWhatTheyRead)
{
    say(EventType::assistantTextStart, u"Deploying"_s);
    const std::shared_ptr<Latch> firstPage = controlPlane.holdNext("session.transcript.get");
    const size_t pagesBefore = controlPlane.count("session.transcript.get");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.transcript.get") > pagesBefore; }));
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    // The stream ends and comes back: the conversation reloads beside the load on its way.
    controlPlane.closeStreams();
    say(EventType::assistantTextDelta, u" now."_s);
    say(EventType::assistantTextEnd, QString());
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.transcript.get") > pagesBefore + 1; }));
    store(u"n_1"_s, u"Deploying now."_s, 2);
    firstPage->open();
    ASSERT_TRUE(eventually([&] { return conversation()->store()->hasLoadedOnce(); }));
    expectForGood({{u"n_1"_s, u"Deploying now."_s}});
}

} // namespace answer_order
