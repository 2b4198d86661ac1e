#include "VexlorOS/local_runtime/LocalRunnerWork.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

EventEnvelope admitted(std::optional<qint64> seq, const QString &messageId, std::optional<QString> text = u"hi"_s)
{
    EventEnvelope envelope;
    envelope.type = EventType::promptAdmitted;
    envelope.data = {{u"messageId"_s, messageId}};
    if (text)
        envelope.data.emplace(u"text"_s, *text);
    if (seq)
        envelope.durable = DurableRef{u"s1"_s, *seq, 1};
    return envelope;
}

std::vector<QString> messageIds(const LocalRunnerWork &work)
{
    std::vector<QString> ids;
    for (const auto &prompt : work.pendingPrompts())
        ids.push_back(prompt.messageId);
    return ids;
}

} // namespace

TEST(LocalRunnerWork, AdmitQueuesEachNewPromptOnceAndNewWorkLiftsTheHolds)
{
    LocalRunnerWork work;
    work.markSeen(u"m0"_s); // already in the seeded conversation
    work.holdForPrecondition();
    EXPECT_TRUE(work.interrupt(std::nullopt, false));
    ASSERT_TRUE(work.interruptHold());

    EventEnvelope status;
    status.type = EventType::sessionStatus;
    const size_t queued = work.admit({admitted(1, u"m0"_s), admitted(2, u"m1"_s), status, admitted(3, u"m1"_s),
                                      admitted(4, u"m2"_s, std::nullopt), admitted(5, u"m3"_s)});
    EXPECT_EQ(queued, 2u);
    EXPECT_EQ(messageIds(work), (std::vector<QString>{u"m1"_s, u"m3"_s}));
    EXPECT_FALSE(work.interruptHold());
    EXPECT_FALSE(work.preconditionHold());
    EXPECT_TRUE(work.isReady());

    // Nothing new: the holds stay as they are.
    work.holdForPrecondition();
    EXPECT_EQ(work.admit({admitted(6, u"m1"_s)}), 0u);
    EXPECT_TRUE(work.preconditionHold());
    EXPECT_FALSE(work.isReady());
}

// A page of history shows which prompts a turn took up: the transcript item a runner reports
// for a prompt names it. Such a prompt is not owed, wherever its item stands in the page.
TEST(LocalRunnerWork, APromptWhoseTurnBeganIsNotOwed)
{
    const auto takenUp = [](const QString &messageId, const QString &type = u"user_prompt"_s) {
        EventEnvelope envelope;
        envelope.type = EventType::transcriptItem;
        envelope.data = {{u"transcriptType"_s, type}, {u"meta"_s, JSONObject{{u"messageId"_s, messageId}}}};
        return envelope;
    };
    LocalRunnerWork work;
    const size_t queued =
        work.admit({admitted(1, u"m1"_s), takenUp(u"m1"_s), takenUp(u"m3"_s), admitted(2, u"m2"_s),
                    admitted(3, u"m3"_s), admitted(4, u"m4"_s), takenUp(u"m4"_s, u"assistant_narrative"_s)});
    EXPECT_EQ(queued, 2u);
    EXPECT_EQ(messageIds(work), (std::vector<QString>{u"m2"_s, u"m4"_s}));
}

// The transcript item of a taken-up prompt as the control plane relays it names its kind
// "transcriptType"; older payloads name it "type". When both are there, the control plane's name
// decides, as it does for the conversation.
TEST(LocalRunnerWork, ATakenUpPromptIsRecognisedByEitherNameOfItsKind)
{
    struct Case {
        const char *name;
        JSONObject kind; // the item's kind members
        bool owed;
    };
    const std::vector<Case> table = {
        {"transcriptType", {{u"transcriptType"_s, u"user_prompt"_s}}, false},
        {"type", {{u"type"_s, u"user_prompt"_s}}, false},
        {"both", {{u"transcriptType"_s, u"user_prompt"_s}, {u"type"_s, u"user_prompt"_s}}, false},
        {"both, with another type",
         {{u"transcriptType"_s, u"user_prompt"_s}, {u"type"_s, u"transcript.item"_s}},
         false},
        {"transcriptType of another kind", {{u"transcriptType"_s, u"assistant_narrative"_s}}, true},
        {"both, another kind under transcriptType",
         {{u"transcriptType"_s, u"assistant_narrative"_s}, {u"type"_s, u"user_prompt"_s}},
         true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        EventEnvelope item;
        item.type = EventType::transcriptItem;
        item.data = c.kind;
        item.data.emplace(u"meta"_s, JSONObject{{u"messageId"_s, u"m1"_s}});
        LocalRunnerWork work;
        EXPECT_EQ(work.admit({admitted(1, u"m1"_s), item}), c.owed ? 1u : 0u);
        EXPECT_EQ(work.pendingPrompts().empty(), !c.owed);
    }
}

TEST(LocalRunnerWork, TheContinuationIsTakenBeforeThePromptsInOrder)
{
    LocalRunnerWork work;
    work.admit({admitted(1, u"m1"_s), admitted(2, u"m2"_s)});
    work.oweContinuation(3);
    EXPECT_TRUE(work.takeContinuation());
    EXPECT_FALSE(work.takeContinuation());
    EXPECT_EQ(work.takePrompt()->messageId, u"m1"_s);
    EXPECT_EQ(work.takePrompt()->messageId, u"m2"_s);
    EXPECT_FALSE(work.takePrompt());
    EXPECT_FALSE(work.hasWork());
}

// An interrupt applies to the work admitted before it; work admitted after it goes on or stays
// owed, also when the interrupt arrives late (from a replay).
TEST(LocalRunnerWork, InterruptTable)
{
    struct Case {
        const char *name;
        std::optional<qint64> running;  // the prompt the running drain took
        bool drainAboutToTake = false;  // a drain runs but has taken nothing yet
        std::vector<qint64> waiting;    // prompts waiting
        std::optional<qint64> followUp; // a continuation owed by a follow-up of this number
        bool logReset = false;
        std::optional<qint64> interrupt;
        bool cancels;
        bool holds;
        bool continuationOwed;
    };
    const std::vector<Case> table = {
        {"nothing runs: holds until new work", {}, false, {}, {}, false, 2, true, true, false},
        {"the running turn is older", 1, false, {}, {}, false, 2, true, true, false},
        {"the running turn is newer (a late interrupt)", 3, false, {}, {}, false, 2, false, false, false},
        {"a newer prompt waits behind an older turn", 1, false, {3}, {}, false, 2, true, false, false},
        {"a drain about to take a newer prompt", {}, true, {3}, {}, false, 2, false, false, false},
        {"an older prompt waits", {}, false, {1}, {}, false, 2, true, true, false},
        {"an older follow-up's continuation is dropped", {}, false, {}, 1, false, 2, true, true, false},
        {"a newer follow-up's continuation stays owed, held like all work after an interrupt",
         {},
         false,
         {},
         3,
         false,
         2,
         true,
         true,
         true},
        {"an interrupt without a number applies to all", 3, false, {4}, 5, false, std::nullopt, true, true, false},
        {"after a reset of the log no number protects", 3, false, {4}, {}, true, 2, true, true, false},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        LocalRunnerWork work;
        if (c.running) {
            work.admit({admitted(*c.running, u"running"_s)});
            ASSERT_TRUE(work.takePrompt());
        }
        for (const qint64 seq : c.waiting)
            work.admit({admitted(seq, u"m"_s + QString::number(seq))});
        if (c.followUp)
            work.oweContinuation(c.followUp);
        if (c.logReset)
            work.forgetSequence();
        const bool drainRunning = c.running || c.drainAboutToTake;
        EXPECT_EQ(work.interrupt(c.interrupt, drainRunning), c.cancels);
        EXPECT_EQ(work.interruptHold(), c.holds);
        EXPECT_EQ(work.pendingContinuation(), c.continuationOwed);
        EXPECT_EQ(work.pendingPrompts().size(), c.waiting.size()) << "an interrupt dropped a prompt";
    }
}

namespace {

EventEnvelope logged(qint64 seq, EventType type, JSONObject data = {})
{
    EventEnvelope envelope;
    envelope.type = type;
    envelope.data = std::move(data);
    envelope.durable = DurableRef{u"s1"_s, seq, 1};
    return envelope;
}

EventEnvelope asked(qint64 seq, const QString &questionId)
{
    return logged(seq, EventType::questionAsked, {{u"questionId"_s, questionId}, {u"prompt"_s, u"Which?"_s}});
}

EventEnvelope answered(qint64 seq, const QString &questionId, EventType type = EventType::questionAnswered)
{
    return logged(seq, type, {{u"questionId"_s, questionId}, {u"optionIds"_s, JSONArray{JSONValue(u"a"_s)}}});
}

EventEnvelope status(qint64 seq, const QString &lifecycle, const std::optional<QString> &message = std::nullopt)
{
    JSONObject data{{u"lifecycleStatus"_s, lifecycle}};
    if (message)
        data.insert_or_assign(u"message"_s, *message);
    return logged(seq, EventType::sessionStatus, std::move(data));
}

EventEnvelope usage(qint64 seq)
{
    return logged(seq, EventType::contextUsage,
                  {{u"contextLimit"_s, qint64(200000)}, {u"promptContextTokens"_s, qint64(1200)}});
}

} // namespace

// A runner starting on a session whose turn waits for the answer to its question: the answer the
// user gave while no runner was up is owed once, and only until a runner takes the turn up after
// it (what it reports when it continues marks it acted on at the next start). What the control
// plane adds when the answer lands leaves it owed, across as many starts as it takes.
TEST(LocalRunnerWork, AReplyToTheRunnersQuestionIsOwedUntilARunnerContinuesAfterIt)
{
    // What a turn that asks reports before it waits: its tool call, the question, the tool's success.
    const std::vector<EventEnvelope> turnThatAsks = {
        admitted(1, u"m1"_s),
        logged(2, EventType::transcriptItem,
               {{u"transcriptType"_s, u"user_prompt"_s}, {u"meta"_s, JSONObject{{u"messageId"_s, u"m1"_s}}}}),
        status(3, u"busy"_s),
        logged(4, EventType::toolCalled, {{u"name"_s, u"ask_question"_s}}),
        asked(5, u"q1"_s),
        logged(6, EventType::toolSucceeded, {{u"name"_s, u"ask_question"_s}}),
    };
    struct Case {
        const char *name;
        std::vector<EventEnvelope> after; // what the log holds after the turn that asked q1
        std::optional<qint64> owed;       // the reply owed, by its number
    };
    const std::vector<Case> table = {
        {"the answer is last", {answered(7, u"q1"_s)}, 7},
        {"the cancellation is last", {answered(7, u"q1"_s, EventType::questionCancelled)}, 7},
        {"the user went on after answering: a new prompt and a new title",
         {answered(7, u"q1"_s), admitted(8, u"m2"_s),
          logged(9, EventType::sessionTitleUpdated, {{u"title"_s, u"Renamed"_s}})},
         7},
        // What a control plane adds on its own when the answer lands is not the runner acting.
        {"the control plane marks the session idle", {answered(7, u"q1"_s), status(8, u"idle"_s)}, 7},
        {"the control plane reports usage", {answered(7, u"q1"_s), usage(8)}, 7},
        {"the control plane's status, usage and a new title",
         {answered(7, u"q1"_s), status(8, u"idle"_s), usage(9),
          logged(10, EventType::sessionTitleUpdated, {{u"title"_s, u"Fence"_s}})},
         7},
        {"a start that could not continue (no key) and the next start",
         {answered(7, u"q1"_s), status(8, u"idle"_s),
          status(9, u"failed"_s, u"Vexlor AI key missing on this computer"_s)},
         7},
        {"a runner continued after the answer", {answered(7, u"q1"_s), status(8, u"busy"_s)}, std::nullopt},
        {"a runner's text after the control plane's status",
         {answered(7, u"q1"_s), status(8, u"idle"_s),
          logged(9, EventType::assistantTextDelta, {{u"text"_s, u"Blue it is."_s}})},
         std::nullopt},
        {"a runner's transcript after the answer",
         {answered(7, u"q1"_s), usage(8),
          logged(9, EventType::transcriptItem, {{u"transcriptType"_s, u"assistant_narrative"_s}})},
         std::nullopt},
        {"the user interrupted after answering",
         {answered(7, u"q1"_s), logged(8, EventType::sessionStatus, {{u"interruptRequested"_s, true}})},
         std::nullopt},
        {"two starts in a row: the first continued, the second finds it acted on",
         {answered(7, u"q1"_s), status(8, u"idle"_s), usage(9), status(10, u"busy"_s),
          logged(11, EventType::assistantTextDelta, {{u"text"_s, u"Done."_s}}),
          logged(12, EventType::transcriptItem, {{u"transcriptType"_s, u"assistant_narrative"_s}}), usage(13),
          status(14, u"idle"_s)},
         std::nullopt},
        {"the runner asked again after the answer", {answered(7, u"q1"_s), asked(8, u"q2"_s)}, std::nullopt},
        {"an answer to another question", {answered(7, u"q9"_s)}, std::nullopt},
        {"an answer without a question id", {logged(7, EventType::questionAnswered, {})}, std::nullopt},
        {"a second answer to the question already answered and acted on",
         {answered(7, u"q1"_s), status(8, u"busy"_s), status(9, u"idle"_s), answered(10, u"q1"_s)},
         std::nullopt},
        {"the answer to a later question, the earlier one acted on",
         {answered(7, u"q1"_s), status(8, u"busy"_s), asked(9, u"q2"_s), answered(10, u"q2"_s)},
         10},
        {"nothing answered yet", {}, std::nullopt},
    };
    // The number of the reply owed, if any.
    const auto owed = [](const std::vector<EventEnvelope> &log) -> std::optional<qint64> {
        const auto reply = LocalRunnerWork::replyNotActedOn(log);
        if (!reply)
            return std::nullopt;
        return reply->durable ? std::optional(reply->durable->seq) : std::optional<qint64>(-1);
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        std::vector<EventEnvelope> log = turnThatAsks;
        log.insert(log.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(owed(log), c.owed);
        // Replay pages may come in any order; the log's order is that of its numbers.
        std::reverse(log.begin(), log.end());
        EXPECT_EQ(owed(log), c.owed) << "in reverse";
    }

    // An answer with no question of the runner in the log at all.
    EXPECT_EQ(owed({admitted(1, u"m1"_s), answered(2, u"q1"_s)}), std::nullopt);
}
