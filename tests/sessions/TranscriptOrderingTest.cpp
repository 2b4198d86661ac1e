/*
 * Checks how transcript rows are ordered, how rows asking the same question are merged, how
 * answers are read and applied, and how scroll requests are gated. The row tests are pure value
 * tests: question() and row() build the input, and q() reads the block back from the result.
 * normalizeTranscriptEntries combines what the neighbouring tests check apart, namely merging,
 * answering and sorting. The gate keeps state between calls, so the order of calls in its tests
 * matters, and ManualWaits lets the test decide when a pause ends.
 */
#include "VexlorOS/sessions/TranscriptOrdering.h"
#include "VexlorOS/sessions/ConversationScrollGate.h"

#include "SessionsTestSupport.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
using T = TranscriptItemType;

// Option ids are the indexes as text, so two options are "0" and "1", and answered takes ids of
// that form. The prompt is stored both as the row's text and in the block, which lets a test see
// whether a merge keeps the two in step.
ConversationTranscriptEntry question(const QString &id, const QString &questionId, int options,
                                     std::vector<QString> answered = {}, const QString &prompt = u"Which?"_s,
                                     const QString &createdAt = u"2026-01-01T00:00:01Z"_s)
{
    auto e = row(id, T::clarifyingQuestion, prompt, createdAt);
    ClarifyingQuestionContent q;
    q.questionId = questionId;
    q.prompt = prompt;
    for (int i = 0; i < options; ++i)
        q.options.push_back({QString::number(i), u"Option "_s + QString::number(i)});
    q.answeredOptionIds = std::move(answered);
    e.v2 = ConversationV2Content::clarifyingQuestion(q);
    return e;
}

// The row must hold a question, as neither dereference is checked. The reference points into the
// row, so a result taken from a temporary may be used only within the same full expression.
const ClarifyingQuestionContent &q(const ConversationTranscriptEntry &e)
{
    return *e.v2->asClarifyingQuestion();
}
} // namespace

TEST(TranscriptOrder, ByTimeThenIdStable)
{
    // Three rows share one time, and two of those share the id "z" as well, so only input order
    // can separate that pair. The row without a time sorts first, since an empty text is less than
    // any other.
    std::vector<ConversationTranscriptEntry> entries = {
        row(u"b"_s, T::userPrompt, u"1"_s, u"2026-01-01T00:00:02Z"_s),
        row(u"z"_s, T::userPrompt, u"first z"_s, u"2026-01-01T00:00:01Z"_s),
        row(u"a"_s, T::userPrompt, u"a"_s, u"2026-01-01T00:00:01Z"_s),
        row(u"z"_s, T::userPrompt, u"second z"_s, u"2026-01-01T00:00:01Z"_s),
        row(u"e"_s, T::userPrompt, u"empty"_s, u""_s),
    };
    sortTranscriptEntries(entries);
    EXPECT_EQ(ids(entries), (std::vector<QString>{u"e"_s, u"a"_s, u"z"_s, u"z"_s, u"b"_s}));
    // The ids cannot tell the two "z" rows apart, so their texts show that the sort kept their
    // input order.
    EXPECT_EQ(entries[2].text, u"first z"_s);
    EXPECT_EQ(entries[3].text, u"second z"_s);
}

TEST(TranscriptOrder, ComparesTextsByScalarsAfterComposition)
{
    // Timestamps are compared as text, which gives time order because they share one fixed-width
    // format.
    EXPECT_LT(compareTranscriptText(u"2026-01-01T00:00:01Z"_s, u"2026-01-01T00:00:02Z"_s), 0);
    EXPECT_LT(compareTranscriptText(u"a"_s, u"ab"_s), 0);
    // The precomposed letter and the letter with a combining accent are equal, though their UTF-16
    // units differ.
    EXPECT_EQ(compareTranscriptText(u"é"_s, u"e\u0301"_s), 0);
    // U+FF5E sorts before U+1F600 by scalar, though its UTF-16 unit is larger than a surrogate's.
    EXPECT_LT(compareTranscriptText(u"\uFF5E"_s, u"\U0001F600"_s), 0);
    // Composed, "a" + combining acute is U+00E1, which sorts after "b".
    EXPECT_LT(compareTranscriptText(u"b"_s, u"a\u0301"_s), 0);
}

TEST(NormalizeTranscript, CollapsesQuestionsAppliesAnswersAndSorts)
{
    std::vector<ConversationTranscriptEntry> entries = {
        row(u"p2"_s, T::userPrompt, u"later"_s, u"2026-01-01T00:00:09Z"_s),
        question(u"q-live"_s, u"Q1"_s, 2),
        row(u"p1"_s, T::userPrompt, u"earlier"_s, u"2026-01-01T00:00:00Z"_s),
        question(u"tr_q"_s, u"Q1"_s, 3, {}, u"Which?"_s, u"2026-01-01T00:00:05Z"_s),
        question(u"q-again"_s, u"Q1"_s, 1),
        question(u"q2"_s, u"Q2"_s, 2),
    };
    const auto out = normalizeTranscriptEntries(entries, {{u"Q2"_s, {}}});
    // Six rows go in and the three that ask Q1 become one, which leaves four.
    ASSERT_EQ(out.size(), 4u);
    // The merged question takes the time of "tr_q", second 5, and so sorts after "q2" at second 1,
    // although its other two rows were at second 1 as well.
    EXPECT_EQ(ids(out), (std::vector<QString>{u"p1"_s, u"q2"_s, u"tr_q"_s, u"p2"_s}));
    const auto &merged = out[2];
    EXPECT_EQ(q(merged).options.size(), 3u);
    EXPECT_EQ(merged.createdAt, u"2026-01-01T00:00:05Z"_s);
    // The record for Q2 names no options. The placeholder stands in for the empty list, so the
    // question still counts as answered.
    EXPECT_EQ(q(out[1]).answeredOptionIds, placeholderAnswer());
    EXPECT_TRUE(q(out[1]).isAnswered());
    // Without a record the rows keep their own answers.
    const auto own = normalizeTranscriptEntries({question(u"x"_s, u"Q"_s, 1, {u"0"_s})}, {});
    EXPECT_EQ(q(own[0]).answeredOptionIds, std::vector<QString>{u"0"_s});
}

TEST(MergeQuestionEntries, PrefersAnswersThenMoreOptionsAndKeepsStoredIdentity)
{
    // Unanswered both: more options win; ties go to the incoming row.
    EXPECT_EQ(q(mergeQuestionEntries(question(u"e"_s, u"Q"_s, 4), question(u"i"_s, u"Q"_s, 2))).options.size(), 4u);
    const auto tie =
        mergeQuestionEntries(question(u"e"_s, u"Q"_s, 2, {}, u"Old"_s), question(u"i"_s, u"Q"_s, 2, {}, u"New"_s));
    // Both rows have two options and no answer, so the incoming row supplies the id and the text.
    EXPECT_EQ(tie.id, u"i"_s);
    EXPECT_EQ(tie.text, u"New"_s);

    // An answered row wins whatever the option counts.
    const auto answered = mergeQuestionEntries(question(u"e"_s, u"Q"_s, 1, {u"0"_s}), question(u"i"_s, u"Q"_s, 5));
    // One option against five would lose on the count, so the answer must be weighed first.
    EXPECT_EQ(answered.id, u"e"_s);
    EXPECT_EQ(q(answered).answeredOptionIds, std::vector<QString>{u"0"_s});
    EXPECT_EQ(q(answered).options.size(), 1u);

    // A stored ("tr…") id keeps its identity and time even when the other row's question wins.
    const auto stored = mergeQuestionEntries(question(u"live"_s, u"Q"_s, 4, {}, u"P"_s, u"2026-01-01T00:00:09Z"_s),
                                             question(u"tr_1"_s, u"Q"_s, 1, {}, u"P"_s, u"2026-01-01T00:00:01Z"_s));
    // Identity and content are chosen separately: id and time come from "tr_1", the four options
    // from the live row.
    EXPECT_EQ(stored.id, u"tr_1"_s);
    EXPECT_EQ(stored.createdAt, u"2026-01-01T00:00:01Z"_s);
    EXPECT_EQ(q(stored).options.size(), 4u);

    // An empty prompt borrows the other row's; a non-question incoming row wins whole.
    const auto prompt =
        mergeQuestionEntries(question(u"e"_s, u"Q"_s, 1, {}, u"Asked"_s), question(u"i"_s, u"Q"_s, 2, {}, u""_s));
    // The incoming row wins with two options against one, yet its empty prompt is filled from the
    // other row, in the block and in the row's text alike.
    EXPECT_EQ(q(prompt).prompt, u"Asked"_s);
    EXPECT_EQ(prompt.text, u"Asked"_s);
    const auto plain = row(u"n"_s, T::systemNotice, u"x"_s);
    EXPECT_EQ(mergeQuestionEntries(question(u"e"_s, u"Q"_s, 1), plain), plain);
}

TEST(MarkQuestionAnswered, SetsIdsOrThePlaceholder)
{
    const std::vector<ConversationTranscriptEntry> entries = {question(u"a"_s, u"Q"_s, 2), question(u"b"_s, u"R"_s, 2)};
    // An empty question id matches nothing, and the rows come back unchanged.
    EXPECT_EQ(markQuestionAnswered(entries, u""_s, {u"0"_s}), entries);
    // An empty answer list marks Q with the placeholder and leaves R open. The input is const, so
    // the later call starts again from unanswered rows.
    const auto marked = markQuestionAnswered(entries, u"Q"_s, {});
    EXPECT_EQ(q(marked[0]).answeredOptionIds, placeholderAnswer());
    EXPECT_FALSE(q(marked[1]).isAnswered());
    EXPECT_EQ(q(markQuestionAnswered(entries, u"Q"_s, {u"1"_s})[0]).answeredOptionIds, std::vector<QString>{u"1"_s});
}

TEST(AskAnswers, ReadFromItemsAndEventData)
{
    const auto answer = item(u"tr_a"_s, T::userPrompt, u"A"_s, u"t"_s,
                             obj(R"({"kind":"ask_question_answer","questionId":"Q","optionIds":["a",1,"b"]})"));
    // Each variant is a copy of the valid answer with one property changed, so a different result
    // has one cause.
    auto later = answer;
    later.meta = obj(R"({"kind":"ask_question_answer","questionId":"Q","optionIds":["c"]})");
    auto narrative = answer;
    narrative.type = T::assistantNarrative;
    auto blank = answer;
    blank.meta = obj(R"({"kind":"ask_question_answer","questionId":""})");
    auto noIds = answer;
    noIds.meta = obj(R"({"kind":"ask_question_answer","questionId":"R"})");

    // The number among the option ids is dropped, and "a" and "b" keep their order.
    EXPECT_EQ(askAnswerFromItem(answer), (AskAnswer{u"Q"_s, {u"a"_s, u"b"_s}}));
    EXPECT_FALSE(askAnswerFromItem(narrative));
    EXPECT_FALSE(askAnswerFromItem(blank));
    // Missing option ids still make an answer, one with an empty list; a blank question id makes
    // none.
    EXPECT_EQ(askAnswerFromItem(noIds), (AskAnswer{u"R"_s, {}}));
    // For a repeated question the later item replaces the earlier one: Q ends with "c", not with
    // "a", "b" and "c".
    EXPECT_EQ(askAnswersFromItems({answer, narrative, later, noIds}), (AskAnswers{{u"Q"_s, {u"c"_s}}, {u"R"_s, {}}}));
    // No kind is needed when reading meta directly, and option ids that are not an array read as
    // an empty list.
    EXPECT_EQ(askAnswerFromMeta(obj(R"({"questionId":"Q","optionIds":"x"})")), (AskAnswer{u"Q"_s, {}}));
    EXPECT_FALSE(askAnswerFromMeta(obj(R"({"questionId":3})")));
}

TEST(ConversationScrollGate, ViewportAndBottomMarker)
{
    ConversationScrollGate gate;
    EXPECT_EQ(gate.coalesceNs, std::chrono::nanoseconds(80'000'000));
    // The first height is taken. 501 and 499 are each 1 away from 500 and are refused, and a
    // refused height does not become the reference, or 499 would be 2 away from 501. 502.5 is
    // taken, and then 504 is only 1.5 from it, which is enough.
    EXPECT_TRUE(gate.takeViewportHeight(500));
    EXPECT_FALSE(gate.takeViewportHeight(501));
    EXPECT_FALSE(gate.takeViewportHeight(499));
    EXPECT_TRUE(gate.takeViewportHeight(502.5));
    EXPECT_EQ(gate.lastViewportHeight, 502.5);
    EXPECT_TRUE(gate.takeViewportHeight(504.0));

    // The first measurement always counts, even away from the bottom.
    EXPECT_FALSE(gate.noteBottomMarker(900, 500));
    EXPECT_EQ(gate.lastNearBottom, false);
    EXPECT_FALSE(gate.noteBottomMarker(950, 500));
    // The marker is now 72 past the viewport's height, which counts as near; 900 and 950 were 400
    // and 450 past it. The call returns true for the change from away to near, so 560, still near,
    // returns false.
    EXPECT_TRUE(gate.noteBottomMarker(572, 500));
    EXPECT_EQ(gate.lastNearBottom, true);
    EXPECT_FALSE(gate.noteBottomMarker(560, 500));
}

TEST(ConversationScrollGate, CoalescesABurstIntoOneScroll)
{
    ManualWaits waits;
    // requestScroll takes, in order, whether to pause first, the animated flag handed to the
    // callback, and whether follow mode is on.
    ConversationScrollGate gate(5ms, waits.gated());
    std::vector<bool> scrolls;
    // Recording the flag shows both how many scrolls ran and which request each came from.
    const auto scroll = [&](bool animated) { scrolls.push_back(animated); };
    // Every pause asked for so far has returned to the gate.
    const auto settled = [&] { return waits.endedCount() == int(waits.intervals().size()); };

    // Without follow mode nothing waits and nothing scrolls.
    gate.requestScroll(true, false, false, scroll);
    EXPECT_TRUE(waits.intervals().empty());
    EXPECT_TRUE(scrolls.empty());

    // Each request cancels the pause before it; the last one's pause scrolls once.
    for (int i = 0; i < 5; ++i)
        gate.requestScroll(true, i == 4, true, scroll);
    EXPECT_EQ(waits.intervals(), std::vector<std::chrono::milliseconds>(5, 5ms));
    // Four pauses end by cancellation alone, as the test has released none yet.
    ASSERT_TRUE(waitUntil([&] { return waits.endedCount() == 4; }));
    EXPECT_TRUE(scrolls.empty()) << "a cancelled pause scrolls nothing";
    ASSERT_EQ(waits.pendingCount(), 1);
    waits.releaseFirst();
    ASSERT_TRUE(waitUntil(settled));
    // Only the fifth request asked for animation, so a single true means that its flag was used.
    EXPECT_EQ(scrolls, std::vector<bool>{true});

    // An immediate request replaces a waiting one.
    scrolls.clear();
    gate.requestScroll(true, true, true, scroll);
    gate.requestScroll(false, false, true, scroll);
    // Checked before any waiting: the immediate request scrolls within the call itself.
    EXPECT_EQ(scrolls, std::vector<bool>{false});
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(waits.pendingCount(), 0);
    // Checked again once the cancelled pause has ended, when a scroll that survived would have
    // added true.
    EXPECT_EQ(scrolls, std::vector<bool>{false});

    // Without follow mode a request does not even cancel a waiting scroll.
    scrolls.clear();
    gate.requestScroll(true, true, true, scroll);
    gate.requestScroll(false, false, false, scroll);
    EXPECT_TRUE(scrolls.empty());
    ASSERT_EQ(waits.pendingCount(), 1);
    waits.releaseFirst();
    ASSERT_TRUE(waitUntil(settled));
    // The waiting request carried true and the ignored one false, so this scroll belongs to the
    // first.
    EXPECT_EQ(scrolls, std::vector<bool>{true});

    // The screen goes away: the waiting scroll never happens.
    scrolls.clear();
    gate.requestScroll(true, true, true, scroll);
    gate.cancelPending();
    // The cancelled pause must have ended before the list is read, or an empty list could merely
    // mean that the scroll had not happened yet.
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(waits.pendingCount(), 0);
    EXPECT_TRUE(scrolls.empty());
}
