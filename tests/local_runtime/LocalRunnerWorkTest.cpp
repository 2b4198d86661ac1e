#include "VexlorOS/local_runtime/LocalRunnerWork.h"

#include <gtest/gtest.h>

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
        envelope.data = {{u"type"_s, type}, {u"meta"_s, JSONObject{{u"messageId"_s, messageId}}}};
        return envelope;
    };
    LocalRunnerWork work;
    const size_t queued =
        work.admit({admitted(1, u"m1"_s), takenUp(u"m1"_s), takenUp(u"m3"_s), admitted(2, u"m2"_s),
                    admitted(3, u"m3"_s), admitted(4, u"m4"_s), takenUp(u"m4"_s, u"assistant_narrative"_s)});
    EXPECT_EQ(queued, 2u);
    EXPECT_EQ(messageIds(work), (std::vector<QString>{u"m2"_s, u"m4"_s}));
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
