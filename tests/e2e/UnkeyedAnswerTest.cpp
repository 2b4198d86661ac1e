// The composed app against a control plane on this machine: an answer the agent writes without an
// item id, beginning with the same word as the answer already shown, keeps its own row when a
// catch-up round's page lands (the conversation covered and shown again while its session runs),
// and its next words go on there; the answer shown before stays as it was.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: the e2e files compile in batches, where names of other files would clash.
namespace unkeyed_answer {

const QString projectId = u"ws_login"_s;
const QString sessionId = u"ses_login"_s;
const QString title = u"Fix the login"_s;
const QString storedAnswer = u"I fixed the login."_s;

// A running session whose transcript holds a prompt and an answer written with its own item id.
void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Login"_s));
    Session running = session(sessionId, projectId, title, LifecycleStatusParent::busy);
    running.listSignal = ListSignal::running;
    controlPlane.putSession(running);
    controlPlane.setTranscript(sessionId,
                               {item(u"p_1"_s, TranscriptItemType::userPrompt, u"Fix the login page"_s, timestamp(1)),
                                item(u"n_1"_s, TranscriptItemType::assistantNarrative, storedAnswer, timestamp(2))});
}

class UnkeyedAnswer : public LiveAppTest {
protected:
    UnkeyedAnswer() : LiveAppTest(&seed) {}

    ConversationScreen *conversation() const { return app->conversation(sessionId); }

    // The narratives the conversation shows, in order.
    QStringList answers() const
    {
        QStringList texts;
        if (ConversationScreen *screen = conversation())
            for (const ConversationTranscriptEntry &entry : screen->store()->entries())
                if (entry.type == TranscriptItemType::assistantNarrative)
                    texts << entry.text;
        return texts;
    }

    // A text event without an item id, as the agent's own row is written.
    void write(EventType type, const QString &text)
    {
        JSONObject data;
        if (!text.isEmpty())
            data[u"text"_s] = JSONValue(text);
        controlPlane.emitEvent(type, sessionId, std::move(data));
    }

    // Covers the conversation with the automations and comes back to it, as a user does.
    void coverAndShowAgain()
    {
        QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
        ASSERT_TRUE(automations);
        QTest::mouseClick(automations, Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return !conversation()->isVisible(); }));
        QTest::mouseClick(app->shell()->toolbar()->backButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return conversation()->isVisible(); }));
    }

    // Opens the session from the sidebar and waits until its opening's own catch-up round has ended
    // and its stream is open; `rounds` counts the catch-up rounds from the opening on. The store
    // takes a round in before this counter hears of it: both listen to the same signal, the store
    // first.
    void openCountingRounds(int &rounds)
    {
        ASSERT_TRUE(app->openSessionFromSidebar(title));
        ASSERT_TRUE(eventually([&] { return conversation() != nullptr; }));
        rounds = 0;
        QObject::connect(&conversation()->store()->catchUp(), &ConversationCatchUp::roundFound, conversation(),
                         [&rounds] { ++rounds; });
        ASSERT_TRUE(eventually([&] { return conversation()->store()->hasLoadedOnce() && rounds == 1; }));
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    }
};

TEST_F(UnkeyedAnswer, KeepsItsRowWhenARoundsPageLandsAndTheShownAnswerStaysAsItWas)
{
    // The answer begins live, after the opening's own round (a load starts one at once) has ended.
    int rounds = 0;
    ASSERT_NO_FATAL_FAILURE(openCountingRounds(rounds));
    ASSERT_TRUE(eventually([&] { return answers() == QStringList{storedAnswer}; }))
        << answers().join(u" | "_s).toStdString();

    write(EventType::assistantTextStart, QString());
    write(EventType::assistantTextDelta, u"I"_s);
    ASSERT_TRUE(eventually([&] {
        return answers() == QStringList{storedAnswer, u"I"_s};
    })) << answers().join(u" | "_s).toStdString();

    // Covered and shown again, the conversation runs a catch-up round at once; its page holds only
    // the stored rows.
    const int roundsBefore = rounds;
    ASSERT_NO_FATAL_FAILURE(coverAndShowAgain());
    ASSERT_TRUE(eventually([&] { return rounds > roundsBefore; }, 5s))
        << "no round ran when the conversation showed again";
    EXPECT_EQ(answers(), (QStringList{storedAnswer, u"I"_s})) << "the page swallowed the answer being written";

    write(EventType::assistantTextDelta, u" ran all 42 tests."_s);
    write(EventType::assistantTextEnd, QString());
    EXPECT_TRUE(eventually([&] {
        return answers() == QStringList{storedAnswer, u"I ran all 42 tests."_s};
    })) << answers().join(u" | "_s).toStdString();
}

// An answer the stream never brought (only the log holds its events) is stored, and a catch-up
// round's page shows it whole while an event of another kind came past its events live. The next
// answer without an item id reads them from the log: the stored answer shows once, its words not
// added again, and the new answer is on a row of its own.
TEST_F(UnkeyedAnswer, AnAnswerOnlyTheLogHeldShowsOnceWhenTheNextAnswerReadsIt)
{
    int rounds = 0;
    ASSERT_NO_FATAL_FAILURE(openCountingRounds(rounds));
    ASSERT_TRUE(eventually([&] { return answers() == QStringList{storedAnswer}; }));

    const QString unsent = u"All 42 tests pass."_s;
    controlPlane.logEvent(EventType::assistantTextStart, sessionId, {});
    controlPlane.logEvent(EventType::assistantTextDelta, sessionId, JSONObject{{u"text"_s, u"All 42 "_s}});
    controlPlane.logEvent(EventType::assistantTextDelta, sessionId, JSONObject{{u"text"_s, u"tests pass."_s}});
    controlPlane.logEvent(EventType::assistantTextEnd, sessionId, {});
    controlPlane.storeTranscriptItem(sessionId, ControlPlaneData::item(u"n_2"_s, TranscriptItemType::assistantNarrative,
                                                                       unsent, ControlPlaneData::timestamp(3)));
    const EventEnvelope status =
        controlPlane.emitEvent(EventType::sessionStatus, sessionId, JSONObject{{u"status"_s, u"busy"_s}});
    ASSERT_TRUE(eventually([&] { return conversation()->store()->seenEventIds().contains(status.id); }));

    // Covered and shown again: the round's page shows the stored answer.
    const int roundsBefore = rounds;
    ASSERT_NO_FATAL_FAILURE(coverAndShowAgain());
    ASSERT_TRUE(eventually([&] { return rounds > roundsBefore; }, 5s));
    ASSERT_TRUE(eventually([&] {
        return answers() == QStringList{storedAnswer, unsent};
    })) << answers().join(u" | "_s).toStdString();

    write(EventType::assistantTextStart, QString());
    write(EventType::assistantTextDelta, u"Shipping it."_s);
    write(EventType::assistantTextEnd, QString());
    EXPECT_TRUE(eventually([&] {
        return answers() == QStringList{storedAnswer, unsent, u"Shipping it."_s};
    })) << "the answer the log held shows once: "
        << answers().join(u" | "_s).toStdString();
}

// The answer begins before the conversation has ever shown it: written before the session is
// opened, its first events reach the conversation only through the opening's own catch-up round;
// written as soon as the conversation shows, they may come through that round or live. Either way
// the answer shown before is an earlier one.
class UnkeyedAnswerBegunUnseen : public UnkeyedAnswer, public ::testing::WithParamInterface<bool> {};

TEST_P(UnkeyedAnswerBegunUnseen, KeepsItsRowBesideTheShownAnswer)
{
    const bool beforeOpening = GetParam();
    const auto begin = [&] {
        write(EventType::assistantTextStart, QString());
        write(EventType::assistantTextDelta, u"I"_s);
    };
    if (beforeOpening)
        begin();
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return conversation() != nullptr; }));
    if (!beforeOpening)
        begin();
    ASSERT_TRUE(eventually([&] {
        return conversation()->store()->hasLoadedOnce() && answers() == QStringList{storedAnswer, u"I"_s};
    })) << answers().join(u" | "_s).toStdString();

    write(EventType::assistantTextDelta, u" ran all 42 tests."_s);
    write(EventType::assistantTextEnd, QString());
    EXPECT_TRUE(eventually([&] {
        return answers() == QStringList{storedAnswer, u"I ran all 42 tests."_s};
    })) << answers().join(u" | "_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(UnkeyedAnswer, UnkeyedAnswerBegunUnseen, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "beforeOpening" : "asTheConversationShows"; });

// The same answer, then stored as the control plane stores a finished answer: under an id of its
// own, with its live item event. Its row gives way to it at once, and no later round shows it
// twice. It began live with a round landing while it was written, or before the opening.
class UnkeyedAnswerStored : public UnkeyedAnswer, public ::testing::WithParamInterface<bool> {
protected:
    // The narratives with their ids.
    std::vector<std::pair<QString, QString>> rows() const
    {
        std::vector<std::pair<QString, QString>> shown;
        if (ConversationScreen *screen = conversation())
            for (const ConversationTranscriptEntry &entry : screen->store()->entries())
                if (entry.type == TranscriptItemType::assistantNarrative)
                    shown.emplace_back(entry.id, entry.text);
        return shown;
    }
    // Covered and shown again: the running conversation runs a catch-up round at once.
    ::testing::AssertionResult roundByShowingAgain(const int &rounds)
    {
        const int before = rounds;
        QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
        if (!automations)
            return ::testing::AssertionFailure() << "no Automations";
        QTest::mouseClick(automations, Qt::LeftButton);
        if (!eventually([&] { return !conversation()->isVisible(); }))
            return ::testing::AssertionFailure() << "still shown";
        QTest::mouseClick(app->shell()->toolbar()->backButton(), Qt::LeftButton);
        if (!eventually([&] { return conversation()->isVisible() && rounds > before; }, 5s))
            return ::testing::AssertionFailure() << "no round ran when the conversation showed again";
        return ::testing::AssertionSuccess();
    }
};

TEST_P(UnkeyedAnswerStored, ShowsOnceUnderItsStoredIdThroughLaterRounds)
{
    const bool beforeOpening = GetParam();
    const QString newAnswer = u"I ran all 42 tests."_s;
    const auto begin = [&] { write(EventType::assistantTextStart, u"I"_s); };
    if (beforeOpening)
        begin();
    int rounds = 0;
    ASSERT_NO_FATAL_FAILURE(openCountingRounds(rounds));
    if (!beforeOpening) {
        begin();
        ASSERT_TRUE(eventually([&] {
            return answers() == QStringList{storedAnswer, u"I"_s};
        })) << answers().join(u" | "_s).toStdString();
        ASSERT_TRUE(roundByShowingAgain(rounds));
    }
    ASSERT_TRUE(eventually([&] {
        return answers() == QStringList{storedAnswer, u"I"_s};
    })) << answers().join(u" | "_s).toStdString();

    write(EventType::assistantTextDelta, u" ran all 42 tests."_s);
    write(EventType::assistantTextEnd, QString());
    ASSERT_TRUE(eventually([&] {
        return answers() == QStringList{storedAnswer, newAnswer};
    })) << answers().join(u" | "_s).toStdString();

    const QString storedId = u"n_2"_s;
    controlPlane.storeTranscriptItem(
        sessionId, ControlPlaneData::item(storedId, TranscriptItemType::assistantNarrative, newAnswer,
                                          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
    controlPlane.emitEvent(
        EventType::transcriptItem, sessionId,
        JSONObject{{u"itemId"_s, storedId}, {u"type"_s, u"assistant_narrative"_s}, {u"text"_s, newAnswer}});
    using Rows = std::vector<std::pair<QString, QString>>;
    const Rows stored{{u"n_1"_s, storedAnswer}, {storedId, newAnswer}};
    EXPECT_TRUE(eventually([&] { return rows() == stored; })) << answers().join(u" | "_s).toStdString();

    ASSERT_TRUE(roundByShowingAgain(rounds));
    EXPECT_EQ(rows(), stored) << "after a later round: " << answers().join(u" | "_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(UnkeyedAnswer, UnkeyedAnswerStored, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "b_beforeOpening" : "a_roundWhileShown"; });

} // namespace unkeyed_answer
