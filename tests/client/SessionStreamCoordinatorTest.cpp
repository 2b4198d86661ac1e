/*
 * Drives the coordinator that keeps one event stream open for whichever scope is in front, and
 * checks what it opens, closes, reopens and passes on. Most tests use a fake transport: they call
 * a stream's handlers by hand, run the posted work, then read the recorded opens and the handler
 * log. Pauses before a reopen are held by a gate and end only when a test releases them, so no
 * real time passes. Two tests use a loopback server instead, for the request on the wire and for
 * the sharing of loop turns. Later tests cover how several screens share the stream or give it
 * back.
 */
#include "VexlorOS/client/SessionStreamCoordinator.h"

#include "VexlorOS/client/NoOpLiveActivityController.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorSSEClient.h"
#include "VexlorOS/client/VexlorSSEHandoff.h"
#include "tests/client/VexlorSSETestTransport.h"
#include "tests/support/FakeStreamTransport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace vexlor;
using namespace vexlor::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

using Scope = SessionStreamCoordinator::Scope;

namespace {

// Every envelope gets the same creation time; tests tell events apart by id and, where it matters,
// by type and data.
EventEnvelope envelope(const QString &id, EventType type = EventType::assistantTextDelta, JSONObject data = {})
{
    EventEnvelope event;
    event.id = id;
    event.type = type;
    event.createdAt = u"2026-01-01T00:00:00Z"_s;
    event.data = std::move(data);
    return event;
}

// What the stream client does for one event: call onEvent on its own turn of the loop.
void emitEvent(const FakeStreamTransport::Call &call, const EventEnvelope &event)
{
    // The coordinator passes the event on through posted work, so a handler hears it only once
    // deliverPosted() has run. Tests use the gap between the two to replace or stop a stream.
    call.handlers.onEvent(event, VexlorSSERawEvent{event.id, {}, {}, {}});
}

// Runs the work that stream callbacks posted to the GUI thread.
void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
}

using EventHandler = std::function<void(const EventEnvelope &)>;

// Writes down who heard what, as "name:id" in the order of the calls, so one comparison shows the
// receiver, the event and the order. The functions it hands out point back to this log, which must
// exist as long as events can arrive.
struct HandlerLog {
    std::vector<std::string> seen;
    EventHandler handler(const std::string &name)
    {
        return [this, name](const EventEnvelope &event) { seen.push_back(name + ":" + event.id.toStdString()); };
    }
};

// Connects `handler` to the events a claim hands out, as a screen connects its store.
void listen(const SessionStreamClaim *claim, EventHandler handler)
{
    // The claim is the context object as well as the sender, so the connection goes when the claim
    // is deleted.
    QObject::connect(claim, &SessionStreamClaim::eventArrived, claim, std::move(handler));
}

// The order of the members matters: the coordinator is built from the transport and the pauses, so
// both must be declared above it. It is also destroyed before them and before the owner. With the
// default draw of 0 the jitter takes nothing off, so tests can expect exact pauses.
struct Fixture {
    explicit Fixture(double jitterDraw = 0.0) : coordinator(transport, pauses.policy(jitterDraw)) {}

    QObject owner; // the screen that installs the handlers
    std::shared_ptr<FakeStreamTransport> transport = std::make_shared<FakeStreamTransport>();
    GatedPauses pauses;
    SessionStreamCoordinator coordinator;
    HandlerLog log;
};

std::vector<std::chrono::milliseconds> ms(std::initializer_list<int> values)
{
    std::vector<std::chrono::milliseconds> result;
    for (int value : values)
        result.emplace_back(value);
    return result;
}

} // namespace

// The same owner starts the same scope twice. The second claim takes the place of the first, so
// only h2 hears the event, while the stream stays open and the scope signal is not sent again.
// With two different owners both would hear it, as StartersOfOneScopeShareItsStream shows.
TEST(SessionStreamCoordinator, StartForTheOpenScopeOnlySwapsTheHandler)
{
    Fixture f;
    int scopeSignals = 0;
    QObject::connect(&f.coordinator, &SessionStreamCoordinator::activeScopeChanged, [&] { ++scopeSignals; });
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h1"));
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h2"));
    ASSERT_EQ(f.transport->calls.size(), 1u);
    EXPECT_EQ(scopeSignals, 1);
    emitEvent(f.transport->calls[0], envelope(u"e1"_s));
    deliverPosted();
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"h2:e1"}));
}

TEST(SessionStreamCoordinator, ScopesBecomeTheStreamQuery)
{
    struct Case {
        const char *name;
        Scope scope;
        VexlorQuery query;
    };
    // A session is filtered by aggregateId and one project's inbox by workspaceId. The inbox of
    // every project sends no filter at all, which is why its expected query is empty.
    const std::vector<Case> cases = {
        {"session", Scope::session(u"s-1"_s), {{u"aggregateId"_s, u"s-1"_s}}},
        {"inbox of every project", Scope::inbox(), {}},
        {"inbox of one project", Scope::inbox(u"W"_s), {{u"workspaceId"_s, u"W"_s}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        listen(f.coordinator.start(c.scope, &f.owner), f.log.handler("h"));
        ASSERT_EQ(f.transport->calls.size(), 1u);
        const auto &call = f.transport->calls[0];
        EXPECT_EQ(call.path, u"/events/stream"_s);
        EXPECT_EQ(call.query, c.query);
        EXPECT_EQ(call.auth, VexlorAuthRequirement::deployment);
        // A first open has no position, so it sends no id to resume after.
        EXPECT_EQ(call.lastEventId, std::nullopt);
        EXPECT_FALSE(call.handlers.onOpen || call.handlers.onComment);
        EXPECT_EQ(f.coordinator.activeScope(), c.scope);
    }
    // Kind and id both count when scopes are compared. If the session "W" equalled the inbox "W",
    // a switch between them would be taken for a second start of the open scope and would open no
    // stream.
    EXPECT_NE(Scope::inbox(), Scope::inbox(u"W"_s));
    EXPECT_NE(Scope::session(u"W"_s), Scope::inbox(u"W"_s));
}

TEST(SessionStreamCoordinator, AnotherScopeClosesTheOldStreamAndStartsAtTheLiveEdge)
{
    Fixture f;
    // The scope is read inside the signal, so the list shows what a listener sees at that moment
    // and not just the final state.
    std::vector<std::optional<Scope>> observed;
    QObject::connect(&f.coordinator, &SessionStreamCoordinator::activeScopeChanged,
                     [&] { observed.push_back(f.coordinator.activeScope()); });
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("a"));
    // Gives the old stream a position. If it leaked into the next scope, the second query would
    // carry afterSeq=9, counting from another session's log.
    f.transport->calls[0].subscription->seq = 9;
    listen(f.coordinator.startSession(u"B"_s, &f.owner), f.log.handler("b"));

    ASSERT_EQ(f.transport->calls.size(), 2u);
    EXPECT_EQ(f.transport->calls[0].subscription->cancelCount, 1);
    EXPECT_EQ(f.transport->calls[1].query, (VexlorQuery{{u"aggregateId"_s, u"B"_s}}));
    EXPECT_EQ(f.transport->calls[1].lastEventId, std::nullopt);
    // A switch sends two signals: the old scope is given up, leaving none for a moment, before the
    // new one becomes active. A listener must cope with the empty state in between.
    EXPECT_EQ(observed,
              (std::vector<std::optional<Scope>>{Scope::session(u"A"_s), std::nullopt, Scope::session(u"B"_s)}));
}

TEST(SessionStreamCoordinator, StopForAnotherScopeChangesNothing)
{
    Fixture f;
    listen(f.coordinator.startSession(u"B"_s, &f.owner), f.log.handler("b"));
    // A screen that leaves late names its own scope, so it cannot close the stream that has since
    // been opened for another.
    f.coordinator.stop(Scope::session(u"A"_s));
    EXPECT_EQ(f.transport->calls[0].subscription->cancelCount, 0);
    EXPECT_EQ(f.coordinator.activeScope(), Scope::session(u"B"_s));

    f.coordinator.stop(Scope::session(u"B"_s));
    EXPECT_EQ(f.transport->calls[0].subscription->cancelCount, 1);
    EXPECT_EQ(f.coordinator.activeScope(), std::nullopt);
    EXPECT_EQ(f.coordinator.subscription(), nullptr);
    // Sent on a stream that is already cancelled: the fake can still call its handlers, and the
    // coordinator has to drop the event.
    emitEvent(f.transport->calls[0], envelope(u"late"_s));
    deliverPosted();
    EXPECT_TRUE(f.log.seen.empty());
}

TEST(SessionStreamCoordinator, ReconnectResumesAfterTheLastReceivedEvent)
{
    Fixture f;
    // The count goes up even without a stream, so whoever watches it to reload is told either way.
    f.coordinator.reconnect(); // nothing active: only the count moves
    EXPECT_EQ(f.coordinator.reconnectGeneration(), 1);
    EXPECT_TRUE(f.transport->calls.empty());

    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h1"));
    // The position lives on the subscription. reconnect() has to read it there before it replaces
    // the stream: seq 7 turns into afterSeq=7 and the event id into the last event id of the next
    // open.
    f.transport->calls[0].subscription->seq = 7;
    f.transport->calls[0].subscription->eventId = u"E"_s;
    f.coordinator.reconnect();

    EXPECT_EQ(f.coordinator.reconnectGeneration(), 2);
    ASSERT_EQ(f.transport->calls.size(), 2u);
    EXPECT_EQ(f.transport->calls[0].subscription->cancelCount, 1);
    EXPECT_EQ(f.transport->calls[1].query, (VexlorQuery{{u"afterSeq"_s, u"7"_s}, {u"aggregateId"_s, u"A"_s}}));
    EXPECT_EQ(f.transport->calls[1].lastEventId, u"E"_s);
    EXPECT_EQ(f.coordinator.activeScope(), Scope::session(u"A"_s));
    // The claim made before the reconnect still serves, so h1 hears the new stream without
    // starting again.
    emitEvent(f.transport->calls[1], envelope(u"e8"_s));
    deliverPosted();
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"h1:e8"}));
}

TEST(SessionStreamCoordinator, LateEventOfAReplacedStreamReachesNoHandler)
{
    // The stream of session A, replaced by B's, still calls its handler (as one already in the
    // middle of a delivery would).
    Fixture f;
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("a"));
    listen(f.coordinator.startSession(u"B"_s, &f.owner), f.log.handler("b"));
    emitEvent(f.transport->calls[0], envelope(u"from-A"_s));
    deliverPosted();
    EXPECT_TRUE(f.log.seen.empty()) << "session A's event must not land in session B";

    // The same after stop() and a new start of the very same scope: the new screen's handler
    // must not get the old stream's leftovers.
    f.coordinator.stop();
    // The scope equals the one just stopped, so comparing scopes could not tell the old stream's
    // events from the new one's.
    listen(f.coordinator.startSession(u"B"_s, &f.owner), f.log.handler("b2"));
    emitEvent(f.transport->calls[1], envelope(u"from-B"_s));
    deliverPosted();
    EXPECT_TRUE(f.log.seen.empty());

    // A reconnect keeps the scope and the handler, and the event precedes the resume position
    // it reads, so it is still delivered rather than lost.
    f.coordinator.reconnect();
    // The third open belongs to b2, and the reconnect replaced it with a fourth. Its event still
    // counts because the same claim goes on; after a stop or a change of scope it would be
    // dropped, as above.
    emitEvent(f.transport->calls[2], envelope(u"before-reconnect"_s));
    deliverPosted();
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"b2:before-reconnect"}));
}

// What follows the control plane beside the screens (the project list) hears every event of the
// open stream after its claims, whichever scope is open; never one of a stream already replaced.
TEST(SessionStreamCoordinator, EveryDeliveredEventIsHeardBesideTheClaims)
{
    Fixture f;
    std::vector<std::string> heard;
    QObject::connect(&f.coordinator, &SessionStreamCoordinator::eventDelivered, &f.owner,
                     [&](const EventEnvelope &event) { heard.push_back("beside:" + event.id.toStdString()); });
    listen(f.coordinator.startInbox(std::nullopt, &f.owner),
           [&](const EventEnvelope &event) { heard.push_back("inbox:" + event.id.toStdString()); });
    emitEvent(f.transport->calls[0], envelope(u"w1"_s, EventType::workspaceUpdated));
    deliverPosted();
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("a"));
    emitEvent(f.transport->calls[0], envelope(u"late"_s, EventType::workspaceUpdated)); // the replaced stream's
    emitEvent(f.transport->calls[1], envelope(u"w2"_s, EventType::workspaceUpdated));
    deliverPosted();
    // For w1 the claim's handler comes before the listener beside it. The late event appears
    // nowhere, because its stream was replaced before the posted work ran. w2 is heard beside the
    // claims although a session is open by then.
    EXPECT_EQ(heard, (std::vector<std::string>{"inbox:w1", "beside:w1", "beside:w2"}));
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"a:w2"}));
}

TEST(SessionStreamCoordinator, FailedOpenKeepsTheScopeAndReportsTheError)
{
    Fixture f;
    // While this is set, the transport throws instead of opening. Such an attempt is not recorded
    // in calls, which is why the count further down is 2 after one failed and two successful
    // opens.
    f.transport->failOpen = std::make_exception_ptr(VexlorAPIError(u"invalid_request"_s, u"Bad URL"_s, 0));
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h"));
    EXPECT_EQ(f.coordinator.activeScope(), Scope::session(u"A"_s));
    EXPECT_EQ(f.coordinator.subscription(), nullptr);
    ASSERT_TRUE(f.coordinator.lastErrorMessage());
    EXPECT_TRUE(f.coordinator.lastErrorMessage()->contains(u"Bad URL"_s));
    EXPECT_TRUE(f.coordinator.isReopenPending()) << "a failed open is tried again, like a drop";
    EXPECT_EQ(f.coordinator.streamStatus(), SessionStreamCoordinator::StreamStatus::reconnecting);

    // Stopping takes away the pending reopen but not the message, so the reason can still be
    // shown. Only an open that succeeds clears it.
    f.coordinator.stop();
    EXPECT_TRUE(f.coordinator.lastErrorMessage()) << "stop() leaves the message";
    EXPECT_FALSE(f.coordinator.isReopenPending());

    f.transport->failOpen.reset();
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h"));
    f.coordinator.reconnect(); // after a failed open there is nothing to resume from
    ASSERT_EQ(f.transport->calls.size(), 2u);
    EXPECT_EQ(f.transport->calls[1].query, (VexlorQuery{{u"aggregateId"_s, u"A"_s}}));
    EXPECT_EQ(f.coordinator.lastErrorMessage(), std::nullopt) << "a successful open clears it";
}

TEST(SessionStreamCoordinator, StreamErrorKeepsTheDeadStreamUntilItReopens)
{
    Fixture f;
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h1"));
    f.transport->calls[0].handlers.onError(
        std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u"SSE HTTP 503"_s, 503)));
    deliverPosted();
    ASSERT_TRUE(f.coordinator.lastErrorMessage());
    EXPECT_TRUE(f.coordinator.lastErrorMessage()->contains(u"SSE HTTP 503"_s));
    // The failed stream is not cancelled at once: it stays as the current one until a reopen
    // replaces it.
    EXPECT_EQ(f.transport->calls[0].subscription->cancelCount, 0);

    // A start of the same scope does not hurry the reopen along, so a screen that starts again and
    // again cannot get round the pause. reconnect() is what opens at once.
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h2"));
    EXPECT_EQ(f.transport->calls.size(), 1u) << "the same scope only swaps the handler";
    EXPECT_TRUE(f.coordinator.isReopenPending()) << "and leaves the reopen on its way";

    f.coordinator.reconnect();
    ASSERT_EQ(f.transport->calls.size(), 2u);
    EXPECT_EQ(f.coordinator.lastErrorMessage(), std::nullopt);
    // A failure of the replaced stream that arrives late does not describe the new one.
    f.transport->calls[0].handlers.onError(
        std::make_exception_ptr(NetworkError(QNetworkReply::UnknownNetworkError, u"old"_s)));
    deliverPosted();
    EXPECT_EQ(f.coordinator.lastErrorMessage(), std::nullopt);
}

// Follows one stream through a drop, three reopens that fail and a fourth that holds, then drops
// it again to see where the pauses restart. Clean ends and errors take the same course and differ
// only in whether a message is reported.
TEST(SessionStreamCoordinator, ADroppedStreamReopensByItselfAfterAGrowingPause)
{
    using Status = SessionStreamCoordinator::StreamStatus;
    const auto ended = [](const FakeStreamTransport::Call &call) { call.handlers.onEnd(); };
    const auto failed = [](const FakeStreamTransport::Call &call) {
        call.handlers.onError(std::make_exception_ptr(NetworkError(QNetworkReply::RemoteHostClosedError, u"gone"_s)));
    };
    struct Case {
        const char *name;
        std::function<void(const FakeStreamTransport::Call &)> drop;
        std::optional<qint64> serverRetry;             // sent by the first stream before it drops
        std::vector<std::chrono::milliseconds> pauses; // three reopens in a row that fail, then one that holds
        bool errorReported;
    };
    // Each pause is twice the one before, starting from 1000 ms or from the time the server asked
    // for. A request for 5 ms is raised to 100 first and doubled after that, which gives 100, 200,
    // 400, 800 and not 5, 10, 20, 40.
    const std::vector<Case> cases = {
        {"ends cleanly", ended, std::nullopt, ms({1000, 2000, 4000, 8000}), false},
        {"fails", failed, std::nullopt, ms({1000, 2000, 4000, 8000}), true},
        {"server asks for 250 ms", ended, 250, ms({250, 500, 1000, 2000}), false},
        {"server asks for less than the floor", failed, 5, ms({100, 200, 400, 800}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h"));
        f.transport->calls[0].handlers.onConnected();
        if (c.serverRetry)
            f.transport->calls[0].handlers.onRetry(*c.serverRetry);
        deliverPosted();
        EXPECT_EQ(f.coordinator.streamStatus(), Status::live);
        // Sets the position after the stream is live and before it drops. The reopened streams
        // deliver nothing, so all three must still ask for what follows 7.
        f.transport->calls[0].subscription->seq = 7;
        f.transport->calls[0].subscription->eventId = u"E7"_s;

        c.drop(f.transport->calls[0]);
        deliverPosted();
        EXPECT_EQ(f.coordinator.streamStatus(), Status::reconnecting);
        EXPECT_EQ(f.coordinator.lastErrorMessage().has_value(), c.errorReported);
        // Three reopens fail, each after a longer pause, all resuming from the last delivered event.
        for (size_t attempt = 1; attempt <= 3; ++attempt) {
            // Asking for the pause may take some turns of the loop, so the test waits for it to
            // show up before it counts the opens or releases the gate.
            ASSERT_TRUE(waitUntil([&] { return f.pauses.pendingCount() == 1; }));
            EXPECT_EQ(f.transport->calls.size(), attempt) << "nothing reopens before its pause is over";
            f.pauses.releaseFirst();
            ASSERT_TRUE(waitUntil([&] { return f.transport->calls.size() == attempt + 1; }));
            const auto &reopened = f.transport->calls[attempt];
            EXPECT_EQ(reopened.query, (VexlorQuery{{u"afterSeq"_s, u"7"_s}, {u"aggregateId"_s, u"A"_s}}));
            EXPECT_EQ(reopened.lastEventId, u"E7"_s);
            EXPECT_EQ(f.coordinator.streamStatus(), Status::reconnecting);
            // The reopened stream fails before it reports a connection, so it does not count as a
            // success and the next pause goes on growing.
            failed(reopened);
            deliverPosted();
        }
        // The fourth holds: the stream is live again, and the next drop starts from the first pause.
        ASSERT_TRUE(waitUntil([&] { return f.pauses.pendingCount() == 1; }));
        f.pauses.releaseFirst();
        ASSERT_TRUE(waitUntil([&] { return f.transport->calls.size() == 5; }));
        f.transport->calls[4].handlers.onConnected();
        deliverPosted();
        EXPECT_EQ(f.coordinator.streamStatus(), Status::live);
        emitEvent(f.transport->calls[4], envelope(u"e8"_s));
        ended(f.transport->calls[4]);
        deliverPosted();
        ASSERT_TRUE(waitUntil([&] { return f.pauses.pendingCount() == 1; }));
        // The expected list is the four pauses followed by the first one again, such as 250, 500,
        // 1000, 2000, 250. Going live resets the growth but not the server's wish: only the first
        // stream sent it, and it still sets the pause after the fifth.
        EXPECT_EQ(f.pauses.intervals(), [&] {
            auto all = c.pauses;
            all.push_back(c.pauses.front());
            return all;
        }());
        EXPECT_EQ(f.log.seen, (std::vector<std::string>{"h:e8"}));
        EXPECT_EQ(f.coordinator.reconnectGeneration(), 0) << "reopening by itself is no reconnect";
        for (const auto &call : f.transport->calls)
            EXPECT_LE(call.subscription->cancelCount, 1);
        EXPECT_EQ(f.transport->openCount(), 1u) << "at most one stream at a time";
    }
}

// A stream that ends before its first event has no position of its own. Its reopen resumes after
// what the screen of its scope holds, the furthest of the two when the stream brought some; with no
// position at all it can only start at the live edge, and once it is live the screens reload what
// fell into the gap (not sooner: a reload before the new stream stands could miss some more).
TEST(SessionStreamCoordinator, AReopenResumesAfterWhatTheScreenHoldsOrReloadsOnceLive)
{
    // An error before onConnected stands for a reopen that the server refuses.
    const auto failed = [](const FakeStreamTransport::Call &call) {
        call.handlers.onError(std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u"503"_s, 503)));
    };
    struct Case {
        const char *name;
        Scope scope;
        std::optional<Scope> heldFor;   // the scope a screen says it holds events of
        std::optional<qint64> held;     // up to here
        std::optional<qint64> streamed; // the last event the ended stream delivered
        std::optional<std::string> afterSeq;
        qint64 reloads;
    };
    const Scope a = Scope::session(u"A"_s);
    // Held and streamed positions compete and the larger wins: 12 against 7 resumes after 12, and
    // 5 against 7 after 7. A position held for session B says nothing about A's log, so it is
    // ignored and A counts as having none, which costs one reload.
    const std::vector<Case> cases = {
        {"the conversation holds its log", a, a, 12, std::nullopt, "12", 0},
        {"the stream brought less than the conversation holds", a, a, 12, 7, "12", 0},
        {"the stream brought more than the conversation holds", a, a, 5, 7, "7", 0},
        {"nothing held, nothing brought", a, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
        {"held for another session", a, Scope::session(u"B"_s), 12, std::nullopt, std::nullopt, 1},
        {"the inbox", Scope::inbox(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        listen(f.coordinator.start(c.scope, &f.owner), f.log.handler("h"));
        f.transport->calls[0].handlers.onConnected();
        deliverPosted();
        // Reported while the stream is live, as a screen would once its log is loaded. The stream
        // itself may still have brought nothing.
        if (c.held)
            f.coordinator.holdsUpTo(*c.heldFor, *c.held);
        if (c.streamed) {
            f.transport->calls[0].subscription->seq = c.streamed;
            f.transport->calls[0].subscription->eventId = u"E%1"_s.arg(*c.streamed);
        }
        f.transport->calls[0].handlers.onEnd();
        deliverPosted();

        // The first reopen is refused, the second holds: both from the same position.
        for (size_t attempt = 1; attempt <= 2; ++attempt) {
            ASSERT_TRUE(waitUntil([&] { return f.pauses.pendingCount() == 1; }));
            f.pauses.releaseFirst();
            ASSERT_TRUE(waitUntil([&] { return f.transport->calls.size() == attempt + 1; }));
            const VexlorQuery &query = f.transport->calls[attempt].query;
            const auto afterSeq = query.find(u"afterSeq"_s);
            // A missing parameter becomes nullopt, so a reopen at the live edge is told apart from
            // one that sends some value.
            EXPECT_EQ(afterSeq == query.end() ? std::nullopt : std::optional(afterSeq->second.toStdString()),
                      c.afterSeq)
                << "reopen " << attempt;
            if (attempt == 1) {
                failed(f.transport->calls[attempt]);
                deliverPosted();
            }
        }
        // Two reopens have gone out by now and neither has connected, so even the cases that need
        // a reload have not asked for one.
        EXPECT_EQ(f.coordinator.reconnectGeneration(), 0) << "no reload before the new stream stands";
        f.transport->calls[2].handlers.onConnected();
        deliverPosted();
        // The count is the reload signal: it goes up by one where the reopen had no position and
        // stays at 0 where afterSeq already covers the gap.
        EXPECT_EQ(f.coordinator.reconnectGeneration(), c.reloads);
        // Only the reopen that came back without a position reloads, and only once.
        f.transport->calls[2].subscription->seq = 20;
        f.transport->calls[2].handlers.onEnd();
        deliverPosted();
        ASSERT_TRUE(waitUntil([&] { return f.pauses.pendingCount() == 1; }));
        f.pauses.releaseFirst();
        ASSERT_TRUE(waitUntil([&] { return f.transport->calls.size() == 4; }));
        f.transport->calls[3].handlers.onConnected();
        deliverPosted();
        EXPECT_EQ(f.coordinator.reconnectGeneration(), c.reloads);
        // The newest stream reached 20, which is beyond every held position in the table, so all
        // the cases resume from there.
        EXPECT_EQ(f.transport->calls[3].query.at(u"afterSeq"_s), u"20"_s);
    }
}

// While a pause runs there is no live stream but a reopen is on its way. Whatever is done in that
// time must call it off, or it would later open a stream nobody asked for, or a second one beside
// the new one.
TEST(SessionStreamCoordinator, StopOrActivationDuringAPause)
{
    struct Case {
        const char *name;
        std::function<void(Fixture &)> act;
        size_t callsAfter;
        std::optional<Scope> activeAfter;
    };
    // The expected number of opens includes the first stream: 1 means that nothing was opened
    // again, 2 that the action itself opened a stream without waiting for the pause.
    const std::vector<Case> cases = {
        {"stopped on purpose stays stopped", [](Fixture &f) { f.coordinator.stop(Scope::session(u"A"_s)); }, 1,
         std::nullopt},
        {"stop() stays stopped", [](Fixture &f) { f.coordinator.stop(); }, 1, std::nullopt},
        {"activation reopens at once", [](Fixture &f) { f.coordinator.reconnect(); }, 2, Scope::session(u"A"_s)},
        {"another scope replaces the pause", [](Fixture &f) { f.coordinator.startSession(u"B"_s, &f.owner); }, 2,
         Scope::session(u"B"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h"));
        f.transport->calls[0].handlers.onEnd();
        deliverPosted();
        ASSERT_TRUE(waitUntil([&] { return f.pauses.pendingCount() == 1; }));

        c.act(f);
        EXPECT_FALSE(f.coordinator.isReopenPending());
        // The pause is not released but has to go away by itself. If it stayed, letting it run out
        // could still lead to a reopen.
        ASSERT_TRUE(waitUntil([&] { return f.pauses.pendingCount() == 0; })) << "the pause is called off";
        EXPECT_EQ(f.transport->calls.size(), c.callsAfter);
        EXPECT_EQ(f.coordinator.activeScope(), c.activeAfter);
        // A late end of the first stream changes nothing either.
        f.transport->calls[0].handlers.onEnd();
        deliverPosted();
        EXPECT_FALSE(f.coordinator.isReopenPending());
        // One pause in all: the late end of a stream no longer in use must not ask for another.
        EXPECT_EQ(f.pauses.intervals().size(), 1u);
    }
}

// The steps in order: take the server's time, or 1000 ms without one, raised to at least 100;
// double it once per attempt; cap it; then take off up to a fifth for jitter.
TEST(SessionStreamCoordinator, RetryPolicyPauses)
{
    using std::chrono::milliseconds;
    struct Case {
        const char *name;
        int attempt;
        std::optional<milliseconds> serverRetry;
        double draw;
        milliseconds pause;
    };
    // Attempt 5 would give 1000 x 32 = 32000 and is capped at 30000. With half the jitter a tenth
    // goes off after the cap, leaving 27000; taken off before the cap it would be 28800. The cap
    // rises to the server's time when that is longer, so 60000 stays 60000. Attempt 400 shows that
    // the doubling must not overflow.
    const std::vector<Case> cases = {
        {"first", 0, std::nullopt, 0.0, milliseconds(1000)},
        {"doubles", 3, std::nullopt, 0.0, milliseconds(8000)},
        {"stops at the longest", 5, std::nullopt, 0.0, milliseconds(30000)},
        {"stays there", 400, std::nullopt, 0.0, milliseconds(30000)},
        {"jitter takes up to a fifth off", 1, std::nullopt, 1.0, milliseconds(1600)},
        {"half the jitter", 5, std::nullopt, 0.5, milliseconds(27000)},
        {"server's time first", 0, milliseconds(3000), 0.0, milliseconds(3000)},
        {"server's time doubled", 2, milliseconds(3000), 0.0, milliseconds(12000)},
        {"server's longer time is kept", 3, milliseconds(60000), 0.0, milliseconds(60000)},
        {"server's zero is raised to the floor", 0, milliseconds(0), 0.0, milliseconds(100)},
    };
    SessionStreamCoordinator::RetryPolicy policy;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        policy.random = [draw = c.draw] { return draw; };
        EXPECT_EQ(policy.pause(c.attempt, c.serverRetry), c.pause);
    }
    // Without a draw function the policy makes its own random draws, so only the range can be
    // checked: a fifth off 1000 leaves at least 800.
    policy.random = nullptr; // the process's generator: within the jitter's range
    for (int i = 0; i < 50; ++i) {
        const milliseconds pause = policy.pause(0, std::nullopt);
        EXPECT_GE(pause, milliseconds(800));
        EXPECT_LE(pause, milliseconds(1000));
    }
}

// Scopes form a stack of claims with the newest on top. The inbox stays claimed beneath the
// conversations and gets the stream back only when nothing is left above it.
TEST(SessionStreamCoordinator, WhenTheNewestScopeStopsTheOneBeforeItOpensAgain)
{
    Fixture f;
    QObject sidebar;
    QObject conversationA;
    QObject conversationB;
    listen(f.coordinator.startInbox(std::nullopt, &sidebar), f.log.handler("sidebar"));
    listen(f.coordinator.startSession(u"A"_s, &conversationA), f.log.handler("A"));
    ASSERT_EQ(f.transport->calls.size(), 2u);
    EXPECT_EQ(f.transport->calls[0].subscription->cancelCount, 1) << "one stream at a time";

    // A switch: B starts before A leaves, in the same turn. The inbox does not open in between.
    listen(f.coordinator.startSession(u"B"_s, &conversationB), f.log.handler("B"));
    // A's claim lies beneath B's by now, so removing it touches neither the open stream nor the
    // count.
    f.coordinator.stop(Scope::session(u"A"_s), &conversationA);
    deliverPosted();
    emitEvent(f.transport->calls[2], envelope(u"b1"_s));
    deliverPosted();
    ASSERT_EQ(f.transport->calls.size(), 3u);
    EXPECT_EQ(f.coordinator.activeScope(), Scope::session(u"B"_s));
    EXPECT_EQ(f.coordinator.reconnectGeneration(), 0);

    // B leaves with nothing after it: the inbox opens again at the live edge on the next turn,
    // counted as a reconnect so that the sidebar reloads what it missed.
    f.coordinator.stop(Scope::session(u"B"_s), &conversationB);
    // Between the stop and the next turn no scope is active. The wait leaves room for another
    // screen to start in the same turn without the inbox being opened and closed for nothing.
    EXPECT_EQ(f.coordinator.activeScope(), std::nullopt);
    EXPECT_EQ(f.transport->calls[2].subscription->cancelCount, 1);
    EXPECT_EQ(f.transport->calls.size(), 3u) << "not inside stop()";
    deliverPosted();
    ASSERT_EQ(f.transport->calls.size(), 4u);
    EXPECT_EQ(f.transport->calls[3].query, VexlorQuery{});
    EXPECT_EQ(f.transport->calls[3].lastEventId, std::nullopt);
    EXPECT_EQ(f.coordinator.activeScope(), Scope::inbox());
    // The inbox was without a stream while the conversations were open and has no position to
    // resume from, so its events from that time can only be had by a reload.
    EXPECT_EQ(f.coordinator.reconnectGeneration(), 1);
    emitEvent(f.transport->calls[3], envelope(u"i1"_s));
    deliverPosted();
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"B:b1", "sidebar:i1"}));

    // The sidebar leaving for good leaves nothing to come back to.
    f.coordinator.stop(Scope::inbox(), &sidebar);
    deliverPosted();
    EXPECT_EQ(f.coordinator.activeScope(), std::nullopt);
    EXPECT_EQ(f.transport->calls.size(), 4u);
}

TEST(SessionStreamCoordinator, StartersOfOneScopeShareItsStream)
{
    // The sidebar and the sessions screen both follow the inbox of every project.
    Fixture f;
    QObject sidebar;
    auto screen = std::make_unique<QObject>();
    listen(f.coordinator.startInbox(std::nullopt, &sidebar), f.log.handler("sidebar"));
    listen(f.coordinator.startInbox(std::nullopt, screen.get()), f.log.handler("screen"));
    ASSERT_EQ(f.transport->calls.size(), 1u);
    emitEvent(f.transport->calls[0], envelope(u"1"_s));
    deliverPosted();
    // The newest claim is served first: the screen started after the sidebar, so it comes before
    // it.
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"screen:1", "sidebar:1"}));

    // The screen leaves (by scope alone, as the screens do): the sidebar keeps the same stream.
    f.coordinator.stop(Scope::inbox());
    deliverPosted();
    emitEvent(f.transport->calls[0], envelope(u"2"_s));
    deliverPosted();
    EXPECT_EQ(f.transport->calls.size(), 1u);
    EXPECT_EQ(f.transport->calls[0].subscription->cancelCount, 0);
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"screen:1", "sidebar:1", "sidebar:2"}));
}

TEST(SessionStreamCoordinator, AnOwnerThatGoesWithoutStoppingGivesItsScopeBack)
{
    Fixture f;
    QObject sidebar;
    auto conversation = std::make_unique<QObject>();
    listen(f.coordinator.startInbox(std::nullopt, &sidebar), f.log.handler("sidebar"));
    listen(f.coordinator.startSession(u"A"_s, conversation.get()), f.log.handler("A"));
    // Destroys the owner without a stop(). The coordinator has to notice by itself and treat it
    // like one that left.
    conversation.reset();
    deliverPosted(); // the turn after it went, its scope is given back
    EXPECT_EQ(f.transport->calls[1].subscription->cancelCount, 1);
    deliverPosted(); // and on the next the scope below opens again
    ASSERT_EQ(f.transport->calls.size(), 3u);
    EXPECT_EQ(f.coordinator.activeScope(), Scope::inbox());
}

// A screen that goes without stopping may still be connected to the coordinator's signals while
// it is being destroyed: the stream it leaves closes only once it is gone.
TEST(SessionStreamCoordinator, AnOwnerBeingDestroyedHearsNothingOfTheScopeItGivesBack)
{
    class Screen : public QObject {
    public:
        explicit Screen(bool *destroying) : m_destroying(destroying) {}
        // Runs before the QObject part is destroyed, and Qt cuts an object's connections only in
        // that part. From here until then the screen is half gone but could still be called.
        ~Screen() override { *m_destroying = true; }

    private:
        bool *m_destroying;
    };
    Fixture f;
    QObject sidebar;
    bool destroying = false;
    int heardWhileDestroying = 0;
    auto conversation = std::make_unique<Screen>(&destroying);
    listen(f.coordinator.startInbox(std::nullopt, &sidebar), f.log.handler("sidebar"));
    listen(f.coordinator.startSession(u"A"_s, conversation.get()), f.log.handler("A"));
    // Adds 1 for a signal that arrives while the flag is set and 0 before that. The screen is the
    // context of each connection, so once it is gone nothing more is counted although the flag
    // stays true.
    for (auto signal : {&SessionStreamCoordinator::streamStatusChanged, &SessionStreamCoordinator::activeScopeChanged,
                        &SessionStreamCoordinator::reconnectGenerationChanged})
        QObject::connect(&f.coordinator, signal, conversation.get(), [&] { heardWhileDestroying += destroying; });

    conversation.reset();
    deliverPosted();
    deliverPosted();
    EXPECT_EQ(heardWhileDestroying, 0);
    EXPECT_EQ(f.transport->calls[1].subscription->cancelCount, 1);
    EXPECT_EQ(f.coordinator.activeScope(), Scope::inbox());
}

namespace {

class RecordingLiveActivity final : public LiveActivityControlling {
public:
    std::vector<std::vector<QString>> updates;

    QCoro::Task<> restoreActivities() override { co_return; }
    QCoro::Task<> refreshActivities() override { co_return; }
    QCoro::Task<> unusedOperation() override { co_return; }
    QCoro::Task<> updateSessionActivity(QString sessionId, std::optional<QString> projectId, QString title,
                                        QString projectName, QString phase, QString statusText) override
    {
        updates.push_back({sessionId, projectId.value_or(u"<none>"_s), title, projectName, phase, statusText});
        co_return;
    }
};

} // namespace

// Only session events with an active lifecycle status and a known session id lead to an update.
// The status gives both the phase and the text: awaiting_secret and paused keep the phase busy but
// say that attention is needed.
TEST(SessionStreamCoordinator, LifecycleEventsUpdateTheLiveActivity)
{
    const auto str = [](const char16_t *text) { return JSONValue(text); };
    struct Case {
        const char *name;
        EventEnvelope event;
        std::vector<QString> update; // empty: no update
    };
    // Sets the ids on the envelope itself. They come before a session id in the data, so "S2" wins
    // over "other" in the case that has both.
    auto withIds = [](EventEnvelope event, std::optional<QString> sessionId, std::optional<QString> workspaceId) {
        event.sessionId = std::move(sessionId);
        event.workspaceId = std::move(workspaceId);
        return event;
    };
    // A field that is absent gets a default, while one that is empty is kept: no title becomes
    // "Task", but an empty title stays empty. The project's name falls back first to the workspace
    // id and then to "Project".
    const std::vector<Case> cases = {
        {"busy with defaults",
         envelope(u"1"_s, EventType::sessionStatus,
                  {{u"lifecycleStatus"_s, str(u"busy")}, {u"sessionId"_s, str(u"S")}}),
         {u"S"_s, u"<none>"_s, u"Task"_s, u"Project"_s, u"busy"_s, u"Working"_s}},
        {"awaiting secret with title and project name",
         envelope(u"2"_s, EventType::sessionStatus,
                  {{u"lifecycleStatus"_s, str(u"awaiting_secret")},
                   {u"sessionId"_s, str(u"S")},
                   {u"title"_s, str(u"T")},
                   {u"workspaceDisplayName"_s, str(u"N")}}),
         {u"S"_s, u"<none>"_s, u"T"_s, u"N"_s, u"busy"_s, u"Needs attention"_s}},
        {"setting up: envelope ids win, empty title kept, project id as name",
         withIds(
             envelope(
                 u"3"_s, EventType::sessionCreated,
                 {{u"lifecycleStatus"_s, str(u"setting_up")}, {u"sessionId"_s, str(u"other")}, {u"title"_s, str(u"")}}),
             u"S2"_s, u"W"_s),
         {u"S2"_s, u"W"_s, u""_s, u"W"_s, u"setting_up"_s, u"Setting up"_s}},
        {"retrying",
         envelope(u"4"_s, EventType::sessionUpdated,
                  {{u"lifecycleStatus"_s, str(u"retrying")}, {u"sessionId"_s, str(u"S")}}),
         {u"S"_s, u"<none>"_s, u"Task"_s, u"Project"_s, u"retrying"_s, u"Retrying"_s}},
        {"paused",
         envelope(u"5"_s, EventType::sessionStatus,
                  {{u"lifecycleStatus"_s, str(u"paused")}, {u"sessionId"_s, str(u"S")}}),
         {u"S"_s, u"<none>"_s, u"Task"_s, u"Project"_s, u"busy"_s, u"Needs attention"_s}},
        {"idle is not active",
         envelope(u"6"_s, EventType::sessionStatus,
                  {{u"lifecycleStatus"_s, str(u"idle")}, {u"sessionId"_s, str(u"S")}}),
         {}},
        {"lifecycle that is not a string",
         envelope(u"7"_s, EventType::sessionStatus,
                  {{u"lifecycleStatus"_s, JSONValue(1)}, {u"sessionId"_s, str(u"S")}}),
         {}},
        {"no session id anywhere",
         envelope(u"8"_s, EventType::sessionUpdated, {{u"lifecycleStatus"_s, str(u"busy")}}),
         {}},
        {"other event types",
         envelope(u"9"_s, EventType::assistantTextDelta,
                  {{u"lifecycleStatus"_s, str(u"busy")}, {u"sessionId"_s, str(u"S")}}),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto controller = std::make_shared<RecordingLiveActivity>();
        f.coordinator.setLiveActivity(controller);
        listen(f.coordinator.startSession(u"S"_s, &f.owner), f.log.handler("h"));
        emitEvent(f.transport->calls[0], c.event);
        deliverPosted();
        // The live activity is an addition and no filter: an event that leads to no update, or
        // whose data cannot be used, still reaches the screen.
        EXPECT_EQ(f.log.seen.size(), 1u) << "the handler sees every event";
        if (c.update.empty())
            EXPECT_TRUE(controller->updates.empty());
        else
            EXPECT_EQ(controller->updates, (std::vector<std::vector<QString>>{c.update}));
    }
}

TEST(SessionStreamCoordinator, WithoutAControllerOnlyTheHandlerSeesEvents)
{
    Fixture f;
    EXPECT_NE(dynamic_cast<NoOpLiveActivityController *>(f.coordinator.liveActivity().get()), nullptr);
    // Null is accepted as "no controller". The event below would cause an update, so the
    // coordinator has to get past that point without one and still call the handler.
    f.coordinator.setLiveActivity(nullptr);
    listen(f.coordinator.startSession(u"S"_s, &f.owner), f.log.handler("h"));
    emitEvent(f.transport->calls[0],
              envelope(u"1"_s, EventType::sessionStatus,
                       {{u"lifecycleStatus"_s, JSONValue(u"busy")}, {u"sessionId"_s, JSONValue(u"S")}}));
    deliverPosted();
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"h:1"}));
}

TEST(SessionStreamCoordinator, ReconnectOverTheWireResumesWithAfterSeqAndLastEventId)
{
    LoopbackServer server;
    // The answer depends on the request: without a Last-Event-ID header the server sends one
    // event, with it only a comment line, which is not an event.
    server.setHandler([](const RecordedRequest &request) {
        ScriptedResponse response;
        response.contentType = "text/event-stream";
        // Keeps the connection open after the last chunk. If it ended, the coordinator would
        // reopen by itself and the request count below would no longer show just the reconnect.
        response.holdOpen = true;
        if (!request.hasHeader("Last-Event-ID"))
            response.chunks = {{"id: E\ndata: {\"id\":\"env-7\",\"type\":\"session.updated\",\"createdAt\":\"t\","
                                "\"data\":{},\"durable\":{\"aggregateID\":\"A\",\"seq\":7,\"version\":1}}\n\n",
                                std::chrono::milliseconds(0)}};
        else
            response.chunks = {{": resumed\n\n", std::chrono::milliseconds(0)}};
        return response;
    });
    SessionStreamCoordinator coordinator(std::make_shared<LoopbackStreamTransport>(server.url()));
    std::vector<QString> seen;
    listen(coordinator.startSession(u"A"_s, &coordinator),
           [&](const EventEnvelope &event) { seen.push_back(event.id); });
    // The event has to arrive before the reconnect, since it is what gives the stream a position.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    coordinator.reconnect();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2; }));

    const auto requests = server.requests();
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/events/stream?aggregateId=A");
    EXPECT_FALSE(requests[0].hasHeader("Last-Event-ID"));
    // The two positions come from different places: afterSeq is the seq in the event's durable
    // part, and the header repeats the id line of the stream, "E", not the envelope's own id
    // "env-7".
    EXPECT_EQ(requests[1].target, "/api/v1/events/stream?afterSeq=7&aggregateId=A");
    EXPECT_EQ(requests[1].header("Last-Event-ID"), "E");
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("Accept"), "text/event-stream");
        EXPECT_EQ(request.header("Cache-Control"), "no-cache");
    }
    coordinator.stop();
    EXPECT_EQ(seen, (std::vector<QString>{u"env-7"_s}));
}

// A receiver's work counts in the stream's share of a turn of the window's loop: one that takes
// longer than that share is handed one event a turn, and the loop gets to its other work (input,
// painting) in between, however many events wait.
TEST(SessionStreamCoordinator, AReceiversWorkCountsInTheStreamsShareOfATurn)
{
    constexpr int count = 20;
    std::string flood;
    // All twenty events go out in one chunk, so they are waiting together and nothing but the
    // coordinator's own limit spreads them over turns.
    for (int i = 1; i <= count; ++i)
        flood += "id: e" + std::to_string(i) + "\ndata: {\"id\":\"env-" + std::to_string(i) +
                 "\",\"type\":\"tool.progress\",\"createdAt\":\"t\",\"data\":{}}\n\n";
    LoopbackServer server;
    ScriptedResponse response;
    response.contentType = "text/event-stream";
    response.holdOpen = true;
    response.chunks = {{flood, 0ms}};
    server.enqueue(response);
    SessionStreamCoordinator coordinator(std::make_shared<LoopbackStreamTransport>(server.url()));

    // A turn ends when a marker posted during it comes through.
    QObject turns;
    bool markerPosted = false;
    int inThisTurn = 0;
    int mostInATurn = 0;
    int received = 0;
    listen(coordinator.startSession(u"A"_s, &coordinator), [&](const EventEnvelope &) {
        ++received;
        mostInATurn = std::max(mostInATurn, ++inThisTurn);
        // The first event of a turn posts one marker, and the flag stops the others from adding
        // more. Until the marker comes through, each further event raises the count, so two in one
        // turn would give a maximum of 2.
        if (!std::exchange(markerPosted, true)) {
            QMetaObject::invokeMethod(
                &turns,
                [&] {
                    markerPosted = false;
                    inThisTurn = 0;
                },
                Qt::QueuedConnection);
        }
        // Busy for longer than the stream's share of a turn.
        const auto until = std::chrono::steady_clock::now() + 2 * vexlor::detail::VexlorSSEHandoff::timePerTurn;
        // Spins for twice the share instead of returning to the loop, so a single event uses up
        // the turn and the next one has to wait.
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    // Twenty events each take a turn of their own with busy work in it, hence the long limit.
    ASSERT_TRUE(waitUntil([&] { return received == count; }, 30s));
    EXPECT_EQ(mostInATurn, 1) << "the events' work ran past the stream's share of a turn";
    coordinator.stop();
}

TEST(SessionStreamCoordinator, ReconnectAfterAFailedReopenResumesFromTheLastDeliveredPosition)
{
    Fixture f;
    listen(f.coordinator.startSession(u"A"_s, &f.owner), f.log.handler("h"));
    f.transport->calls[0].subscription->seq = 7;
    f.transport->calls[0].subscription->eventId = u"E7"_s;
    f.coordinator.reconnect();
    // This reopen fails (a 503, say) before it delivers anything: it has no position of its own.
    f.transport->calls[1].handlers.onError(
        std::make_exception_ptr(VexlorAPIError(u"service_unavailable"_s, u"SSE HTTP 503"_s, 503)));
    deliverPosted();
    // The stream being replaced has no position, so the coordinator must have kept 7 from the one
    // before it. Reading only the latest subscription would start at the live edge and miss
    // events.
    f.coordinator.reconnect();
    ASSERT_EQ(f.transport->calls.size(), 3u);
    EXPECT_EQ(f.transport->calls[2].query, (VexlorQuery{{u"afterSeq"_s, u"7"_s}, {u"aggregateId"_s, u"A"_s}}));
    EXPECT_EQ(f.transport->calls[2].lastEventId, u"E7"_s);

    // A stream that delivered more moves the position on.
    f.transport->calls[2].subscription->seq = 9;
    f.transport->calls[2].subscription->eventId = u"E9"_s;
    f.coordinator.reconnect();
    EXPECT_EQ(f.transport->calls[3].query, (VexlorQuery{{u"afterSeq"_s, u"9"_s}, {u"aggregateId"_s, u"A"_s}}));
    EXPECT_EQ(f.transport->calls[3].lastEventId, u"E9"_s);

    // Only a new scope starts at the live edge, and its reconnect has nothing to resume from.
    listen(f.coordinator.startSession(u"B"_s, &f.owner), f.log.handler("h"));
    f.coordinator.reconnect();
    // Six opens: the first, three reconnects for A, then the start of B and its reconnect. The
    // start of B must have dropped position 9, which belongs to A's log.
    ASSERT_EQ(f.transport->calls.size(), 6u);
    EXPECT_EQ(f.transport->calls[4].query, (VexlorQuery{{u"aggregateId"_s, u"B"_s}}));
    EXPECT_EQ(f.transport->calls[5].query, (VexlorQuery{{u"aggregateId"_s, u"B"_s}}));
    EXPECT_EQ(f.transport->calls[5].lastEventId, std::nullopt);
}

TEST(SessionStreamCoordinator, AHandlerWhoseOwnerIsGoneIsNeverCalled)
{
    Fixture f;
    auto screen = std::make_unique<QObject>();
    listen(f.coordinator.startSession(u"A"_s, screen.get()), f.log.handler("screen"));
    emitEvent(f.transport->calls[0], envelope(u"e1"_s));
    deliverPosted();
    screen.reset(); // without calling stop()
    // Sent after the owner is gone but before the turn in which its scope is given back; the next
    // event comes after that turn. Neither may reach the handler, which stands for code using the
    // destroyed screen.
    emitEvent(f.transport->calls[0], envelope(u"e2"_s));
    deliverPosted();
    emitEvent(f.transport->calls[0], envelope(u"e3"_s));
    deliverPosted();
    EXPECT_EQ(f.log.seen, (std::vector<std::string>{"screen:e1"}));
}

// A claim the coordinator no longer serves is deleted on the next turn, whichever way it ended; a
// coordinator that screens come and go on never piles them up.
TEST(SessionStreamCoordinator, AClaimThatEndsIsLetGoAndTheOnesStillHeldStay)
{
    using End = std::function<void(Fixture &, std::unique_ptr<QObject> &)>;
    struct Case {
        const char *name;
        End end;
        bool sidebarKept;
        qsizetype claimsLeft; // the sidebar's and any new one of the screen
    };
    // The sidebar's claim counts in what is left: a new start by the screen leaves two, ending
    // only the screen's claim leaves one, and stopping everything leaves none.
    const std::vector<Case> cases = {
        {"stopped",
         [](Fixture &f, std::unique_ptr<QObject> &screen) { f.coordinator.stop(Scope::session(u"A"_s), screen.get()); },
         true, 1},
        {"replaced by the screen's next start",
         [](Fixture &f, std::unique_ptr<QObject> &screen) { f.coordinator.startSession(u"B"_s, screen.get()); }, true,
         2},
        {"its screen destroyed", [](Fixture &, std::unique_ptr<QObject> &screen) { screen.reset(); }, true, 1},
        {"every scope stopped", [](Fixture &f, std::unique_ptr<QObject> &) { f.coordinator.stop(); }, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        QObject sidebar;
        auto screen = std::make_unique<QObject>();
        // A QPointer turns null when its object is deleted, so it can be asked afterwards whether
        // the claim still exists; a plain pointer would dangle.
        const QPointer<const SessionStreamClaim> sidebarClaim = f.coordinator.startInbox(std::nullopt, &sidebar);
        const QPointer<const SessionStreamClaim> claim = f.coordinator.startSession(u"A"_s, screen.get());
        ASSERT_TRUE(claim);

        c.end(f, screen);
        deliverPosted();
        // Outside a running event loop, Qt does not carry out deferred deletions along with the
        // other posted events, so they are asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(claim);
        EXPECT_EQ(bool(sidebarClaim), c.sidebarKept);
        // Claims are children of the coordinator, so counting them also finds any that were let go
        // of but never deleted.
        EXPECT_EQ(f.coordinator.findChildren<SessionStreamClaim *>().size(), c.claimsLeft);
    }
}

// The sidebar starts beneath the screens of the detail pane: it never takes the stream from one
// still shown, shares it when they follow the same scope, and gets it back (counted as a
// reconnect, so that it reloads) once they have all left.
TEST(SessionStreamCoordinator, TheSidebarWaitsBeneathTheScreensThatHoldTheStream)
{
    // A turn is a step of its own because giving the stream back waits for one: what happens
    // before it in a case happens in the same turn.
    enum class Op { show, leave, turn };
    struct Step {
        Op op;
        std::string screen; // unused for a turn of the event loop
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::optional<Scope> active;
        size_t opens;
        qint64 generation;
        std::vector<std::string> hearers; // of an event on the open stream, in the order called
    };
    const Step turn{Op::turn, {}};
    // The generation goes up only when the stream comes back to a sidebar that was waiting. In the
    // last case the sidebar leaves and starts afresh before that turn, so its own start is the
    // third open, nothing is counted, and the turn that follows must not open a fourth.
    const std::vector<Case> cases = {
        {"the sidebar alone", {{Op::show, "sidebar"}}, Scope::inbox(), 1, 0, {"sidebar"}},
        {"a conversation, then the sidebar shown again",
         {{Op::show, "A"}, {Op::show, "sidebar"}, turn},
         Scope::session(u"A"_s),
         1,
         0,
         {"A"}},
        {"the sidebar, then a conversation",
         {{Op::show, "sidebar"}, {Op::show, "A"}, turn},
         Scope::session(u"A"_s),
         2,
         0,
         {"A"}},
        {"the sidebar shown under a conversation that then leaves",
         {{Op::show, "A"}, {Op::show, "sidebar"}, {Op::leave, "A"}, turn},
         Scope::inbox(),
         2,
         1,
         {"sidebar"}},
        {"hidden and shown again under a conversation that then leaves",
         {{Op::show, "sidebar"},
          {Op::show, "A"},
          {Op::leave, "sidebar"},
          {Op::show, "sidebar"},
          turn,
          {Op::leave, "A"},
          turn},
         Scope::inbox(),
         3,
         1,
         {"sidebar"}},
        {"a switch between conversations under the sidebar",
         {{Op::show, "A"}, {Op::show, "sidebar"}, {Op::show, "B"}, {Op::leave, "A"}, turn},
         Scope::session(u"B"_s),
         2,
         0,
         {"B"}},
        {"the sessions screen of every project shares its stream",
         {{Op::show, "sessions"}, {Op::show, "sidebar"}, turn},
         Scope::inbox(),
         1,
         0,
         {"sessions", "sidebar"}},
        {"one project's sessions screen keeps its stream",
         {{Op::show, "project"}, {Op::show, "sidebar"}, turn},
         Scope::inbox(u"W"_s),
         1,
         0,
         {"project"}},
        {"one project's sessions screen leaves",
         {{Op::show, "project"}, {Op::show, "sidebar"}, {Op::leave, "project"}, turn},
         Scope::inbox(),
         2,
         1,
         {"sidebar"}},
        {"the sidebar hidden under a conversation that then leaves",
         {{Op::show, "A"}, {Op::show, "sidebar"}, {Op::leave, "sidebar"}, {Op::leave, "A"}, turn},
         std::nullopt,
         1,
         0,
         {}},
        {"shown again while the stream is on its way back to it",
         {{Op::show, "sidebar"},
          {Op::show, "A"},
          {Op::leave, "A"},
          {Op::leave, "sidebar"},
          {Op::show, "sidebar"},
          turn},
         Scope::inbox(),
         3,
         0,
         {"sidebar"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::map<std::string, Scope> scopes = {{"sidebar", Scope::inbox()},
                                                     {"sessions", Scope::inbox()},
                                                     {"project", Scope::inbox(u"W"_s)},
                                                     {"A", Scope::session(u"A"_s)},
                                                     {"B", Scope::session(u"B"_s)}};
        // A QObject cannot be copied or moved. The map builds each one in place on first use and
        // never moves it, so a screen keeps the same address as owner from its show to its leave.
        std::map<std::string, QObject> screens;
        for (const Step &step : c.steps) {
            if (step.op == Op::turn) {
                deliverPosted();
                continue;
            }
            const Scope &scope = scopes.at(step.screen);
            QObject *screen = &screens[step.screen];
            if (step.op == Op::leave)
                f.coordinator.stop(scope, screen);
            else if (step.screen == "sidebar")
                listen(f.coordinator.startBeneath(scope, screen), f.log.handler(step.screen));
            else
                listen(f.coordinator.start(scope, screen), f.log.handler(step.screen));
        }
        EXPECT_EQ(f.coordinator.activeScope(), c.active);
        EXPECT_EQ(f.transport->calls.size(), c.opens);
        // An active scope must have exactly one open stream, and without one nothing may be left
        // open.
        EXPECT_EQ(f.transport->openCount(), c.active ? 1u : 0u);
        EXPECT_EQ(f.coordinator.reconnectGeneration(), c.generation);
        if (c.active) {
            // The latest open is the current stream, so its event should reach just the claims of
            // the active scope.
            emitEvent(f.transport->calls.back(), envelope(u"e"_s));
            deliverPosted();
        }
        std::vector<std::string> hearers;
        // Cuts each entry at the colon: "sidebar:e" becomes "sidebar". The event is the same for
        // all, so only the names and their order are compared.
        for (const std::string &seen : f.log.seen)
            hearers.push_back(seen.substr(0, seen.find(':')));
        EXPECT_EQ(hearers, c.hearers);
    }
}
