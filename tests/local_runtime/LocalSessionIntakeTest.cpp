#include "tests/local_runtime/LocalSessionRig.h"
#include "tests/support/Latch.h"
#include "tests/support/ManualWaits.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::admitted;
using vexlor::test::ChatStreamScript;
using vexlor::test::FakeSessionControlPlane;
using vexlor::test::Latch;
using vexlor::test::LocalSessionRig;
using vexlor::test::ManualWaits;
using vexlor::test::RecordedRequest;
using vexlor::test::ScriptedResponse;
using vexlor::test::textAnswer;
using vexlor::test::waitUntil;

namespace {

std::string quiet(qint64 seq)
{
    return FakeSessionControlPlane::envelope(seq, "session.status", R"({"lifecycleStatus":"idle"})");
}

std::string interrupt(qint64 seq)
{
    return FakeSessionControlPlane::envelope(seq, "session.status", R"({"interruptRequested":true})");
}

std::vector<QString> promptTexts(const LocalSessionRig &rig)
{
    std::vector<QString> texts;
    for (const RunnerEvent &event : rig.controlPlane.appendedEvents())
        if (LocalSessionRig::describe(event) == "transcript:user_prompt")
            texts.push_back(*event.transcript->at(u"text"_s).asString());
    return texts;
}

size_t historyCount(const LocalSessionRunner &runner, const QString &content)
{
    return size_t(std::count_if(runner.history().begin(), runner.history().end(),
                                [&](const LocalChatMessage &message) { return message.content == content; }));
}

std::vector<std::optional<qint64>> catchUpAfters(const LocalSessionRig &rig)
{
    std::vector<std::optional<qint64>> afters;
    for (const auto &replay : rig.controlPlane.replays())
        if (replay.afterSeq)
            afters.push_back(replay.afterSeq);
    return afters;
}

bool processGone(qint64 pid)
{
    // A process that is gone, or a zombie waiting to be reaped, no longer runs.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const auto close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

} // namespace

TEST(LocalSessionIntake, SeedingTakesTheTranscriptAndSkipsPromptsItAlreadyHolds)
{
    LocalSessionRig rig;
    rig.controlPlane.setTranscript({
        R"({"createdAt":"x","id":"t1","type":"user_prompt","text":"old question","meta":{"messageId":"m1"}})",
        R"({"createdAt":"x","id":"t2","type":"assistant_narrative","text":"old answer"})",
        R"({"createdAt":"x","id":"t3","type":"activity_summary","text":"Ran: shell"})",
    });
    rig.controlPlane.log(admitted(1, "m1", "old question"));
    rig.controlPlane.log(interrupt(2)); // history: never acted upon
    rig.controlPlane.log(admitted(3, "m2", "new question"));
    rig.chat.enqueue(textAnswer("new answer"));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));

    EXPECT_EQ(rig.runner->lastDurableSeq(), 3);
    EXPECT_EQ(promptTexts(rig), std::vector<QString>{u"new question"_s});
    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].at(u"messages"_s).asArray()->size(), 4u); // system, old q, old a, new q
    const auto replays = rig.controlPlane.replays();
    ASSERT_FALSE(replays.empty());
    EXPECT_EQ(replays[0].query, "limit=100");
}

// A long session reopened: 120 events, more than one replay page and more than one transcript
// page. Everything up to the newest event is history: the prompt answered before the app quit
// (beyond the first page), the answer, the stored secret and the subagent's report it acted on are
// not taken up again, neither at the start nor at the first catch-up (a live event, then the one
// after a renewal). Only the prompt that was admitted and never taken up is owed, and runs once.
TEST(LocalSessionIntake, ReopeningALongSessionRunsOnlyThePromptNeverTakenUp)
{
    LocalSessionRig rig;
    std::vector<std::string> transcript;
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i);
        transcript.push_back(R"({"createdAt":"x","id":"tp)" + n + R"(","type":"user_prompt","text":"old )" + n +
                             R"(","meta":{"messageId":"old)" + n + R"("}})");
        transcript.push_back(R"({"createdAt":"x","id":"ta)" + n + R"(","type":"assistant_narrative","text":"ok )" + n +
                             R"("})");
    }
    // Past the transcript's first page: the prompt answered last time, and its answer.
    transcript.push_back(
        R"({"createdAt":"x","id":"t-m2","type":"user_prompt","text":"second question","meta":{"messageId":"m2"}})");
    transcript.push_back(R"({"createdAt":"x","id":"t-a2","type":"assistant_narrative","text":"second answer"})");
    rig.controlPlane.setTranscript(transcript);

    for (qint64 seq = 1; seq <= 120; ++seq) {
        if (seq <= 50)
            rig.controlPlane.log(admitted(seq, "old" + std::to_string(seq - 1), "old " + std::to_string(seq - 1)));
        else if (seq == 105)
            rig.controlPlane.log(FakeSessionControlPlane::envelope(seq, "question.answered", R"({"freeText":"yes"})"));
        else if (seq == 106)
            rig.controlPlane.log(
                FakeSessionControlPlane::envelope(seq, "secret.stored", R"({"secrets":[{"name":"API_KEY"}]})"));
        else if (seq == 107)
            rig.controlPlane.log(FakeSessionControlPlane::envelope(
                seq, "subagent.parent_summary", R"({"subagentId":"sa1","status":"done","summary":"built"})"));
        else if (seq == 111)
            rig.controlPlane.log(admitted(seq, "m2", "second question"));
        else if (seq == 112)
            rig.controlPlane.log(FakeSessionControlPlane::envelope(
                seq, "transcript.item",
                R"({"transcriptType":"user_prompt","text":"second question","meta":{"messageId":"m2"},"itemId":"t-m2"})"));
        else if (seq == 118)
            rig.controlPlane.log(admitted(seq, "m3", "never taken up"));
        else
            rig.controlPlane.log(quiet(seq));
    }
    // Enough answers for everything the old events could start again: none but one may be asked for.
    for (int i = 0; i < 6; ++i)
        rig.chat.enqueue(textAnswer("answer"));
    ManualWaits renewal;
    rig.intervals.wait = renewal.gatedAt(rig.intervals.leaseRenewal);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1 && rig.idle(); }));
    EXPECT_EQ(rig.runner->lastDurableSeq(), 120);

    // A live event right after the newest is no gap.
    rig.controlPlane.publish(quiet(121));
    ASSERT_TRUE(waitUntil([&] { return rig.runner->lastDurableSeq() == 121 && rig.idle(); }));
    // The catch-up after a renewal finds nothing new.
    renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return renewal.gatedCount() == 2 && rig.idle(); }));
    // The start read the log's second page (after 100); the catch-up asked for what came after
    // 121 and, finding nothing, looked just below its position to see that the log still reaches it.
    EXPECT_EQ(catchUpAfters(rig), (std::vector<std::optional<qint64>>{100, 121, 120}));
    ASSERT_TRUE(rig.barrier(122));

    EXPECT_EQ(rig.chat.requestBodies().size(), 1u);
    EXPECT_EQ(promptTexts(rig), std::vector<QString>{u"never taken up"_s});
    EXPECT_EQ(rig.count("status:busy"), 1u);
    EXPECT_TRUE(rig.runner->pendingPrompts().empty());
    EXPECT_FALSE(rig.runner->pendingContinuation());
    for (const QString &followUp : {u"User answered: yes"_s, u"Secret API_KEY stored."_s})
        EXPECT_EQ(historyCount(*rig.runner, followUp), 0u) << followUp.toStdString();
    // The whole conversation was seeded, the answered prompt once.
    EXPECT_EQ(historyCount(*rig.runner, u"second question"_s), 1u);
    EXPECT_EQ(historyCount(*rig.runner, u"second answer"_s), 1u);
}

// The log could not be read at start: the next catch-up reads it as the start would have, as
// history. The answer it holds is not acted on again; the prompt never taken up runs once.
TEST(LocalSessionIntake, ALogUnreadableAtStartIsTakenAsHistoryByTheNextCatchUp)
{
    LocalSessionRig rig;
    rig.controlPlane.log(FakeSessionControlPlane::envelope(1, "question.answered", R"({"freeText":"yes"})"));
    rig.controlPlane.log(admitted(2, "m1", "still owed"));
    rig.controlPlane.log(quiet(3));
    rig.controlPlane.failReplays(1);
    for (int i = 0; i < 3; ++i)
        rig.chat.enqueue(textAnswer("done"));
    ManualWaits renewal;
    rig.intervals.wait = renewal.gatedAt(rig.intervals.leaseRenewal);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return renewal.gatedCount() == 1 && rig.idle(); }));
    EXPECT_EQ(rig.runner->lastDurableSeq(), -1);
    EXPECT_TRUE(rig.chat.requestBodies().empty());

    renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1 && rig.idle(); }));
    EXPECT_EQ(rig.runner->lastDurableSeq(), 3);
    ASSERT_TRUE(rig.barrier(4));
    EXPECT_EQ(rig.chat.requestBodies().size(), 1u);
    EXPECT_EQ(promptTexts(rig), std::vector<QString>{u"still owed"_s});
    EXPECT_EQ(historyCount(*rig.runner, u"User answered: yes"_s), 0u);
}

// The start waits for the stream before it seeds. A prompt admitted while the stream's request is
// still on its way is in the seeding's replay, since that replay is read only after the stream
// opened; the next catch-up is an hour away in this rig, so nothing else could bring it in.
// Reopened after two prompts were answered, with the transcript unreadable at start: only the log
// tells which prompts were taken up, by the transcript items relayed for them (their kind under
// "transcriptType", as the control plane relays them). Neither prompt runs again.
TEST(LocalSessionIntake, PromptsTakenUpAreNotRunAgainWhenTheTranscriptCannotBeReadAtStart)
{
    LocalSessionRig rig;
    const auto takenUp = [](qint64 seq, const std::string &messageId, const std::string &text) {
        return FakeSessionControlPlane::envelope(seq, "transcript.item",
                                                 R"({"transcriptType":"user_prompt","text":")" + text +
                                                     R"(","meta":{"messageId":")" + messageId + R"("}})");
    };
    rig.controlPlane.log(admitted(1, "m1", "first"));
    rig.controlPlane.log(takenUp(2, "m1", "first"));
    rig.controlPlane.log(quiet(3));
    rig.controlPlane.log(admitted(4, "m2", "second"));
    rig.controlPlane.log(takenUp(5, "m2", "second"));
    rig.controlPlane.log(quiet(6));
    rig.controlPlane.failTranscripts(1);
    for (int i = 0; i < 2; ++i)
        rig.chat.enqueue(textAnswer("again"));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.barrier(7));

    EXPECT_TRUE(rig.runner->history().empty()) << "the transcript was read after all";
    EXPECT_TRUE(rig.chat.requestBodies().empty()) << "an answered prompt was run again";
    EXPECT_TRUE(rig.trace().empty());
    EXPECT_TRUE(rig.runner->pendingPrompts().empty());
}

namespace {

// A session whose turn asked a question (numbered 4) and waits for the answer.
void logTurnThatAsks(LocalSessionRig &rig)
{
    rig.controlPlane.setTranscript({
        R"({"createdAt":"x","id":"t1","type":"user_prompt","text":"Paint the fence","meta":{"messageId":"m1"}})",
    });
    rig.controlPlane.log(vexlor::test::admitted(1, "m1", "Paint the fence"));
    rig.controlPlane.log(FakeSessionControlPlane::envelope(
        2, "transcript.item",
        R"({"transcriptType":"user_prompt","text":"Paint the fence","meta":{"messageId":"m1"}})"));
    rig.controlPlane.log(FakeSessionControlPlane::envelope(3, "session.status", R"({"lifecycleStatus":"busy"})"));
    rig.controlPlane.log(FakeSessionControlPlane::envelope(
        4, "question.asked",
        R"({"questionId":"q_1","prompt":"Which colour?","options":[{"id":"blue","label":"Blue"}]})"));
}

// The answer (numbered `seq`) as it lands on a control plane that then marks the session idle and
// reports usage of its own.
std::vector<std::string> answerLanding(qint64 seq)
{
    return {FakeSessionControlPlane::envelope(seq, "question.answered", R"({"questionId":"q_1","optionIds":["blue"]})"),
            FakeSessionControlPlane::envelope(seq + 1, "session.status", R"({"lifecycleStatus":"idle"})"),
            FakeSessionControlPlane::envelope(seq + 2, "context.usage", R"({"promptContextTokens":1200})")};
}

} // namespace

// The turn asked a question and the app quit; the user answered while no runner was up, and the
// control plane added a status and usage of its own. The runner that starts next continues the
// turn with the answer, once: one model call with the answer last in its history, no prompt
// taken, and a status of its own after the answer.
TEST(LocalSessionIntake, AnAnswerGivenWhileNoRunnerWasUpContinuesTheTurnOnce)
{
    LocalSessionRig rig;
    logTurnThatAsks(rig);
    for (const std::string &event : answerLanding(5))
        rig.controlPlane.log(event);
    rig.chat.enqueue(textAnswer("Painted it blue."));
    rig.chat.enqueue(textAnswer("spare"));
    ManualWaits renewal;
    rig.intervals.wait = renewal.gatedAt(rig.intervals.leaseRenewal);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1 && rig.idle(); }));
    EXPECT_EQ(rig.runner->lastDurableSeq(), 7);

    // A catch-up after a renewal does not hand the answer on again.
    renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return renewal.gatedCount() == 2 && rig.idle(); }));
    ASSERT_TRUE(rig.barrier(8));

    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    const JSONArray &messages = *requests[0].at(u"messages"_s).asArray();
    ASSERT_EQ(messages.size(), 3u); // system, the prompt, the answer
    EXPECT_EQ(*messages.back().asObject()->at(u"content"_s).asString(), u"User answered: blue"_s);
    EXPECT_EQ(historyCount(*rig.runner, u"User answered: blue"_s), 1u);
    EXPECT_EQ(rig.trace(),
              (std::vector<std::string>{"status:busy", "event:assistant.text.start", "event:assistant.text.delta",
                                        "event:assistant.text.end", "transcript:assistant_narrative", "status:idle"}));
    EXPECT_FALSE(rig.runner->pendingContinuation());
}

// The answer lands while the starting runner reads the log: it comes live on the open stream and
// is in the page the runner is reading. The model hears it once.
TEST(LocalSessionIntake, AnAnswerThatArrivesWhileTheLogIsReadAtStartIsActedOnOnce)
{
    LocalSessionRig rig;
    logTurnThatAsks(rig);
    auto logRead = std::make_shared<Latch>();
    rig.controlPlane.holdReplays(logRead);
    rig.chat.enqueue(textAnswer("Painted it blue."));
    rig.chat.enqueue(textAnswer("spare"));
    rig.launch();
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.replayRequests() == 1 && rig.runner->isStreamOpen(); }));
    for (const std::string &event : answerLanding(5))
        rig.controlPlane.publish(event);
    // Taken in live, all three, before the log's page comes.
    ASSERT_TRUE(waitUntil([&] { return rig.runner->lastDurableSeq() == 7; }));
    EXPECT_FALSE(rig.runner->isIntakeReady());
    logRead->open();

    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1 && rig.idle(); }));
    ASSERT_TRUE(rig.barrier(8));
    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    const JSONArray &messages = *requests[0].at(u"messages"_s).asArray();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const JSONValue &message) {
                                const QString *content = message.asObject()->at(u"content"_s).asString();
                                return content && *content == u"User answered: blue"_s;
                            }),
              1);
    EXPECT_EQ(historyCount(*rig.runner, u"User answered: blue"_s), 1u);
    EXPECT_EQ(rig.count("status:busy"), 1u);
    EXPECT_FALSE(rig.runner->pendingContinuation());
}

TEST(LocalSessionIntake, APromptAdmittedWhileTheStreamOpensRunsAtOnce)
{
    LocalSessionRig rig;
    auto streamHeld = std::make_shared<Latch>();
    rig.controlPlane.holdStreams(streamHeld);
    ManualWaits openLimit;
    rig.intervals.wait = openLimit.gatedAt(rig.intervals.streamOpenLimit);
    rig.chat.enqueue(textAnswer("right away"));
    rig.launch();
    // The stream's request has arrived, and the runner waits for its answer (or, had it not
    // waited, has read its replay already).
    ASSERT_TRUE(waitUntil([&] {
        const bool waiting = openLimit.gatedCount() == 1;
        return rig.controlPlane.streamRequests() == 1 && (waiting || !rig.controlPlane.replays().empty());
    }));
    EXPECT_TRUE(rig.controlPlane.replays().empty()) << "seeded before the stream opened";

    rig.controlPlane.publish(admitted(1, "m1", "in the gap"));
    streamHeld->open();
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(promptTexts(rig), std::vector<QString>{u"in the gap"_s});
    EXPECT_TRUE(rig.runner->isStreamOpen());
}

// A stream whose answer never comes holds the seeding back only until the open limit.
TEST(LocalSessionIntake, AStreamThatDoesNotOpenHoldsTheSeedingOnlyUntilTheLimit)
{
    LocalSessionRig rig;
    auto streamHeld = std::make_shared<Latch>();
    rig.controlPlane.holdStreams(streamHeld);
    rig.controlPlane.log(admitted(1, "m1", "waiting"));
    rig.chat.enqueue(textAnswer("done"));
    // The wait for the stream ends when the test says that the limit has passed.
    ManualWaits openLimit;
    rig.intervals.wait = openLimit.gatedAt(rig.intervals.streamOpenLimit);
    rig.launch();
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.streamRequests() == 1 && openLimit.gatedCount() == 1; }));
    EXPECT_FALSE(rig.runner->isIntakeReady());
    EXPECT_TRUE(rig.controlPlane.replays().empty());

    openLimit.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(promptTexts(rig), std::vector<QString>{u"waiting"_s});
    EXPECT_FALSE(rig.runner->isStreamOpen());
    streamHeld->open();
    ASSERT_TRUE(waitUntil([&] { return rig.runner->isStreamOpen(); })) << "the late stream is used all the same";
}

TEST(LocalSessionIntake, GapStartsOneCatchUpAndRepeatsAreDispatchedOnce)
{
    LocalSessionRig rig;
    for (qint64 seq = 1; seq <= 4; ++seq)
        rig.controlPlane.log(quiet(seq));
    for (int i = 0; i < 3; ++i)
        rig.chat.enqueue(textAnswer("ok"));
    ASSERT_TRUE(rig.start());
    ASSERT_EQ(rig.runner->lastDurableSeq(), 4);

    rig.controlPlane.publish(quiet(5));
    rig.controlPlane.publish(quiet(6));
    ASSERT_TRUE(waitUntil([&] { return rig.runner->lastDurableSeq() == 6; }));
    EXPECT_TRUE(catchUpAfters(rig).empty());

    // 7 never reaches the stream; 8 does, and is replayed again by the catch-up.
    rig.controlPlane.log(admitted(7, "m2", "missed prompt"));
    rig.controlPlane.publish(
        FakeSessionControlPlane::envelope(8, "secret.stored", R"({"secrets":[{"name":"API_KEY"}]})"));
    ASSERT_TRUE(waitUntil([&] { return rig.runner->lastDurableSeq() == 8 && !rig.runner->isCatchingUp(); }));
    EXPECT_EQ(catchUpAfters(rig), (std::vector<std::optional<qint64>>{6}));
    // The replay showed that the stream missed an event: it was opened afresh.
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.streamsOpened() == 2 && rig.runner->isStreamOpen(); }));

    // A prompt seen live and again in the next catch-up runs once.
    rig.controlPlane.log(quiet(9));
    rig.controlPlane.publish(admitted(10, "m3", "live prompt"));
    ASSERT_TRUE(waitUntil([&] { return rig.runner->lastDurableSeq() == 10 && !rig.runner->isCatchingUp(); }));
    EXPECT_EQ(catchUpAfters(rig), (std::vector<std::optional<qint64>>{6, 8}));

    ASSERT_TRUE(waitUntil([&] { return rig.chat.requestBodies().size() == 3; }));
    ASSERT_TRUE(rig.barrier(11));
    EXPECT_EQ(rig.chat.requestBodies().size(), 3u);
    EXPECT_EQ(historyCount(*rig.runner, u"Secret API_KEY stored."_s), 1u);
    auto prompts = promptTexts(rig);
    std::sort(prompts.begin(), prompts.end());
    EXPECT_EQ(prompts, (std::vector<QString>{u"live prompt"_s, u"missed prompt"_s}));
}

TEST(LocalSessionIntake, LiveEventFarBelowThePositionChecksForAResetLog)
{
    LocalSessionRig rig;
    for (qint64 seq = 1; seq <= 20; ++seq)
        rig.controlPlane.log(quiet(seq));
    ASSERT_TRUE(rig.start());
    ASSERT_EQ(rig.runner->lastDurableSeq(), 20);

    rig.controlPlane.live(quiet(15)); // 5 below: ignored for sequencing
    ASSERT_TRUE(rig.barrier(21));     // a rewind check would still be on the wire, or done
    EXPECT_EQ(rig.controlPlane.replays().size(), 1u);

    // The control plane's log starts over: a live event 12 below the position makes the runner
    // look, find the new log and take its prompts.
    rig.chat.enqueue(textAnswer("fresh"));
    rig.controlPlane.resetLog();
    rig.controlPlane.log(
        FakeSessionControlPlane::envelope(7, "prompt.admitted", R"({"messageId":"n1","text":"after reset"})", "new-7"));
    rig.controlPlane.publish(FakeSessionControlPlane::envelope(8, "session.status", "{}", "new-8"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(rig.runner->lastDurableSeq(), 8); // the largest number of the new log
    EXPECT_EQ(promptTexts(rig), std::vector<QString>{u"after reset"_s});
    EXPECT_EQ(rig.controlPlane.replays().size(), 2u);
}

TEST(LocalSessionIntake, InterruptKillsTheRunningCommandAndHoldsUntilTheNextPrompt)
{
    LocalSessionRig rig;
    rig.chat.enqueue(ChatStreamScript()
                         .toolCall(0, "call_sh", "shell", {R"({"command":"sleep 30 & echo $! > child.pid; wait"})"})
                         .finish("tool_calls")
                         .done());
    rig.chat.enqueue(textAnswer("second"));
    rig.chat.enqueue(textAnswer("third"));
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "first prompt"));
    const QString pidFile = rig.folder() + u"/child.pid"_s;
    ASSERT_TRUE(waitUntil([&] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() > 0;
    }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();

    rig.controlPlane.publish(admitted(2, "m2", "second prompt")); // waits behind the running turn
    rig.controlPlane.publish(interrupt(3));
    ASSERT_TRUE(waitUntil([&] { return rig.count("event:tool.failed") == 1 && !rig.runner->isDraining(); }));
    EXPECT_TRUE(waitUntil([&] { return processGone(child); }));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.count("status:idle") + rig.count("status:failed"), 0u);
    EXPECT_TRUE(rig.runner->interruptHold());
    EXPECT_EQ(rig.runner->pendingPrompts().size(), 1u);
    EXPECT_EQ(rig.chat.requestBodies().size(), 1u);
    // The interrupted command's result is still recorded as its reply.
    ASSERT_FALSE(rig.runner->history().empty());
    EXPECT_EQ(rig.runner->history().back().role, LocalChatMessage::Role::tool);
    EXPECT_TRUE(rig.runner->history().back().content->endsWith(u"[exit code 15]"_s));

    rig.controlPlane.publish(admitted(4, "m3", "third prompt"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(promptTexts(rig), (std::vector<QString>{u"first prompt"_s, u"second prompt"_s, u"third prompt"_s}));
    EXPECT_EQ(rig.count("status:busy"), 2u);
}

TEST(LocalSessionIntake, ReplayedInterruptDoesNotCancelTheTurnOfALaterPrompt)
{
    LocalSessionRig rig;
    rig.controlPlane.log(quiet(1));
    // The answer comes only after the catch-up has brought the old interrupt in.
    auto released = std::make_shared<Latch>();
    rig.chat.server().setHandler([released](const RecordedRequest &) {
        released->wait();
        return ChatStreamScript().pause(100ms).text("finished anyway").finish("stop").done().response();
    });
    ASSERT_TRUE(rig.start());

    // The interrupt (2) was meant for an earlier turn and never reached the stream; the prompt
    // after it (3) did, and its turn is running when the catch-up replays 2 and 3.
    rig.controlPlane.log(interrupt(2));
    rig.controlPlane.publish(admitted(3, "m1", "later prompt"));
    ASSERT_TRUE(waitUntil([&] { return rig.runner->lastDurableSeq() == 3 && !rig.runner->isCatchingUp(); }));
    ASSERT_TRUE(rig.runner->isDraining());
    released->open();

    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(rig.count("transcript:assistant_narrative"), 1u);
    EXPECT_FALSE(rig.runner->interruptHold());
}

TEST(LocalSessionIntake, FollowUpDuringAModelCallJoinsAfterItsToolReplies)
{
    LocalSessionRig rig;
    auto released = std::make_shared<Latch>();
    auto answered = std::make_shared<std::atomic<int>>(0);
    rig.chat.server().setHandler([released, answered](const RecordedRequest &) {
        const int index = (*answered)++;
        if (index == 0) {
            released->wait();
            return ChatStreamScript()
                .toolCall(0, "call_e", "shell", {R"({"command":"echo hi"})"})
                .finish("tool_calls")
                .done()
                .response();
        }
        return textAnswer("ok").response();
    });
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "go"));
    ASSERT_TRUE(waitUntil([&] { return *answered == 1; }));
    // A subagent reports while the first model call is still waiting for its answer.
    rig.controlPlane.publish(FakeSessionControlPlane::envelope(2, "subagent.parent_summary", R"({"status":"failed"})"));
    ASSERT_TRUE(waitUntil([&] { return rig.runner->pendingContinuation(); }));
    released->open();

    // The turn's second call, then the continuation's own call.
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 2; }));
    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 3u);
    const JSONArray &messages = *requests[1].at(u"messages"_s).asArray();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(*messages[2].asObject()->at(u"role"_s).asString(), u"assistant"_s);
    EXPECT_EQ(*messages[3].asObject()->at(u"role"_s).asString(), u"tool"_s);
    EXPECT_EQ(*messages[4].asObject()->at(u"content"_s).asString(),
              u"Subagent unknown failed. Outcome: failed. Write a very short report of this outcome for the user."_s);
}

TEST(LocalSessionIntake, PageOrderPutsUnnumberedEventsLast)
{
    auto make = [](std::optional<qint64> seq, const QString &id) {
        EventEnvelope envelope;
        envelope.id = id;
        if (seq)
            envelope.durable = DurableRef{u"s1"_s, *seq, 1};
        return envelope;
    };
    const auto sorted = LocalRunnerIntake::sortedPage(
        {make(std::nullopt, u"a"_s), make(9, u"b"_s), make(3, u"c"_s), make(std::nullopt, u"d"_s), make(3, u"e"_s)});
    std::vector<QString> ids;
    for (const auto &envelope : sorted)
        ids.push_back(envelope.id);
    EXPECT_EQ(ids, (std::vector<QString>{u"c"_s, u"e"_s, u"b"_s, u"a"_s, u"d"_s}));
}

TEST(LocalSessionIntake, RefusedStreamIsReopenedByTheCatchUpAfterARenewal)
{
    LocalSessionRig rig;
    rig.controlPlane.refuseStreams(1);
    // The first renewal comes once the start has seeded.
    ManualWaits renewal;
    rig.intervals.wait = renewal.gatedAt(rig.intervals.leaseRenewal);
    ASSERT_TRUE(rig.start(/*waitForStream=*/false));
    ASSERT_TRUE(rig.runner->sseFailed());
    renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.streamsOpened() == 1 && !rig.runner->sseFailed(); }));

    // The log is empty, so nothing is new: the failed stream alone made the catch-up reopen it,
    // and the replay asked for everything after -1.
    const auto afters = catchUpAfters(rig);
    ASSERT_FALSE(afters.empty());
    EXPECT_EQ(afters.front(), -1);
    EXPECT_EQ(rig.controlPlane.replays().at(1).query, "afterSeq=-1&limit=100");
}

// A stream that the server ends cleanly hears nothing more: it is reopened as a failed one is, by
// the catch-up after the next renewal, and live events reach the runner again.
TEST(LocalSessionIntake, AStreamTheServerEndsIsReopenedByTheNextCatchUp)
{
    LocalSessionRig rig;
    ManualWaits renewal;
    rig.intervals.wait = renewal.gatedAt(rig.intervals.leaseRenewal);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return renewal.gatedCount() == 1 && rig.idle(); }));
    rig.controlPlane.endStreams();
    ASSERT_TRUE(waitUntil([&] { return rig.runner->sseFailed() && !rig.runner->isStreamOpen(); }));

    renewal.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return rig.controlPlane.streamsOpened() == 2 && rig.runner->isStreamOpen(); }));
    EXPECT_FALSE(rig.runner->sseFailed());
    rig.chat.enqueue(textAnswer("heard"));
    rig.controlPlane.publish(admitted(1, "m1", "after the reopen"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));
    EXPECT_EQ(promptTexts(rig), std::vector<QString>{u"after the reopen"_s});
}

TEST(LocalSessionIntake, CatchUpWhileAnotherRunsEndsAtOnce)
{
    LocalSessionRig rig;
    rig.controlPlane.log(quiet(1));
    ASSERT_TRUE(rig.start());
    const size_t before = catchUpAfters(rig).size();

    // An intake of its own on the rig's engine, beside the runner's.
    std::vector<qint64> dispatched;
    LocalRunnerIntake intake(rig.engine->api(), u"s1"_s, rig.intervals,
                             {
                                 .seeded = [](const std::vector<TranscriptItem> &) {},
                                 .dispatch =
                                     [&](const EventEnvelope &envelope) {
                                         dispatched.push_back(envelope.durable ? envelope.durable->seq : -1);
                                     },
                                 .enqueueAdmittedPrompts = [](const std::vector<EventEnvelope> &) { return size_t(0); },
                                 .logReset = [] {},
                             });
    // Seeded like the runner's: what the log held at start is history; event 2 comes after.
    vexlor::test::runTask(intake.seed(CancelToken()));
    rig.controlPlane.log(quiet(2));
    auto first = intake.catchUp(CancelToken()); // suspended on its replay
    ASSERT_TRUE(intake.isCatchingUp());
    vexlor::test::runTask(intake.catchUp(CancelToken()));
    EXPECT_TRUE(intake.isCatchingUp());
    vexlor::test::runTask(std::move(first));
    EXPECT_FALSE(intake.isCatchingUp());
    EXPECT_EQ(catchUpAfters(rig).size(), before + 1);
    EXPECT_EQ(dispatched, std::vector<qint64>{2}) << "the replayed event was not handed on once";
    intake.close();
}

TEST(LocalSessionIntake, InterruptWhileTheModelWritesKeepsWhatItWrote)
{
    LocalSessionRig rig;
    rig.chat.enqueue(ChatStreamScript().text("Half an ").text("answer").holdOpen());
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "talk"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("event:assistant.text.delta") == 2; }));

    rig.controlPlane.publish(interrupt(2));
    ASSERT_TRUE(waitUntil([&] { return !rig.runner->isDraining(); }));
    ASSERT_TRUE(waitUntil([&] { return rig.count("transcript:assistant_narrative") == 1; }));
    ASSERT_TRUE(rig.settle());
    const std::vector<std::string> expected = {
        "status:busy",
        "transcript:user_prompt",
        "event:assistant.text.start",
        "event:assistant.text.delta",
        "event:assistant.text.delta",
        "event:assistant.text.end",
        "transcript:assistant_narrative",
    };
    EXPECT_EQ(rig.trace(), expected);
    ASSERT_EQ(rig.runner->history().size(), 2u);
    EXPECT_EQ(rig.runner->history().back().content, u"Half an answer"_s);
}

TEST(LocalSessionIntake, FollowUpDefaultsWhenTheDataIsEmpty)
{
    LocalSessionRig rig;
    for (int i = 0; i < 3; ++i)
        rig.chat.enqueue(textAnswer("noted"));
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(FakeSessionControlPlane::envelope(1, "question.answered", "{}"));
    rig.controlPlane.publish(FakeSessionControlPlane::envelope(2, "secret.stored", "{}"));
    rig.controlPlane.publish(FakeSessionControlPlane::envelope(3, "question.cancelled", "{}"));
    ASSERT_TRUE(waitUntil([&] {
        return historyCount(*rig.runner, u"User cancelled the question."_s) == 1 && !rig.runner->isDraining() &&
               !rig.runner->pendingContinuation();
    }));
    EXPECT_EQ(historyCount(*rig.runner, u"User answered: answered"_s), 1u);
    EXPECT_EQ(historyCount(*rig.runner, u"Secret values stored."_s), 1u);
    EXPECT_EQ(rig.count("transcript:user_prompt"), 0u);
}

TEST(LocalSessionIntake, PromptRightAfterAnInterruptWaitsForTheCancelledTurnToFinish)
{
    LocalSessionRig rig;
    // The shell takes a moment to wind down after the interrupt's SIGTERM.
    rig.chat.enqueue(
        ChatStreamScript()
            .toolCall(0, "call_sh", "shell",
                      {R"({"command":"trap 'sleep 0.3; exit 3' TERM; sleep 30 & echo $! > child.pid; wait"})"})
            .finish("tool_calls")
            .done());
    rig.chat.enqueue(textAnswer("next"));
    ASSERT_TRUE(rig.start());
    rig.controlPlane.publish(admitted(1, "m1", "first prompt"));
    // The command runs, with its trap in place.
    ASSERT_TRUE(waitUntil([&] {
        QFile file(rig.folder() + u"/child.pid"_s);
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() > 0;
    }));

    rig.controlPlane.publish(interrupt(2));
    rig.controlPlane.publish(admitted(3, "m2", "second prompt"));
    ASSERT_TRUE(waitUntil([&] { return rig.count("status:idle") == 1; }));

    // The interrupted call's reply landed before the next prompt, not inside its turn.
    const auto requests = rig.chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    const JSONArray &messages = *requests[1].at(u"messages"_s).asArray();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(*messages[3].asObject()->at(u"role"_s).asString(), u"tool"_s);
    EXPECT_EQ(*messages[4].asObject()->at(u"content"_s).asString(), u"second prompt"_s);
    EXPECT_EQ(rig.count("status:busy"), 2u);
}

TEST(LocalSessionIntake, SessionDeletedInACatchUpPageStopsAndForgetsWithoutReopening)
{
    LocalSessionRig rig;
    rig.controlPlane.log(quiet(1));
    ASSERT_TRUE(rig.start());
    ASSERT_EQ(rig.bindings->knownSessions().size(), 1u);

    rig.controlPlane.log(FakeSessionControlPlane::envelope(2, "session.deleted", "{}"));
    rig.controlPlane.publish(quiet(3)); // the gap brings the deletion in
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return rig.runner.isNull();
    }));
    // A runner that is gone sends nothing more once its last request has ended.
    ASSERT_TRUE(waitUntil([&] {
        const auto replies = rig.network.findChildren<QNetworkReply *>();
        return std::none_of(replies.begin(), replies.end(), [](QNetworkReply *reply) { return reply->isRunning(); });
    }));
    EXPECT_TRUE(rig.bindings->knownSessions().empty());
    EXPECT_EQ(rig.controlPlane.streamsOpened(), 1u);
    EXPECT_EQ(rig.engine->runnerCount(), 0);
}
