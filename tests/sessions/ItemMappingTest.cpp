/*
 * Checks how stored transcript items become rows and how a page of such rows joins the live ones.
 * R::entry turns one item into a row or drops it, R::merge takes the live rows first and the
 * incoming page second, and R::upsert puts a single row into a list. The merge tests compare
 * mainly ids, since the question is which of two rows for the same thing survives and where it
 * stands.
 */
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
namespace R = ConversationEventReducer;

namespace {
using T = TranscriptItemType;

// Metadata that holds a plan block. Added to an item whose text alone would get it dropped, it
// shows whether the block saves the row.
const char *planMeta = R"({"steps":[{"id":"s","text":"Do it"}]})";

// The subagent id may be absent, which stands for a card known only by its own id.
ConversationTranscriptEntry card(const QString &id, std::optional<QString> subagentId, const QString &text,
                                 const QString &createdAt)
{
    auto e = row(id, T::subagentCard, text, createdAt);
    e.subagentId = std::move(subagentId);
    return e;
}

// The row is a system notice that holds a pills block, so a merge has to recognise it by its
// content and not by its type.
ConversationTranscriptEntry pills(const QString &id, const QString &createdAt, const QString &label)
{
    auto e = row(id, T::systemNotice, u"pills"_s, createdAt);
    e.v2 = ConversationV2Content::suggestionPills({{u"p"_s, label, std::nullopt}});
    return e;
}
} // namespace

// Each item has one reason to be dropped. The one with the engine key has an ordinary text, so
// only the key can be the cause, and the failed ask_question is dropped even though it has a plan
// block.
TEST(ItemToEntry, DropRules)
{
    struct Case {
        const char *name;
        TranscriptItem item;
    };
    const std::vector<Case> dropped = {
        {"parent summary", item(u"1"_s, T::subagentParentSummary, u"Summary"_s)},
        {"indexing all ready",
         item(u"2"_s, T::indexingProgress, u"x"_s, u"t"_s, obj(R"({"mnemra":{"state":"available"}})"))},
        {"engine key without block", item(u"3"_s, T::userPrompt, u"hello"_s, u"t"_s, obj(R"({"trabex":"whatever"})"))},
        {"failed ask_question with a block",
         item(u"4"_s, T::activitySummary, u"  Failed: ask_question timed out"_s, u"t"_s, obj(planMeta))},
        {"blank outcome", item(u"5"_s, T::outcomeSummary, u"  "_s)},
        {"compaction notice of one identifier", item(u"6"_s, T::compactionNotice, u"sess_abc123"_s)},
        {"blank progress", item(u"7"_s, T::progressLabel, u" \n"_s)},
        {"silent status word", item(u"8"_s, T::statusNotice, u"Paused"_s)},
        {"blank system notice", item(u"9"_s, T::systemNotice, std::nullopt)},
    };
    for (const auto &c : dropped)
        EXPECT_FALSE(R::entry(c.item, false)) << c.name;
}

TEST(ItemToEntry, TextsAndFields)
{
    struct Case {
        TranscriptItem item;
        QString text;
    };
    // A narrative loses its thinking block and long dash, while a user prompt keeps the dash and
    // loses only the identifier. Status words are matched after trimming and without regard to
    // case. The blank progress row and the "idle" notice stay because of their plan block.
    const std::vector<Case> cases = {
        {item(u"a"_s, T::assistantNarrative, u"One — two<think>x</think>!"_s), u"One - two!"_s},
        {item(u"b"_s, T::userPrompt, u"One — two"_s), u"One — two"_s},
        {item(u"c"_s, T::statusNotice, u"  SeTTing_Up  "_s), u"Setting up environment"_s},
        {item(u"d"_s, T::statusNotice, u"failed"_s), u"Something went wrong"_s},
        {item(u"e"_s, T::systemNotice, u"  Deploy started "_s), u"Deploy started"_s},
        {item(u"f"_s, T::systemNotice, u"idle"_s, u"t"_s, obj(planMeta)), u"idle"_s},
        {item(u"g"_s, T::progressLabel, u""_s, u"t"_s, obj(planMeta)), u""_s},
        {item(u"h"_s, T::userPrompt, u"Open sess_x1 : now"_s), u"Open: now"_s},
    };
    for (const auto &c : cases) {
        const auto e = R::entry(c.item, false);
        ASSERT_TRUE(e) << c.item.id.toStdString();
        EXPECT_EQ(e->text, c.text) << c.item.id.toStdString();
    }
    // The index 5 is the "idle" notice with the plan, so a case added before it must move this
    // number too.
    EXPECT_TRUE(R::entry(cases[5].item, false)->v2->asPlan());

    auto stored = item(u"tr_1"_s, T::assistantNarrative, u"Hi"_s, u"2026-01-02T00:00:00Z"_s,
                       obj(R"({"subagentId":"  sub_1  ","attachmentId":"att_9","messageId":"m1"})"));
    stored.model = ModelRef{u"model-a"_s, u"provider"_s, std::nullopt};
    // The second argument marks the row as streaming, but no raw buffer is set. The subagent id
    // comes trimmed from the metadata.
    const auto e = R::entry(stored, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->subagentId, u"sub_1"_s);
    EXPECT_EQ(e->attachmentId, u"att_9"_s);
    EXPECT_EQ(e->messageId, u"m1"_s);
    EXPECT_EQ(e->modelDisplayName, u"model-a"_s);
    EXPECT_TRUE(e->isStreaming);
    EXPECT_FALSE(e->rawBuf);
    EXPECT_EQ(e->createdAt, u"2026-01-02T00:00:00Z"_s);
    // The item's own subagent id wins over the one in its metadata.
    stored.subagentId = u"own"_s;
    EXPECT_EQ(R::entry(stored, false)->subagentId, u"own"_s);
}

TEST(MergePage, StoredNarrativeReplacesTheLivePlaceholder)
{
    // The live text "Hello wor" is the beginning of the stored "Hello world", so the stored row
    // takes its place. "Hello" is a beginning as well, but that row is not streaming and has an
    // ordinary id, so it stays.
    auto streaming = row(u"assistant-sess1"_s, T::assistantNarrative, u"Hello wor"_s, u"2026-01-01T00:00:01Z"_s);
    streaming.isStreaming = true;
    auto other = row(u"assistant-other"_s, T::assistantNarrative, u"Different"_s, u"2026-01-01T00:00:02Z"_s);
    auto done = row(u"n-1"_s, T::assistantNarrative, u"Hello"_s, u"2026-01-01T00:00:03Z"_s);
    const auto stored = row(u"tr_n"_s, T::assistantNarrative, u"Hello world"_s, u"2026-01-01T00:00:01Z"_s);

    const auto out = R::merge({streaming, other, done}, {stored});
    EXPECT_EQ(ids(out), (std::vector<QString>{u"tr_n"_s, u"assistant-other"_s, u"n-1"_s}));
}

TEST(MergePage, StoredPromptReplacesOneOptimisticEchoWithTheSameText)
{
    const auto echo = row(u"composer-admit-1"_s, T::userPrompt, u"Run the tests"_s, u"2026-01-01T00:00:05Z"_s);
    // The trailing space makes this a different text, so the stored prompt does not replace this
    // echo.
    const auto echoSpace = row(u"composer-admit-2"_s, T::userPrompt, u"Run the tests "_s, u"2026-01-01T00:00:06Z"_s);
    const auto stored = row(u"tr_p"_s, T::userPrompt, u"Run the tests"_s, u"2026-01-01T00:00:04Z"_s);
    const auto out = R::merge({echo, echoSpace}, {stored});
    EXPECT_EQ(ids(out), (std::vector<QString>{u"tr_p"_s, u"composer-admit-2"_s}));
}

TEST(MergePage, OneCardPerSubagent)
{
    // The card whose id is the subagent id wins, although it is listed second and has the later
    // time.
    const auto own = card(u"sa_1"_s, u"sa_1"_s, u"Own"_s, u"2026-01-01T00:00:09Z"_s);
    const auto other = card(u"card-x"_s, u"sa_1"_s, u"Other"_s, u"2026-01-01T00:00:01Z"_s);
    EXPECT_EQ(ids(R::dedupeSubagentCards({other, own})), std::vector<QString>{u"sa_1"_s});
    // Without subagent ids there is nothing to tie these two cards together, so both stay.
    const auto bare1 = card(u"c1"_s, std::nullopt, u"1"_s, u"t1"_s);
    const auto bare2 = card(u"c2"_s, std::nullopt, u"2"_s, u"t2"_s);
    EXPECT_EQ(R::dedupeSubagentCards({bare1, bare2}).size(), 2u);
    // A card without a subagent id whose id is another card's subagent loses to that card.
    const auto named = card(u"sa_2"_s, std::nullopt, u"bare"_s, u"t0"_s);
    const auto withId = card(u"card-2"_s, u"sa_2"_s, u"named"_s, u"t9"_s);
    EXPECT_EQ(ids(R::dedupeSubagentCards({named, withId})), std::vector<QString>{u"card-2"_s});

    // An incoming stored card removes the live card of its subagent.
    const auto merged = R::merge({other}, {own});
    EXPECT_EQ(ids(merged), std::vector<QString>{u"sa_1"_s});
}

TEST(MergePage, OnePillsRowAndNoneAfterTheUserSpoke)
{
    const auto narrative = row(u"n"_s, T::assistantNarrative, u"Done"_s, u"2026-01-01T00:00:01Z"_s);
    // Two sets share the latest time, and the greater id decides: "c" beats "b", whatever their
    // order in the page. The winner moves to the fixed pills id and type.
    const auto out = R::merge({narrative}, {pills(u"a"_s, u"2026-01-01T00:00:02Z"_s, u"Old"_s),
                                            pills(u"c"_s, u"2026-01-01T00:00:05Z"_s, u"Newest"_s),
                                            pills(u"b"_s, u"2026-01-01T00:00:05Z"_s, u"Older id"_s)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].id, u"suggestion-pills"_s);
    EXPECT_EQ(out[1].type, T::suggestionPills);
    EXPECT_EQ(out[1].v2->asSuggestionPills()->at(0).label, u"Newest"_s);
    EXPECT_EQ(out[1].createdAt, u"2026-01-01T00:00:05Z"_s);

    // The prompt at second 9 is later than the pills at second 5, so the pills go and the
    // narrative stays.
    const auto prompt = row(u"p"_s, T::userPrompt, u"Thanks"_s, u"2026-01-01T00:00:09Z"_s);
    EXPECT_EQ(ids(R::merge(out, {prompt})), (std::vector<QString>{u"n"_s, u"p"_s}));
}

TEST(Upsert, ReplacesInPlaceOrAppends)
{
    std::vector<ConversationTranscriptEntry> list = {
        row(u"composer-admit-x"_s, T::userPrompt, u"Go"_s, u"t1"_s),
        row(u"n1"_s, T::systemNotice, u"old"_s, u"t2"_s),
        row(u"z"_s, T::assistantNarrative, u"z"_s, u"t3"_s),
    };
    // The stored prompt takes the slot of its echo even though its time t5 is later than the rows
    // after it: an upsert does not sort the list.
    R::upsert(row(u"tr_go"_s, T::userPrompt, u"Go"_s, u"t5"_s), list);
    EXPECT_EQ(ids(list), (std::vector<QString>{u"tr_go"_s, u"n1"_s, u"z"_s}));
    // A row with a known id is replaced whole, its time included, and a card, as below, keeps its
    // first time.
    R::upsert(row(u"n1"_s, T::systemNotice, u"new"_s, u"t9"_s), list);
    EXPECT_EQ(list[1].text, u"new"_s);
    EXPECT_EQ(list[1].createdAt, u"t9"_s);
    R::upsert(row(u"fresh"_s, T::systemNotice, u"x"_s), list);
    EXPECT_EQ(list.size(), 4u);

    // A card merges into the card of its subagent.
    std::vector<ConversationTranscriptEntry> cards = {card(u"sa_9"_s, u"sa_9"_s, u"Started"_s, u"t1"_s)};
    R::upsert(card(u"ev-2"_s, u"sa_9"_s, u"Working"_s, u"t5"_s), cards);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].id, u"sa_9"_s);
    EXPECT_EQ(cards[0].text, u"Working"_s);
    EXPECT_EQ(cards[0].createdAt, u"t1"_s);
}

// The newer card has no text and no subagent id, so both come from the existing one, as does the
// time. The streaming flag is the newer card's.
TEST(MergeEntry, CombinesCards)
{
    auto existing = card(u"card-1"_s, u"sa_7"_s, u"Indexing"_s, u"2026-01-01T00:00:01Z"_s);
    existing.isStreaming = true;
    auto newer = card(u"card-3"_s, std::nullopt, u""_s, u"2026-01-01T00:00:09Z"_s);
    const auto merged = R::mergeEntry(existing, newer);
    EXPECT_EQ(merged.id, u"card-3"_s);
    EXPECT_EQ(merged.subagentId, u"sa_7"_s);
    EXPECT_EQ(merged.text, u"Indexing"_s);
    EXPECT_EQ(merged.createdAt, u"2026-01-01T00:00:01Z"_s);
    EXPECT_FALSE(merged.isStreaming);
    // An id equal to the subagent id is preferred. With neither card having one, as above, the
    // newer id was taken.
    newer.id = u"sa_7"_s;
    EXPECT_EQ(R::mergeEntry(existing, newer).id, u"sa_7"_s);
    // Other kinds: the newer entry whole.
    const auto a = row(u"x"_s, T::systemNotice, u"a"_s);
    const auto b = row(u"x"_s, T::systemNotice, u"b"_s);
    EXPECT_EQ(R::mergeEntry(a, b), b);
}
