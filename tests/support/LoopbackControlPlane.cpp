/*
 * Answers HTTP requests as a control plane would, from state held in memory, so client code can be
 * tested against a real local server. The server hands each request to answer(), which matches it
 * to a generated operation, logs it, applies a queued fault and then calls the test's own route or
 * builtIn(). Events go through append() into one log; open streams read it by position through
 * nextBlock(), and replay reads it by sequence. Server threads and the test share this state under
 * m_mutex, so helpers that take the lock must be called without it, and those that need it held
 * say so.
 */
#include "tests/support/LoopbackControlPlane.h"

#include "VexlorOS/client/GeneratedOperationMeta.h"
#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/ErrorEnvelope.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/JSONReaders.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <sstream>

using namespace Qt::StringLiterals;

namespace vexlor::test {

namespace {

// Cuts a path at its slashes and drops empty segments, so leading, trailing and doubled slashes do
// not count: "/sessions//s1/" gives "sessions" and "s1". Both the request path and the route
// patterns pass through here, which makes their segments comparable one by one.
std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        // An empty segment has end equal to start. The loop bound admits start equal to the size,
        // as after a trailing slash, and this test then adds nothing.
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// Undoes percent-encoding alone; a "+" stays a "+", since it means a space in queries but not in
// paths.
std::string decoded(const std::string &text)
{
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

// The operation whose method and route match, with its path parameters; empty when none does.
std::pair<std::string, std::map<std::string, std::string>> matchOperation(const std::string &method,
                                                                          const std::string &path)
{
    // rfind with position 0 tests for a prefix without searching the rest of the text. A path
    // outside the prefix gives an empty operation id, which answer() turns into a 404.
    if (path.rfind(LoopbackControlPlane::apiPrefix, 0) != 0)
        return {};
    const std::vector<std::string> parts =
        splitPath(std::string_view(path).substr(LoopbackControlPlane::apiPrefix.size()));
    // The rows are tried in table order and the first match wins, so where a literal and a
    // placeholder pattern both fit a path, their order in the table decides.
    for (const GeneratedOperationRow &row : generatedOperationRows) {
        if (row.method != method)
            continue;
        const std::vector<std::string> pattern = splitPath(row.path);
        if (pattern.size() != parts.size())
            continue;
        std::map<std::string, std::string> parameters;
        bool matches = true;
        for (size_t i = 0; i < parts.size() && matches; ++i) {
            // A segment in braces with a name between them takes whatever stands there. Decoding
            // comes after the split, so an encoded slash in an id stays inside its segment: for
            // "{sessionId}", "a%2Fb" gives sessionId "a/b". Literal segments are compared as they
            // were sent.
            if (pattern[i].size() > 2 && pattern[i].front() == '{' && pattern[i].back() == '}')
                parameters[pattern[i].substr(1, pattern[i].size() - 2)] = decoded(parts[i]);
            else
                matches = pattern[i] == parts[i];
        }
        if (matches)
            return {std::string(row.operationId), std::move(parameters)};
    }
    return {};
}

// A page size from a "limit" query: the default without one, nothing for one that is not a
// positive number (the control plane refuses those).
std::optional<qint64> pageLimit(const std::map<std::string, std::string> &query, qint64 fallback)
{
    const auto it = query.find("limit");
    if (it == query.end())
        return fallback;
    bool ok = false;
    const qint64 limit = QString::fromStdString(it->second).toLongLong(&ok);
    // The ok flag tells text that is not a number from a real value: "20" gives 20, while "0",
    // "-5" and "abc" give nothing, which the callers answer with 400.
    return ok && limit > 0 ? std::optional(limit) : std::nullopt;
}

// The number a cursor of ours carries after its prefix ("t:" for a transcript position, "e:" for
// the sequence a replay goes on after); nothing for a cursor we did not give.
std::optional<qint64> cursorNumber(const std::map<std::string, std::string> &query, std::string_view prefix)
{
    const auto it = query.find("cursor");
    // The prefix keeps the two kinds of cursor apart: "e:5" sent to the transcript route is
    // refused instead of being read as position 5.
    if (it == query.end() || it->second.rfind(prefix, 0) != 0)
        return std::nullopt;
    bool ok = false;
    const qint64 number = QString::fromStdString(it->second.substr(prefix.size())).toLongLong(&ok);
    return ok && number >= 0 ? std::optional(number) : std::nullopt;
}

// The inverse of cursorNumber: prefix "t:" and 100 give "t:100", which a later request hands back.
QString cursorText(std::string_view prefix, qint64 number)
{
    return QString::fromStdString(std::string(prefix)) + QString::number(number);
}

constexpr std::string_view transcriptCursor = "t:";
constexpr std::string_view replayCursor = "e:";
// What a list route gives when the request names no limit.
constexpr qint64 defaultPageLimit = 100;

// Splits a raw query into decoded names and values. A name without "=" gets an empty value, empty
// pairs are skipped, and of a repeated name the last value stays.
std::map<std::string, std::string> parseQuery(const std::string &query)
{
    std::map<std::string, std::string> values;
    std::stringstream stream(query);
    std::string pair;
    while (std::getline(stream, pair, '&')) {
        if (pair.empty())
            continue;
        const size_t equals = pair.find('=');
        std::string name = pair.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        // The plus signs must become spaces before the percent-decoding. "a+b%2Bc" then gives "a
        // b+c"; the other way round the encoded plus would be lost as a space too.
        std::replace(value.begin(), value.end(), '+', ' ');
        values[decoded(name)] = decoded(value);
    }
    return values;
}

template <class T> ScriptedResponse jsonAnswer(int status, const T &value)
{
    return ScriptedResponse::json(status, encodeJSON(value).toStdString());
}

// Builds a failure in the control plane's error envelope, so the client decodes it as it would a
// typed refusal.
ScriptedResponse errorAnswer(int status, ErrorCode code, const QString &message)
{
    ErrorEnvelope envelope;
    envelope.code = code;
    envelope.message = message;
    return jsonAnswer(status, envelope);
}

// Chooses the envelope code for injected faults and refused streams, where a test names just the
// status. Statuses without a case of their own, such as 500 or 503, count as the service being
// unavailable.
ErrorCode codeForStatus(int status)
{
    switch (status) {
    case 400:
        return ErrorCode::invalidRequest;
    case 401:
        return ErrorCode::unauthorizedDeployment;
    case 403:
        return ErrorCode::forbidden;
    case 404:
        return ErrorCode::notFound;
    case 409:
        return ErrorCode::conflict;
    case 429:
        return ErrorCode::rateLimited;
    default:
        return ErrorCode::serviceUnavailable;
    }
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Turns a decoding failure of any kind into an empty result, so a malformed body leads to a chosen
// answer instead of an exception that leaves the server's handler.
template <class T> std::optional<T> decodedBody(const std::string &body)
{
    try {
        return decodeJSON<T>(QByteArrayView(body.data(), qsizetype(body.size())));
    } catch (...) {
        return std::nullopt;
    }
}

using json::objectAt;

} // namespace

// One open event stream: its scope and how far through the log it has sent.
struct LoopbackControlPlane::Stream {
    // An empty scope lets events of every session through; a set one must equal the event's
    // session in nextBlock().
    std::optional<QString> aggregateId;
    std::optional<QString> workspaceId;
    // Index into m_events of the next event to look at, not a sequence number. It moves past
    // events that the scope leaves out as well.
    size_t position = 0;
    // Set by closeStreams() and read by the answer's finished callback, both under the lock.
    bool finished = false;
    // The text to send before any event; nextBlock() takes it out on its first call, so it is sent
    // once.
    std::optional<std::string> preamble;
    // Time of the last block handed out, whether event, preamble or keep-alive; the keep-alive
    // interval is measured from here.
    std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
};

// Sets the capabilities that are served until setCapabilities() replaces them, then installs the
// handler. The handler holds a bare pointer to this object, so the object must outlive the
// server's use of it.
LoopbackControlPlane::LoopbackControlPlane()
{
    m_capabilities.version = u"1"_s;
    m_capabilities.features = {u"ask_question.v2"_s, u"chat_secrets.v2"_s, u"suggestion_pills.v2"_s};
    m_server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

// Marks the open streams finished, so that answers held open can end instead of waiting for more
// events.
LoopbackControlPlane::~LoopbackControlPlane()
{
    closeStreams();
}

// Puts a workspace in place of the one with the same id. The new one goes to the end, so replacing
// a workspace also changes its place in workspace.list.
void LoopbackControlPlane::putWorkspace(Workspace workspace)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_workspaces, [&](const Workspace &w) { return w.id == workspace.id; });
    m_workspaces.push_back(std::move(workspace));
}

// Replaces a session in place when its id is known, else appends it. No event is sent: a client
// that is already streaming learns of the change when it next loads the session.
void LoopbackControlPlane::putSession(Session session)
{
    std::lock_guard lock(m_mutex);
    auto existing =
        std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session &s) { return s.id == session.id; });
    if (existing != m_sessions.end())
        *existing = std::move(session);
    else
        m_sessions.push_back(std::move(session));
}

void LoopbackControlPlane::putAutomation(Automation automation)
{
    std::lock_guard lock(m_mutex);
    m_automations.push_back(std::move(automation));
}

// Gives a copy taken under the lock, so the test can read it while server threads change the
// stored session.
std::optional<Session> LoopbackControlPlane::session(const QString &sessionId) const
{
    std::lock_guard lock(m_mutex);
    for (const Session &s : m_sessions)
        if (s.id == sessionId)
            return s;
    return std::nullopt;
}

// Replaces the session's whole transcript and sends no event, as if the items had been there
// before the client connected.
void LoopbackControlPlane::setTranscript(const QString &sessionId, std::vector<TranscriptItem> items)
{
    std::lock_guard lock(m_mutex);
    m_transcripts[sessionId] = std::move(items);
}

// Appends without looking for an item of the same id and without sending an event, unlike
// putItemLocked(), which replaces a known item.
void LoopbackControlPlane::storeTranscriptItem(const QString &sessionId, TranscriptItem item)
{
    std::lock_guard lock(m_mutex);
    m_transcripts[sessionId].push_back(std::move(item));
}

// Stores an item by id: a known one is overwritten where it stands, so an update keeps its place
// in the transcript, and a new one goes last. The caller holds the lock.
void LoopbackControlPlane::putItemLocked(const QString &sessionId, const TranscriptItem &item)
{
    std::vector<TranscriptItem> &items = m_transcripts[sessionId];
    auto known = std::find_if(items.begin(), items.end(), [&](const TranscriptItem &i) { return i.id == item.id; });
    if (known != items.end())
        *known = item;
    else
        items.push_back(item);
}

void LoopbackControlPlane::setCapabilities(Capabilities capabilities)
{
    std::lock_guard lock(m_mutex);
    m_capabilities = std::move(capabilities);
}

std::vector<Session> LoopbackControlPlane::createdSessions() const
{
    std::lock_guard lock(m_mutex);
    return m_created;
}

std::vector<Workspace> LoopbackControlPlane::workspaces() const
{
    std::lock_guard lock(m_mutex);
    return m_workspaces;
}

std::vector<Automation> LoopbackControlPlane::automations() const
{
    std::lock_guard lock(m_mutex);
    return m_automations;
}

// Puts a test's own answer in place of the built-in one for an operation. answer() copies the
// route and runs it without the lock, so it may call this object's methods. An empty route brings
// the built-in answer back.
void LoopbackControlPlane::route(const std::string &operationId, Route route)
{
    std::lock_guard lock(m_mutex);
    m_routes[operationId] = std::move(route);
}

EventEnvelope LoopbackControlPlane::emitEvent(EventType type, const QString &sessionId, JSONObject data)
{
    EventEnvelope event;
    event.type = type;
    event.sessionId = sessionId;
    event.data = std::move(data);
    return emitEvent(std::move(event));
}

// Records an event that open streams pass over but a replay still lists, which lets a test make a
// gap that the client has to find and fill.
EventEnvelope LoopbackControlPlane::logEvent(EventType type, const QString &sessionId, JSONObject data)
{
    EventEnvelope event;
    event.type = type;
    event.sessionId = sessionId;
    event.data = std::move(data);
    return append(std::move(event), false);
}

EventEnvelope LoopbackControlPlane::emitEvent(EventEnvelope event)
{
    return append(std::move(event), true);
}

// The one way into the event log. It numbers the event, fills in what the caller left out, keeps
// the transcript in step with streamed text, indexes the event for replay and returns it as
// stored. It takes the lock itself, so a caller that holds the lock must let go first.
EventEnvelope LoopbackControlPlane::append(EventEnvelope event, bool sent)
{
    std::lock_guard lock(m_mutex);
    // One counter serves all sessions, so the sequences within a session ascend but may have gaps:
    // events for A, B and A can get 7, 8 and 9, leaving A with 7 and 9.
    const qint64 number = m_nextNumber++;
    event.id = u"ev_%1"_s.arg(number);
    if (event.createdAt.isEmpty())
        event.createdAt = nowText();
    // A live-only event gets no durable reference, so replay does not list it. A reference set by
    // the caller is kept, which lets a test choose its own sequences. Otherwise event 7 gets id
    // "ev_7", sequence 7 and version 7.
    if (!event.durable && event.liveOnly != true)
        event.durable =
            DurableRef{.aggregateID = event.sessionId.value_or(QString()), .seq = number, .version = number};
    // Streams scoped to a workspace compare this field, so it is looked up from the stored
    // session. An event for a session that is not stored keeps it empty and does not reach those
    // streams.
    if (!event.workspaceId && event.sessionId) {
        for (const Session &s : m_sessions)
            if (s.id == *event.sessionId)
                event.workspaceId = s.workspaceId;
    }
    // The control plane keeps what the agent says: a later transcript load has the streamed text.
    if (event.type == EventType::assistantTextDelta && event.sessionId) {
        const QString *itemId = json::stringAt(event.data, u"itemId"_s);
        const QString *text = json::stringAt(event.data, u"text"_s);
        // A delta without an item id or text still goes into the log, but leaves the transcript
        // alone. For a known item "Hel" followed by "lo" ends as "Hello"; the first delta of an
        // unknown item creates it.
        if (itemId && text) {
            std::vector<TranscriptItem> &items = m_transcripts[*event.sessionId];
            auto known =
                std::find_if(items.begin(), items.end(), [&](const TranscriptItem &i) { return i.id == *itemId; });
            if (known != items.end() && known->text)
                known->text->append(*text); // in place: a long answer streams in many deltas
            else if (known != items.end())
                known->text = *text;
            else
                items.push_back(
                    ControlPlaneData::item(*itemId, TranscriptItemType::assistantNarrative, *text, event.createdAt));
        }
    }
    // The id is noted before the event joins the log, under the same lock, so no stream can meet
    // the event without knowing that it must be passed over.
    if (!sent)
        m_unsent.insert(event.id);
    if (event.sessionId && event.durable) {
        SessionLog &log = m_logBySession[*event.sessionId];
        // A caller's own sequence may be lower than the one before it. One such step clears the
        // flag for good, and replay then scans the session's whole log, since its binary search
        // needs ascending order.
        if (!log.at.empty() && m_events[log.at.back()].durable->seq > event.durable->seq)
            log.ascending = false;
        // Stores the index the event is about to get, so this must come before the push_back
        // below. The stored indexes hold as long as nothing is removed from m_events.
        log.at.push_back(m_events.size());
    }
    m_events.push_back(event);
    return event;
}

// The callback runs on the thread that feeds the stream and with the lock held, so it must not
// call methods here that take the lock.
void LoopbackControlPlane::setOnEventWritten(std::function<void(const EventEnvelope &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onEventWritten = std::move(callback);
}

// Streams that are already open follow the new interval too, because nextBlock() reads it on each
// call.
void LoopbackControlPlane::setKeepAliveInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_mutex);
    m_keepAlive = interval;
}

// The hint is written into a stream's preamble when the stream opens, so it reaches the streams
// opened after this call.
void LoopbackControlPlane::setRetryHint(std::optional<std::chrono::milliseconds> hint)
{
    std::lock_guard lock(m_mutex);
    m_retryHint = hint;
}

// Returns a copy of the log. Requests are logged before they are answered, so held, failed and
// unknown ones are in it as well.
std::vector<ControlPlaneRequest> LoopbackControlPlane::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<ControlPlaneRequest> LoopbackControlPlane::requests(const std::string &operationId) const
{
    std::lock_guard lock(m_mutex);
    std::vector<ControlPlaneRequest> matching;
    for (const ControlPlaneRequest &request : m_log)
        if (request.operationId == operationId)
            matching.push_back(request);
    return matching;
}

size_t LoopbackControlPlane::count(const std::string &operationId) const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_log.begin(), m_log.end(),
                                [&](const ControlPlaneRequest &r) { return r.operationId == operationId; }));
}

// Requests that matched no operation are counted by method and path, so that a wrong address shows
// up by itself in a failure message.
std::map<std::string, size_t> LoopbackControlPlane::operationCounts() const
{
    std::lock_guard lock(m_mutex);
    std::map<std::string, size_t> counts;
    for (const ControlPlaneRequest &request : m_log)
        ++counts[request.operationId.empty() ? "<unknown> " + request.raw.method + " " + request.raw.path
                                             : request.operationId];
    return counts;
}

// Takes no lock of its own: operationCounts() takes it and returns a copy, which is then turned
// into one line per operation.
std::string LoopbackControlPlane::describeCounts() const
{
    std::string text;
    for (const auto &[operation, n] : operationCounts())
        text += "  " + operation + ": " + std::to_string(n) + "\n";
    return text;
}

void LoopbackControlPlane::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

size_t LoopbackControlPlane::openStreams() const
{
    std::lock_guard lock(m_mutex);
    // The server's copy of a stream's answer holds it; an ended answer lets go of it.
    return size_t(std::count_if(m_streams.begin(), m_streams.end(),
                                [](const std::shared_ptr<Stream> &s) { return s.use_count() > 1; }));
}

// Leaves out streams marked finished even while the server still holds their answer, which
// openStreams() counts. A stream opened without an aggregateId is not counted for any session.
size_t LoopbackControlPlane::openStreamsFor(const QString &sessionId) const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_streams.begin(), m_streams.end(), [&](const std::shared_ptr<Stream> &s) {
        return s.use_count() > 1 && !s->finished && s->aggregateId == sessionId;
    }));
}

// Filters the copy that requests() returns, so it needs no lock and can move the matches out of
// it.
std::vector<ControlPlaneRequest> LoopbackControlPlane::streamRequestsFor(const QString &sessionId) const
{
    std::vector<ControlPlaneRequest> matching;
    for (ControlPlaneRequest &request : requests("events.stream")) {
        auto it = request.query.find("aggregateId");
        if (it != request.query.end() && it->second == sessionId.toStdString())
            matching.push_back(std::move(request));
    }
    return matching;
}

void LoopbackControlPlane::announceAnswers(bool on)
{
    std::lock_guard lock(m_mutex);
    m_announceAnswers = on;
}

// Faults queue up for each operation and are used in order, each for as many requests as its
// `times` says, before the next one comes up.
void LoopbackControlPlane::failNext(const std::string &operationId, Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults[operationId].push_back(fault);
}

void LoopbackControlPlane::clearFaults(const std::string &operationId)
{
    std::lock_guard lock(m_mutex);
    m_faults.erase(operationId);
}

// Holds the next request before its answer is made: the answer shows the state at the time the
// latch opens. Being delay-only, the fault leaves the answer itself as it would have been.
std::shared_ptr<Latch> LoopbackControlPlane::holdNext(const std::string &operationId)
{
    auto latch = std::make_shared<Latch>();
    failNext(operationId, {.delayOnly = true, .gate = latch});
    return latch;
}

// Makes the answer first and then holds it, so the client receives the state as it was when it
// asked. This stands for a slow answer that is out of date on arrival, which holdNext() cannot
// produce.
std::shared_ptr<Latch> LoopbackControlPlane::holdNextAnswer(const std::string &operationId)
{
    auto latch = std::make_shared<Latch>();
    failNext(operationId, {.delayOnly = true, .gate = latch, .answeredAsAsked = true});
    return latch;
}

// Marks the streams that are open now; each answer ends once the server asks its finished
// callback. Streams opened afterwards are not affected.
void LoopbackControlPlane::closeStreams()
{
    std::lock_guard lock(m_mutex);
    for (const std::shared_ptr<Stream> &stream : m_streams)
        stream->finished = true;
}

// Sets how many of the coming stream requests are refused. The number replaces what was left of an
// earlier call instead of adding to it.
void LoopbackControlPlane::refuseStreams(int times, int status)
{
    std::lock_guard lock(m_mutex);
    m_refuseStreams = times;
    m_refuseStatus = status;
}

void LoopbackControlPlane::compareKeyedRequests(bool on)
{
    std::lock_guard lock(m_mutex);
    m_compareKeyedRequests = on;
}

// Both maps share the same keys and are cleared together. After this a repeated key counts as new
// and its request is carried out again.
void LoopbackControlPlane::forgetIdempotencyKeys()
{
    std::lock_guard lock(m_mutex);
    m_byIdempotencyKey.clear();
    m_requestByIdempotencyKey.clear();
}

std::vector<EventEnvelope> LoopbackControlPlane::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

// Runs on the server's threads. The lock covers just the log entry and the choice of fault and
// route; waiting and answering happen without it, so a held request blocks neither other requests
// nor the test's own calls.
ScriptedResponse LoopbackControlPlane::answer(const RecordedRequest &raw)
{
    ControlPlaneRequest request;
    request.raw = raw;
    request.at = std::chrono::steady_clock::now();
    std::tie(request.operationId, request.pathParameters) = matchOperation(raw.method, raw.path);
    request.query = parseQuery(raw.query);

    std::optional<Fault> fault;
    Route route;
    {
        std::lock_guard lock(m_mutex);
        // Logged before any wait, so a test can see that a request has arrived while it is still
        // being held.
        m_log.push_back(request);
        auto faults = m_faults.find(request.operationId);
        if (faults != m_faults.end() && !faults->second.empty()) {
            Fault &next = faults->second.front();
            // The fault is copied before its count goes down, since the erase below destroys the
            // queued one. With `times` 2 the first request leaves 1 and the second removes the
            // fault.
            fault = next;
            if (--next.times <= 0)
                faults->second.erase(faults->second.begin());
        }
        if (auto custom = m_routes.find(request.operationId); custom != m_routes.end())
            route = custom->second;
    }
    // Comes after the logging, so unknown paths still show in operationCounts().
    if (request.operationId.empty())
        return errorAnswer(404, ErrorCode::notFound, u"no such route"_s);
    // The answer, and any change it makes to the state, comes before the wait. This branch returns
    // by itself, so the fault's status and cut-off settings play no part in it.
    if (fault && fault->gate && fault->answeredAsAsked) {
        ScriptedResponse made = route ? route(request) : builtIn(request);
        fault->gate->wait();
        made.delay += fault->delay;
        return made;
    }
    // A latch gives up after its own limit and its result is not looked at, so a request whose
    // latch is never opened goes on late instead of hanging.
    if (fault && fault->gate)
        fault->gate->wait();
    // An injected failure returns before the route or builtIn() runs, so the stored state stays as
    // it was and the client can retry a request that had no effect.
    if (fault && !fault->delayOnly && !fault->cutOffAnswer) {
        ScriptedResponse failed = errorAnswer(fault->status, codeForStatus(fault->status), u"injected fault"_s);
        // An HTML body stands for an error page from something in front of the service, which the
        // client cannot decode as an error envelope.
        if (fault->htmlBody) {
            failed.contentType = "text/html";
            failed.body = "<html><body><h1>" + std::to_string(fault->status) + "</h1></body></html>";
        }
        failed.delay = fault->delay;
        return failed;
    }
    ScriptedResponse response = route ? route(request) : builtIn(request);
    // Added to the delay that the route may have set itself, not put in its place.
    if (fault)
        response.delay += fault->delay;
    // The request has been carried out by now, but its answer breaks off halfway: of a 10-byte
    // body 5 bytes are sent before the connection is cut. The client cannot tell whether its
    // request took effect, which is the case idempotency keys are for.
    if (fault && fault->cutOffAnswer) {
        response.chunks = {{response.body.substr(0, response.body.size() / 2)}};
        response.body.clear();
        response.ending = ScriptedResponse::Ending::cut;
    }
    return response;
}

// Serves the operations from the stored state. The lock is held throughout, except where
// emitLocked or the stream branch lets go of it. An operation without a branch here falls through
// to the 404 at the end.
ScriptedResponse LoopbackControlPlane::builtIn(const ControlPlaneRequest &request)
{
    const std::string &op = request.operationId;
    auto parameter = [&](const char *name) {
        auto it = request.pathParameters.find(name);
        return it == request.pathParameters.end() ? QString() : QString::fromStdString(it->second);
    };
    auto queryValue = [&](const char *name) -> std::optional<QString> {
        auto it = request.query.find(name);
        if (it == request.query.end())
            return std::nullopt;
        return QString::fromStdString(it->second);
    };
    const std::string key = request.idempotencyKey();
    std::unique_lock lock(m_mutex);
    // What a key stands for: the operation's target and its body as JSON (so that the order of
    // the members does not count).
    auto keyedRequest = [&] {
        std::string body = request.raw.body;
        try {
            // Decoding and encoding again brings equal bodies to one form. A body that is not JSON
            // fails to decode and is then compared as the text it was sent as.
            body = encodeJSONValue(decodeJSONValue(QByteArrayView(request.raw.body))).toStdString();
        } catch (const std::exception &) {
        }
        return request.raw.method + " " + request.raw.path + " " + body;
    };
    if (!key.empty()) {
        // The operation is part of the map's key, so the same key sent to two operations means two
        // requests. A repeat gets the first answer as it was then and does not run the operation
        // again, so nothing is created twice.
        if (auto known = m_byIdempotencyKey.find(op + " " + key); known != m_byIdempotencyKey.end()) {
            // With the comparison on, a key that returns with another target or body is refused
            // with 409. With it off, the first answer is given whatever the repeat asks for.
            if (m_compareKeyedRequests && m_requestByIdempotencyKey[op + " " + key] != keyedRequest()) {
                ScriptedResponse refused = ScriptedResponse::json(
                    409,
                    R"({"code":"idempotency_conflict","message":"Idempotency-Key reused for a different request"})");
                return refused;
            }
            return known->second;
        }
    }
    // Stores an answer under its key when it succeeded. Refusals are not kept, so a retry with the
    // same key is tried afresh. It writes both maps and needs the lock held.
    auto remember = [&](ScriptedResponse response) {
        if (!key.empty() && response.status < 300) {
            m_byIdempotencyKey[op + " " + key] = response;
            m_requestByIdempotencyKey[op + " " + key] = keyedRequest();
        }
        return response;
    };
    // The pointer leads into m_sessions, so it holds as long as the lock does and nothing is added
    // to the list.
    auto findSession = [&](const QString &id) -> Session * {
        auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session &s) { return s.id == id; });
        return it == m_sessions.end() ? nullptr : &*it;
    };
    // Appends an event while the lock is held (emitEvent takes it itself).
    auto emitLocked = [&](EventType type, const QString &sessionId, JSONObject data) {
        EventEnvelope event;
        event.type = type;
        event.sessionId = sessionId;
        event.data = std::move(data);
        // append() takes the lock itself, so it has to be free here. While it is, other threads
        // may change the sessions and transcripts: pointers and references into them must not be
        // used after a call to this.
        lock.unlock();
        EventEnvelope sent = emitEvent(std::move(event));
        lock.lock();
        return sent;
    };

    if (op == "events.stream") {
        // openStream() takes the lock itself, so it must be released first.
        lock.unlock();
        return openStream(request);
    }
    if (op == "workspace.list") {
        WorkspaceList list;
        list.data = m_workspaces;
        return jsonAnswer(200, list);
    }
    if (op == "workspace.create") {
        std::optional<QString> name;
        // Reads the one member it needs from the plain JSON. A body that cannot be decoded, or a
        // displayName that is not a string, leaves the name empty and ends in the 400 below.
        try {
            const JSONObject body = decodeJSON<JSONObject>(QByteArrayView(request.raw.body));
            if (const auto entry = body.find(u"displayName"_s); entry != body.end() && entry->second.asString())
                name = *entry->second.asString();
        } catch (const std::exception &) {
        }
        if (!name)
            return errorAnswer(400, ErrorCode::invalidRequest, u"bad body"_s);
        Workspace created = ControlPlaneData::workspace(u"ws_new_%1"_s.arg(m_workspaces.size() + 1), *name);
        // The shared builder makes a workspace with a repository attached; a newly created project
        // has none yet, so this undoes it.
        created.repoAttached = false;
        created.repoFullName = std::nullopt;
        created.createdAt = created.updatedAt = nowText();
        m_workspaces.push_back(created);
        return remember(jsonAnswer(201, created));
    }
    if (op == "workspace.get") {
        for (const Workspace &w : m_workspaces)
            if (w.id == parameter("workspaceId"))
                return jsonAnswer(200, w);
        return errorAnswer(404, ErrorCode::notFound, u"no such project"_s);
    }
    if (op == "session.list") {
        SessionList list;
        const std::optional<QString> workspace = queryValue("workspaceId");
        for (const Session &s : m_sessions)
            if (!workspace || s.workspaceId == *workspace)
                list.data.push_back(s);
        // The timestamps are compared as text, newest first, which follows time for ISO texts of
        // one shape. Sessions with equal times come in no fixed order. The sort works on the
        // answer's list, so the stored order stays.
        std::sort(list.data.begin(), list.data.end(),
                  [](const Session &a, const Session &b) { return a.updatedAt > b.updatedAt; });
        return jsonAnswer(200, list);
    }
    // Interrupting, abandoning and patching answer with the session as it stands and change
    // nothing; a test that needs an effect sets a route for the operation.
    if (op == "session.get" || op == "session.interrupt" || op == "session.abandon" || op == "session.patch") {
        if (Session *s = findSession(parameter("sessionId")))
            return remember(jsonAnswer(200, *s));
        return errorAnswer(404, ErrorCode::notFound, u"no such session"_s);
    }
    if (op == "session.create") {
        const std::optional<SessionCreateRequest> body = decodedBody<SessionCreateRequest>(request.raw.body);
        if (!body)
            return errorAnswer(400, ErrorCode::invalidRequest, u"bad body"_s);
        // Numbered by the sessions created through this route, so ones put in by the test do not
        // shift it: the first is "ses_new_1".
        Session created =
            ControlPlaneData::session(u"ses_new_%1"_s.arg(m_created.size() + 1), body->workspaceId,
                                      body->title.value_or(u"New session"_s), LifecycleStatusParent::idle);
        created.runtime = body->runtime;
        created.location = body->location;
        if (body->model)
            created.model = *body->model;
        created.createdAt = created.updatedAt = nowText();
        m_sessions.push_back(created);
        // A second copy for createdSessions(), which keeps showing the session as it was created
        // whatever happens to the stored one later.
        m_created.push_back(created);
        return remember(jsonAnswer(201, created));
    }
    if (op == "session.prompt") {
        const QString sessionId = parameter("sessionId");
        const std::optional<PromptAdmitRequest> body = decodedBody<PromptAdmitRequest>(request.raw.body);
        const Session *target = findSession(sessionId);
        if (!target || !body)
            return errorAnswer(404, ErrorCode::notFound, u"no such session"_s);
        // The fallback uses the number the next event will take: with 12 next the message is
        // "msg_12" and its transcript item "tr_msg_12". The metadata below lets the client tie the
        // item to the message it sent.
        const QString messageId = body->messageId.value_or(u"msg_%1"_s.arg(m_nextNumber));
        // A session that runs on the user's computer gets its transcript from the runner.
        if (target->runtime != SessionRuntime::local) {
            TranscriptItem prompt =
                ControlPlaneData::item(u"tr_"_s + messageId, TranscriptItemType::userPrompt, body->text, nowText());
            prompt.meta = JSONObject{{u"messageId"_s, JSONValue(messageId)}};
            m_transcripts[sessionId].push_back(prompt);
        }
        // The item is stored before the event goes out, so a client that reloads the transcript on
        // hearing the event finds the prompt there. `target` must not be used from here on, since
        // the lock is let go in between.
        const EventEnvelope admitted =
            emitLocked(EventType::promptAdmitted, sessionId,
                       JSONObject{{u"messageId"_s, JSONValue(messageId)}, {u"text"_s, JSONValue(body->text)}});
        PromptAdmitReceipt receipt;
        receipt.messageId = messageId;
        receipt.sessionId = sessionId;
        // The receipt carries the sequence of the admission event, so the client can line it up
        // with what its stream or a replay brings.
        receipt.seq = admitted.durable ? admitted.durable->seq : 0;
        receipt.delivery = body->delivery;
        return remember(jsonAnswer(200, receipt));
    }
    if (op == "session.question.answer" || op == "session.question.cancel") {
        Session *s = findSession(parameter("sessionId"));
        if (!s)
            return errorAnswer(404, ErrorCode::notFound, u"no such session"_s);
        s->lifecycleStatus = LifecycleStatusParent::busy;
        s->listSignal = ListSignal::running;
        s->outstandingQuestion.reset();
        // Without announcements the session stays busy and no event is sent, so the test decides
        // what follows. With them the turn ends at once: the answer, the idle status and the
        // context usage go out in that order.
        if (!m_announceAnswers)
            return remember(jsonAnswer(200, *s));
        s->lifecycleStatus = LifecycleStatusParent::idle;
        // Copied because emitLocked lets go of the lock, after which `s` may point at a session
        // that has moved. The answer is made from this copy too.
        const Session answered = *s;
        JSONObject data;
        try {
            const JSONValue body = decodeJSONValue(QByteArrayView(request.raw.body));
            if (body.asObject())
                data = *body.asObject();
        } catch (const std::exception &) {
            return errorAnswer(400, ErrorCode::invalidRequest, u"bad body"_s);
        }
        const QString sessionId = answered.id;
        emitLocked(op == "session.question.answer" ? EventType::questionAnswered : EventType::questionCancelled,
                   sessionId, std::move(data));
        emitLocked(EventType::sessionStatus, sessionId, JSONObject{{u"lifecycleStatus"_s, JSONValue(u"idle"_s)}});
        emitLocked(EventType::contextUsage, sessionId,
                   JSONObject{{u"contextLimit"_s, JSONValue(qint64(200000))},
                              {u"promptContextTokens"_s, JSONValue(qint64(1200))}});
        return remember(jsonAnswer(200, answered));
    }
    if (op == "session.transcript.get") {
        // Oldest first, `limit` items from where the cursor points; `next` leads on while more remain.
        const std::optional<qint64> limit = pageLimit(request.query, defaultPageLimit);
        // No cursor means the start, while a cursor that cannot be read gives nothing and is
        // refused below, so a client's mistake does not pass for a first page.
        const std::optional<qint64> from =
            request.query.count("cursor") ? cursorNumber(request.query, transcriptCursor) : std::optional<qint64>(0);
        if (!limit)
            return errorAnswer(400, ErrorCode::invalidRequest, u"bad limit"_s);
        if (!from)
            return errorAnswer(400, ErrorCode::invalidCursor, u"bad cursor"_s);
        const std::vector<TranscriptItem> &items = m_transcripts[parameter("sessionId")];
        // A position past the end gives an empty page. The limit is cut to what remains before it
        // is added, so a huge one cannot overflow. With 250 items and the default of 100, the
        // pages are 0 to 99 with next "t:100", 100 to 199 with "t:200", then 50 items and no
        // cursor.
        const size_t begin = std::min(size_t(*from), items.size());
        const size_t end = begin + std::min(size_t(*limit), items.size() - begin);
        TranscriptPage page;
        page.data.assign(items.begin() + qsizetype(begin), items.begin() + qsizetype(end));
        if (end < items.size())
            page.cursor.next = cursorText(transcriptCursor, qint64(end));
        return jsonAnswer(200, page);
    }
    if (op == "session.events.replay" || op == "events.replay") {
        const QString aggregate =
            op == "events.replay" ? queryValue("aggregateId").value_or(QString()) : parameter("sessionId");
        const std::optional<qint64> limit = pageLimit(request.query, defaultPageLimit);
        if (!limit)
            return errorAnswer(400, ErrorCode::invalidRequest, u"bad limit"_s);
        // Starts at -1 so that an event with sequence 0 is included when the request names no
        // starting point.
        qint64 after = queryValue("afterSeq").value_or(u"-1"_s).toLongLong();
        if (request.query.count("cursor")) {
            const std::optional<qint64> resume = cursorNumber(request.query, replayCursor);
            if (!resume)
                return errorAnswer(400, ErrorCode::invalidCursor, u"bad cursor"_s);
            // The later of the two wins, so a client can repeat its first afterSeq with each
            // cursor without being sent back to the start.
            after = std::max(after, *resume);
        }
        EventReplayPage page;
        page.aggregateId = aggregate;
        // Stands in for a session that has no events, so that asking about one does not add an
        // entry to the map.
        static const SessionLog noEvents;
        const auto found = m_logBySession.find(aggregate);
        const SessionLog &log = found == m_logBySession.end() ? noEvents : found->second;
        auto from = log.at.begin();
        // In an ascending log a binary search skips what the client already has. Otherwise the
        // loop starts at the beginning and its own test drops the earlier events.
        if (log.ascending)
            from = std::partition_point(log.at.begin(), log.at.end(),
                                        [&](size_t at) { return m_events[at].durable->seq <= after; });
        for (auto at = from; at != log.at.end(); ++at) {
            const EventEnvelope &event = m_events[*at];
            if (event.durable->seq <= after)
                continue;
            // A page is found full when one more event is due, so `next` appears just when
            // something remains. With sequences 3, 5 and 9 and a limit of 2, the first page has 3
            // and 5 with next "e:5", and the second has 9 and no cursor.
            if (qint64(page.data.size()) == *limit) {
                page.cursor.next = cursorText(replayCursor, page.data.back().durable->seq);
                break;
            }
            page.data.push_back(event);
        }
        return jsonAnswer(200, page);
    }
    if (op == "session.context.get") {
        ContextUsage usage;
        usage.contextLimit = 200000;
        usage.promptContextTokens = 1200;
        usage.model = ModelRef{.modelID = u"model-a"_s, .providerID = u"vexlor"_s, .variant = std::nullopt};
        usage.updatedAt = nowText();
        return jsonAnswer(200, usage);
    }
    if (op == "session.runner.claim") {
        const std::optional<RunnerClaimRequest> body = decodedBody<RunnerClaimRequest>(request.raw.body);
        // Every claim succeeds with generation 1 and a lease of ten minutes, whoever holds the
        // session. An unreadable body leads to an empty runner id, not to a refusal.
        RunnerLease lease;
        lease.generation = 1;
        lease.runnerId = body ? body->runnerId : QString();
        lease.sessionId = parameter("sessionId");
        lease.leaseExpiresAt = QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate);
        return remember(jsonAnswer(200, lease));
    }
    if (op == "session.runner.append") {
        const QString sessionId = parameter("sessionId");
        const std::optional<RunnerAppendRequest> body = decodedBody<RunnerAppendRequest>(request.raw.body);
        if (!body)
            return errorAnswer(400, ErrorCode::invalidRequest, u"bad body"_s);
        RunnerAppendResult result;
        // The body is a local copy, so the loop stays valid while emitLocked lets go of the lock.
        // Events from other threads may land between two of these. Each runner event is handled by
        // the first payload it carries, in the order of the branches.
        for (const RunnerEvent &runnerEvent : body->events) {
            ++result.accepted;
            result.lastClientSeq = std::max(result.lastClientSeq, runnerEvent.clientSeq);
            // What the runner reports becomes the session's own events, as viewers see them.
            if (runnerEvent.status) {
                // The session is looked up anew for each event, because its address may have
                // changed since the last emit. A status text that is not known leaves the stored
                // status alone, but the event is relayed all the same.
                if (Session *s = findSession(sessionId))
                    if (const QString *status = json::stringAt(*runnerEvent.status, u"lifecycleStatus"_s))
                        if (auto lifecycle = fromRaw<LifecycleStatusParent>(*status))
                            s->lifecycleStatus = *lifecycle;
                emitLocked(EventType::sessionStatus, sessionId, *runnerEvent.status);
            } else if (runnerEvent.transcript) {
                JSONObject data = *runnerEvent.transcript;
                TranscriptItem item;
                // An item sent without an id gets one from the runner's own sequence: clientSeq 4
                // gives "tr_runner_4".
                item.id = json::stringAt(data, u"id"_s) ? *json::stringAt(data, u"id"_s)
                                                        : u"tr_runner_%1"_s.arg(runnerEvent.clientSeq);
                const QString *type = json::stringAt(data, u"type"_s);
                // A missing or unknown type is stored as the assistant's narrative, so the text is
                // kept.
                item.type = type ? fromRaw<TranscriptItemType>(*type).value_or(TranscriptItemType::assistantNarrative)
                                 : TranscriptItemType::assistantNarrative;
                if (const QString *text = json::stringAt(data, u"text"_s))
                    item.text = *text;
                if (const JSONObject *meta = objectAt(data, u"meta"_s))
                    item.meta = *meta;
                item.createdAt = nowText();
                // Stored before the event goes out, so a transcript loaded on hearing of it
                // already has the item. Sending the same id again updates the item.
                putItemLocked(sessionId, item);
                // Relayed as the control plane relays an item: its kind under "transcriptType".
                if (type) {
                    // `type` points into `data`, so the text must be copied before the erase
                    // destroys it.
                    const QString kind = *type;
                    data.erase(u"type"_s);
                    data.insert_or_assign(u"transcriptType"_s, JSONValue(kind));
                }
                // Added whether or not the runner sent an id, so viewers can match the live event
                // to the item in the transcript, including under a made-up id.
                data.insert_or_assign(u"itemId"_s, JSONValue(item.id));
                emitLocked(EventType::transcriptItem, sessionId, std::move(data));
            } else if (runnerEvent.plan) {
                // The runner's plan, as the session's one plan item: each update replaces it, its
                // payload the item's metadata as the runner sent it.
                TranscriptItem item;
                // The id depends on the session alone, which is what makes each later plan replace
                // the one before.
                item.id = u"tr_plan_"_s + sessionId;
                item.type = TranscriptItemType::planProjection;
                item.meta = *runnerEvent.plan;
                item.createdAt = nowText();
                putItemLocked(sessionId, item);
                // Live, as the control plane relays an item: its fields beside its kind and id.
                JSONObject data = *runnerEvent.plan;
                data.insert_or_assign(u"itemId"_s, JSONValue(item.id));
                data.insert_or_assign(u"transcriptType"_s, JSONValue(u"plan_projection"_s));
                emitLocked(EventType::transcriptItem, sessionId, std::move(data));
            } else if (runnerEvent.question) {
                // The runner's question, as every viewer of the session sees it asked.
                emitLocked(EventType::questionAsked, sessionId, *runnerEvent.question);
            } else if (runnerEvent.event) {
                const QString *type = json::stringAt(*runnerEvent.event, u"type"_s);
                const JSONObject *data = objectAt(*runnerEvent.event, u"data"_s);
                // An event whose type is missing or unknown is not relayed, though it has been
                // counted as accepted above. One without data is sent with an empty object.
                if (auto eventType = type ? fromRaw<EventType>(*type) : std::nullopt)
                    emitLocked(*eventType, sessionId, data ? *data : JSONObject{});
            }
        }
        return jsonAnswer(200, result);
    }
    if (op == "subagent.list") {
        return jsonAnswer(200, SubagentList{});
    }
    if (op == "capabilities.get") {
        return jsonAnswer(200, m_capabilities);
    }
    if (op == "github.connection.get") {
        GithubConnectionStatus status;
        status.state = u"connected"_s;
        status.accountLogin = u"octo"_s;
        return jsonAnswer(200, status);
    }
    if (op == "models.list") {
        CatalogList catalog;
        CatalogEntry entry;
        entry.available = true;
        entry.displayName = u"Model A"_s;
        entry.modelID = u"model-a"_s;
        entry.providerID = u"vexlor"_s;
        catalog.data.push_back(entry);
        return jsonAnswer(200, catalog);
    }
    if (op == "models.default.get") {
        DefaultModel model;
        model.model = ModelRef{.modelID = u"model-a"_s, .providerID = u"vexlor"_s, .variant = std::nullopt};
        return jsonAnswer(200, model);
    }
    if (op == "notificationPreferences.get") {
        return jsonAnswer(200, NotificationPreferences{});
    }
    if (op == "workspace.delete") {
        // The number erased tells whether the workspace was there. Its sessions are left in place.
        const auto erased =
            std::erase_if(m_workspaces, [&](const Workspace &w) { return w.id == parameter("workspaceId"); });
        if (erased == 0)
            return errorAnswer(404, ErrorCode::notFound, u"no such project"_s);
        ScriptedResponse done;
        done.status = 204;
        return remember(done);
    }
    if (op == "automation.list") {
        AutomationList list;
        const std::optional<QString> workspace = queryValue("workspaceId");
        for (const Automation &a : m_automations)
            if (!workspace || a.workspaceId == *workspace)
                list.data.push_back(a);
        return jsonAnswer(200, list);
    }
    if (op == "automation.create") {
        const std::optional<AutomationCreateRequest> body = decodedBody<AutomationCreateRequest>(request.raw.body);
        if (!body)
            return errorAnswer(400, ErrorCode::invalidRequest, u"bad body"_s);
        Automation created;
        created.id = u"auto_%1"_s.arg(m_automations.size() + 1);
        created.workspaceId = body->workspaceId;
        created.name = body->name;
        created.prompt = body->prompt;
        created.cron = body->cron;
        created.timezone = body->timezone;
        created.model = body->model;
        created.enabled = body->enabled.value_or(true);
        created.createdAt = created.updatedAt = nowText();
        m_automations.push_back(created);
        return remember(jsonAnswer(201, created));
    }
    if (op == "automation.get") {
        for (const Automation &a : m_automations)
            if (a.id == parameter("automationId"))
                return jsonAnswer(200, a);
        return errorAnswer(404, ErrorCode::notFound, u"no such automation"_s);
    }
    if (op == "automation.runs.list") {
        return jsonAnswer(200, AutomationRunList{});
    }
    if (op == "health.get" || op == "ready.get") {
        return ScriptedResponse::json(200, R"({"status":"ok"})");
    }
    // Reached by operations that exist in the generated table but have no branch here. The message
    // differs from that of an unknown path, which tells a test that it needs a route of its own.
    return errorAnswer(404, ErrorCode::notFound, u"not served by this control plane"_s);
}

// Opens an event stream: it works out where in the log to begin, writes the preamble and returns
// an answer that stays open and draws its text from nextBlock(). A refused request registers no
// stream and uses up one refusal.
ScriptedResponse LoopbackControlPlane::openStream(const ControlPlaneRequest &request)
{
    std::lock_guard lock(m_mutex);
    if (m_refuseStreams > 0) {
        --m_refuseStreams;
        return errorAnswer(m_refuseStatus, codeForStatus(m_refuseStatus), u"stream refused"_s);
    }
    auto stream = std::make_shared<Stream>();
    if (auto it = request.query.find("aggregateId"); it != request.query.end())
        stream->aggregateId = QString::fromStdString(it->second);
    if (auto it = request.query.find("workspaceId"); it != request.query.end())
        stream->workspaceId = QString::fromStdString(it->second);

    // Resume: after the sequence asked for, or after the event whose id came back; else the live edge.
    stream->position = m_events.size();
    std::optional<qint64> afterSeq;
    if (auto it = request.query.find("afterSeq"); it != request.query.end())
        afterSeq = QString::fromStdString(it->second).toLongLong();
    const std::string lastEventId = request.raw.header("Last-Event-ID");
    if (!lastEventId.empty()) {
        const QString id = QString::fromStdString(lastEventId);
        // An id that is not in the log leaves the stream at the live edge. With "ev_1" to "ev_5"
        // logged, "ev_3" puts it at index 3, so "ev_4" comes next.
        for (size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i].id == id)
                stream->position = i + 1;
    }
    if (afterSeq) {
        size_t position = m_events.size();
        // Finds the first event in the log, of any session, whose sequence is past the one asked
        // for. Live-only events have no sequence and cannot be that event.
        for (size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i].durable && m_events[i].durable->seq > *afterSeq) {
                position = i;
                break;
            }
        // When both starting points are given the earlier one counts, so events may come twice but
        // none is skipped. With sequences 1 to 5, an id that leads to index 3 and afterSeq 1,
        // which leads to index 1, the stream begins at index 1.
        stream->position = std::min(stream->position, position);
    }
    std::string preamble;
    if (m_retryHint)
        preamble += "retry: " + std::to_string(m_retryHint->count()) + "\n\n";
    // A line that begins with a colon is a comment in an event stream: it gives the client bytes
    // at once, showing that the stream is up, without counting as an event.
    preamble += ": connected\n\n";
    stream->preamble = preamble;
    m_streams.push_back(stream);

    ScriptedResponse response;
    response.status = 200;
    response.contentType = "text/event-stream";
    response.headers = {{"Cache-Control", "no-cache"}};
    // The server keeps the answer open, asking `feed` for text and `finished` whether to end it.
    // Both callbacks take the lock, so they must not be called with it held, and both use this
    // object, which must outlive the answer.
    response.holdOpen = true;
    // The answer's own copies hold the stream; the control plane keeps it to count and close it.
    response.feed = [this, stream]() -> std::optional<std::string> {
        std::lock_guard feedLock(m_mutex);
        return nextBlock(*stream);
    };
    response.finished = [this, stream] {
        std::lock_guard feedLock(m_mutex);
        return stream->finished;
    };
    return response;
}

// Gives the stream's next piece of text: the preamble first, then one event for each call, then a
// keep-alive when it has been quiet too long, else nothing. The caller holds the lock.
std::optional<std::string> LoopbackControlPlane::nextBlock(Stream &stream)
{
    const auto now = std::chrono::steady_clock::now();
    if (stream.preamble) {
        std::string text = std::move(*stream.preamble);
        stream.preamble.reset();
        stream.lastWrite = now;
        return text;
    }
    while (stream.position < m_events.size()) {
        // The position moves on before the filters, so an event that is passed over is not looked
        // at again on the next call.
        const EventEnvelope &event = m_events[stream.position++];
        if (m_unsent.contains(event.id))
            continue;
        // An event without a session does not equal a set scope, so a stream for one session
        // leaves it out. With both scopes set, an event has to fit both.
        if (stream.aggregateId && event.sessionId != stream.aggregateId)
            continue;
        if (stream.workspaceId && event.workspaceId != stream.workspaceId)
            continue;
        // The id line is what a client sends back as Last-Event-ID when it reconnects, and
        // openStream() looks it up in the log. The blank line ends the event.
        std::string block = "id: " + event.id.toStdString() + "\nevent: " + toRaw(event.type).toStdString() +
                            "\ndata: " + encodeJSON(event).toStdString() + "\n\n";
        stream.lastWrite = now;
        // Called as the block is handed to the server, still under the lock; the client may not
        // have read it yet.
        if (m_onEventWritten)
            m_onEventWritten(event);
        return block;
    }
    // Events that are passed over do not reset the clock, so a stream whose scope leaves
    // everything out still gets its keep-alives.
    if (now - stream.lastWrite >= m_keepAlive) {
        stream.lastWrite = now;
        return std::string(": keep-alive\n\n");
    }
    return std::nullopt;
}

namespace ControlPlaneData {

// A fixed time counted from ten o'clock, so that test data is the same on every run: 3725 seconds
// give 11:02:05. The argument must not be negative and must stay below 50400, where the hour would
// reach 24.
QString timestamp(int seconds)
{
    return u"2026-01-01T%1:%2:%3Z"_s.arg(10 + seconds / 3600, 2, 10, QChar(u'0'))
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

// A ready workspace with a repository named after its id: "ws_1" gets "octo/ws_1". Tests change
// the fields they care about before storing it.
Workspace workspace(const QString &id, const QString &displayName)
{
    Workspace w;
    w.availability = WorkspaceAvailability::ready;
    w.id = id;
    w.displayName = displayName;
    w.createdAt = timestamp(0);
    w.updatedAt = timestamp(0);
    w.listSignal = ListSignal::old;
    w.repoAttached = true;
    w.repoFullName = u"octo/"_s + id;
    return w;
}

// Sessions built here all share the same times, so a test that depends on the order of
// session.list must set updatedAt itself.
Session session(const QString &id, const QString &workspaceId, const QString &title, LifecycleStatusParent lifecycle)
{
    Session s;
    s.id = id;
    s.workspaceId = workspaceId;
    s.title = title;
    s.createdAt = timestamp(60);
    s.updatedAt = timestamp(120);
    s.lifecycleStatus = lifecycle;
    // The list signal follows the lifecycle, so a busy session shows as running in lists as well
    // and the two fields do not contradict each other.
    s.listSignal = lifecycle == LifecycleStatusParent::busy ? ListSignal::running : ListSignal::old;
    s.syncStatus = SyncStatus::ready;
    s.runtime = SessionRuntime::cloud;
    s.model = ModelRef{.modelID = u"model-a"_s, .providerID = u"vexlor"_s, .variant = std::nullopt};
    return s;
}

// Fills in the fields that every item needs and leaves the metadata to the caller, as
// session.prompt does when it adds the message id.
TranscriptItem item(const QString &id, TranscriptItemType type, const QString &text, const QString &createdAt)
{
    TranscriptItem i;
    i.id = id;
    i.type = type;
    i.text = text;
    i.createdAt = createdAt;
    return i;
}

} // namespace ControlPlaneData

} // namespace vexlor::test
