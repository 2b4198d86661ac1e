#include "VexlorOS/sessions/ConversationTranscript.h"

#include "tests/sessions/SessionsTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using T = TranscriptItemType;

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

} // namespace
