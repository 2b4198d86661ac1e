/*
 * Feeds hand-built events and sessions to a ConversationStore and checks what it then shows: rows,
 * sequence number, busy hold, gate, titles, context usage and load state. Most tests put events
 * straight into ingest(); the last two hand whole sessions to applySession(). A test starts either
 * from a bare StoreRig, whose store has loaded nothing and has no chrome, or from loaded(), which
 * runs start() to its end and then stops the catch-up, so that later changes come from the test's
 * own calls. Events need fresh ids within one store, since a known id is dropped before its
 * content counts.
 */
#include "tests/sessions/ConversationStoreTestSupport.h"

#include "tests/support/HeldThreadPool.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace conversation_store_events_test {

namespace {

using E = EventType;

// A store that has loaded the given session with an empty transcript and no running catch-up.
std::unique_ptr<StoreRig> loaded(Session session)
{
    // The order matters: a running session begins its catch-up during start(), so cancelling comes
    // after it. With no round left, the request counts and the catch-up state that a test reads
    // next belong to that test.
    auto rig = std::make_unique<StoreRig>(std::move(session));
    runTask(rig->store->start());
    rig->store->cancelCatchUp();
    return rig;
}

// The payload is raw JSON, so a test can also send a lifecycle the store has no name for.
EventEnvelope statusEvent(const char *json, const QString &id, qint64 seq)
{
    return seqEvent(E::sessionStatus, obj(json), id, seq);
}

// Carries no itemId, so the store has to place the text by its sequence. The time follows from the
// sequence as well: 9 gives 00:00:09. It fills the seconds field, so the sequence has to stay
// below 60 for the time to be valid.
EventEnvelope narrativeEvent(const QString &text, const QString &id, qint64 seq)
{
    JSONObject data{{u"text"_s, text}};
    return seqEvent(E::assistantTextDelta, std::move(data), id, seq,
                    u"2099-01-01T00:00:%1Z"_s.arg(seq, 2, 10, QChar(u'0')));
}

TEST(ConversationStoreIngest, DuplicatesAreIgnoredAndTheSequenceNeverGoesBack)
{
    StoreRig rig;
    ConversationStore &store = *rig.store;
    // Counts signals from here on, which lets the test tell a sequence that was set again to the
    // same value from one that was left alone.
    auto seqSignals = countEmissions(store, &ConversationStore::lastSeqChanged);

    store.ingest(seqEvent(E::sessionSync, {}, u"first"_s, -4));
    EXPECT_EQ(store.lastSeq(), 0); // a negative first sequence counts from 0
    store.ingest(narrativeEvent(u"Hello"_s, u"e9"_s, 9));
    const auto entriesAfterFirst = store.entries();
    store.ingest(narrativeEvent(u"Hello"_s, u"e9"_s, 9)); // the same event again, from a replay
    EXPECT_EQ(store.entries(), entriesAfterFirst);
    // Three ingests but two signals: the repeat of e9 does not announce the sequence again.
    EXPECT_EQ(*seqSignals, 2);

    store.ingest(seqEvent(E::sessionSync, {}, u"e5"_s, 5));
    EXPECT_EQ(store.lastSeq(), 9);
    store.ingest(seqEvent(E::sessionSync, {}, u"e10"_s, 10));
    EXPECT_EQ(store.lastSeq(), 10);
    EXPECT_EQ(*seqSignals, 3); // the older sequence left it as it was, and said nothing

    store.ingest(seqEvent(E::sessionSync, {}, u"live"_s, std::nullopt));
    EXPECT_EQ(store.lastSeq(), 10);
    // The five are first, e9, e5, e10 and live. An event behind the last sequence, or without one,
    // is still new and its id is remembered; only the second e9 adds nothing.
    EXPECT_EQ(store.seenEventIds().size(), 5);
}

// An event is known by its id alone and for the life of the store: a live copy without its
// durable reference and a replayed copy with it are one event, and so is a delta delivered again
// after thousands of others.
// An answer text of hundreds of kilobytes is cleaned on a worker. The live events after it wait
// for it, so the transcript takes them in the order they came, a repeat once, and ends as if each
// had been taken at once.
TEST(ConversationStoreIngest, ALongAnswerTextIsCleanedAheadAndTheEventsAfterItWaitForIt)
{
    // An answer without item id comes with its places in the log: without them its events could
    // belong anywhere past the last place known, and would show as pieces until a read placed them.
    const auto narrative = [](EventType type, const QString &text, const QString &id,
                              std::optional<qint64> unkeyedAt = std::nullopt) {
        // unkeyedAt does two jobs: when set, it leaves out the item id and becomes the event's
        // sequence. An empty text is left out altogether, so a plain end event says nothing about
        // the text and the row keeps what the deltas built.
        JSONObject data;
        if (!unkeyedAt)
            data.insert({u"itemId"_s, u"n1"_s});
        if (!text.isEmpty())
            data.insert({u"text"_s, text});
        return seqEvent(type, std::move(data), id, unkeyedAt);
    };
    // One repeat is 68 characters, which makes 408,000 in all. Each repeat holds a think block and
    // a session id, so the cleaning has work to do along the whole length.
    const QString longText =
        u"<think>a plan</think>Looked at sess_ab12cd34, the store \u2014 and more. "_s.repeated(6000);
    // Ties the sample to the threshold. If the threshold were raised above the sample's length,
    // the text would no longer count as long and the test stops here, with a clear cause, before
    // the table runs.
    ASSERT_GE(longText.size(), vexlor::detail::longNarrativeText);
    // One run of the table: `before` is taken in while the pool is free, `events` while it is
    // held.
    struct Case {
        const char *name;
        std::vector<EventEnvelope> before;
        std::vector<EventEnvelope> events;
        QString raw; // what the row shows the cleaning of, in the end
    };
    // Deltas add to the row, so their raw texts are joined. An end with its own text replaces the
    // row instead: in that case "Intro, " is gone from the expected raw text.
    const std::vector<Case> table = {
        {"a delta that starts the row",
         {},
         {narrative(E::assistantTextDelta, longText, u"d1"_s), narrative(E::assistantTextDelta, longText, u"d1"_s),
          narrative(E::assistantTextDelta, u" Tail."_s, u"d2"_s), narrative(E::assistantTextEnd, {}, u"end"_s)},
         longText + u" Tail."_s},
        {"a delta that grows the row",
         {narrative(E::assistantTextDelta, u"Intro, "_s, u"d0"_s)},
         {narrative(E::assistantTextDelta, longText, u"d1"_s), narrative(E::assistantTextDelta, u" Tail."_s, u"d2"_s),
          narrative(E::assistantTextEnd, {}, u"end"_s)},
         u"Intro, "_s + longText + u" Tail."_s},
        {"a start that carries text",
         {},
         {narrative(E::assistantTextStart, longText, u"s"_s), narrative(E::assistantTextDelta, u" Tail."_s, u"d2"_s),
          narrative(E::assistantTextEnd, {}, u"end"_s)},
         longText + u" Tail."_s},
        {"an end that carries the whole text",
         {narrative(E::assistantTextDelta, u"Intro, "_s, u"d0"_s)},
         {narrative(E::assistantTextEnd, longText, u"end"_s)},
         longText},
        {"an answer without item id",
         {narrative(E::assistantTextDelta, u"Intro, "_s, u"d0"_s, 1)},
         {narrative(E::assistantTextDelta, longText, u"d1"_s, 2),
          narrative(E::assistantTextDelta, u" Tail."_s, u"d2"_s, 3), narrative(E::assistantTextEnd, {}, u"end"_s, 4)},
         u"Intro, "_s + longText + u" Tail."_s},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        // Each case needs its own store, because ids such as d1 and end come back from case to
        // case and a shared store would drop them as repeats.
        auto rig = loaded(sessionWith(LifecycleStatusParent::busy, ListSignal::running));
        ConversationStore &store = *rig->store;
        // The answer's row, the only narrative.
        const auto row = [&store]() -> const ConversationTranscriptEntry * {
            // Looked up anew on each call, since the pointer leads into the store's entries and
            // these change with every event taken in. Null means that no answer row exists yet.
            for (const auto &entry : store.entries())
                if (entry.type == TranscriptItemType::assistantNarrative)
                    return &entry;
            return nullptr;
        };
        for (const EventEnvelope &event : c.before)
            store.ingest(event);
        // A copy of the text, not the pointer, so it still tells the old state after the long
        // event. It is empty in the cases where no row exists beforehand.
        const QString shownBefore = row() ? row()->text : QString();
        const auto seenBefore = store.seenEventIds().size();
        // A set, so a repeated id counts once: the first case sends four events under three ids.
        QSet<QString> ids;
        for (const EventEnvelope &event : c.events)
            ids.insert(event.id);
        {
            // The pool is held for this block only. The cleaning cannot finish in here, so a row
            // that changes at this point means that an event overtook the long text. The wait
            // below needs the pool free again.
            HeldThreadPool held;
            for (const EventEnvelope &event : c.events)
                store.ingest(event);
            EXPECT_EQ(row() ? row()->text : QString(), shownBefore) << "nothing is taken before the long text";
        }
        // The end event is the last of each case, so a row that no longer streams shows that
        // everything queued behind the long text has been taken in too.
        ASSERT_TRUE(waitUntil([&] { return row() && !row()->isStreaming; }));
        // The expected text is cleaned from the whole raw text at once, so cleaning it in pieces,
        // partly on a worker, must give the same result as cleaning it in one go.
        EXPECT_EQ(row()->text, vexlor::detail::narrativeText(c.raw));
        EXPECT_FALSE(row()->text.contains(u"a plan"_s));
        EXPECT_EQ(store.seenEventIds().size() - seenBefore, ids.size()) << "a repeat is taken once";
    }
}

TEST(ConversationStoreIngest, AnEventIdIsAppliedOnceForTheLifeOfTheStore)
{
    // The text is pasted into the JSON as it is, so it must not contain quotes or backslashes. All
    // deltas share the item id n1 and therefore grow one row.
    const auto delta = [](const char *text, const QString &id, std::optional<qint64> seq) {
        return seqEvent(E::assistantTextDelta, obj((std::string(R"({"itemId":"n1","text":")") + text + "\"}").c_str()),
                        id, seq);
    };
    // The row takes its id from the item id of the deltas. A missing row reads as empty text,
    // which fails the comparisons below instead of crashing.
    const auto narrativeText = [](const ConversationStore &store) {
        for (const auto &entry : store.entries())
            if (entry.id == u"n1"_s)
                return entry.text;
        return QString();
    };

    StoreRig rig;
    ConversationStore &store = *rig.store;
    store.ingest(delta("Hel", u"d1"_s, 1));
    store.ingest(delta("lo", u"d2"_s, std::nullopt)); // live, before the log gave it a number
    ASSERT_EQ(narrativeText(store), u"Hello"_s);
    store.ingest(delta("lo", u"d2"_s, 2)); // the replay page carries it again, numbered
    EXPECT_EQ(narrativeText(store), u"Hello"_s);
    EXPECT_EQ(store.lastSeq(), 1) << "a dropped repeat moves nothing, the resume point included";

    StoreRig longRig;
    ConversationStore &longStore = *longRig.store;
    longStore.ingest(delta("A", u"old-a"_s, 1));
    longStore.ingest(delta("B", u"old-b"_s, 2));
    // These take sequences 3 to 5002. They change no row, they only put 5000 other ids between
    // old-b and its redelivery.
    for (int i = 0; i < 5000; ++i)
        longStore.ingest(seqEvent(E::sessionSync, {}, u"other-%1"_s.arg(i), 3 + i));
    longStore.ingest(delta("B", u"old-b"_s, 2)); // redelivered by a late catch-up
    longStore.ingest(delta("B", u"old-b"_s, std::nullopt));
    EXPECT_EQ(narrativeText(longStore), u"AB"_s);
    // Two deltas and 5000 others make 5002. Both redeliveries of old-b, numbered and unnumbered,
    // are recognised by id and add nothing.
    EXPECT_EQ(longStore.seenEventIds().size(), 5002);
}

TEST(ConversationStoreIngest, TheHoldKeepsTheHeaderRunningUntilTheAgentReplies)
{
    auto rig = loaded(sessionWith(LifecycleStatusParent::idle, ListSignal::old));
    ConversationStore &store = *rig->store;
    // The echoed prompt takes the hold, with its own id as the anchor.
    store.echoPrompt(u"Ship it"_s, u"composer-admit-sess_1-d1"_s);
    ASSERT_TRUE(store.header().busyHold().isHeld());
    EXPECT_EQ(store.header().busyHold().anchorId(), u"composer-admit-sess_1-d1"_s);

    // The server still says idle because the agent has not picked up the prompt. While the hold
    // lasts, that status must not make the header look stopped.
    store.ingest(statusEvent(R"({"lifecycleStatus":"idle"})", u"s1"_s, 1));
    EXPECT_EQ(store.chrome()->status.label, u"Running"_s);
    EXPECT_EQ(store.chrome()->status.accessibilityLabel, u"Agent running"_s);
    EXPECT_TRUE(store.catchUp().isRunning());

    store.ingest(narrativeEvent(u""_s, u"n0"_s, 2)); // no text: no reply
    EXPECT_TRUE(store.header().busyHold().isHeld());
    store.ingest(narrativeEvent(u"On it."_s, u"n1"_s, 3));
    EXPECT_FALSE(store.header().busyHold().isHeld());

    // The same status as before, but now without a hold, so it takes effect and ends the catch-up.
    // It needs the new id s2, as a second s1 would be dropped as a repeat.
    store.ingest(statusEvent(R"({"lifecycleStatus":"idle"})", u"s2"_s, 4));
    EXPECT_NE(store.chrome()->status.kind, VexlorStatusKind::running);
    EXPECT_FALSE(store.catchUp().isRunning());
}

TEST(ConversationStoreIngest, FinalLifecyclesReleaseTheHoldAndBusyOnesKeepTheirStatus)
{
    auto rig = loaded(sessionWith(LifecycleStatusParent::idle, ListSignal::old));
    ConversationStore &store = *rig->store;
    store.echoPrompt(u"Go"_s, u"composer-1"_s);
    // Retrying counts as still at work and leaves the hold alone, while failed ends the run and
    // must release it, or the header would go on showing the session as running.
    store.ingest(statusEvent(R"({"lifecycleStatus":"retrying"})", u"s1"_s, 1));
    EXPECT_TRUE(store.header().busyHold().isHeld());
    store.ingest(statusEvent(R"({"lifecycleStatus":"failed"})", u"s2"_s, 2));
    EXPECT_FALSE(store.header().busyHold().isHeld());
    EXPECT_EQ(store.chrome()->status.kind, VexlorStatusKind::danger);
}

TEST(ConversationStoreIngest, AwaitingLifecyclesSetTheWaitingStatusAndTheEntriesDecideTheGate)
{
    // The event's gate is derived again from the entries right after: with no unanswered
    // question in the transcript nothing holds the conversation up.
    StoreRig bare;
    bare.store->ingest(statusEvent(R"({"lifecycleStatus":"awaiting_question"})", u"s1"_s, 1));
    EXPECT_EQ(bare.store->interactionGate(), ConversationInteractionGate::open);
    // A status event changes an existing chrome but does not create one; a store that never loaded
    // a session stays without.
    EXPECT_FALSE(bare.store->chrome().has_value());

    auto rig = loaded(sessionWith(LifecycleStatusParent::busy, ListSignal::running));
    ConversationStore &store = *rig->store;
    auto gateSignals = countEmissions(store, &ConversationStore::interactionGateChanged);
    store.ingest(statusEvent(R"({"lifecycleStatus":"awaiting_secret"})", u"s1"_s, 1));
    EXPECT_EQ(*gateSignals, 2); // set by the event, opened again by the reconciliation
    EXPECT_EQ(store.chrome()->status.kind, VexlorStatusKind::waiting);
    EXPECT_EQ(store.chrome()->status.label, u"Needs secret"_s);
    EXPECT_EQ(store.chrome()->status.accessibilityLabel, u"Needs secret \u2014 enter secure field"_s);

    // Puts an unanswered question into the transcript first. Without it the gate would fall open
    // again right after the next status event, as it did for the secret above.
    store.ingest(seqEvent(E::questionAsked,
                          obj(R"({"questionId":"q1","prompt":"Which?","options":[{"id":"a","label":"A"}]})"), u"qa"_s,
                          2));
    store.ingest(statusEvent(R"({"lifecycleStatus":"awaiting_question"})", u"s2"_s, 3));
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingQuestion);
    EXPECT_EQ(store.chrome()->status.label, u"Needs answer"_s);
    EXPECT_EQ(store.chrome()->status.accessibilityLabel, u"Needs answer \u2014 clarifying question"_s);
    // A lifecycle the store does not know changes neither status nor gate.
    store.ingest(statusEvent(R"({"lifecycleStatus":"dreaming","modelID":"m9"})", u"s3"_s, 4));
    EXPECT_EQ(store.chrome()->status.label, u"Needs answer"_s);
    // Only the unknown lifecycle is passed over; the model id in the same payload is still taken.
    EXPECT_EQ(store.chrome()->modelDisplayName, u"m9"_s);
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingQuestion);
    // Without the question capability the question no longer holds the conversation.
    rig->fake->capabilitiesDoc.features = {u"chat_secrets.v2"_s};
    // Idle, so the refresh does not leave a catch-up running at the end of the test.
    rig->fake->session = sessionWith(LifecycleStatusParent::idle, ListSignal::old);
    runTask(store.refresh());
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::open);
}

TEST(ConversationStoreIngest, TitlesAreAnnouncedOnce)
{
    auto rig = loaded(sessionWith(LifecycleStatusParent::idle, ListSignal::old, u"Old"_s));
    ConversationStore &store = *rig->store;
    auto announcements = countEmissions(store, &ConversationStore::titleAnnouncementChanged);

    store.ingest(seqEvent(E::sessionUpdated, obj(R"({"title":"New name"})"), u"u1"_s, 1));
    EXPECT_EQ(store.chrome()->title, u"New name"_s);
    EXPECT_EQ(store.titleAnnouncement(), u"Session title updated to New name"_s);
    EXPECT_EQ(*announcements, 1);

    // The type inside the payload makes this a rename, whatever the type of the event that carries
    // it. An empty title is then passed over without an announcement, which is why the count below
    // is two and not three.
    store.ingest(seqEvent(E::transcriptItem, obj(R"({"type":"session.title.updated","title":""})"), u"u2"_s, 2));
    EXPECT_EQ(store.chrome()->title, u"New name"_s);
    store.ingest(seqEvent(E::subagentStatus, obj(R"({"type":"session.title.updated","title":"Renamed"})"), u"u3"_s, 3));
    EXPECT_EQ(store.chrome()->title, u"Renamed"_s);
    EXPECT_EQ(*announcements, 2);
    // Other events that merely carry a title rename nothing.
    store.ingest(seqEvent(E::subagentStatus, obj(R"({"title":"Child title"})"), u"u4"_s, 4));
    EXPECT_EQ(store.chrome()->title, u"Renamed"_s);
}

TEST(ConversationStoreIngest, ContextUsageFromEvents)
{
    auto rig = loaded(sessionWith(LifecycleStatusParent::idle, ListSignal::old));
    ConversationStore &store = *rig->store;
    ASSERT_TRUE(store.contextUsage()); // the demo session's own usage
    // A copy, since the store's usage changes with the cases. Fields that an event does not
    // mention are expected to keep these values.
    const ContextUsage before = *store.contextUsage();

    struct Case {
        const char *json;
        std::optional<qint64> promptTokens; // absent: the usage must stay as it was
        qint64 limit;
    };
    // The cases build on each other, so their order matters. Numbers may come as strings, and 12.9
    // is cut to 12. A limit that cannot be read, such as "40x", keeps the 4096 of the case before.
    // A limit of 0, missing prompt tokens or a number too large such as 1e300 refuse the whole
    // event, valid fields included.
    const Case cases[] = {
        {R"({"promptContextTokens":1200})", 1200, before.contextLimit},
        {R"({"promptContextTokens":1300,"contextLimit":0})", std::nullopt, 0},
        {R"({"contextLimit":5000})", std::nullopt, 0},
        {R"({"promptContextTokens":12.9,"contextLimit":"4096"})", 12, 4096},
        {R"({"promptContextTokens":"+15","contextLimit":"40x"})", 15, 4096},
        {R"({"promptContextTokens":1e300,"contextLimit":4096})", std::nullopt, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto previous = store.contextUsage();
        // The running number gives each event its own id, c0, c1 and so on; with one id for all,
        // only the first case would be taken in.
        store.ingest(seqEvent(E::contextUsage, obj(c.json), u"c"_s + QString::number(n), n));
        ++n;
        if (!c.promptTokens) {
            EXPECT_EQ(store.contextUsage(), previous);
            continue;
        }
        ASSERT_TRUE(store.contextUsage());
        EXPECT_EQ(store.contextUsage()->promptContextTokens, *c.promptTokens);
        EXPECT_EQ(store.contextUsage()->contextLimit, c.limit);
        EXPECT_EQ(store.contextUsage()->model, before.model);
        EXPECT_EQ(store.contextUsage()->reservedOutputTokens, before.reservedOutputTokens);
        EXPECT_EQ(store.contextUsage()->updatedAt, u"2099-01-01T00:00:00Z"_s);
    }

    // Without a usage or a chrome, the model is unknown to the product provider.
    StoreRig bare;
    // With no earlier usage to build on, a missing reserve counts as 0. The payload's own
    // updatedAt is used when it has one.
    bare.store->ingest(seqEvent(E::contextUsage, obj(R"({"promptContextTokens":10,"contextLimit":100,
        "compactionPhase":"started","inputTokens":"7","updatedAt":"2099-02-02T00:00:00Z"})"),
                                u"c1"_s, 1));
    ASSERT_TRUE(bare.store->contextUsage());
    EXPECT_EQ(bare.store->contextUsage()->model, (ModelRef{u"unknown"_s, u"vexlor"_s, std::nullopt}));
    EXPECT_EQ(bare.store->contextUsage()->reservedOutputTokens, 0);
    EXPECT_EQ(bare.store->contextUsage()->compactionPhase, u"started"_s);
    EXPECT_EQ(bare.store->contextUsage()->inputTokens, 7);
    EXPECT_EQ(bare.store->contextUsage()->updatedAt, u"2099-02-02T00:00:00Z"_s);
    // Names a model but no limit: the model replaces the placeholder, and the limit of 100 stays
    // from the event before.
    bare.store->ingest(seqEvent(E::contextUsage, obj(R"({"promptContextTokens":11,
        "model":{"providerID":"p","modelID":"m","variant":"fast"}})"),
                                u"c2"_s, 2));
    EXPECT_EQ(bare.store->contextUsage()->model, (ModelRef{u"m"_s, u"p"_s, u"fast"_s}));
    EXPECT_EQ(bare.store->contextUsage()->contextLimit, 100);
}

TEST(ConversationStoreIngest, AQuestionIsAddedOnceInTranscriptOrder)
{
    StoreRig rig(sessionWith(LifecycleStatusParent::busy, ListSignal::running),
                 {item(u"t1"_s, TranscriptItemType::userPrompt, u"Start"_s, u"2026-07-12T10:00:00Z"_s),
                  item(u"t2"_s, TranscriptItemType::userPrompt, u"Later"_s, u"2026-07-12T12:00:00Z"_s)});
    runTask(rig.store->start());
    ConversationStore &store = *rig.store;
    const char *asked = R"({"questionId":"q7","prompt":"Which one?","options":[{"id":"a","label":"A"}]})";
    store.ingest(seqEvent(E::questionAsked, obj(asked), u"qa1"_s, 1, u"2026-07-12T11:00:00Z"_s));
    // A new event id, so the check for repeats lets it through. The question id q7 has to be what
    // keeps it from becoming a second row, and the row keeps its first place.
    store.ingest(seqEvent(E::questionAsked, obj(asked), u"qa2"_s, 2, u"2026-07-12T11:30:00Z"_s));
    // One row for the question, placed by its time between the two prompts.
    ASSERT_EQ(store.entries().size(), 3u);
    EXPECT_EQ(store.entries()[0].id, u"t1"_s);
    EXPECT_EQ(store.entries()[2].id, u"t2"_s);
    ASSERT_TRUE(store.entries()[1].v2 && store.entries()[1].v2->asClarifyingQuestion());
    EXPECT_EQ(store.entries()[1].text, u"Which one?"_s);
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::awaitingQuestion);

    // The 3 in the option ids is not a string and is dropped, leaving the one answer "a". With the
    // question answered, nothing holds the gate any more.
    store.ingest(seqEvent(E::questionAnswered, obj(R"({"questionId":"q7","optionIds":["a",3]})"), u"qd"_s, 3));
    EXPECT_EQ(store.transcript().askAnswers().at(u"q7"_s), std::vector<QString>{u"a"_s});
    EXPECT_EQ(store.interactionGate(), ConversationInteractionGate::open);
}

TEST(ConversationStoreIngest, UnseenContentAndTheEmptyState)
{
    auto rig = loaded(sessionWith(LifecycleStatusParent::idle, ListSignal::old));
    ConversationStore &store = *rig->store;
    ASSERT_EQ(store.loadState().kind, ConversationLoadState::Kind::empty);
    // Turned off before any event, as the unseen mark is for a reader who is not following the end
    // of the conversation.
    store.setFollowMode(false);

    store.ingest(seqEvent(E::sessionSync, {}, u"x0"_s, 1)); // changes no entry
    EXPECT_FALSE(store.hasUnseenContent());
    store.ingest(narrativeEvent(u"Hel"_s, u"x1"_s, 2));
    EXPECT_TRUE(store.hasUnseenContent());
    EXPECT_EQ(store.loadState().kind, ConversationLoadState::Kind::ready);

    // Cleared by hand so that the next check speaks for x2 alone. Since the row count stays the
    // same, comparing the number of entries would miss this change.
    store.setHasUnseenContent(false);
    store.ingest(narrativeEvent(u"lo"_s, u"x2"_s, 3)); // only the last entry's text grows
    EXPECT_TRUE(store.hasUnseenContent());

    StoreRig stale(sessionWith(LifecycleStatusParent::idle, ListSignal::old),
                   {item(u"t1"_s, TranscriptItemType::userPrompt, u"Hi"_s)});
    runTask(stale.store->start());
    // A failed session fetch with rows on screen makes the state stale. A live event afterwards
    // adds its text but must not call the conversation ready, as only part of it is known to be
    // current.
    stale.fake->failGetWith = std::make_exception_ptr(VexlorAPIError(u"x"_s, u"down"_s, 503));
    runTask(stale.store->refresh());
    ASSERT_EQ(stale.store->loadState().kind, ConversationLoadState::Kind::stale);
    stale.store->ingest(narrativeEvent(u"more"_s, u"x3"_s, 4));
    EXPECT_EQ(stale.store->loadState().kind, ConversationLoadState::Kind::stale);
}

// ---- the session apply ----

TEST(ConversationStoreApplySession, HoldRules)
{
    using L = LifecycleStatusParent;
    struct Case {
        const char *name;
        bool holdBefore;
        L lifecycle;
        bool expectingReply;
        bool expectHold;
        bool expectRunning;
    };
    // Expecting a reply takes the hold whatever the lifecycle. Otherwise an existing hold survives
    // idle, paused and busy, but not completed. A hold makes idle and paused look running; a
    // completed session never does, even with the hold taken.
    const Case cases[] = {
        {"idle, expecting a reply", false, L::idle, true, true, true},
        {"idle, hold without reply", true, L::idle, false, true, true},
        {"paused, hold without reply", true, L::paused, false, true, true},
        {"completed, not expecting", true, L::completed, false, false, false},
        {"completed, expecting", false, L::completed, true, true, false},
        {"busy keeps the hold", true, L::busy, false, true, true},
        {"idle without hold", false, L::idle, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = loaded(sessionWith(L::idle, ListSignal::old));
        ConversationStore &store = *rig->store;
        // Takes the hold without echoing a prompt, so the transcript stays empty and the session
        // alone decides what follows.
        if (c.holdBefore)
            store.beginAdmit();
        const bool working = c.lifecycle == L::busy;
        store.applySession(sessionWith(c.lifecycle, working ? ListSignal::running : ListSignal::old), c.expectingReply);
        EXPECT_EQ(store.header().busyHold().isHeld(), c.expectHold);
        EXPECT_EQ(store.chrome()->status.kind == VexlorStatusKind::running, c.expectRunning);
        // The catch-up has to agree with the header: it runs exactly when the status shows
        // running.
        EXPECT_EQ(store.catchUp().isRunning(), c.expectRunning);
        store.cancelCatchUp();
    }
}

TEST(ConversationStoreApplySession, AnnouncesAndFetchesOnceWhenTheSessionStopsRunning)
{
    auto rig = loaded(sessionWith(LifecycleStatusParent::busy, ListSignal::running, u"Work"_s));
    ConversationStore &store = *rig->store;
    ASSERT_EQ(store.chrome()->status.kind, VexlorStatusKind::running);
    const qint64 before = rig->fake->getCalls;

    Session idle = sessionWith(LifecycleStatusParent::idle, ListSignal::old, u"Work done"_s);
    // A session without usage clears the one shown, unlike a usage event, whose missing fields
    // keep their old values.
    idle.context.reset();
    store.applySession(idle, false);
    EXPECT_FALSE(store.contextUsage().has_value());
    EXPECT_EQ(store.titleAnnouncement(), u"Session title updated to Work done"_s);
    EXPECT_EQ(store.statusAnnouncement(), store.chrome()->status.accessibilityLabel);
    EXPECT_TRUE(waitUntil([&] { return rig->fake->getCalls == before + 1; }));

    store.applySession(idle, false); // not running before: no fetch
    // A fetch starts at once with its task; leaving sends one more, and only that one.
    store.leave();
    ASSERT_TRUE(waitUntil([&] { return rig->fake->getCalls >= before + 2; }));
    ASSERT_TRUE(waitForPostedEvents());
    // Checked for equality only after the posted events have run: a fetch wrongly sent by the
    // second applySession() would show here as a third.
    EXPECT_EQ(rig->fake->getCalls, before + 2);
    // The fake still serves the session under its old title, "Work". The title stays as applied,
    // so the answers to these quiet fetches do not overwrite the header.
    EXPECT_EQ(store.chrome()->title, u"Work done"_s);
}

} // namespace

} // namespace conversation_store_events_test
