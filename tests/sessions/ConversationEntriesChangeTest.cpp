#include "VexlorOS/sessions/ConversationEntriesChange.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/ConversationStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using Change = ConversationEntriesChange;
using K = ConversationEntriesChange::Kind;

TEST(ConversationEntriesChange, NamesWhatChanged)
{
    const auto a = row(u"a"_s, TranscriptItemType::userPrompt, u"one"_s);
    const auto b = row(u"b"_s, TranscriptItemType::assistantNarrative, u"two"_s);
    auto b2 = b;
    b2.text += u" more"_s;
    const auto c = row(u"c"_s, TranscriptItemType::statusNotice, u"three"_s);
    const struct {
        const char *name;
        std::vector<ConversationTranscriptEntry> before, after;
        std::optional<Change> change;
    } cases[] = {
        {"nothing", {a, b}, {a, b}, std::nullopt},
        {"both empty", {}, {}, std::nullopt},
        {"first fill", {}, {a}, Change{}},
        {"appended", {a}, {a, b, c}, Change{K::appended, 1}},
        {"last changed", {a, b}, {a, b2}, Change{K::changed, 1}},
        {"first changed", {a, b}, {b2, b}, Change{K::changed, 0}},
        {"two changed", {a, b}, {b2, a}, Change{}},
        {"changed and appended", {a, b}, {a, b2, c}, Change{}},
        {"removed", {a, b, c}, {a, b}, Change{}},
        {"emptied", {a}, {}, Change{}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Change::between(c.before, c.after), c.change) << c.name;
}

TEST(ConversationEntriesChange, StoreReportsAStreamedDeltaAsOneChangedEntry)
{
    auto fake = std::make_shared<FakeConversationTransport>(
        FakeConversationFixtures::session(), std::vector<TranscriptItem>{}, std::vector<EventEnvelope>{});
    ConversationStore store(u"sess_1"_s, fake, std::make_shared<ManualBusyTicker>());
    std::vector<Change> reported;
    QObject::connect(&store, &ConversationStore::entriesChangedAt, [&](Change change) { reported.push_back(change); });
    store.ingest(event(EventType::assistantTextDelta, obj(R"({"itemId":"n1","text":"Hel"})"), u"e1"_s,
                       u"2099-01-01T00:00:00Z"_s, u"sess_1"_s));
    store.ingest(event(EventType::assistantTextDelta, obj(R"({"itemId":"n1","text":"lo"})"), u"e2"_s,
                       u"2099-01-01T00:00:00Z"_s, u"sess_1"_s));
    store.ingest(event(EventType::assistantTextDelta, obj(R"({"itemId":"n2","text":"Next"})"), u"e3"_s,
                       u"2099-01-01T00:00:01Z"_s, u"sess_1"_s));
    ASSERT_EQ(reported.size(), 3u) << "one report per change; repeated assignments of equal entries report nothing";
    EXPECT_EQ(reported[0], Change{});
    EXPECT_EQ(reported[1], (Change{K::changed, 0}));
    EXPECT_EQ(reported[2], (Change{K::appended, 1}));
    EXPECT_EQ(store.entries().front().text, u"Hello"_s);
}

} // namespace
