/*
 * Exercises the store behind the subagent list: loading it, announcing new running subagents,
 * opening one with its transcript, cancelling and retrying it, and making a context store for its
 * card. Most tests queue answers in a scripted service, run one store task to its end, and compare
 * the store's state and the recorded calls. Where the order of published changes matters, a
 * Journal listens to the store's signals. Cancel and retry act on the selected subagent, so those
 * tests open one first.
 */
#include "VexlorOS/inbox/SubagentsStore.h"

#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/fixtures/FixtureSubagentService.h"
#include "VexlorOS/sessions/ContextStore.h"

#include "tests/inbox/SubagentTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace subagents_store_test {
using S = LifecycleStatusChild;

namespace {

// The store is built from service and so comes after it. Both are shared or owned through
// pointers, which lets a test destroy the store and still answer the service's pending calls.
struct Fixture {
    std::shared_ptr<test::ScriptedSubagentService> service = std::make_shared<test::ScriptedSubagentService>();
    std::unique_ptr<SubagentsStore> store = std::make_unique<SubagentsStore>(
        u"sess_1"_s, service, ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent()));
};

// The published changes of a store, in order, by property name.
class Journal : public QObject {
public:
    // Sees only what is published after its construction. Tests therefore create it after their
    // setup, or clear writes, before the step they check.
    explicit Journal(SubagentsStore &store)
    {
        // Makes one slot per property. The slot keeps its own copy of the name pointer, as the
        // parameter is gone by the time a signal arrives.
        auto note = [this](const char *name) { return [this, name] { writes.append(QString::fromUtf8(name)); }; };
        // The journal is the context object of each connection, so the connections end with it and
        // the store may outlive it.
        connect(&store, &SubagentsStore::cardsChanged, this, note("cards"));
        connect(&store, &SubagentsStore::selectedChanged, this, note("selected"));
        connect(&store, &SubagentsStore::transcriptChanged, this, note("transcript"));
        connect(&store, &SubagentsStore::isLoadingChanged, this, note("loading"));
        connect(&store, &SubagentsStore::errorMessageChanged, this, note("error"));
        connect(&store, &SubagentsStore::lastAnnouncementChanged, this, [this, &store] {
            writes.append(u"announce"_s);
            announcements.append(store.lastAnnouncement().value_or(u"<none>"_s));
        });
    }
    QStringList writes;
    QStringList announcements;
};

// Keeps the order of the cards, so comparing the result checks the sorting as well as the
// contents.
QStringList idsOf(const SubagentCards &cards)
{
    QStringList ids;
    for (const auto &card : cards)
        ids.append(card.id);
    return ids;
}

TranscriptItem item(const QString &id, TranscriptItemType type, std::optional<QString> text)
{
    TranscriptItem i;
    i.id = id;
    i.type = type;
    i.text = std::move(text);
    return i;
}

} // namespace

// Successive loads: only ids missing from the previous successful load are announced, and only
// while running; a failed load changes nothing of that memory.
TEST(SubagentsStore, AnnouncesNewRunningSubagents)
{
    struct Step {
        const char *name;
        std::optional<std::vector<Subagent>> answer; // none: the load fails
        QStringList announced;
        // The ids the store remembers after the step, whatever their status: C is known although
        // it had finished and was not announced.
        QStringList known;
    };
    const auto a = [](S status) { return test::makeSubagent(u"A"_s, status, {}, u"Alpha"_s); };
    const auto b = [](S status) { return test::makeSubagent(u"B"_s, status, {}, u"Beta"_s); };
    const auto c = [](S status) { return test::makeSubagent(u"C"_s, status); };
    // The steps share one store and build on each other. A is announced first, then leaves, which
    // reduces the known ids to B. The failed load keeps that set, so when A returns it counts as
    // new and is announced again, while B, known throughout, is not. A's status is then saving,
    // which counts as running. The empty list clears the memory, and C, known two loads earlier,
    // is announced under the fallback title "Subagent".
    const std::vector<Step> steps = {
        {"first load: both running",
         std::vector{a(S::queued), b(S::running)},
         {u"Subagent Alpha running"_s, u"Subagent Beta running"_s},
         {u"A"_s, u"B"_s}},
        {"same ids, A now running", std::vector{a(S::running), b(S::running)}, {}, {u"A"_s, u"B"_s}},
        {"A gone", std::vector{b(S::completed)}, {}, {u"B"_s}},
        {"failed load", std::nullopt, {}, {u"B"_s}},
        {"A back and running, new C finished, new paused",
         std::vector{a(S::saving), b(S::running), c(S::completed)},
         {u"Subagent Alpha running"_s},
         {u"A"_s, u"B"_s, u"C"_s}},
        {"new paused card", std::vector{test::makeSubagent(u"P"_s, S::pausedSync)}, {}, {u"P"_s}},
        {"empty list", std::vector<Subagent>{}, {}, {}},
        {"untitled running card after empty list",
         std::vector{c(S::settingUp)},
         {u"Subagent Subagent running"_s},
         {u"C"_s}},
    };
    Fixture f;
    Journal journal(*f.store);
    for (const Step &step : steps) {
        // Only the announcements are cleared; the store's memory has to carry over from step to
        // step.
        journal.announcements.clear();
        if (step.answer)
            f.service->lists.queue(*step.answer);
        else
            f.service->lists.queueFailure();
        test::runTask(f.store->load());
        EXPECT_EQ(journal.announcements, step.announced) << step.name;
        const QStringList known(f.store->knownIds().begin(), f.store->knownIds().end());
        // Compared as sets, because the order of the known ids is not part of what is checked.
        EXPECT_EQ(QSet<QString>(known.begin(), known.end()), QSet<QString>(step.known.begin(), step.known.end()))
            << step.name;
    }
    EXPECT_EQ(f.store->lastAnnouncement(), u"Subagent Subagent running"_s);
}

TEST(SubagentsStore, LoadFailureKeepsCardsUntilTheNextSuccess)
{
    Fixture f;
    f.service->lists.queue({test::makeSubagent(u"A"_s, S::running)});
    test::runTask(f.store->load());
    Journal journal(*f.store);
    f.service->lists.queueFailure();
    test::runTask(f.store->load());
    EXPECT_EQ(idsOf(f.store->cards()), QStringList{u"A"_s});
    EXPECT_EQ(f.store->errorMessage(), u"Could not load subagents"_s);
    EXPECT_FALSE(f.store->isLoading());
    // The loading flag goes up, the error is set, and the flag comes down. There is no "cards"
    // entry, since a failed load leaves the list alone and views need not redraw it.
    EXPECT_EQ(journal.writes, (QStringList{u"loading"_s, u"error"_s, u"loading"_s}));

    journal.writes.clear();
    f.service->lists.queue({});
    test::runTask(f.store->load());
    EXPECT_TRUE(f.store->cards().empty());
    EXPECT_EQ(f.store->errorMessage(), std::nullopt);
    // The new cards and the cleared error are both published before loading ends, so whoever
    // reacts to the end of loading finds them in place.
    EXPECT_EQ(journal.writes, (QStringList{u"loading"_s, u"cards"_s, u"error"_s, u"loading"_s}));
}

TEST(SubagentsStore, RunningAndRecentLists)
{
    Fixture f;
    // The times are out of order on purpose, r1 and r3 share 08:00, and the paused p1 and p2 have
    // the latest time of all, so that sorting, ties and filtering each show in the results below.
    f.service->lists.queue({
        test::makeSubagent(u"r1"_s, S::running, u"2026-07-12T08:00:00Z"_s),
        test::makeSubagent(u"p1"_s, S::pausedSync, u"2026-07-12T12:00:00Z"_s),
        test::makeSubagent(u"r2"_s, S::syncing, u"2026-07-12T09:00:00Z"_s),
        test::makeSubagent(u"d1"_s, S::completed, u"2026-07-12T07:00:00Z"_s),
        test::makeSubagent(u"r3"_s, S::queued, u"2026-07-12T08:00:00Z"_s),
        test::makeSubagent(u"p2"_s, S::pausedConflict, u"2026-07-12T12:00:00Z"_s),
        test::makeSubagent(u"d2"_s, S::timedOut, u"2026-07-12T07:30:00Z"_s),
    });
    test::runTask(f.store->load());
    // The service's order is kept in `cards`.
    EXPECT_EQ(idsOf(f.store->cards()), (QStringList{u"r1"_s, u"p1"_s, u"r2"_s, u"d1"_s, u"r3"_s, u"p2"_s, u"d2"_s}));
    // Latest first: r2 at 09:00, then r1 before r3, which tie at 08:00 and keep the service's
    // order. The syncing and queued subagents count as running.
    EXPECT_EQ(idsOf(f.store->running()), (QStringList{u"r2"_s, u"r1"_s, u"r3"_s}));
    // Holds the finished subagents, again latest first: d2 at 07:30 before d1 at 07:00. The paused
    // ones appear in neither list, so a view that shows just these two leaves them out.
    EXPECT_EQ(idsOf(f.store->recent()), (QStringList{u"d2"_s, u"d1"_s}));
    EXPECT_EQ(f.store->runningCount(), 3);
}

TEST(SubagentsStore, OpenTakesFirstPromptAndLastOutcome)
{
    Fixture f;
    f.service->gets.queue(test::makeSubagent(u"A"_s, S::completed, {}, u"Alpha"_s));
    // Two prompts and two outcomes, so the test can tell first from last. Item 4 has no text and
    // gives no transcript line.
    f.service->transcripts.queue({
        item(u"1"_s, TranscriptItemType::userPrompt, u" first prompt "_s),
        item(u"2"_s, TranscriptItemType::outcomeSummary, u"early outcome"_s),
        item(u"3"_s, TranscriptItemType::userPrompt, u"second prompt"_s),
        item(u"4"_s, TranscriptItemType::assistantNarrative, std::nullopt),
        item(u"5"_s, TranscriptItemType::outcomeSummary, u"final outcome\n"_s),
    });
    test::runTask(f.store->open(u"A"_s));
    ASSERT_TRUE(f.store->selected());
    // Prompt and outcome keep their surrounding white space, unlike the transcript lines, whose
    // texts are trimmed. The teaser repeats the outcome because the store supplies none of its
    // own.
    EXPECT_EQ(f.store->selected()->prompt, u" first prompt "_s);
    EXPECT_EQ(f.store->selected()->outcomeSummary, u"final outcome\n"_s);
    EXPECT_EQ(f.store->selected()->teaser, u"final outcome\n"_s);
    EXPECT_EQ(f.store->transcript().size(), 4u);
    EXPECT_EQ(f.service->calls, (std::vector{u"get A"_s, u"transcript A"_s}));

    // A failing transcript keeps what was shown.
    const auto before = f.store->selected();
    const auto lines = f.store->transcript();
    f.service->gets.queue(test::makeSubagent(u"B"_s, S::running));
    // The get for B succeeds and only the transcript fails. The selection stays on A all the same,
    // so a card is not shown with the transcript of another subagent.
    f.service->transcripts.queueFailure();
    test::runTask(f.store->open(u"B"_s));
    EXPECT_EQ(f.store->selected(), before);
    EXPECT_EQ(f.store->transcript(), lines);
    EXPECT_EQ(f.store->errorMessage(), u"Could not open subagent"_s);
    EXPECT_FALSE(f.store->isLoading());

    // A failing get asks for no transcript.
    f.service->calls.clear();
    // The transcript is asked for after the get has succeeded, so a failure here ends the opening
    // with a single call.
    f.service->gets.queueFailure();
    test::runTask(f.store->open(u"C"_s));
    EXPECT_EQ(f.service->calls, (std::vector{u"get C"_s}));
}

// Cancel and retry send nothing unless the selected subagent allows them.
TEST(SubagentsStore, CancelAndRetryPreconditions)
{
    struct Case {
        const char *name;
        std::optional<S> selected; // none: nothing selected
        bool cancel;               // else retry
    };
    // A paused subagent may be cancelled but not retried, so it stands among the refused retries
    // and not among the refused cancels.
    const std::vector<Case> cases = {
        {"cancel without selection", std::nullopt, true},   {"cancel a completed subagent", S::completed, true},
        {"cancel a timed-out subagent", S::timedOut, true}, {"retry without selection", std::nullopt, false},
        {"retry a running subagent", S::running, false},    {"retry a paused subagent", S::pausedConflict, false},
    };
    for (const Case &c : cases) {
        Fixture f;
        if (c.selected) {
            f.service->gets.queue(test::makeSubagent(u"A"_s, *c.selected));
            // An empty transcript is enough: the card's status decides what is allowed.
            f.service->transcripts.queue({});
            test::runTask(f.store->open(u"A"_s));
        }
        // Opening made two calls of its own, which must not count as calls of the cancel or retry
        // under test.
        f.service->calls.clear();
        Journal journal(*f.store);
        test::runTask(c.cancel ? f.store->cancel() : f.store->retry());
        EXPECT_TRUE(f.service->calls.empty()) << c.name;
        // A refused action publishes nothing at all: no error, no announcement and no passing
        // loading state.
        EXPECT_TRUE(journal.writes.isEmpty()) << c.name;
    }
}

TEST(SubagentsStore, CancelPublishesTheNewCardThenAnnouncesThenReloads)
{
    Fixture f;
    // The title differs from the one in the cancel's answer, so the checks below can tell which of
    // the two cards each text came from.
    f.service->gets.queue(test::makeSubagent(u"A"_s, S::running, {}, u"Old title"_s));
    f.service->transcripts.queue({item(u"1"_s, TranscriptItemType::userPrompt, u"Do it"_s),
                                  item(u"2"_s, TranscriptItemType::outcomeSummary, u"Half"_s)});
    test::runTask(f.store->open(u"A"_s));
    f.service->calls.clear();
    Journal journal(*f.store);

    f.service->cancels.queue(test::makeSubagent(u"A"_s, S::cancelled, {}, u"New title"_s));
    f.service->lists.queue({test::makeSubagent(u"A"_s, S::cancelled, {}, u"New title"_s)});
    test::runTask(f.store->cancel());
    // The answer to the cancel supplies the new card, so neither the subagent nor its transcript
    // is fetched again; only the list is.
    EXPECT_EQ(f.service->calls, (std::vector{u"cancel A"_s, u"list sess_1"_s}));
    // No error before and none after: the reload publishes no error change.
    EXPECT_EQ(journal.writes, (QStringList{u"selected"_s, u"announce"_s, u"loading"_s, u"cards"_s, u"loading"_s}));
    // Names the subagent by the title it had when the cancel was asked for, although the new card,
    // already published by then, carries "New title".
    EXPECT_EQ(journal.announcements, QStringList{u"Subagent Old title cancelled"_s});
    ASSERT_TRUE(f.store->selected());
    EXPECT_EQ(f.store->selected()->status, S::cancelled);
    // The cancel's answer holds no transcript texts. Prompt and outcome come over from the card
    // that was open, and the teaser follows from the outcome; otherwise the detail view would lose
    // them.
    EXPECT_EQ(f.store->selected()->prompt, u"Do it"_s);
    EXPECT_EQ(f.store->selected()->outcomeSummary, u"Half"_s);
    EXPECT_EQ(f.store->selected()->teaser, u"Half"_s);
    EXPECT_EQ(f.store->selected()->title, u"New title"_s);

    // A failed cancel reports and loads nothing.
    f.service->gets.queue(test::makeSubagent(u"A"_s, S::running));
    f.service->transcripts.queue({});
    test::runTask(f.store->open(u"A"_s));
    f.service->calls.clear();
    f.service->cancels.queueFailure();
    test::runTask(f.store->cancel());
    EXPECT_EQ(f.service->calls, (std::vector{u"cancel A"_s}));
    EXPECT_EQ(f.store->errorMessage(), u"Cancel failed"_s);
    // The card changes only on the service's answer, not in advance, so a failed cancel has
    // nothing to undo.
    EXPECT_EQ(f.store->selected()->status, S::running);
}

// Over the offline service: a retry re-opens the subagent by its id and reloads the list.
TEST(SubagentsStore, RetryReopensAndReloads)
{
    auto service =
        std::make_shared<FixtureSubagentService>(SubagentFixtures::subagents(), SubagentFixtures::transcripts());
    SubagentsStore store(u"sess_parent"_s, service,
                         ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent()));
    // The list is loaded first so that sub_done is already a known id; without that, the reload
    // after the retry would take it for a new running subagent and announce it a second time.
    test::runTask(store.load());
    test::runTask(store.open(u"sub_done"_s));
    ASSERT_TRUE(store.selected());
    EXPECT_TRUE(store.selected()->canRetry);

    // Created after the load and the opening, so it holds what the retry alone publishes.
    Journal journal(store);
    test::runTask(store.retry());
    EXPECT_EQ(service->retryCalls, std::vector{u"sub_done"_s});
    ASSERT_TRUE(store.selected());
    // The re-opened card: running, one generation up, with the (unchanged) transcript's texts.
    EXPECT_EQ(store.selected()->status, S::running);
    EXPECT_EQ(store.selected()->generation, 2);
    EXPECT_EQ(store.selected()->prompt, u"Summarize inbox."_s);
    EXPECT_EQ(store.selected()->teaser, u"Three sessions need attention."_s);
    // A single announcement, made by the retry itself.
    EXPECT_EQ(journal.announcements, QStringList{u"Subagent Summarize inbox running"_s});
    // The reload shows the retried subagent among the running ones (already known: not announced).
    EXPECT_EQ(idsOf(store.running()), (QStringList{u"sub_done"_s, u"sub_read"_s, u"sub_write"_s}));
    // The list is published once, by the reload. The re-opening changes the selected card and
    // leaves the list to it.
    EXPECT_EQ(journal.writes.filter(u"cards"_s).size(), 1);
    EXPECT_EQ(journal.writes.first(), u"selected"_s);
    EXPECT_EQ(store.errorMessage(), std::nullopt);

    // The retry of a subagent the service refuses reports it and changes nothing else.
    auto scripted = std::make_shared<test::ScriptedSubagentService>();
    // Opening and retrying do not need a context service, so null will do here.
    SubagentsStore other(u"sess_1"_s, scripted, nullptr);
    scripted->gets.queue(test::makeSubagent(u"A"_s, S::failed));
    scripted->transcripts.queue({});
    test::runTask(other.open(u"A"_s));
    scripted->calls.clear();
    scripted->retries.queueFailure();
    test::runTask(other.retry());
    // The failed retry stops at its own call: the subagent is not opened again and the list is not
    // reloaded.
    EXPECT_EQ(scripted->calls, std::vector{u"retry A"_s});
    EXPECT_EQ(other.errorMessage(), u"Retry failed"_s);
    EXPECT_EQ(other.selected()->status, S::failed);
}

TEST(SubagentsStore, MakeContextStore)
{
    Fixture f;
    auto card =
        SubagentMapper::cardFromSubagent(test::makeSubagent(u"child_1"_s, S::running, {}, u"Kid"_s), {}, {}, {});
    // The card names no model yet, and without one there is no context to describe, so no store is
    // made.
    EXPECT_EQ(f.store->makeContextStore(card), nullptr);

    card.model = ContextFixtures::subagentModel();
    // With a model but no context figures, the store exists but shows placeholders: the state is
    // unknown, the model name reads "Unavailable" even though the card has a model, and compacting
    // by hand is not offered.
    const auto empty = f.store->makeContextStore(card);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->sessionId(), u"sess_1"_s);
    EXPECT_EQ(empty->subagentId(), u"child_1"_s);
    // The owner is the subagent, tied to its parent session and labelled with the card's title.
    EXPECT_EQ(empty->owner(), (ContextOwnerRef{ContextOwnerKind::subagent, u"child_1"_s, u"sess_1"_s, u"Kid"_s}));
    EXPECT_EQ(empty->projection().displayState, ContextDisplayState::unknown);
    EXPECT_EQ(empty->projection().modelDisplayName, u"Unavailable"_s);
    EXPECT_FALSE(empty->projection().manualCompactAvailable);

    card.context = ContextFixtures::subagent();
    // The card's own figures fill the projection at once, before anything is refreshed.
    const auto filled = f.store->makeContextStore(card);
    EXPECT_EQ(filled->projection().displayState, ContextDisplayState::high);
    EXPECT_EQ(filled->projection().used, 900);
    // It asks the store's context service.
    test::runTask(filled->refresh(false));
    EXPECT_EQ(filled->projection().model, ContextFixtures::subagentModel());
    // Each call makes a new store; the caller gets its own and should keep it if it wants the
    // refreshed state.
    EXPECT_NE(f.store->makeContextStore(card), filled);

    // A store without a context service (the chrome pill's) has no usage to show or refresh.
    SubagentsStore withoutContext(u"sess_1"_s, f.service, nullptr);
    EXPECT_EQ(withoutContext.makeContextStore(card), nullptr);
}

// A store that goes away while a request is pending ignores the answer and asks nothing more.
TEST(SubagentsStore, DestroyedWhileRequestPending)
{
    Fixture f;
    // With nothing queued, the request is sent right away and the task waits for its answer.
    auto load = f.store->load();
    // Starts an open on a second store and destroys that store at once, handing back the
    // unfinished task, so the task outlives the object it was started on.
    auto open = [&] {
        auto other = std::make_unique<SubagentsStore>(u"sess_1"_s, f.service, nullptr);
        auto task = other->open(u"A"_s);
        other.reset();
        return task;
    }();
    // Both requests must really be under way before the answers are given, as answering with none
    // pending is not allowed.
    ASSERT_EQ(f.service->lists.pendingCount(), 1u);
    ASSERT_EQ(f.service->gets.pendingCount(), 1u);
    f.store.reset();
    f.service->lists.answerPending({test::makeSubagent(u"A"_s, S::running)});
    f.service->gets.answerPending(test::makeSubagent(u"A"_s, S::running));
    // The tasks must still finish after their stores are gone. Running them to the end also makes
    // sure that both have dealt with their answers before the calls are compared.
    test::runTask(std::move(load));
    test::runTask(std::move(open));
    // A live store would have followed the get with "transcript A"; its absence shows that open
    // noticed the loss of its store after the answer.
    EXPECT_EQ(f.service->calls, (std::vector{u"list sess_1"_s, u"get A"_s}));
}

} // namespace subagents_store_test
