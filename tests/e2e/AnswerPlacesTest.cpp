// The composed app against a control plane on this machine: where each answer written without an
// item id shows, whatever the control plane keeps in its log. Words it streams without a place in
// the log (live only) stay on their answer's one row while they stream, after the answer's end and
// once it is stored; answers dated to the same second keep the log's order, the newest last; a
// stored form that holds more than the streamed words is still that answer's; a round cut short
// between its page and its replay is followed by the read pairing needs, also once the session
// stopped; and a long conversation shows its page before its log is read.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: the e2e files compile in batches, where names of other files would clash.
namespace answer_places {

const QString projectId = u"ws_places"_s;
const QString runningId = u"ses_places"_s;
const QString runningTitle = u"Write the release notes"_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Notes"_s));
    Session running = session(runningId, projectId, runningTitle, LifecycleStatusParent::busy);
    running.listSignal = ListSignal::running;
    controlPlane.putSession(running);
    controlPlane.setTranscript(runningId,
                               {item(u"p_1"_s, TranscriptItemType::userPrompt, u"Draft the notes"_s, timestamp(1))});
}

class AnswerPlaces : public LiveAppTest {
protected:
    AnswerPlaces() : LiveAppTest(&seed) {}

    ConversationScreen *conversation() const { return app->conversation(runningId); }
    ConversationStore *store() const { return conversation()->store(); }

    // The narratives the conversation shows, in order: "id: text".
    QStringList narratives() const
    {
        QStringList shown;
        if (ConversationScreen *screen = conversation())
            for (const ConversationTranscriptEntry &entry : screen->store()->entries())
                if (entry.type == TranscriptItemType::assistantNarrative && !entry.text.isEmpty())
                    shown << entry.id + u": "_s + entry.text;
        return shown;
    }
    std::string describe() const { return narratives().join(u" | "_s).toStdString(); }

    void open()
    {
        ASSERT_TRUE(app->openSessionFromSidebar(runningTitle));
        ASSERT_TRUE(eventually([&] { return conversation() != nullptr; }));
        ASSERT_TRUE(eventually([&] { return store()->hasLoadedOnce(); }));
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(runningId) == 1; }));
    }

    static EventEnvelope text(EventType type, const QString &words, const QString &createdAt = {})
    {
        EventEnvelope event;
        event.type = type;
        event.sessionId = runningId;
        event.createdAt = createdAt;
        if (!words.isEmpty())
            event.data[u"text"_s] = JSONValue(words);
        return event;
    }
    // A text event without an item id, as the agent writes its answers, in the log.
    EventEnvelope write(EventType type, const QString &words = {}, const QString &createdAt = {})
    {
        return controlPlane.emitEvent(text(type, words, createdAt));
    }
    // The same, streamed without a place in the log (and without saying it is live only).
    EventEnvelope writeUnlogged(EventType type, const QString &words)
    {
        return controlPlane.emitUnloggedEvent(text(type, words));
    }
    // The answer stored under `id`: its live item (unless `pageOnly`) and the transcript's row.
    void storeAnswer(const QString &id, const QString &words, const QString &createdAt, bool pageOnly = false)
    {
        if (!pageOnly) {
            EventEnvelope item;
            item.type = EventType::transcriptItem;
            item.sessionId = runningId;
            item.createdAt = createdAt;
            item.data = JSONObject{{u"itemId"_s, JSONValue(id)},
                                   {u"transcriptType"_s, JSONValue(u"assistant_narrative"_s)},
                                   {u"text"_s, JSONValue(words)}};
            controlPlane.emitEvent(std::move(item));
        }
        controlPlane.storeTranscriptItem(
            runningId, ControlPlaneData::item(id, TranscriptItemType::assistantNarrative, words, createdAt));
    }
    bool seen(const EventEnvelope &event) const { return store()->seenEventIds().contains(event.id); }
};

TEST_F(AnswerPlaces, WordsTheLogDoesNotHoldStayOnTheirAnswersOneRow)
{
    ASSERT_NO_FATAL_FAILURE(open());
    write(EventType::assistantTextStart, u"Release"_s);
    QString words = u"Release"_s;
    for (int i = 1; i <= 20; ++i) {
        const QString piece = u" note %1."_s.arg(i);
        words += piece;
        const EventEnvelope delta = writeUnlogged(EventType::assistantTextDelta, piece);
        if (i == 10) {
            ASSERT_TRUE(eventually([&] { return seen(delta); }));
            EXPECT_EQ(narratives().size(), 1) << "while it streams: " << describe();
        }
    }
    const EventEnvelope end = write(EventType::assistantTextEnd);
    ASSERT_TRUE(eventually([&] { return seen(end); }));
    // (Until the gap the log's numbers leave is read, the words may be copies of events it lost.)
    EXPECT_TRUE(eventually([&] { return narratives().size() == 1; })) << "at its end: " << describe();
    // (This control plane numbers the log past the words it did not keep: the gap is read.)
    EXPECT_TRUE(eventually([&] { return narratives() == QStringList{u"assistant-"_s + runningId + u": "_s + words}; }))
        << describe();

    storeAnswer(u"n_1"_s, words, ControlPlaneData::timestamp(2));
    EXPECT_TRUE(eventually([&] { return narratives() == QStringList{u"n_1: "_s + words}; })) << describe();
    // A reopen reads the log, which holds none of the deltas: the stored form still holds them all.
    QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
    ASSERT_TRUE(automations);
    QTest::mouseClick(automations, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !conversation() || !conversation()->isVisible(); }));
    ASSERT_TRUE(app->openSessionFromSidebar(runningTitle));
    EXPECT_TRUE(eventually([&] { return conversation() && narratives() == QStringList{u"n_1: "_s + words}; }))
        << describe();
}

TEST_F(AnswerPlaces, AnswersDatedAlikeKeepTheLogsOrderTheNewestLast)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // A control plane that dates to the second: one turn's events share one date.
    const QString second = u"2099-01-01T00:00:05Z"_s;
    const QStringList answers{u"Checked the changelog."_s, u"Listed the fixes."_s, u"Answer number 3."_s};
    EventEnvelope last;
    for (const QString &answer : answers) {
        write(EventType::assistantTextStart, answer, second);
        last = write(EventType::assistantTextEnd, {}, second);
    }
    ASSERT_TRUE(eventually([&] { return seen(last); }));
    QStringList texts;
    for (const QString &row : narratives())
        texts << row.section(u": "_s, 1);
    EXPECT_EQ(texts, answers) << describe();
    EXPECT_TRUE(narratives().last().startsWith(u"assistant-"_s + runningId + u": "_s)) << describe();

    // Stored, they keep that order.
    storeAnswer(u"n_1"_s, answers[0], second);
    storeAnswer(u"n_2"_s, answers[1], second);
    EXPECT_TRUE(eventually([&] {
        return narratives() == QStringList{u"n_1: "_s + answers[0], u"n_2: "_s + answers[1],
                                           u"assistant-"_s + runningId + u": "_s + answers[2]};
    })) << describe();
}

TEST_F(AnswerPlaces, AStoredFormHoldingMoreThanTheStreamedWordsIsThatAnswers)
{
    ASSERT_NO_FATAL_FAILURE(open());
    write(EventType::assistantTextStart, u"I ran"_s);
    write(EventType::assistantTextDelta, u" all 42 tests."_s);
    write(EventType::assistantTextEnd);
    write(EventType::assistantTextStart, u"Next,"_s);
    // Stored with a footnote the stream never carried, once the next answer began.
    storeAnswer(u"n_1"_s, u"I ran all 42 tests. (2 skipped)"_s, ControlPlaneData::timestamp(2));
    write(EventType::assistantTextDelta, u" the notes."_s);
    const EventEnvelope end = write(EventType::assistantTextEnd);
    ASSERT_TRUE(eventually([&] { return seen(end); }));
    EXPECT_TRUE(eventually([&] {
        return narratives() == QStringList{u"n_1: I ran all 42 tests. (2 skipped)"_s,
                                           u"assistant-"_s + runningId + u": Next, the notes."_s};
    })) << describe();
    storeAnswer(u"n_2"_s, u"Next, the notes."_s, ControlPlaneData::timestamp(3));
    EXPECT_TRUE(eventually([&] {
        return narratives() == QStringList{u"n_1: I ran all 42 tests. (2 skipped)"_s, u"n_2: Next, the notes."_s};
    })) << describe();
}

TEST_F(AnswerPlaces, ARoundCutShortBetweenItsPageAndItsReplayIsFollowedByTheRead)
{
    // Idle while it opens: no round runs, so that the one replay held below is the round's. (A
    // running session's first round, and the read that follows a round, would ask for theirs at
    // times of their own: the hold could catch either.)
    controlPlane.putSession(ControlPlaneData::session(runningId, projectId, runningTitle, LifecycleStatusParent::idle));
    ASSERT_NO_FATAL_FAILURE(open());
    const QString words = u"The notes are ready."_s;
    write(EventType::assistantTextStart, words);
    const EventEnvelope end = write(EventType::assistantTextEnd);
    ASSERT_TRUE(eventually([&] { return seen(end); }));
    EXPECT_FALSE(store()->catchUp().isRunning());
    // Stored on the page only: which answer it is, the log read after the page tells.
    storeAnswer(u"n_1"_s, words, ControlPlaneData::timestamp(2), true);

    // The session runs again while the conversation is away: back, the stream brings the news and
    // a round begins. Its replay is slow; the session turns idle meanwhile and the round stops.
    QWidget *automations = app->window()->findChild<QWidget *>(u"sidebar.automations"_s);
    ASSERT_TRUE(automations);
    QTest::mouseClick(automations, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !conversation()->isVisible(); }));
    Session running = ControlPlaneData::session(runningId, projectId, runningTitle, LifecycleStatusParent::busy);
    running.listSignal = ListSignal::running;
    controlPlane.putSession(running);
    const EventEnvelope busy = controlPlane.emitEvent(EventType::sessionStatus, runningId,
                                                      JSONObject{{u"lifecycleStatus"_s, JSONValue(u"busy"_s)}});
    const std::shared_ptr<Latch> slowReplay = controlPlane.holdNextAnswer("session.events.replay");
    const size_t replaysBefore = controlPlane.count("session.events.replay");
    const size_t pagesBefore = controlPlane.count("session.transcript.get");
    QTest::mouseClick(app->shell()->toolbar()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return conversation()->isVisible() && seen(busy); }));
    // Only a round reads the page and asks for a replay here: its replay comes after its page did.
    ASSERT_TRUE(eventually([&] {
        return controlPlane.count("session.transcript.get") > pagesBefore &&
               controlPlane.count("session.events.replay") > replaysBefore;
    }));
    ASSERT_EQ(controlPlane.count("session.events.replay"), replaysBefore + 1) << controlPlane.describeCounts();
    // The session the round fetched before the idle status is older than it: once the status came,
    // nothing reads running again.
    EventEnvelope idle;
    bool runningAgain = false;
    QObject watch;
    QObject::connect(store(), &ConversationStore::chromeChanged, &watch, [&] {
        runningAgain = runningAgain ||
                       (seen(idle) && store()->chrome() && store()->chrome()->status.kind == VexlorStatusKind::running);
    });
    controlPlane.putSession(ControlPlaneData::session(runningId, projectId, runningTitle, LifecycleStatusParent::idle));
    idle = controlPlane.emitEvent(EventType::sessionStatus, runningId,
                                  JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}});
    ASSERT_TRUE(eventually([&] { return seen(idle); }));
    EXPECT_TRUE(eventually([&] { return narratives() == QStringList{u"n_1: "_s + words}; })) << describe();
    slowReplay->open();
    EXPECT_TRUE(eventually([&] { return controlPlane.count("session.events.replay") > replaysBefore + 1; }));
    EXPECT_EQ(narratives(), QStringList{u"n_1: "_s + words}) << describe();
    EXPECT_FALSE(runningAgain);
    EXPECT_FALSE(store()->catchUp().isRunning());
}

TEST_F(AnswerPlaces, AConversationShowsItsPageBeforeItsLogIsRead)
{
    const QString words = u"Here are the notes."_s;
    write(EventType::assistantTextStart, words);
    write(EventType::assistantTextEnd);
    storeAnswer(u"n_1"_s, words, ControlPlaneData::timestamp(2), true);
    const std::shared_ptr<Latch> replay = controlPlane.holdNextAnswer("session.events.replay");
    ASSERT_TRUE(app->openSessionFromSidebar(runningTitle));
    ASSERT_TRUE(eventually([&] { return conversation() != nullptr; }));
    // The page's rows show while the log is still being read.
    EXPECT_TRUE(eventually([&] { return narratives() == QStringList{u"n_1: "_s + words} && app->shows(words); }))
        << describe();
    EXPECT_FALSE(store()->hasLoadedOnce());
    replay->open();
    ASSERT_TRUE(eventually([&] { return store()->hasLoadedOnce(); }));
    EXPECT_EQ(narratives(), QStringList{u"n_1: "_s + words}) << describe();
}

} // namespace answer_places
