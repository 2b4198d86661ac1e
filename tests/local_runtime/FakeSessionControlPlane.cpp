/*
 * Plays the control plane for the single session "s1", with all routes decided by the request path
 * in answer(). The test fills a log, a transcript and a model, and the routes read them under
 * m_mutex. Live events take another way: live() queues them in a Stream, and the server's feed
 * callback drains that queue under the stream's own mutex. Where both mutexes are needed, m_mutex
 * is taken first. Failure counters and gates let a test refuse or delay requests at a chosen
 * moment.
 */
#include "tests/local_runtime/FakeSessionControlPlane.h"

#include "VexlorOS/model/JSONCoding.h"

#include <QUrlQuery>

#include <algorithm>

namespace vexlor::test {
namespace {

// Gives nothing for an envelope without a durable part; log() then files it under -1.
std::optional<qint64> seqOf(const std::string &envelopeJSON)
{
    const auto envelope = decodeJSON<EventEnvelope>(QByteArrayView(envelopeJSON));
    if (envelope.durable)
        return envelope.durable->seq;
    return std::nullopt;
}

} // namespace

FakeSessionControlPlane::FakeSessionControlPlane()
{
    m_server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

// The type, id and data go in unescaped, so dataJSON must already be valid JSON. With seq 3 and no
// id the event is called "evt-3". Negative events without an id share one when their seq is the
// same, so a test that tells them apart must name them.
std::string FakeSessionControlPlane::envelope(qint64 seq, const std::string &type, const std::string &dataJSON,
                                              const std::string &id)
{
    std::string json = R"({"createdAt":"2026-12-12T18:00:00Z","data":)" + dataJSON;
    if (seq >= 0)
        json += R"(,"durable":{"aggregateID":"s1","seq":)" + std::to_string(seq) + R"(,"version":1})";
    json += R"(,"id":")" + (id.empty() ? "evt-" + std::to_string(seq) : id) + R"(","sessionId":"s1","type":")" + type +
            R"("})";
    return json;
}

void FakeSessionControlPlane::log(const std::string &envelopeJSON)
{
    std::lock_guard lock(m_mutex);
    // An event filed under -1 is left out of a replay with afterSeq 0 or higher, but appears in
    // one without afterSeq.
    m_log.emplace_back(seqOf(envelopeJSON).value_or(-1), envelopeJSON);
}

void FakeSessionControlPlane::resetLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

void FakeSessionControlPlane::live(const std::string &envelopeJSON)
{
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(m_mutex);
        // Streams stay in the list after they close, so the search runs from the newest back and
        // takes the first one still open. After a reconnect that is the new stream.
        for (auto it = m_streams.rbegin(); it != m_streams.rend() && !stream; ++it) {
            std::lock_guard streamLock((*it)->mutex);
            if (!(*it)->closed)
                stream = *it;
        }
    }
    // With no open stream the event is dropped here; only publish() has also put it in the log.
    if (!stream)
        return;
    std::lock_guard lock(stream->mutex);
    // The blank line ends one event in the event-stream format.
    stream->pieces.push_back("data: " + envelopeJSON + "\n\n");
}

void FakeSessionControlPlane::publish(const std::string &envelopeJSON)
{
    // Logged first, so a client that reacts to the live event with a replay request finds it in
    // the log.
    log(envelopeJSON);
    live(envelopeJSON);
}

void FakeSessionControlPlane::setTranscript(std::vector<std::string> itemsJSON)
{
    std::lock_guard lock(m_mutex);
    m_transcript = std::move(itemsJSON);
}

void FakeSessionControlPlane::setSessionModel(std::optional<std::string> modelJSON)
{
    std::lock_guard lock(m_mutex);
    m_model = std::move(modelJSON);
}

void FakeSessionControlPlane::failReplays(int count)
{
    std::lock_guard lock(m_mutex);
    m_failReplays = count;
}

void FakeSessionControlPlane::failTranscripts(int count)
{
    std::lock_guard lock(m_mutex);
    m_failTranscripts = count;
}

void FakeSessionControlPlane::endStreams()
{
    std::lock_guard lock(m_mutex);
    for (const auto &stream : m_streams) {
        std::lock_guard streamLock(stream->mutex);
        // Only marks the stream: pieces already queued are still sent before it counts as
        // finished.
        stream->closed = true;
    }
}

void FakeSessionControlPlane::refuseStreams(int count)
{
    std::lock_guard lock(m_mutex);
    m_refuseStreams = count;
}

void FakeSessionControlPlane::holdStreams(std::shared_ptr<Latch> gate)
{
    std::lock_guard lock(m_mutex);
    m_streamGate = std::move(gate);
}

void FakeSessionControlPlane::holdReplays(std::shared_ptr<Latch> gate)
{
    std::lock_guard lock(m_mutex);
    m_replayGate = std::move(gate);
}

size_t FakeSessionControlPlane::replayRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_replayRequests;
}

size_t FakeSessionControlPlane::streamRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_streamRequests;
}

size_t FakeSessionControlPlane::streamsOpened() const
{
    std::lock_guard lock(m_mutex);
    return m_streams.size();
}

std::vector<FakeSessionControlPlane::Replay> FakeSessionControlPlane::replays() const
{
    std::lock_guard lock(m_mutex);
    return m_replays;
}

std::vector<RunnerEvent> FakeSessionControlPlane::appendedEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_appended;
}

ScriptedResponse FakeSessionControlPlane::answer(const RecordedRequest &request)
{
    const std::string &path = request.path;
    const QUrlQuery query(QString::fromStdString(request.query));
    if (path == "/api/v1/events/stream") {
        std::shared_ptr<Latch> gate;
        {
            // Counted before the wait, so a test can see that a request has arrived while it is
            // still held. The gate is copied so that it can be waited on without the lock.
            std::lock_guard lock(m_mutex);
            ++m_streamRequests;
            gate = m_streamGate;
        }
        // Outside the lock: the other routes go on answering meanwhile.
        if (gate)
            gate->wait();
    }
    if (path == "/api/v1/sessions/s1/events") {
        std::shared_ptr<Latch> gate;
        {
            std::lock_guard lock(m_mutex);
            ++m_replayRequests;
            gate = m_replayGate;
        }
        // The log is read further down, after this wait, which is why events logged meanwhile are
        // part of the page.
        if (gate)
            gate->wait();
    }
    // Held for the rest of the call, so each answer is built from one consistent state.
    std::lock_guard lock(m_mutex);
    if (path == "/api/v1/sessions/s1/runner/claim")
        return ScriptedResponse::json(200,
                                      R"({"generation":1,"lastClientSeq":0,)"
                                      R"("leaseExpiresAt":"2026-12-12T18:00:00Z","runnerId":"r","sessionId":"s1"})");
    if (path == "/api/v1/sessions/s1/runner/events") {
        const auto body = decodeJSON<RunnerAppendRequest>(QByteArrayView(request.body));
        m_appended.insert(m_appended.end(), body.events.begin(), body.events.end());
        const qint64 last = body.events.empty() ? 0 : body.events.back().clientSeq;
        return ScriptedResponse::json(200,
                                      R"({"accepted":1,"duplicates":0,"lastClientSeq":)" + std::to_string(last) + "}");
    }
    if (path == "/api/v1/sessions/s1") {
        if (!m_model)
            return ScriptedResponse::json(503, R"({"code":"service_unavailable","message":"down"})");
        return ScriptedResponse::json(
            200, R"({"createdAt":"x","id":"s1","lifecycleStatus":"idle","listSignal":"old","model":)" + *m_model +
                     R"(,"syncStatus":"ready","updatedAt":"x","workspaceId":"p1"})");
    }
    if (path == "/api/v1/sessions/s1/transcript") {
        if (m_failTranscripts > 0) {
            --m_failTranscripts;
            return ScriptedResponse::json(503, R"({"code":"service_unavailable","message":"busy"})");
        }
        // Pages of "limit" items, oldest first; the cursor of the next page is its first index.
        const size_t first = size_t(query.queryItemValue(QStringLiteral("cursor")).toULongLong());
        const qint64 asked = query.queryItemValue(QStringLiteral("limit")).toLongLong();
        // A missing limit reads as 0 and means the whole transcript. With 5 items and limit 2 the
        // pages start at 0, 2 and 4; the first two carry the cursors "2" and "4", the last an
        // empty cursor object.
        const size_t limit = asked > 0 ? size_t(asked) : m_transcript.size();
        std::string items;
        size_t index = first;
        // A cursor at or past the end skips the loop and yields an empty page without a next
        // cursor.
        for (; index < m_transcript.size() && index - first < limit; ++index)
            items += (items.empty() ? "" : ",") + m_transcript[index];
        const std::string cursor =
            index < m_transcript.size() ? R"({"next":")" + std::to_string(index) + R"("})" : std::string("{}");
        return ScriptedResponse::json(200, R"({"cursor":)" + cursor + R"(,"data":[)" + items + "]}");
    }
    if (path == "/api/v1/sessions/s1/events") {
        std::optional<qint64> after;
        if (query.hasQueryItem(QStringLiteral("afterSeq")))
            after = query.queryItemValue(QStringLiteral("afterSeq")).toLongLong();
        // Recorded before the failure check, so replays() includes the requests answered with 503.
        m_replays.push_back({after, request.query});
        if (m_failReplays > 0) {
            --m_failReplays;
            return ScriptedResponse::json(503, R"({"code":"service_unavailable","message":"busy"})");
        }
        std::string data;
        int count = 0;
        for (const auto &[seq, json] : m_log) {
            if (after && seq <= *after)
                continue;
            // A page holds at most 100 events and its cursor stays empty, so the client goes on by
            // afterSeq. With events 1 to 150 logged, the first request gets 1 to 100, and
            // afterSeq=100 gets 101 to 150.
            if (++count > 100)
                break;
            data += (data.empty() ? "" : ",") + json;
        }
        return ScriptedResponse::json(200, R"({"aggregateId":"s1","cursor":{},"data":[)" + data + "]}");
    }
    if (path == "/api/v1/events/stream") {
        if (m_refuseStreams > 0) {
            // A refused request counts in streamRequests() but not in streamsOpened(), as no
            // Stream is made for it.
            --m_refuseStreams;
            return ScriptedResponse::json(503, R"({"code":"service_unavailable","message":"busy"})");
        }
        // Shared by m_streams and the two callbacks below, so it lives as long as either side
        // needs it.
        auto stream = std::make_shared<Stream>();
        m_streams.push_back(stream);
        ScriptedResponse response;
        response.contentType = "text/event-stream";
        response.holdOpen = true;
        // A line starting with a colon is a comment in the event-stream format: it puts bytes on
        // the wire without delivering an event.
        response.chunks.push_back({": open\n\n", std::chrono::milliseconds(0)});
        response.feed = [stream]() -> std::optional<std::string> {
            std::lock_guard lock(stream->mutex);
            // Nothing queued at the moment; whether the stream is over is told by finished alone.
            if (stream->pieces.empty())
                return std::nullopt;
            std::string piece = std::move(stream->pieces.front());
            stream->pieces.pop_front();
            return piece;
        };
        response.finished = [stream] {
            std::lock_guard lock(stream->mutex);
            return stream->closed && stream->pieces.empty();
        };
        return response;
    }
    return ScriptedResponse::json(404, R"({"code":"not_found","message":"no such thing"})");
}

} // namespace vexlor::test
