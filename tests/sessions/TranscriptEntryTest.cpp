/*
 * Checks how a transcript row describes itself: its label, whether it is activity, whether it is
 * hidden, the name it gives to accessibility, and when two rows are equal. Rows come from row(),
 * and a block is put in v2 either by parsing JSON through withBlock() or by building
 * ConversationV2Content directly. Rows without a block come first, then rows whose block decides
 * the answer in place of type and text, then meta strings, equality and copying. The tests share
 * no state, so each can be changed alone.
 */
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"
#include "VexlorOS/sessions/NarrativeStream.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace transcript_entry_test {

namespace {
using T = TranscriptItemType;

ConversationTranscriptEntry withBlock(T type, const char *meta, std::optional<QString> kind = {},
                                      std::optional<QString> text = {})
{
    auto e = row(u"e"_s, type);
    e.v2 = ConversationV2MetaParser::parse(obj(meta), kind, text);
    // A failed parse is reported with its meta and the row is still returned, because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(e.v2.has_value()) << meta;
    return e;
}
} // namespace

TEST(ConversationTranscriptEntry, RowKindsWithoutABlock)
{
    struct Case {
        T type;
        QString label;
        bool activity;
        // The two hidden flags differ for kinds that are hidden only when their text is blank,
        // such as assistantNarrative. Kinds hidden either way, such as compactionNotice, have both
        // set.
        bool hiddenWithText;
        bool hiddenBlank;
    };
    const std::vector<Case> cases = {
        {T::userPrompt, u"You"_s, false, false, false},
        {T::assistantNarrative, u"Agent"_s, false, false, true},
        {T::thoughtLabel, u"Progress"_s, true, false, false},
        {T::progressLabel, u"Progress"_s, true, false, false},
        {T::activitySummary, u"Summary"_s, true, false, false},
        {T::outcomeSummary, u"Summary"_s, true, false, false},
        {T::subagentCard, u"Subagent"_s, false, false, false},
        {T::subagentParentSummary, u"Subagent"_s, false, true, true},
        {T::modelSwitchMarker, u"Model switch"_s, false, false, false},
        {T::todoProjection, u"Todos"_s, false, false, false},
        {T::compactionNotice, u"Notice"_s, false, true, true},
        {T::statusNotice, u"Notice"_s, false, false, true},
        {T::systemNotice, u"Notice"_s, false, false, true},
        {T::clarifyingQuestion, u"Question"_s, false, false, false},
        {T::secretField, u"Secret field"_s, false, false, false},
        {T::suggestionPills, u"Suggestions"_s, false, true, true},
        {T::planProjection, u"Plan"_s, false, false, false},
        {T::indexingProgress, u"Indexing"_s, false, false, false},
    };
    // Ties the table to the enumeration: a type added to what allCases returns stops the test here
    // until the table gains a line for it.
    ASSERT_EQ(cases.size(), allCases<T>().size());
    for (const auto &c : cases) {
        SCOPED_TRACE(toRaw(c.type).toStdString());
        const auto withText = row(u"x"_s, c.type, u"  Hello \n"_s);
        const auto blank = row(u"x"_s, c.type, u" \n\t"_s);
        EXPECT_EQ(withText.kindLabel(), c.label);
        EXPECT_EQ(withText.isActivityRow(), c.activity);
        EXPECT_EQ(withText.isHiddenInTranscript(), c.hiddenWithText);
        EXPECT_EQ(blank.isHiddenInTranscript(), c.hiddenBlank);
        // The name trims the row's text, so a user prompt of "  Hello \n" reads "You: Hello". When
        // trimming leaves nothing, the colon goes too and the bare label remains.
        EXPECT_EQ(withText.accessibilityLabel(), c.label + u": Hello"_s);
        EXPECT_EQ(blank.accessibilityLabel(), c.label);
    }
}

TEST(ConversationTranscriptEntry, BlocksChooseTheLabelAndHideness)
{
    // The row's type is userPrompt, which is shown and labelled "You" without a block, so the
    // hiding and the "Suggestions" name can only come from the pills.
    const auto pills = withBlock(T::userPrompt, R"({"pills":[{"id":"1","label":"Yes"},{"id":"2","label":"No"}]})");
    EXPECT_TRUE(pills.isHiddenInTranscript());
    EXPECT_TRUE(pills.isSuggestionPillsRow());
    EXPECT_EQ(pills.accessibilityLabel(), u"Suggestions: Yes, No"_s);

    // The steps turn a statusNotice, otherwise labelled "Notice", into a plan. A planProjection
    // row without a block is shown, but this row with its steps is hidden.
    const auto plan = withBlock(T::statusNotice, R"({"steps":[{"id":"1","text":"a"},{"id":"2","text":"b"}]})");
    EXPECT_TRUE(plan.isHiddenInTranscript());
    EXPECT_EQ(plan.kindLabel(), u"Plan"_s);
    EXPECT_EQ(plan.accessibilityLabel(), u"Plan: 2 steps"_s);
    EXPECT_EQ(withBlock(T::planProjection, R"({"steps":[{"id":"1","text":"a"}]})").accessibilityLabel(),
              u"Plan: 1 steps"_s);
    // Without steps there is no count, and the prefix stays with its colon and space. A row
    // without a block drops both when its text is blank.
    EXPECT_EQ(withBlock(T::planProjection, R"({"title":""})", u"plan_projection"_s).accessibilityLabel(), u"Plan: "_s);

    const auto question = withBlock(T::clarifyingQuestion,
                                    R"({"questionId":"q","prompt":" Which? ","options":[{"id":"a","label":"A"}]})");
    // The prompt keeps its outer spaces, unlike the text of a row without a block, hence the two
    // spaces after the colon.
    EXPECT_EQ(question.accessibilityLabel(), u"Question:  Which? "_s);

    // Secrets are listed by name, joined with commas; their keys "a" and "b" stay out of the
    // label.
    EXPECT_EQ(withBlock(T::secretField,
                        R"({"fieldId":"f","secrets":[{"key":"a","name":"Token"},{"key":"b","name":"Secret"}]})")
                  .accessibilityLabel(),
              u"Secret field: Token, Secret"_s);
    EXPECT_EQ(
        withBlock(T::todoProjection, R"({"todos":[{"id":"1","text":"a"},{"id":"2","text":"b"}]})").accessibilityLabel(),
        u"Todos: a, b"_s);

    // An idle engine has nothing to report, so the name falls back to the kind's label while the
    // row stays visible. In the busy case below, the engines' states replace that label
    // altogether.
    auto quiet = row(u"i"_s, T::indexingProgress);
    quiet.v2 = ConversationV2Content::indexing({IndexingEngineContent{u"idle"_s, {}, {}, {}}, std::nullopt});
    EXPECT_EQ(quiet.accessibilityLabel(), u"Indexing"_s);
    EXPECT_FALSE(quiet.isHiddenInTranscript());
    const auto busy = withBlock(T::indexingProgress, R"({"mnemra":{"state":"running"},"trabex":{"state":"degraded"}})");
    EXPECT_EQ(busy.accessibilityLabel(), u"Mnemra · running, Trabex · degraded"_s);
}

// A block's name bounds each of the agent's texts on its own: a question of megabytes is read from its
// start, and a long secret's name never hides the name of the one after it.
TEST(ConversationTranscriptEntry, ANameBoundsEachOfItsTexts)
{
    // 38 characters repeated 2000 times make 76,000. The expectations call boundedText themselves,
    // so the limit can change without an edit here.
    const QString longText = u"the deploy key of the staging cluster "_s.repeated(2000);
    ConversationTranscriptEntry question = row(u"q"_s, T::clarifyingQuestion);
    question.v2 = ConversationV2Content::clarifyingQuestion({u"q1"_s, longText, {}, false, {}});
    EXPECT_EQ(question.accessibilityLabel(), u"Question: "_s + boundedText(longText));

    ConversationTranscriptEntry secrets = row(u"s"_s, T::secretField);
    secrets.v2 = ConversationV2Content::secretField(
        {u"f"_s, {{u"a"_s, longText, std::nullopt}, {u"b"_s, u"Token"_s, std::nullopt}}, false});
    EXPECT_EQ(secrets.accessibilityLabel(), u"Secret field: "_s + boundedText(longText) + u", Token"_s);
}

TEST(ConversationTranscriptEntry, MetaStringIsTrimmedAndStringOnly)
{
    auto stored =
        item(u"tr_1"_s, T::userPrompt, u"x"_s, u"t"_s, obj(R"({"attachmentId":"  att1 \n","n":3,"blank":"   "})"));
    // Outer whitespace goes, so "  att1 \n" gives "att1". The number 3 is not converted to text,
    // and a string that trims to nothing counts as absent, like a missing key.
    EXPECT_EQ(transcriptMetaString(stored, u"attachmentId"_s), u"att1"_s);
    EXPECT_FALSE(transcriptMetaString(stored, u"n"_s));
    EXPECT_FALSE(transcriptMetaString(stored, u"blank"_s));
    EXPECT_FALSE(transcriptMetaString(stored, u"missing"_s));
    // The meta object is itself optional, and a row without one answers like a row without the
    // key.
    stored.meta.reset();
    EXPECT_FALSE(transcriptMetaString(stored, u"attachmentId"_s));
}

TEST(ConversationTranscriptEntry, EqualityIgnoresTheStreamCache)
{
    auto a = row(u"a"_s, T::assistantNarrative, u"x"_s);
    auto b = a;
    b.streamCache = std::make_shared<vexlor::detail::NarrativeStreamCache>();
    EXPECT_EQ(a, b);
    // rawBuf takes part in equality, even where it repeats the row's visible text as it does here.
    b.rawBuf = u"x"_s;
    EXPECT_NE(a, b);
}

TEST(ConversationTranscriptEntry, ACopiedRowsBlockIsItsOwn)
{
    auto question = row(u"q"_s, T::clarifyingQuestion, u"Pick one"_s);
    question.v2 = ConversationV2Content::clarifyingQuestion({u"q1"_s, u"Pick one"_s, {}, false, {}});
    const auto plain = row(u"p"_s, T::assistantNarrative, u"x"_s);

    // Copies, by construction and by assignment over a row with a block and one without, each
    // answered apart from the row they came from: the answer is theirs alone.
    auto built = question;
    auto assigned = plain;
    assigned = question;
    // This target already holds a block of another kind, so the assignment has to replace
    // suggestion pills with a question.
    auto overBlock = row(u"o"_s, T::clarifyingQuestion);
    overBlock.v2 = ConversationV2Content::suggestionPills({});
    overBlock = question;
    // Pointers let the loop edit the three copies themselves. Equality is checked before and after
    // the edit, which shows that the answer alone makes the difference.
    for (ConversationTranscriptEntry *copy : {&built, &assigned, &overBlock}) {
        ASSERT_TRUE(copy->v2 && copy->v2->asClarifyingQuestion());
        EXPECT_EQ(*copy, question);
        copy->v2->asClarifyingQuestion()->answeredOptionIds = {u"a"_s};
        EXPECT_NE(*copy, question);
    }
    // The source is read only after all three copies were answered; a block shared with even one
    // of them would show up here.
    EXPECT_FALSE(question.v2->asClarifyingQuestion()->isAnswered());

    // Equal blocks in rows of their own are equal; a row without one equals only such a row.
    auto again = row(u"q"_s, T::clarifyingQuestion, u"Pick one"_s);
    again.v2 = ConversationV2Content::clarifyingQuestion({u"q1"_s, u"Pick one"_s, {}, false, {}});
    EXPECT_EQ(again, question);
    again.v2.reset();
    EXPECT_NE(again, question);
    EXPECT_NE(question, again);
    auto bare = again;
    EXPECT_EQ(bare, again);

    // A row moved away hands on its block whole.
    auto moved = std::move(built);
    ASSERT_TRUE(moved.v2 && moved.v2->asClarifyingQuestion());
    // The loop above answered built with "a", so finding that id here shows the edited block
    // arrived, not a fresh one.
    EXPECT_EQ(moved.v2->asClarifyingQuestion()->answeredOptionIds, std::vector<QString>{u"a"_s});
}

} // namespace transcript_entry_test
