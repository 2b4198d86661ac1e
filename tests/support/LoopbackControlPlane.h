#pragma once

#include "tests/support/Latch.h"
#include "tests/support/LoopbackServer.h"

#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::test {

// One request as the control plane understood it: the operation it names (empty when no route
// matches), its path parameters and its decoded query.
struct ControlPlaneRequest {
    RecordedRequest raw;
    std::string operationId;
    std::map<std::string, std::string> pathParameters;
    std::map<std::string, std::string> query;
    std::chrono::steady_clock::time_point at;

    std::string idempotencyKey() const { return raw.header("Idempotency-Key"); }
};

// A control plane of our own on 127.0.0.1 and a random port, for tests of the composed app: the
// REST routes the app calls answered from a small in-memory state (projects, sessions, their
// transcripts), a real text/event-stream with ids, keep-alives and resume (`afterSeq` and
// `Last-Event-ID`), a log of every request named by its operation, and faults on demand. Events
// are emitted from the test thread and reach every open stream whose scope they match.
//
// Lists are paged as the control plane pages them: a transcript oldest first, `limit` items (100
// without one) from where `cursor` points; a replay the events after `afterSeq`, `limit` of them;
// a page's `cursor.next` leads on while more remain. Answers go out uncompressed.
//
// Runs on the server's threads; every member may be called from any thread. Stops in its
// destructor (open streams are cut).
class LoopbackControlPlane {
public:
    static inline const std::string apiPrefix = "/api/v1";

    // A route's own answer; replaces the built-in one of its operation.
    using Route = std::function<ScriptedResponse(const ControlPlaneRequest &)>;

    // What the next matching requests get instead of their answer.
    struct Fault {
        int status = 503;
        std::chrono::milliseconds delay{0}; // before the answer (or the fault's status) is sent
        int times = 1;
        // With a delay only: the request is then answered normally.
        bool delayOnly = false;
        // The request waits here (logged already) until the test opens it, then goes on as above;
        // its answer is made only then, from the state as it is at that moment.
        std::shared_ptr<Latch> gate = nullptr;
        // With a gate: the answer is made as the request comes, from the state as it is then, and
        // waits at the gate before it is sent (a reply the service made before what happened since).
        bool answeredAsAsked = false;
        // An HTML page in place of the error body, as a proxy in front of the service answers.
        bool htmlBody = false;
        // In place of a status: the request is carried out, then its answer breaks off halfway
        // (the connection closes), as a proxy that drops it does. The change stands; the client
        // never learns of it.
        bool cutOffAnswer = false;
    };

    LoopbackControlPlane();
    ~LoopbackControlPlane();
    LoopbackControlPlane(const LoopbackControlPlane &) = delete;
    LoopbackControlPlane &operator=(const LoopbackControlPlane &) = delete;

    // "http://127.0.0.1:<port>", the base the app is configured with (the API prefix is its own).
    QUrl baseURL() const { return m_server.url(); }

    // ---- state ----
    void putWorkspace(Workspace workspace);
    void putSession(Session session);
    std::optional<Session> session(const QString &sessionId) const;
    void setTranscript(const QString &sessionId, std::vector<TranscriptItem> items);
    // Adds a row at the end of a session's transcript without an event, as work the agent stored
    // while no stream told of it: only a transcript page shows it.
    void storeTranscriptItem(const QString &sessionId, TranscriptItem item);
    void setCapabilities(Capabilities capabilities);
    // Every session the control plane created for a `session.create` (not the ones put).
    std::vector<Session> createdSessions() const;
    // Every project listed now (an archived one is gone).
    std::vector<Workspace> workspaces() const;
    // Every automation created so far, in order (those put first).
    std::vector<Automation> automations() const;
    // An automation of the project's list, as one created before the app started.
    void putAutomation(Automation automation);
    // Replaces the built-in answer of `operationId`.
    void route(const std::string &operationId, Route route);
    // When on, a question answered or cancelled through the API lands as on a control plane that
    // keeps its own books: the session is marked idle, and the log gets the "question.answered"
    // (or "question.cancelled") event with the request's data, then the control plane's own
    // "session.status" and "context.usage". Off by default: the answer is then only recorded.
    void announceAnswers(bool on);

    // ---- events ----
    // Appends an event to the log (with the next id "ev_<n>" and durable sequence n, the session as
    // its aggregate) and sends it to every open stream whose scope it matches. Returns it as sent.
    EventEnvelope emitEvent(EventType type, const QString &sessionId, JSONObject data);
    EventEnvelope emitEvent(EventEnvelope event);
    // Appends an event to the log as `emitEvent` does, but sends it to no stream: a stream that
    // skipped it (only a replay of the log brings it).
    EventEnvelope logEvent(EventType type, const QString &sessionId, JSONObject data);
    // Called on a server thread each time an event block is written to a stream.
    void setOnEventWritten(std::function<void(const EventEnvelope &)> callback);
    // The comment line sent while a stream is idle; `interval` between them.
    void setKeepAliveInterval(std::chrono::milliseconds interval);
    // The "retry:" field sent as a stream opens; none when absent.
    void setRetryHint(std::optional<std::chrono::milliseconds> hint);

    // ---- request log ----
    std::vector<ControlPlaneRequest> requests() const;
    std::vector<ControlPlaneRequest> requests(const std::string &operationId) const;
    size_t count(const std::string &operationId) const;
    // Requests per operation ("<unknown> METHOD path" for the ones no route matches).
    std::map<std::string, size_t> operationCounts() const;
    // The counts as lines "operation: n", for the test output.
    std::string describeCounts() const;
    // Forgets the log (not the state).
    void clearLog();

    // ---- streams ----
    // Streams being answered now: opened and not yet ended (a client that went away is noticed at
    // the next keep-alive).
    size_t openStreams() const;
    // Of those, the ones scoped to one session.
    size_t openStreamsFor(const QString &sessionId) const;
    // The stream requests scoped to one session, refused ones included.
    std::vector<ControlPlaneRequest> streamRequestsFor(const QString &sessionId) const;
    // Streams answered so far, refused ones included.
    size_t streamRequests() const { return count("events.stream"); }

    // ---- faults ----
    void failNext(const std::string &operationId, Fault fault);
    // Drops the faults still waiting for `operationId`: its requests are answered again.
    void clearFaults(const std::string &operationId);
    // Holds the next request of `operationId` back (logged already) until the returned latch
    // opens; it is then answered from the state as it is at that moment.
    std::shared_ptr<Latch> holdNext(const std::string &operationId);
    // Holds the next answer of `operationId` back until the returned latch opens: made from the
    // state as it is when the request comes, sent only then.
    std::shared_ptr<Latch> holdNextAnswer(const std::string &operationId);
    // Ends every open stream now, as a server going down for a restart does.
    void closeStreams();
    // The next `times` stream requests are answered with `status` and an error body.
    void refuseStreams(int times, int status = 503);
    // The control plane goes down (open streams are cut, every connection is refused) and comes up
    // again on the same address, its state as it was.
    void goDown() { m_server.goDown(); }
    void comeUp() { m_server.comeUp(); }

    // ---- idempotency keys ----
    // Off by default: a key already answered gets that answer back, whatever the request. On: as
    // the service keeps its keys, a key comes with the request it was first answered for, and
    // another request under it is refused with 409 and the service's own "idempotency_conflict".
    void compareKeyedRequests(bool on);
    // The service's window for keys has passed: every key is new again.
    void forgetIdempotencyKeys();
    // The event log as it stands, oldest first.
    std::vector<EventEnvelope> events() const;

private:
    struct Stream;
    ScriptedResponse answer(const RecordedRequest &request);
    ScriptedResponse builtIn(const ControlPlaneRequest &request);
    ScriptedResponse openStream(const ControlPlaneRequest &request);
    // With the lock held: the next event of the log for `stream`, as a block, or none.
    std::optional<std::string> nextBlock(Stream &stream);

    mutable std::mutex m_mutex;
    std::vector<ControlPlaneRequest> m_log;
    std::map<std::string, Route> m_routes;
    std::map<std::string, std::vector<Fault>> m_faults;
    int m_refuseStreams = 0;
    int m_refuseStatus = 503;
    bool m_announceAnswers = false;

    std::vector<Workspace> m_workspaces;
    std::vector<Session> m_sessions;
    std::vector<Session> m_created;
    std::vector<Automation> m_automations;
    std::map<QString, std::vector<TranscriptItem>> m_transcripts;
    Capabilities m_capabilities;
    // Answers already given to a key, so a retried request gets the same answer and changes nothing.
    std::map<std::string, ScriptedResponse> m_byIdempotencyKey;
    // With compareKeyedRequests: the request each of those keys was answered for.
    bool m_compareKeyedRequests = false;
    std::map<std::string, std::string> m_requestByIdempotencyKey;

    std::vector<EventEnvelope> m_events;
    // Each session's events in the log, as places in `m_events`, so that a replay starts where its
    // cursor points rather than walking the whole log; `ascending` while their numbers only grow.
    struct SessionLog {
        std::vector<size_t> at;
        bool ascending = true;
    };
    std::map<QString, SessionLog> m_logBySession;
    EventEnvelope append(EventEnvelope event, bool sent);
    // Stores the item in the session's transcript, in place of one with its id; the lock is held.
    void putItemLocked(const QString &sessionId, const TranscriptItem &item);
    // The ids of the events no stream sends (`logEvent`).
    QSet<QString> m_unsent;
    std::vector<std::shared_ptr<Stream>> m_streams;
    std::function<void(const EventEnvelope &)> m_onEventWritten;
    std::chrono::milliseconds m_keepAlive{200};
    std::optional<std::chrono::milliseconds> m_retryHint;
    qint64 m_nextNumber = 1;
    // Last: its threads call into the members above until it is gone.
    LoopbackServer m_server;
};

// Small builders for the records the control plane serves.
namespace ControlPlaneData {
Workspace workspace(const QString &id, const QString &displayName);
Session session(const QString &id, const QString &workspaceId, const QString &title,
                LifecycleStatusParent lifecycle = LifecycleStatusParent::idle);
TranscriptItem item(const QString &id, TranscriptItemType type, const QString &text, const QString &createdAt);
// "2026-01-01T10:MM:SSZ" for a number of seconds since 10:00.
QString timestamp(int seconds);
} // namespace ControlPlaneData

} // namespace vexlor::test
