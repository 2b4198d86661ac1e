#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"
#include "VexlorOS/sessions/NarrativeStream.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {
using T = TranscriptItemType;

ConversationTranscriptEntry withBlock(T type, const char *meta, std::optional<QString> kind = {},
                                      std::optional<QString> text = {})
{
    auto e = row(u"e"_s, type);
    e.v2 = ConversationV2MetaParser::parse(obj(meta), kind, text);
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
    ASSERT_EQ(cases.size(), allCases<T>().size());
    for (const auto &c : cases) {
        SCOPED_TRACE(toRaw(c.type).toStdString());
        const auto withText = row(u"x"_s, c.type, u"  Hello \n"_s);
        const auto blank = row(u"x"_s, c.type, u" \n\t"_s);
        EXPECT_EQ(withText.kindLabel(), c.label);
        EXPECT_EQ(withText.isActivityRow(), c.activity);
        EXPECT_EQ(withText.isHiddenInTranscript(), c.hiddenWithText);
        EXPECT_EQ(blank.isHiddenInTranscript(), c.hiddenBlank);
        EXPECT_EQ(withText.accessibilityLabel(), c.label + u": Hello"_s);
        EXPECT_EQ(blank.accessibilityLabel(), c.label);
    }
}

TEST(ConversationTranscriptEntry, BlocksChooseTheLabelAndHideness)
{
    const auto pills = withBlock(T::userPrompt, R"({"pills":[{"id":"1","label":"Yes"},{"id":"2","label":"No"}]})");
    EXPECT_TRUE(pills.isHiddenInTranscript());
    EXPECT_TRUE(pills.isSuggestionPillsRow());
    EXPECT_EQ(pills.accessibilityLabel(), u"Suggestions: Yes, No"_s);

    const auto plan = withBlock(T::statusNotice, R"({"steps":[{"id":"1","text":"a"},{"id":"2","text":"b"}]})");
    EXPECT_TRUE(plan.isHiddenInTranscript());
    EXPECT_EQ(plan.kindLabel(), u"Plan"_s);
    EXPECT_EQ(plan.accessibilityLabel(), u"Plan: 2 steps"_s);
    EXPECT_EQ(withBlock(T::planProjection, R"({"steps":[{"id":"1","text":"a"}]})").accessibilityLabel(),
              u"Plan: 1 steps"_s);
    EXPECT_EQ(withBlock(T::planProjection, R"({"title":""})", u"plan_projection"_s).accessibilityLabel(), u"Plan: "_s);

    const auto question = withBlock(T::clarifyingQuestion,
                                    R"({"questionId":"q","prompt":" Which? ","options":[{"id":"a","label":"A"}]})");
    EXPECT_EQ(question.accessibilityLabel(), u"Question:  Which? "_s);

    EXPECT_EQ(withBlock(T::secretField,
                        R"({"fieldId":"f","secrets":[{"key":"a","name":"Token"},{"key":"b","name":"Secret"}]})")
                  .accessibilityLabel(),
              u"Secret field: Token, Secret"_s);
    EXPECT_EQ(
        withBlock(T::todoProjection, R"({"todos":[{"id":"1","text":"a"},{"id":"2","text":"b"}]})").accessibilityLabel(),
        u"Todos: a, b"_s);

    auto quiet = row(u"i"_s, T::indexingProgress);
    quiet.v2 = ConversationV2Content::indexing({IndexingEngineContent{u"idle"_s, {}, {}, {}}, std::nullopt});
    EXPECT_EQ(quiet.accessibilityLabel(), u"Indexing"_s);
    EXPECT_FALSE(quiet.isHiddenInTranscript());
    const auto busy = withBlock(T::indexingProgress, R"({"mnemra":{"state":"running"},"trabex":{"state":"degraded"}})");
    EXPECT_EQ(busy.accessibilityLabel(), u"Mnemra · running, Trabex · degraded"_s);
}

// A row's name is its kind and the start of what it says, however long that is: an answer of a
// megabyte, one word without a space, a character of two code units where the name would end, and
// blocks of thousands of to-dos, secrets and suggestions, or a long question. The name ends after a
// word with "…", and holds no more than the bound.
TEST(ConversationTranscriptEntry, ALongRowIsNamedByTheStartOfWhatItSays)
{
    const qsizetype bound = ConversationTranscriptEntry::spokenDetailLength;
    QString words;
    while (words.size() < 1'000'000)
        words += u"the stream keeps its draft while the row grows "_s;
    const QString oneWord(200'000, u'x');
    // "a " then letters, with a surrogate pair (U+1F600) on the bound itself.
    QString surrogate = u"a "_s + QString(bound - 3, u'y') + QString::fromUcs4(U"\U0001F600") + QString(50, u'z');
    ASSERT_TRUE(surrogate.at(bound - 1).isHighSurrogate());

    std::vector<TodoItemContent> todos;
    std::vector<SecretFieldSpecContent> secrets;
    std::vector<SuggestionPillContent> pills;
    QStringList todoTexts, secretNames, pillLabels;
    for (int i = 0; i < 20'000; ++i) {
        todoTexts << u"Check module %1"_s.arg(i);
        TodoItemContent todo;
        todo.id = u"todo_%1"_s.arg(i);
        todo.text = todoTexts.back();
        todo.status = u"pending"_s;
        todos.push_back(todo);
    }
    for (int i = 0; i < 5'000; ++i) {
        secretNames << u"Token %1"_s.arg(i);
        SecretFieldSpecContent secret;
        secret.key = u"KEY_%1"_s.arg(i);
        secret.name = secretNames.back();
        secrets.push_back(secret);
        pillLabels << u"Branch %1"_s.arg(i);
        SuggestionPillContent pill;
        pill.id = u"pill_%1"_s.arg(i);
        pill.label = pillLabels.back();
        pills.push_back(pill);
    }
    ClarifyingQuestionContent longQuestion;
    longQuestion.questionId = u"q"_s;
    longQuestion.prompt = words;
    const auto withContent = [](T type, ConversationV2Content content) {
        auto e = row(u"e"_s, type);
        e.v2 = std::move(content);
        return e;
    };
    struct Case {
        const char *name;
        ConversationTranscriptEntry entry;
        QString said; // the whole detail
        bool cutAfterAWord;
    };
    const Case cases[] = {
        {"a megabyte of words", row(u"e"_s, T::assistantNarrative, words), words.trimmed(), true},
        {"a prompt of a megabyte", row(u"e"_s, T::userPrompt, u"  "_s + words), words.trimmed(), true},
        {"one long word", row(u"e"_s, T::assistantNarrative, oneWord), oneWord, false},
        {"two code units on the bound", row(u"e"_s, T::assistantNarrative, surrogate), surrogate, false},
        {"20,000 to-dos", withContent(T::todoProjection, ConversationV2Content::todos(todos)), todoTexts.join(u", "_s),
         true},
        {"5,000 secrets",
         withContent(T::secretField, ConversationV2Content::secretField(SecretFieldContent{u"f"_s, secrets, false})),
         secretNames.join(u", "_s), true},
        {"5,000 suggestions", withContent(T::suggestionPills, ConversationV2Content::suggestionPills(pills)),
         pillLabels.join(u", "_s), true},
        {"a long question", withContent(T::clarifyingQuestion, ConversationV2Content::clarifyingQuestion(longQuestion)),
         words, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kind = c.entry.kindLabel() + u": "_s;
        const QString name = c.entry.accessibilityLabel();
        ASSERT_TRUE(name.startsWith(kind)) << name.left(100).toStdString();
        ASSERT_TRUE(name.endsWith(u"…"_s)) << name.right(100).toStdString();
        EXPECT_LE(name.size(), kind.size() + bound + 1);
        const QString start = name.mid(kind.size()).chopped(1);
        EXPECT_GE(start.size(), bound / 2) << "most of what fits";
        EXPECT_TRUE(c.said.startsWith(start)) << start.left(100).toStdString();
        EXPECT_FALSE(start.back().isHighSurrogate()) << "no half of a character";
        if (c.cutAfterAWord) {
            EXPECT_TRUE(c.said.at(start.size()).isSpace() || c.said.at(start.size()) == u',')
                << "cut after a word: " << start.right(40).toStdString();
        }
    }
    // Up to the bound, the whole of it.
    const QString fits = words.left(bound).trimmed();
    EXPECT_EQ(row(u"e"_s, T::assistantNarrative, fits).accessibilityLabel(), u"Agent: "_s + fits);
}

TEST(ConversationTranscriptEntry, MetaStringIsTrimmedAndStringOnly)
{
    auto stored =
        item(u"tr_1"_s, T::userPrompt, u"x"_s, u"t"_s, obj(R"({"attachmentId":"  att1 \n","n":3,"blank":"   "})"));
    EXPECT_EQ(transcriptMetaString(stored, u"attachmentId"_s), u"att1"_s);
    EXPECT_FALSE(transcriptMetaString(stored, u"n"_s));
    EXPECT_FALSE(transcriptMetaString(stored, u"blank"_s));
    EXPECT_FALSE(transcriptMetaString(stored, u"missing"_s));
    stored.meta.reset();
    EXPECT_FALSE(transcriptMetaString(stored, u"attachmentId"_s));
}

TEST(ConversationTranscriptEntry, EqualityIgnoresTheStreamCache)
{
    auto a = row(u"a"_s, T::assistantNarrative, u"x"_s);
    auto b = a;
    b.streamCache = std::make_shared<detail::NarrativeStreamCache>();
    EXPECT_EQ(a, b);
    b.rawBuf = u"x"_s;
    EXPECT_NE(a, b);
}
