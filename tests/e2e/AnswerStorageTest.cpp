// The composed app against a control plane on this machine: answers the agent writes without an
// item id, stored by the control plane in the order it wrote them, whenever each is stored: only
// after the next answer began, or while it is still being written. Each shows once, under its own
// stored id, with its own words, however the stored forms and the next answer's words interleave.
// And the log's holes: a word the stream never brought, in an idle conversation whose first read
// of the log fails, shows as soon as it is read again (by itself, no other event coming); a log
// that numbers its events with skips is read once for a burst of them, not once per skip.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/screens/session/ConversationScreen.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: the e2e files compile in batches, where names of other files would clash.
namespace answer_storage {

const QString projectId = u"ws_store"_s;
const QString runningId = u"ses_store"_s;
const QString runningTitle = u"Stabilise the tests"_s;
const QString idleId = u"ses_quiet"_s;
const QString idleTitle = u"Explain the flake"_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Tests"_s));
    Session running = session(runningId, projectId, runningTitle, LifecycleStatusParent::busy);
    running.listSignal = ListSignal::running;
    controlPlane.putSession(running);
    controlPlane.setTranscript(
        runningId, {item(u"p_1"_s, TranscriptItemType::userPrompt, u"Make the suite pass"_s, timestamp(1))});
    controlPlane.putSession(session(idleId, projectId, idleTitle));
    controlPlane.setTranscript(idleId,
                               {item(u"q_1"_s, TranscriptItemType::userPrompt, u"Why does it flake?"_s, timestamp(1))});
}

class AnswerStorage : public LiveAppTest {
protected:
    AnswerStorage() : LiveAppTest(&seed) {}

    ConversationScreen *conversation(const QString &sessionId) const { return app->conversation(sessionId); }

    // The narratives the conversation shows, in order: "id: text".
    QStringList narratives(const QString &sessionId) const
    {
        QStringList shown;
        if (ConversationScreen *screen = conversation(sessionId))
            for (const ConversationTranscriptEntry &entry : screen->store()->entries())
                if (entry.type == TranscriptItemType::assistantNarrative)
                    shown << entry.id + u": "_s + entry.text;
        return shown;
    }
    QStringList texts(const QString &sessionId) const
    {
        QStringList shown;
        for (const QString &row : narratives(sessionId))
            shown << row.section(u": "_s, 1);
        return shown;
    }

    void open(const QString &sessionId, const QString &title)
    {
        ASSERT_TRUE(app->openSessionFromSidebar(title));
        ASSERT_TRUE(eventually([&] { return conversation(sessionId) != nullptr; }));
        ASSERT_TRUE(eventually([&] { return conversation(sessionId)->store()->hasLoadedOnce(); }));
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    }

    // A text event without an item id, as the agent writes its answers.
    EventEnvelope write(const QString &sessionId, EventType type, const QString &text = {})
    {
        JSONObject data;
        if (!text.isEmpty())
            data[u"text"_s] = JSONValue(text);
        return controlPlane.emitEvent(type, sessionId, std::move(data));
    }
    // The answer stored under `id`: its live item, and the transcript's row (one item, one time).
    void store(const QString &sessionId, const QString &id, const QString &text, int second)
    {
        EventEnvelope item;
        item.type = EventType::transcriptItem;
        item.sessionId = sessionId;
        item.createdAt = ControlPlaneData::timestamp(second);
        item.data = JSONObject{{u"itemId"_s, JSONValue(id)},
                               {u"transcriptType"_s, JSONValue(u"assistant_narrative"_s)},
                               {u"text"_s, JSONValue(text)}};
        controlPlane.emitEvent(std::move(item));
        controlPlane.storeTranscriptItem(sessionId, ControlPlaneData::item(id, TranscriptItemType::assistantNarrative,
                                                                           text, ControlPlaneData::timestamp(second)));
    }
    bool seen(const QString &sessionId, const EventEnvelope &event) const
    {
        return conversation(sessionId)->store()->seenEventIds().contains(event.id);
    }
};

TEST_F(AnswerStorage, AnAnswerStoredOnlyAfterTheNextOneBeganGoesToItsOwnAnswer)
{
    ASSERT_NO_FATAL_FAILURE(open(runningId, runningTitle));
    const QString first = u"I ran all 42 tests."_s;
    const QString second = u"I fixed the flaky one."_s;
    write(runningId, EventType::assistantTextStart, u"I"_s);
    write(runningId, EventType::assistantTextDelta, u" ran all 42 tests."_s);
    write(runningId, EventType::assistantTextEnd);
    // The next answer begins ("I") before the first is stored.
    write(runningId, EventType::assistantTextStart, u"I"_s);
    store(runningId, u"n_1"_s, first, 2);
    write(runningId, EventType::assistantTextDelta, u" fixed the flaky one."_s);
    const EventEnvelope end = write(runningId, EventType::assistantTextEnd);
    ASSERT_TRUE(eventually([&] { return seen(runningId, end); }));
    EXPECT_EQ(texts(runningId), (QStringList{first, second})) << narratives(runningId).join(u" | "_s).toStdString();
    EXPECT_EQ(narratives(runningId).first(), u"n_1: "_s + first);

    store(runningId, u"n_2"_s, second, 3);
    EXPECT_TRUE(eventually([&] {
        return narratives(runningId) == QStringList{u"n_1: "_s + first, u"n_2: "_s + second};
    })) << narratives(runningId).join(u" | "_s).toStdString();
}

TEST_F(AnswerStorage, AnAnswerStoredWhileItIsWrittenShowsOnceWhole)
{
    ASSERT_NO_FATAL_FAILURE(open(runningId, runningTitle));
    const QString whole = u"I ran all 42 tests."_s;
    write(runningId, EventType::assistantTextStart, u"I ran"_s);
    // Stored with the words so far, then the rest, then stored whole.
    store(runningId, u"n_1"_s, u"I ran"_s, 2);
    write(runningId, EventType::assistantTextDelta, u" all 42 tests."_s);
    const EventEnvelope end = write(runningId, EventType::assistantTextEnd);
    ASSERT_TRUE(eventually([&] { return seen(runningId, end); }));
    EXPECT_EQ(narratives(runningId), QStringList{u"n_1: "_s + whole});
    store(runningId, u"n_1"_s, whole, 2);
    EXPECT_TRUE(eventually([&] { return narratives(runningId) == QStringList{u"n_1: "_s + whole}; }))
        << narratives(runningId).join(u" | "_s).toStdString();
}

TEST_F(AnswerStorage, AWordTheStreamSkippedInAnIdleConversationShowsOnceTheFailedReadIsAskedAgain)
{
    ASSERT_NO_FATAL_FAILURE(open(idleId, idleTitle));
    // The reads of the log fail for a while.
    controlPlane.failNext("session.events.replay", {.status = 503, .times = 2});
    const int readsBefore = int(controlPlane.count("session.events.replay"));
    write(idleId, EventType::assistantTextStart, u"The clock"_s);
    controlPlane.logEvent(EventType::assistantTextDelta, idleId, JSONObject{{u"text"_s, u" drifts"_s}});
    write(idleId, EventType::assistantTextDelta, u" under load."_s);
    const EventEnvelope end = write(idleId, EventType::assistantTextEnd);
    ASSERT_TRUE(eventually([&] { return seen(idleId, end); }));
    // The words past the hole show at once, as pieces of their answer (both written in the same
    // moment here: their rows' order is not the point).
    QStringList pieces = texts(idleId);
    pieces.sort();
    EXPECT_EQ(pieces, (QStringList{u"The clock"_s, u"under load."_s}));
    // Nothing else happens in the conversation; the read is asked again by itself.
    EXPECT_TRUE(eventually([&] { return texts(idleId) == QStringList{u"The clock drifts under load."_s}; }, 15s))
        << texts(idleId).join(u" | "_s).toStdString();
    EXPECT_EQ(int(controlPlane.count("session.events.replay")), readsBefore + 3) << "two refused, one read";
}

TEST_F(AnswerStorage, ALogThatNumbersWithSkipsIsReadOnceForABurst)
{
    ASSERT_NO_FATAL_FAILURE(open(idleId, idleTitle));
    const int readsBefore = int(controlPlane.count("session.events.replay"));
    // Each event of the answer is numbered two after the last: every one comes past a number
    // the conversation never saw.
    qint64 seq = conversation(idleId)->store()->lastSeq().value_or(0);
    const auto numbered = [&](EventType type, const QString &text) {
        EventEnvelope event;
        event.type = type;
        event.sessionId = idleId;
        if (!text.isEmpty())
            event.data[u"text"_s] = JSONValue(text);
        seq += 2;
        event.durable = DurableRef{.aggregateID = idleId, .seq = seq, .version = seq};
        return controlPlane.emitEvent(std::move(event));
    };
    QString whole;
    numbered(EventType::assistantTextStart, QString());
    for (int n = 0; n < 200; ++n) {
        const QString word = u"w%1 "_s.arg(n);
        whole += word;
        numbered(EventType::assistantTextDelta, word);
    }
    const EventEnvelope end = numbered(EventType::assistantTextEnd, QString());
    ASSERT_TRUE(eventually([&] { return seen(idleId, end); }));
    EXPECT_TRUE(eventually([&] { return texts(idleId) == QStringList{whole.trimmed()}; }, 15s))
        << texts(idleId).join(u" | "_s).toStdString();
    EXPECT_LE(int(controlPlane.count("session.events.replay")) - readsBefore, 3) << "the skips were read one by one";
}

} // namespace answer_storage
