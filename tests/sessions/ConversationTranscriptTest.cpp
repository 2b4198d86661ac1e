#include "VexlorOS/sessions/ConversationTranscript.h"

#include "tests/sessions/SessionsTestSupport.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// From the sanitizer runtime; Debian ships no header for it with g++ 12.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using T = TranscriptItemType;

// Bytes currently allocated on the heap (AddressSanitizer's count under it: its quarantine keeps
// freed blocks resident).
qint64 liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}

TEST(ConversationTranscript, TheReplyIsANarrativeWithTextAfterTheAnchor)
{
    struct Case {
        const char *name;
        std::vector<TranscriptItem> items;
        std::optional<QString> anchor;
        bool expected;
    };
    const auto prompt = [](const char *id, const char *at) {
        return item(QString::fromLatin1(id), T::userPrompt, u"Go"_s, QString::fromLatin1(at));
    };
    const auto reply = [](const char *id, const char *at, const QString &text = u"Done."_s) {
        return item(QString::fromLatin1(id), T::assistantNarrative, text, QString::fromLatin1(at));
    };
    const Case cases[] = {
        {"nothing at all", {}, std::nullopt, false},
        {"a reply after the anchor",
         {prompt("p1", "2026-01-01T00:01:00Z"), reply("n1", "2026-01-01T00:02:00Z")},
         u"p1"_s,
         true},
        {"only before the anchor",
         {reply("n1", "2026-01-01T00:01:00Z"), prompt("p1", "2026-01-01T00:02:00Z")},
         u"p1"_s,
         false},
        {"a gone anchor falls back to the last prompt",
         {prompt("p1", "2026-01-01T00:01:00Z"), reply("n1", "2026-01-01T00:02:00Z"),
          prompt("p2", "2026-01-01T00:03:00Z")},
         u"gone"_s,
         false},
        {"no prompt: any reply counts", {reply("n1", "2026-01-01T00:01:00Z")}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationTranscript transcript;
        transcript.applyItems(c.items);
        EXPECT_EQ(transcript.hasReply(c.anchor), c.expected);
    }
}

TEST(ConversationTranscript, StoredSecretsMarkTheirFieldsAtTheNextNormalize)
{
    const auto field = item(u"t_secret_1"_s, T::systemNotice, std::nullopt, u"2026-07-12T10:07:00Z"_s,
                            obj(R"({"fieldId":"f1","secrets":[{"key":"api_token","name":"API token"}]})"));
    const auto emptyStored = item(u"s0"_s, T::systemNotice, u"Secret stored"_s, u"2026-07-12T10:08:00Z"_s,
                                  obj(R"({"kind":"secret_stored","fieldId":""})"));
    EXPECT_TRUE(ConversationTranscript::storedSecretFieldIds({emptyStored}).isEmpty());

    ConversationTranscript transcript;
    int changes = 0;
    QObject::connect(&transcript, &ConversationTranscript::entriesChanged, [&] { ++changes; });
    transcript.applyItems({field, emptyStored});
    transcript.normalize();
    ASSERT_TRUE(transcript.entries().front().v2 && transcript.entries().front().v2->asSecretField());
    EXPECT_FALSE(transcript.entries().front().v2->asSecretField()->isSubmitted);
    EXPECT_EQ(transcript.pendingGate(true, true), ConversationInteractionGate::awaitingSecret);
    EXPECT_EQ(transcript.pendingGate(true, false), std::nullopt);

    transcript.recordEvent(event(EventType::secretStored, obj(R"({"fieldId":"f1"})")));
    const int before = changes;
    transcript.normalize();
    EXPECT_GT(changes, before);
    EXPECT_EQ(transcript.submittedSecretFieldIds(), QSet<QString>{u"f1"_s});
    EXPECT_TRUE(transcript.entries().front().v2->asSecretField()->isSubmitted);
    EXPECT_EQ(transcript.pendingGate(true, true), std::nullopt);

    const int settled = changes;
    transcript.normalize(); // nothing changed since: nothing assigned
    EXPECT_EQ(changes, settled);
}

TEST(ConversationTranscript, APagesNarrativesGoOnFromThePagesTextWhereverTheyStand)
{
    // A long transcript of prompts and answers; the page then brings some of its answers again (at
    // its start, its middle and its end) and one it did not have, and events after the page grow
    // each of them. Their beginnings are not in the log the transcript has: each goes on from the text
    // the newest page stored of it.
    constexpr int answers = 400;
    const auto at = [](int n) {
        return u"2026-01-01T%1:%2:00Z"_s.arg(n / 60, 2, 10, QChar(u'0')).arg(n % 60, 2, 10, QChar(u'0'));
    };
    const auto answerId = [](int n) { return u"n%1"_s.arg(n); };
    std::vector<TranscriptItem> stored;
    for (int n = 0; n < answers; ++n) {
        stored.push_back(item(u"p%1"_s.arg(n), T::userPrompt, u"Question %1"_s.arg(n), at(2 * n)));
        stored.push_back(item(answerId(n), T::assistantNarrative, u"Answer %1"_s.arg(n), at(2 * n + 1)));
    }
    ConversationTranscript transcript;
    transcript.applyItems(stored);

    const std::vector<int> grown{0, answers / 2, answers - 1, answers};
    std::vector<TranscriptItem> page;
    for (int n : grown)
        page.push_back(item(answerId(n), T::assistantNarrative, u"Answer %1 on the page"_s.arg(n), at(2 * n + 1)));
    transcript.applyItemsBeforeLogRead(page);
    ASSERT_TRUE(transcript.isReadingLog());
    for (int n : grown)
        transcript.applyEvent(
            event(EventType::assistantTextDelta,
                  obj(u"{\"itemId\":\"%1\",\"text\":\"[grown]\"}"_s.arg(answerId(n)).toUtf8().constData()),
                  u"ev%1"_s.arg(n)));
    transcript.finishLogRead();

    const auto textOf = [&](const QString &id) {
        for (const ConversationTranscriptEntry &entry : transcript.entries())
            if (entry.id == id)
                return entry.text;
        return u"(no row)"_s;
    };
    for (int n : grown) {
        SCOPED_TRACE(n);
        EXPECT_EQ(textOf(answerId(n)), u"Answer %1 on the page[grown]"_s.arg(n));
    }
    EXPECT_EQ(textOf(answerId(1)), u"Answer 1"_s);
    EXPECT_EQ(transcript.entries().size(), size_t(2 * answers + 1));
}

TEST(ConversationTranscript, AStoredNarrativeShownAsThePageHasItTakesEachLaterFormOfIt)
{
    // A narrative shows as the page stores it; what comes after it (pages, live items storing it,
    // its own text events) changes it, each in turn, and coming back to words it showed before
    // shows them again. Words its own events added stand until a stored form holds them.
    struct Step {
        enum Kind { page, liveItem, delta } kind;
        const char *text;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QString expected;
    };
    const QString first = u"First words."_s;
    const Case cases[] = {
        {"the same page again", {{Step::page, "First words."}}, first},
        {"a page with other words", {{Step::page, "Other words."}}, u"Other words."_s},
        {"a live item with other words", {{Step::liveItem, "Other words."}}, u"Other words."_s},
        {"a page with other words, then a live item with the first ones",
         {{Step::page, "Other words."}, {Step::liveItem, "First words."}},
         first},
        {"a live item with other words, then another with the first ones",
         {{Step::liveItem, "Other words."}, {Step::liveItem, "First words."}},
         first},
        {"its own words going on, then a page that does not hold them yet",
         {{Step::delta, " More."}, {Step::page, "First words."}},
         u"First words. More."_s},
    };
    const auto prompt = item(u"p1"_s, T::userPrompt, u"Go"_s, u"2026-01-01T00:01:00Z"_s);
    const auto stored = [](const char *text) {
        return item(u"n1"_s, T::assistantNarrative, QString::fromUtf8(text), u"2026-01-01T00:02:00Z"_s);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationTranscript transcript;
        transcript.applyItems({prompt, stored("First words.")});
        int seq = 0;
        for (const Step &step : c.steps) {
            const QString id = u"e%1"_s.arg(++seq);
            const QString text = QString::fromUtf8(step.text);
            JSONObject data{{u"itemId"_s, JSONValue(u"n1"_s)}, {u"text"_s, JSONValue(text)}};
            switch (step.kind) {
            case Step::page:
                transcript.applyItems({prompt, stored(step.text)});
                break;
            case Step::liveItem:
                data[u"transcriptType"_s] = JSONValue(u"assistant_narrative"_s);
                transcript.applyEvent(event(EventType::transcriptItem, data, id, u"2026-01-01T00:02:00Z"_s));
                break;
            case Step::delta:
                transcript.applyEvent(event(EventType::assistantTextDelta, data, id, u"2026-01-01T00:02:00Z"_s));
                break;
            }
        }
        ASSERT_EQ(transcript.entries().size(), 2u);
        EXPECT_EQ(transcript.entries().back().id, u"n1"_s);
        EXPECT_EQ(transcript.entries().back().text, c.expected);
    }
}

TEST(ConversationTranscript, APageThatChangesOnlyTheNewestRowsKeepsWhatTheEarlierRowsHold)
{
    const auto at = [](int n) {
        return u"2026-01-01T%1:%2:00Z"_s.arg(n / 60 + 1, 2, 10, QChar(u'0')).arg(n % 60, 2, 10, QChar(u'0'));
    };
    ConversationTranscript transcript;
    transcript.applyEvent(event(EventType::questionAsked,
                                obj(R"({"type":"clarifying_question","itemId":"q-row","questionId":"q1",
                                        "prompt":"Which branch?","options":[{"id":"main","label":"main"}]})"),
                                u"asked"_s));
    std::vector<TranscriptItem> stored;
    for (int n = 0; n < 300; ++n)
        stored.push_back(item(u"n%1"_s.arg(n), T::assistantNarrative, u"Answer %1"_s.arg(n), at(n)));
    transcript.applyItems(stored);
    transcript.normalize();
    ASSERT_EQ(transcript.entries().size(), 301u);
    EXPECT_EQ(transcript.pendingGate(true, true), ConversationInteractionGate::awaitingQuestion);

    // Only the newest rows change: the question at the start still counts as open.
    transcript.applyItems({item(u"n299"_s, T::assistantNarrative, u"Answer 299, longer"_s, at(299)),
                           item(u"n300"_s, T::assistantNarrative, u"Answer 300"_s, at(300))});
    transcript.normalize();
    EXPECT_EQ(transcript.entries().size(), 302u);
    EXPECT_EQ(transcript.entries().back().text, u"Answer 300"_s);
    EXPECT_EQ(transcript.pendingGate(true, true), ConversationInteractionGate::awaitingQuestion);

    // The answer arrives on a page of new rows only, and still reaches the question far above them.
    transcript.applyItems({item(u"tr_u1"_s, T::userPrompt, u"main"_s, at(301),
                                obj(R"({"kind":"ask_question_answer","questionId":"q1","optionIds":["main"]})"))});
    transcript.normalize();
    const ClarifyingQuestionContent *question = transcript.entries().front().v2->asClarifyingQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->answeredOptionIds, std::vector<QString>{u"main"_s});
    EXPECT_EQ(transcript.pendingGate(true, true), std::nullopt);
}

// A live answer written under its item id keeps every delta until the log places it, the delta's id
// among them; what the stream's order keeps of it besides is no second copy of that id. Ids of a
// thousand characters make the copy show: once, a delta costs about two kilobytes; twice, four.
TEST(ConversationTranscript, ALiveDeltaWithItsItemIdKeepsItsIdOnce)
{
    constexpr int deltas = 400;
    constexpr qsizetype idSize = 1000;
    std::vector<EventEnvelope> events;
    for (int n = 0; n < deltas; ++n) {
        const QString number = QString::number(n);
        events.push_back(event(EventType::assistantTextDelta, obj(R"({"itemId":"n1","text":"w "})"),
                               QString(idSize - number.size(), u'e') + number));
    }
    ConversationTranscript transcript;
    const qint64 before = liveHeapBytes();
    for (const EventEnvelope &delta : events) {
        transcript.noteStreamEvent(delta);
        transcript.applyEvent(delta);
    }
    const qint64 kept = liveHeapBytes() - before;
    ASSERT_FALSE(transcript.entries().empty());
    EXPECT_EQ(transcript.entries().back().text.size(), 2 * deltas - 1);
    // Each id is 2,000 bytes of UTF-16.
    EXPECT_LT(kept / deltas, 3 * idSize) << kept << " bytes for " << deltas << " deltas";
}

} // namespace
