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

    ConversationScreen *conversation() const { return app->conversation(sessionId); }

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
        // Whatever a moment shows is checked, not only where the rows come to: a row that shows
        // words of two answers for one round is as wrong as one that keeps them.
        QObject::connect(conversation()->store(), &ConversationStore::entriesChanged, conversation(),
                         [this] { noteWrongRows(); });
        noteWrongRows();
    }
    // The answers the agent writes, by the ids they are stored under, in the pieces its events
    // carry. A row may show an answer's pieces with some still missing (a live event came past one
    // the stream lost, and the read of the log has not brought it yet), but only pieces of one
    // answer, each once, in their order; a row under a stored id only pieces of its own answer.
    struct Answer {
        QString id;
        QStringList pieces;
        QString text() const { return pieces.join(QString()); }
    };
    void expectAnswers(std::vector<Answer> answers) { m_answers = std::move(answers); }
    // The words are pieces of the answer, in order (a row begun past a gap shows without the
    // spaces its first piece begins with).
    static bool composedOf(QStringView words, const QStringList &pieces, qsizetype from = 0, bool first = true)
    {
        if (words.isEmpty())
            return true;
        for (qsizetype i = from; i < pieces.size(); ++i) {
            const QStringView piece = first ? QStringView(pieces[i]).trimmed() : QStringView(pieces[i]);
            if (!piece.isEmpty() && words.startsWith(piece) &&
                composedOf(words.mid(piece.size()), pieces, i + 1, false))
                return true;
        }
        return false;
    }
    void noteWrongRows()
    {
        if (!m_wrong.empty())
            return;
        for (const auto &[id, words] : rows()) {
            bool fits = false;
            bool stored = false;
            for (const Answer &answer : m_answers) {
                if (answer.id == id) {
                    stored = true;
                    fits = composedOf(words, answer.pieces);
                    break;
                }
                fits = fits || composedOf(words, answer.pieces);
            }
            if (!fits) {
                m_wrong = (stored ? "the stored " : "the row ") + id.toStdString() + " showed [" + words.toStdString() +
                          "] among" + describe(rows());
                return;
            }
        }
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
    // The rows come to the answers under their stored ids, stay so through a later round, and no
    // moment showed a row wrong.
    void expectForGood()
    {
        Rows expected;
        for (const Answer &answer : m_answers)
            expected.emplace_back(answer.id, answer.text());
        EXPECT_TRUE(eventually([&] { return rows() == expected; })) << describe(rows());
        ASSERT_TRUE(roundByShowingAgain());
        EXPECT_TRUE(eventually([&] { return rows() == expected; })) << "after a later round:" << describe(rows());
        EXPECT_EQ(m_wrong, "");
    }

    int m_rounds = 0;
    std::vector<Answer> m_answers;
    // The first row seen showing words of no one answer, or another answer's under a stored id.
    std::string m_wrong;
};

// A: the second answer's words are the first's beginning; both stored on the page without live
// items, the conversation opened once they are.
TEST_F(AnswerOrder, A_AnswersWhoseWordsBeginOneAnotherPairInTheLogsOrder)
{
    expectAnswers({{u"n_1"_s, {u"Tests pass."_s, u" Deploying now."_s}}, {u"n_2"_s, {u"Tests pass."_s}}});
    say(EventType::assistantTextStart, u"Tests pass."_s);
    say(EventType::assistantTextDelta, u" Deploying now."_s);
    say(EventType::assistantTextEnd, QString());
    say(EventType::assistantTextStart, u"Tests pass."_s);
    say(EventType::assistantTextEnd, QString());
    store(u"n_1"_s, u"Tests pass. Deploying now."_s, 2);
    store(u"n_2"_s, u"Tests pass."_s, 3);
    ASSERT_NO_FATAL_FAILURE(openAndSettle());
    expectForGood();
}

// B: more events than one replay page before the answer, the conversation opened while the
// answer is written, its page held a while: the answer stored by the page or by its live item,
// the first page of the log ending before the answer or inside it, the opening's replays refused
// a few times first.
struct LongLog {
    const char *name;
    int history;        // events before the answer's start
    const char *key;    // how its live item names its kind; none: only the page shows it
    int refusedReplays; // replays answered 503 first
};

void PrintTo(const LongLog &log, std::ostream *out)
{
    *out << log.name;
}

class AnswerOrderLongLog : public AnswerOrder, public ::testing::WithParamInterface<LongLog> {};

TEST_P(AnswerOrderLongLog, B_TheWholeLogIsReadBeforeAnythingPairs)
{
    const LongLog &log = GetParam();
    expectAnswers({{u"n_1"_s, {u"Half of"_s, u" the"_s, u" answer."_s}}});
    for (int i = 0; i < log.history; ++i)
        controlPlane.emitEvent(EventType::contextUsage, sessionId,
                               JSONObject{{u"promptContextTokens"_s, JSONValue(qint64(100 + i))},
                                          {u"contextLimit"_s, JSONValue(qint64(100000))}});
    say(EventType::assistantTextStart, QString());
    say(EventType::assistantTextDelta, u"Half of"_s);
    say(EventType::assistantTextDelta, u" the"_s);
    if (log.refusedReplays > 0)
        controlPlane.failNext("session.events.replay", {.status = 503, .times = log.refusedReplays});
    const std::shared_ptr<Latch> page = controlPlane.holdNext("session.transcript.get");
    const size_t pagesBefore = controlPlane.count("session.transcript.get");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.transcript.get") > pagesBefore; }));
    say(EventType::assistantTextDelta, u" answer."_s);
    say(EventType::assistantTextEnd, QString());
    store(u"n_1"_s, u"Half of the answer."_s, 2, QString::fromLatin1(log.key));
    page->open();
    ASSERT_TRUE(eventually([&] { return conversation()->store()->hasLoadedOnce(); }));
    expectForGood();
}

INSTANTIATE_TEST_SUITE_P(AnswerOrder, AnswerOrderLongLog,
                         ::testing::Values(LongLog{"longBefore", 120, "", 0},
                                           LongLog{"longBeforeStoredLive", 120, "type", 0},
                                           LongLog{"afterRefusedReplays", 120, "", 3},
                                           LongLog{"firstPageEndsInIt", 98, "", 0},
                                           LongLog{"firstPageEndsInItStoredLive", 98, "type", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// C: a replay the control plane made before the stream skipped an event answers after the skip
// was seen (a status event past it showed it): its end of the log is not now, and the skipped
// words are read before the next ones are taken.
TEST_F(AnswerOrder, C_AStaleReplyClosesNoGap)
{
    expectAnswers({{u"n_1"_s, {u"I ran"_s, u" all"_s, u" 42 tests."_s}}});
    ASSERT_NO_FATAL_FAILURE(openAndSettle());
    say(EventType::assistantTextStart, u"I ran"_s);
    ASSERT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran"_s; })) << describe(rows());

    // A round's replay made now, sent only after what follows.
    const std::shared_ptr<Latch> stale = controlPlane.holdNextAnswer("session.events.replay");
    const size_t replaysBefore = controlPlane.count("session.events.replay");
    const int roundsBefore = m_rounds;
    QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
    ASSERT_TRUE(automations);
    QTest::mouseClick(automations, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !conversation()->isVisible(); }));
    QTest::mouseClick(app->shell()->toolbar()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.events.replay") > replaysBefore; }));

    say(EventType::assistantTextDelta, u" all"_s, false);
    const EventEnvelope past = controlPlane.emitEvent(EventType::sessionStatus, sessionId,
                                                      JSONObject{{u"lifecycleStatus"_s, JSONValue(u"busy"_s)}});
    ASSERT_TRUE(eventually([&] { return conversation()->store()->seenEventIds().contains(past.id); }));
    stale->open();
    ASSERT_TRUE(eventually([&] { return m_rounds > roundsBefore; }));
    say(EventType::assistantTextDelta, u" 42 tests."_s);
    say(EventType::assistantTextEnd, QString());
    EXPECT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran all 42 tests."_s; }))
        << describe(rows());
    store(u"n_1"_s, u"I ran all 42 tests."_s, 2, u"type"_s);
    expectForGood();
}

// D: the log numbers its events with a skip of its own (another session's event between), and
// later the stream loses an event: each gap is told apart, and the lost words are read.
TEST_F(AnswerOrder, D_SkipsByDesignAndLostEventsAreToldApartPerGap)
{
    expectAnswers({{u"n_1"_s, {u"I"_s, u" ran"_s, u" all"_s, u" 42 tests."_s}}});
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
    expectForGood();
}

// E: the answer's stored form arrives live keyed "transcriptType", past the answer's last words
// and its end, which the stream lost: it is known as the stored narrative, and no round adds the
// lost words to it again.
TEST_F(AnswerOrder, E_ALiveStoredItemKeyedTranscriptTypeIsTheAnswersStoredForm)
{
    expectAnswers({{u"n_1"_s, {u"I ran"_s, u" all 42 tests."_s}}});
    ASSERT_NO_FATAL_FAILURE(openAndSettle());
    say(EventType::assistantTextStart, u"I ran"_s);
    ASSERT_TRUE(eventually([&] { return !rows().empty() && rows().back().second == u"I ran"_s; })) << describe(rows());
    say(EventType::assistantTextDelta, u" all 42 tests."_s, false);
    say(EventType::assistantTextEnd, QString(), false);
    store(u"n_1"_s, u"I ran all 42 tests."_s, 2, u"transcriptType"_s);
    expectForGood();
}

// F: the opening's replay, made before the answer was written, answers only after a reconnect's
// load took a page that stores the answer; the reconnect's replay, which brings the answer's
// events, answers last.
TEST_F(AnswerOrder, F_OverlappingLoadsDoNotInterleaveWhatTheyRead)
{
    expectAnswers({{u"n_1"_s, {u"Deploying"_s, u" now."_s}}});
    const std::shared_ptr<Latch> openingReplay = controlPlane.holdNextAnswer("session.events.replay");
    const size_t replaysBefore = controlPlane.count("session.events.replay");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.events.replay") > replaysBefore; }));
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    // The answer is written and stored while the opening waits, out of the stream's sight.
    say(EventType::assistantTextStart, u"Deploying"_s, false);
    say(EventType::assistantTextDelta, u" now."_s, false);
    say(EventType::assistantTextEnd, QString(), false);
    store(u"n_1"_s, u"Deploying now."_s, 2);
    // The stream ends and comes back: the conversation reloads beside the load on its way.
    const std::shared_ptr<Latch> reconnectReplay = controlPlane.holdNextAnswer("session.events.replay");
    const size_t pagesBefore = controlPlane.count("session.transcript.get");
    controlPlane.closeStreams();
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.transcript.get") > pagesBefore; }));
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.events.replay") > replaysBefore + 1; }))
        << controlPlane.describeCounts();
    openingReplay->open();
    ASSERT_TRUE(eventually([&] { return conversation()->store()->hasLoadedOnce(); }));
    reconnectReplay->open();
    expectForGood();
}

} // namespace answer_order
