#pragma once

#include "VexlorOS/model/EventTypes.h"
#include "tests/support/Latch.h"
#include "tests/support/LoopbackServer.h"

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::test {

// The control plane of one local session on a loopback server, as its runner sees it: claims,
// appends (all acknowledged), the session record, the transcript, an event log that the replay
// API pages through by "afterSeq", and the session's live event stream, into which the test
// pushes events while it is open. Everything runs on the server's threads, under one lock.
class FakeSessionControlPlane {
public:
    struct Replay {
        std::optional<qint64> afterSeq;
        std::string query;
    };

    FakeSessionControlPlane();

    QUrl baseURL() const { return m_server.url(); }
    LoopbackServer &server() { return m_server; }

    // One event envelope as JSON, durable with `seq` unless it is negative.
    static std::string envelope(qint64 seq, const std::string &type, const std::string &dataJSON,
                                const std::string &id = {});

    // Into the log only: the replay API sees it, the open stream does not.
    void log(const std::string &envelopeJSON);
    // Forgets every logged event, as a control plane whose event log was reset.
    void resetLog();
    // Into the open stream only.
    void live(const std::string &envelopeJSON);
    // Into the log and the open stream, as the control plane does.
    void publish(const std::string &envelopeJSON);
    // The transcript's items, as JSON objects, served in pages of the asked limit.
    void setTranscript(std::vector<std::string> itemsJSON);
    // The session record's model; without one the session cannot be fetched.
    void setSessionModel(std::optional<std::string> modelJSON);

    // The next `count` replay requests are answered with 503.
    void failReplays(int count);
    // The next `count` transcript requests are answered with 503.
    void failTranscripts(int count);
    // Ends every open stream cleanly, as a server that closes its streams does.
    void endStreams();
    // The next `count` stream requests are refused.
    void refuseStreams(int count);
    // Stream requests wait at `gate` before the control plane takes them (and before their
    // answer's head goes out); events published meanwhile reach only the log.
    void holdStreams(std::shared_ptr<Latch> gate);
    // Replay requests wait at `gate` before the control plane reads its log for them; events
    // published meanwhile are in the page.
    void holdReplays(std::shared_ptr<Latch> gate);

    // Stream requests that arrived, taken or still held.
    size_t streamRequests() const;
    size_t streamsOpened() const;
    // Replay requests that arrived, answered or still held.
    size_t replayRequests() const;
    std::vector<Replay> replays() const;
    std::vector<RunnerEvent> appendedEvents() const;

private:
    struct Stream {
        std::mutex mutex;
        std::deque<std::string> pieces;
        bool closed = false;
    };

    ScriptedResponse answer(const RecordedRequest &request);

    LoopbackServer m_server;
    mutable std::mutex m_mutex;
    std::vector<std::pair<qint64, std::string>> m_log;
    std::vector<std::string> m_transcript;
    std::optional<std::string> m_model;
    std::vector<std::shared_ptr<Stream>> m_streams;
    int m_refuseStreams = 0;
    int m_failReplays = 0;
    int m_failTranscripts = 0;
    std::shared_ptr<Latch> m_streamGate;
    std::shared_ptr<Latch> m_replayGate;
    size_t m_streamRequests = 0;
    size_t m_replayRequests = 0;
    std::vector<Replay> m_replays;
    std::vector<RunnerEvent> m_appended;
};

} // namespace vexlor::test
