#include "VexlorOS/platform/async/Worker.h"
#include "VexlorOS/sessions/ConversationTextCleaning.h"
#include "VexlorOS/sessions/NarrativeStream.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <functional>
#include <optional>
#include <random>
#include <tuple>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace text_cleaning_test {
namespace R = ConversationEventReducer;

namespace {

// The cleaning written directly with the two thinking patterns: the definition the linear scan
// must agree with.
QString cleanByPattern(QString text)
{
    text.remove(R::thinkingBlockPattern());
    const auto open = R::openingThinkTagPattern().match(text);
    if (open.hasMatch())
        text.truncate(open.capturedStart());
    text.replace(QChar(0x2014), QChar(u'-'));
    return text;
}

// Texts built from the pieces that matter to the cleaning and the scrub.
QString randomText(std::mt19937 &random, int pieces)
{
    static const std::vector<QString> parts = {
        u"<think>"_s,
        u"</think>"_s,
        u"<thinking>"_s,
        u"</thinking>"_s,
        u"<THINK>"_s,
        u"</Thinking>"_s,
        u"<thi"_s,
        u"nk>"_s,
        u"ing>"_s,
        u"</"_s,
        u"<"_s,
        u">"_s,
        u"a"_s,
        u"Hello"_s,
        u" "_s,
        u"  "_s,
        u"\n"_s,
        u"\t"_s,
        u"\n    "_s,
        u"—"_s,
        u"sess_ab1"_s,
        u"TR_X9"_s,
        u"sub_"_s,
        u"_x"_s,
        u":"_s,
        u" : "_s,
        u","_s,
        u" ,"_s,
        u"."_s,
        u"é"_s,
        u"\u212A"_s,
        u"(see)"_s,
        u"<thin\u212A>"_s,
        u"</thin\u212Aing>"_s,
        // Words that go on in the next piece: an identifier split in two, a combining mark, a
        // connector.
        u"sess"_s,
        u"ab1"_s,
        u"word "_s,
        u"\u0301"_s,
        u"\u203F"_s,
        // Code: spans, fences (closed or not, in any indentation), escapes and blank lines.
        u"`"_s,
        u"``"_s,
        u"```"_s,
        u"\n```\n"_s,
        u"\n  ~~~"_s,
        u"~"_s,
        u"\\"_s,
        u"\n\n"_s,
        u"sub_total"_s,
        u"sess_1"_s,
    };
    QString out;
    std::uniform_int_distribution<size_t> pick(0, parts.size() - 1);
    for (int i = 0; i < pieces; ++i)
        out += parts[pick(random)];
    return out;
}

} // namespace

TEST(CleanAssistantText, Cases)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {u"Hello <think>plan</think> world"_s, u"Hello  world"_s},
        {u"A<THINKING>x\ny</Think>B"_s, u"AB"_s},
        {u"A<think>x</thinking>B"_s, u"AB"_s},
        {u"Before <think>still thinking and more"_s, u"Before "_s},
        {u"One — two"_s, u"One - two"_s},
        {u"a<think>1</think>b<think>2"_s, u"ab"_s},
        {u"<thi<think>x</think>nk> hidden"_s, u""_s},
        {u"no tags at all"_s, u"no tags at all"_s},
        {u"<think>only"_s, u""_s},
        {u"x</think>y"_s, u"x</think>y"_s},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(R::cleanAssistantText(input), expected) << input.toStdString();
        EXPECT_EQ(cleanByPattern(input), expected) << input.toStdString();
    }
}

TEST(CleanAssistantText, LinearScanAgreesWithThePatterns)
{
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(random, 1 + round % 40);
        ASSERT_EQ(R::cleanAssistantText(text), cleanByPattern(text)) << text.toStdString();
    }
}

TEST(CleanAssistantText, ThousandsOfUnclosedTagsCostOnePass)
{
    QString hostile = u"Visible answer. "_s;
    for (int i = 0; i < 20000; ++i)
        hostile += u"<think>abc "_s;
    EXPECT_EQ(R::cleanAssistantText(hostile), u"Visible answer. "_s);
}

TEST(ScrubInternalIds, Cases)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {u"Started sess_a1b2 now"_s, u"Started now"_s},
        {u"Started SESS_A1B2 now"_s, u"Started now"_s},
        {u"Id sa_ and tr_x_y9, att_1"_s, u"Id sa_ and,"_s},
        {u"Result : done , ok"_s, u"Result: done, ok"_s},
        {u"  padded \n"_s, u"padded"_s},
        {u"xsess_1 stays"_s, u"xsess_1 stays"_s},
        {u"sub_a_b_c9"_s, u""_s},
        {u"tr_abcé is a word"_s, u"tr_abcé is a word"_s},
        // A line's indentation stays, spaces and tabs alike; runs after a line's first character
        // become one space.
        {u"a\n\t  b  c\n  \t d"_s, u"a\n\t  b c\n  \t d"_s},
        {u"a\n    sess_x1 b"_s, u"a\n     b"_s},
        // Each of what the first look seeks, alone, and at the text's very end.
        {u"one  two"_s, u"one two"_s},
        {u"Note : this"_s, u"Note: this"_s},
        {u"this , that"_s, u"this, that"_s},
        {u"ends with ,"_s, u"ends with,"_s},
        {u"ends with :"_s, u"ends with :"_s},
        {u"ends  "_s, u"ends"_s},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(R::scrubInternalIds(input), expected) << input.toStdString();
}

// Only the service's own identifiers go, and only from prose: names a person or a program wrote
// stay, and code (spans, fences, closed or still open) keeps every character and space.
TEST(ScrubInternalIds, CodeAndNamesStayAsWritten)
{
    const std::vector<std::pair<QString, QString>> cases = {
        // Names without a digit are no identifiers of the service, in prose too.
        {u"x = sub_total + att_list"_s, u"x = sub_total + att_list"_s},
        {u"Set tr_count, SESS_ID and sa_key"_s, u"Set tr_count, SESS_ID and sa_key"_s},
        {u"Opened sess_01J8Z4W6Q2 with `tr_1 = 2`"_s, u"Opened with `tr_1 = 2`"_s},
        {u"Fix:\n```python\ndef f(x):\n    return  sub_1 , tr_2 : att_3\n```\nDone sess_3 now"_s,
         u"Fix:\n```python\ndef f(x):\n    return  sub_1 , tr_2 : att_3\n```\nDone now"_s},
        // A fence not closed (yet) is code to the end; a span not closed, to its paragraph's end.
        {u"Here:\n```py\nid = sess_1  # x"_s, u"Here:\n```py\nid = sess_1  # x"_s},
        {u"Run `sess_1  and\nmore sa_2\n\nThen sess_2 goes"_s, u"Run `sess_1  and\nmore sa_2\n\nThen goes"_s},
        {u"``a ` sess_1`` then sess_2"_s, u"``a ` sess_1`` then"_s},
        {u"\\`sess_1\\` gone"_s, u"\\`\\` gone"_s},
        {u"~~~\nsess_1\n~~~\nSo sess_2 x"_s, u"~~~\nsess_1\n~~~\nSo x"_s},
        // A fence closes only with a run at least as long, alone on its line.
        {u"````\nsess_1\n```\nsess_2\n````\nSo sess_3 y"_s, u"````\nsess_1\n```\nsess_2\n````\nSo y"_s},
        {u"```\nsess_1\n``` no\nsess_2\n```\nok"_s, u"```\nsess_1\n``` no\nsess_2\n```\nok"_s},
        {u"1. Step\n   ```\n   tr_1  =  1\n   ```\n2. sess_4 done"_s,
         u"1. Step\n   ```\n   tr_1  =  1\n   ```\n2. done"_s},
        // A fence line ends the paragraph of a span that never closed.
        {u"a `b\n```\nsess_1\n```\nSo sess_2 c"_s, u"a `b\n```\nsess_1\n```\nSo c"_s},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(R::scrubInternalIds(input), expected) << input.toStdString();

    // Whatever follows an unclosed fence's first line, or an unclosed span in one paragraph, stays.
    std::mt19937 random(3);
    for (int round = 0; round < 2000; ++round) {
        QString line = randomText(random, 1 + round % 30);
        line.remove(u'\n');
        const QString fenced = u"```\n"_s + line;
        ASSERT_EQ(R::scrubInternalIds(fenced), fenced.trimmed()) << fenced.toStdString();
        QString spanned = line;
        spanned.remove(u'`');
        spanned.prepend(u'`');
        ASSERT_EQ(R::scrubInternalIds(spanned), spanned.trimmed()) << spanned.toStdString();
    }
}

TEST(StatusNoticeText, Words)
{
    EXPECT_EQ(R::statusNoticeText(u"  Setting_Up  "_s), u"Setting up environment"_s);
    EXPECT_EQ(R::statusNoticeText(u"setup"_s), u"Setting up environment"_s);
    EXPECT_EQ(R::statusNoticeText(u"failed"_s), u"Something went wrong"_s);
    EXPECT_FALSE(R::statusNoticeText(u"Paused"_s));
    EXPECT_FALSE(R::statusNoticeText(u"awaiting_secret"_s));
    EXPECT_FALSE(R::statusNoticeText(u"  "_s));
    EXPECT_EQ(R::statusNoticeText(u"  Deploy Started \n"_s), u"Deploy Started"_s);
}

// A streaming narrative is cleaned piece by piece; after every delta its text must be exactly
// what cleaning and scrubbing the whole raw text gives.
TEST(NarrativeStream, IncrementalTextEqualsTheWholeCleaning)
{
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const QString raw = randomText(random, 5 + round % 60);
        ConversationTranscriptEntry entry = row(u"n"_s, TranscriptItemType::assistantNarrative);
        vexlor::detail::resetNarrative(entry, QString(), true);
        qsizetype at = 0;
        std::uniform_int_distribution<qsizetype> step(1, 9);
        while (at < raw.size()) {
            const qsizetype n = std::min(step(random), raw.size() - at);
            vexlor::detail::appendToNarrative(entry, QStringView(raw).mid(at, n));
            at += n;
            ASSERT_TRUE(vexlor::detail::hasValidStreamCache(entry));
            ASSERT_EQ(*entry.rawBuf, raw.left(at));
            ASSERT_EQ(entry.text, vexlor::detail::narrativeText(raw.left(at))) << raw.left(at).toStdString();
        }
    }
}

// Code streamed a character at a time, then what follows it: the text is the whole text's
// cleaning at every step, also where an identifier right after the code goes and leaves the
// spaces before it at the end.
TEST(NarrativeStream, CodeAndWhatFollowsItStreamAsTheyAreWhole)
{
    const std::vector<QString> texts = {
        u"Fix:\n```\nx = sess_1\n``` \nsess_2 "_s,
        u"Run `tr_1  +  sess_1` then sess_2 , done"_s,
        u"~~~\natt_1\n~~~\n  sa_9 \n"_s,
        u"a `b sess_1\n\nsess_3 c <think>x</think>`d`"_s,
        u"\\`sess_1\\` and ``e ` sess_4`` sess_5"_s,
    };
    for (const QString &raw : texts) {
        ConversationTranscriptEntry entry = row(u"n"_s, TranscriptItemType::assistantNarrative);
        vexlor::detail::resetNarrative(entry, QString(), true);
        for (qsizetype at = 0; at < raw.size(); ++at) {
            vexlor::detail::appendToNarrative(entry, QStringView(raw).mid(at, 1));
            ASSERT_EQ(entry.text, vexlor::detail::narrativeText(raw.left(at + 1))) << raw.left(at + 1).toStdString();
        }
    }
}

// An answer of words without punctuation (as a tool's output can be) settles as it streams: what
// lies behind the last whole word is cleaned once, not again with every delta, so a delta of a
// long answer costs about the delta.
TEST(NarrativeStream, WordsWithoutPunctuationSettleAsTheyStream)
{
    const std::vector<QString> texts = {
        u"one two three four five six seven eight nine ten "_s.repeated(40),
        u"a line of words\nand another line\n    indented words\n"_s.repeated(40),
        u"words  with  runs  of  spaces and sess_ab1 ids "_s.repeated(40),
    };
    for (const QString &raw : texts) {
        ConversationTranscriptEntry entry = row(u"n"_s, TranscriptItemType::assistantNarrative);
        vexlor::detail::resetNarrative(entry, QString(), true);
        for (qsizetype at = 0; at < raw.size(); at += 7)
            vexlor::detail::appendToNarrative(entry, QStringView(raw).mid(at, 7));
        ASSERT_EQ(entry.text, vexlor::detail::narrativeText(raw)) << raw.toStdString();
        ASSERT_TRUE(vexlor::detail::hasValidStreamCache(entry));
        // Only the last word or two is left to clean again.
        EXPECT_GT(entry.streamCache->rawCheckpoint, raw.size() - 40) << raw.toStdString();
    }
}

// The rows shown hold the text of the last render while the store goes on appending; the buffers
// the store reuses must never be one a row still holds. A long answer in large deltas outgrows its
// buffers into the ones readied beside it, the raw text's and the text's both.
TEST(NarrativeStream, TextTheRowsHoldStaysAsItWas)
{
    struct Case {
        const char *name;
        qsizetype repeats; // of a plain sentence, after a random text or (negative) before it
        qsizetype shortestDelta;
        qsizetype longestDelta;
    };
    for (const Case c : {Case{"short deltas", 200, 1, 40}, Case{"a long answer", -60000, 1000, 4000}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(5);
        const QString plain = u"one two, three. "_s.repeated(std::abs(c.repeats));
        const QString raw = c.repeats > 0 ? randomText(random, 3000) + plain : plain + randomText(random, 3000);
        ConversationTranscriptEntry entry = row(u"n"_s, TranscriptItemType::assistantNarrative);
        vexlor::detail::resetNarrative(entry, QString(), true);
        std::vector<std::pair<QString, QString>> held; // a text a row holds, and a deep copy of it
        std::uniform_int_distribution<qsizetype> step(c.shortestDelta, c.longestDelta);
        std::uniform_int_distribution<int> roll(0, 9);
        for (qsizetype at = 0; at < raw.size();) {
            const qsizetype n = std::min(step(random), raw.size() - at);
            vexlor::detail::appendToNarrative(entry, QStringView(raw).mid(at, n));
            at += n;
            const int r = roll(random);
            if (r < 4) {
                held.emplace_back(entry.text, QString(entry.text.constData(), entry.text.size()));
            } else if (r < 8 && !held.empty()) {
                held.erase(held.begin() + std::uniform_int_distribution<size_t>(0, held.size() - 1)(random));
            }
            for (const auto &[text, copy] : held)
                ASSERT_EQ(text, copy) << "a text a row holds changed after " << at << " characters";
            ASSERT_TRUE(vexlor::detail::hasValidStreamCache(entry));
            ASSERT_EQ(*entry.rawBuf, QStringView(raw).first(at));
        }
        EXPECT_EQ(entry.text, vexlor::detail::narrativeText(raw));
    }
}

// Buffers are made on a worker, handed out when large enough, dropped when no longer, and a text
// that outgrows its own moves into the largest, whole.
TEST(BufferReserve, MakesBuffersAheadAndHandsOutOnlyOnesThatFit)
{
    const qsizetype capacity = BufferReserve::smallest;
    auto *pool = &workerPool();
    BufferReserve reserve;
    reserve.prepare(capacity, 2, capacity);
    ASSERT_TRUE(pool->waitForDone(10000));
    QString first = reserve.take(capacity);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first.isEmpty());
    EXPECT_GE(first.capacity(), capacity);
    EXPECT_TRUE(reserve.isReady(capacity)) << "the second is ready too";
    reserve.prepare(capacity, 2, capacity); // asks for one more, not two
    ASSERT_TRUE(pool->waitForDone(10000));
    EXPECT_FALSE(reserve.take(capacity).isNull());
    EXPECT_FALSE(reserve.take(capacity).isNull());
    EXPECT_TRUE(reserve.take(1).isNull());

    // One that no longer holds what is asked for is dropped, ready or still being made; cleared or
    // below the smallest size, nothing stays or comes.
    reserve.prepare(capacity, 1, capacity);
    ASSERT_TRUE(pool->waitForDone(10000));
    reserve.prepare(capacity * 2, 1, capacity * 2);
    ASSERT_TRUE(pool->waitForDone(10000));
    EXPECT_GE(reserve.take(1).capacity(), capacity * 2);
    EXPECT_TRUE(reserve.take(1).isNull());
    reserve.prepare(capacity, 1, capacity);
    reserve.clear();
    reserve.prepare(capacity / 2, 1, 1);
    ASSERT_TRUE(pool->waitForDone(10000));
    EXPECT_FALSE(reserve.isReady(1));
    {
        BufferReserve gone; // goes while its buffer is made
        gone.prepare(capacity * 8, 1, capacity);
    }

    // Outgrowing its buffer, a text moves into the largest ready one, all of it.
    reserve.prepare(capacity * 3 / 2, 1, capacity);
    ASSERT_TRUE(pool->waitForDone(10000));
    reserve.prepare(capacity * 2, 2, capacity);
    ASSERT_TRUE(pool->waitForDone(10000));
    QString text = u"x"_s.repeated(capacity);
    text.squeeze();
    const QString before = text;
    appendGrowing(text, u"tail", reserve);
    EXPECT_EQ(text, before + u"tail"_s);
    EXPECT_GE(text.capacity(), capacity * 2) << "it grew elsewhere than into the largest ready buffer";
    // With room left it appends in place.
    const QChar *data = text.constData();
    appendGrowing(text, u"more", reserve);
    EXPECT_EQ(text.constData(), data);
    EXPECT_TRUE(reserve.isReady(capacity)) << "the other stays ready";
}

// A text shared with its copies grows in the buffer they share, past what they hold, and writes
// nothing where a copy's characters would change, where it has no room, or in a buffer it does not
// write: then it is left as it was, for the caller to copy it.
TEST(SharedGrowth, WritesOnlyPastWhatTheCopiesHold)
{
    struct Case {
        const char *name;
        qsizetype keep;
        QString first;
        QString second;
        std::function<SharedGrowth(SharedGrowth &)> growthOf;
        std::optional<QString> after; // nothing: refused
    };
    const auto itself = [](SharedGrowth &growth) { return std::move(growth); };
    const std::vector<Case> table = {
        {"words added", 10, u"ld"_s, {}, itself, u"Hello, world"_s},
        {"the end written again as it was, and more", 7, u"wor"_s, u"ld"_s, itself, u"Hello, world"_s},
        {"a character a copy holds would change", 7, u"war"_s, u"ld"_s, itself, std::nullopt},
        {"shorter than a copy", 5, u"!"_s, {}, itself, std::nullopt},
        {"no room", 10, u"x"_s.repeated(200), {}, itself, std::nullopt},
        {"a copy of the growth",
         10,
         u"ld"_s,
         {},
         [](SharedGrowth &growth) { return SharedGrowth(growth); },
         std::nullopt},
        {"another text's buffer",
         10,
         u"ld"_s,
         {},
         [](SharedGrowth &) {
             SharedGrowth other;
             other.own(u"Hello, wor"_s);
             return other;
         },
         std::nullopt},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        QString text;
        text.reserve(64);
        text.append(u"Hello, wor"_s);
        SharedGrowth owner;
        owner.own(text);
        const QString copy = text; // a row holds it
        const QChar *data = text.constData();
        SharedGrowth growth = c.growthOf(owner);
        const bool written = growth.replaceTail(text, c.keep, {c.first, c.second});
        EXPECT_EQ(written, c.after.has_value());
        EXPECT_EQ(text, c.after.value_or(u"Hello, wor"_s));
        EXPECT_EQ(text.constData(), data) << "the text moved";
        EXPECT_EQ(copy, u"Hello, wor"_s) << "a copy's characters changed";
        if (!written)
            continue;
        // What it wrote a copy may hold now: only more goes after it.
        const QString longer = text;
        EXPECT_FALSE(growth.replaceTail(text, 10, {u"LD"}));
        EXPECT_TRUE(growth.replaceTail(text, 10, {u"ld!"}));
        EXPECT_EQ(text, u"Hello, world!"_s);
        EXPECT_EQ(longer, u"Hello, world"_s);
    }
}

// Two rows that share a streaming text and its cleaning state each grow it with their own deltas:
// neither writes over the other's words nor over the texts held from before.
TEST(NarrativeStream, RowsThatShareATextGrowItApart)
{
    ConversationTranscriptEntry first = row(u"n"_s, TranscriptItemType::assistantNarrative);
    vexlor::detail::resetNarrative(first, u"Intro. "_s, true);
    vexlor::detail::appendToNarrative(first, u"Words, "_s); // written in a buffer with room
    ConversationTranscriptEntry second = first;
    std::vector<std::pair<QString, QString>> held{{first.text, u"Intro. Words,"_s}};
    QString firstRaw = *first.rawBuf;
    QString secondRaw = *second.rawBuf;
    for (int round = 0; round < 4; ++round) {
        for (auto [entry, raw, delta] :
             {std::tuple{&second, &secondRaw, u"beta, "_s}, std::tuple{&first, &firstRaw, u"alpha, "_s}}) {
            vexlor::detail::appendToNarrative(*entry, delta);
            raw->append(delta);
            held.emplace_back(entry->text, QString(entry->text.constData(), entry->text.size()));
        }
        ASSERT_EQ(first.text, vexlor::detail::narrativeText(firstRaw)) << "round " << round;
        ASSERT_EQ(second.text, vexlor::detail::narrativeText(secondRaw)) << "round " << round;
        for (const auto &[text, copy] : held)
            ASSERT_EQ(text, copy) << "a text a row holds changed in round " << round;
    }
}

TEST(NarrativeStream, ACopiedOrEditedEntryFallsBackToTheWholeText)
{
    ConversationTranscriptEntry entry = row(u"n"_s, TranscriptItemType::assistantNarrative);
    vexlor::detail::resetNarrative(entry, u"Hello. "_s, true);
    const ConversationTranscriptEntry copy = entry;
    vexlor::detail::appendToNarrative(entry, u"World"_s);
    EXPECT_EQ(entry.text, u"Hello. World"_s);
    EXPECT_EQ(copy.text, u"Hello."_s);
    EXPECT_TRUE(vexlor::detail::hasValidStreamCache(copy));

    // Someone replaced the text: the cache no longer describes it and is not trusted.
    entry.text = u"Replaced"_s;
    EXPECT_FALSE(vexlor::detail::hasValidStreamCache(entry));
    vexlor::detail::appendToNarrative(entry, u"!"_s);
    EXPECT_EQ(entry.text, u"Hello. World!"_s);
}

// A call given a long text, made ahead on a copy of a row, is taken by the same call on a row
// holding the same; a row that changed since, or another call, does its own work. The row comes
// out the same either way.
TEST(NarrativeStream, CallsMadeAheadAreTakenOnlyByTheSameCallOnTheSameRow)
{
    using vexlor::detail::PreparedNarratives;
    const QString delta = u"<think>plan</think>More, sess_ab12cd34 and so on. "_s.repeated(6000);
    ASSERT_GE(delta.size(), vexlor::detail::longNarrativeText);
    const auto streamingRow = [] {
        ConversationTranscriptEntry entry = row(u"n"_s, TranscriptItemType::assistantNarrative);
        vexlor::detail::resetNarrative(entry, u"Intro, "_s, true);
        return entry;
    };
    const QString whole = vexlor::detail::narrativeText(QString(u"Intro, "_s + delta));
    const auto appendAhead = [&](const ConversationTranscriptEntry &entry) {
        ConversationTranscriptEntry copy = entry;
        return PreparedNarratives::record([&] { vexlor::detail::appendToNarrative(copy, delta); });
    };
    EXPECT_TRUE(PreparedNarratives::record([&] {
                    ConversationTranscriptEntry entry = streamingRow();
                    vexlor::detail::appendToNarrative(entry, u"a short delta"_s);
                }).isEmpty())
        << "only long texts are kept";

    struct Case {
        const char *name;
        std::function<void(ConversationTranscriptEntry &)> meanwhile;
        QString rawBefore; // the row's raw text when the call comes
        QString delta;
        bool taken;
    };
    const std::vector<Case> table = {
        {"the same call on the same row", [](auto &) {}, u"Intro, "_s, delta, true},
        {"the same words in another buffer", [](auto &) {}, u"Intro, "_s, QString(delta.constData(), delta.size()),
         true},
        {"a row made apart that holds the same", [](auto &e) { vexlor::detail::resetNarrative(e, u"Intro, "_s, true); },
         u"Intro, "_s, delta, true},
        {"the row grew meanwhile", [](auto &e) { vexlor::detail::appendToNarrative(e, u"then "_s); }, u"Intro, then "_s,
         delta, false},
        {"another delta", [](auto &) {}, u"Intro, "_s, delta + u"x"_s, false},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        ConversationTranscriptEntry entry = streamingRow();
        const PreparedNarratives prepared = appendAhead(entry);
        ASSERT_EQ(prepared.untaken(), 1);
        EXPECT_EQ(entry.text, u"Intro,"_s) << "the row itself is not touched ahead";
        c.meanwhile(entry);
        {
            const vexlor::detail::PreparedNarrativeScope scope(prepared);
            vexlor::detail::appendToNarrative(entry, c.delta);
        }
        EXPECT_EQ(prepared.untaken(), c.taken ? 0 : 1);
        const QString raw = c.rawBefore + c.delta;
        EXPECT_EQ(*entry.rawBuf, raw);
        EXPECT_EQ(entry.text, vexlor::detail::narrativeText(raw));
        EXPECT_TRUE(vexlor::detail::hasValidStreamCache(entry));
        // Taken once: the same call again does its own work.
        ConversationTranscriptEntry again = streamingRow();
        {
            const vexlor::detail::PreparedNarrativeScope scope(prepared);
            vexlor::detail::appendToNarrative(again, delta);
        }
        EXPECT_EQ(again.text, whole);
        EXPECT_EQ(prepared.untaken(), 0);
    }

    // A text made whole: only the same raw text, streaming or not as it was, takes it.
    ConversationTranscriptEntry scratch = streamingRow();
    const PreparedNarratives ended =
        PreparedNarratives::record([&] { vexlor::detail::resetNarrative(scratch, delta, false); });
    ConversationTranscriptEntry other = streamingRow();
    {
        const vexlor::detail::PreparedNarrativeScope scope(ended);
        vexlor::detail::resetNarrative(other, delta, true);
        EXPECT_EQ(ended.untaken(), 1);
        vexlor::detail::resetNarrative(other, delta, false);
    }
    EXPECT_EQ(ended.untaken(), 0);
    EXPECT_EQ(other.text, vexlor::detail::narrativeText(delta));
    EXPECT_FALSE(other.rawBuf);
    EXPECT_FALSE(other.streamCache);
}

} // namespace text_cleaning_test
