#pragma once

#include <QString>
#include <QUrl>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vexlor::test {

// One request as it arrived on the wire.
struct RecordedRequest {
    std::string method;
    std::string target; // raw request target: path and query exactly as sent
    std::string path;   // raw path, still percent-encoded
    std::string query;  // raw query, without "?"; empty when there was none
    bool hasQuery = false;
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    std::string body;

    // The first header of that name (case-insensitive), or "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// What the server answers. With `chunks`, the body is sent with chunked transfer encoding, one
// piece at a time, each after its pause; `holdOpen` then keeps the stream open after the last
// piece until the client goes away or the server stops.
struct ScriptedResponse {
    struct Chunk {
        std::string data;
        std::chrono::milliseconds pauseBefore{0};
    };

    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Chunk> chunks;
    bool holdOpen = false;
    // With `holdOpen`: asked every few milliseconds after the last chunk for the next piece to
    // send, nothing when none is ready yet; lets a test push events into an open stream.
    std::function<std::optional<std::string>()> feed;
    // With `holdOpen`: asked between pieces; once it says true the server ends the answer (as
    // `ending` says) instead of holding it open, as a server that closes a stream does.
    std::function<bool()> finished;
    // With `holdOpen`: a line end sent at this interval while nothing else is, so that the server
    // notices a client that went away (only a write shows it). In an event stream an empty line
    // is no event; in a JSON body it is whitespace, so a held JSON answer never completes.
    std::chrono::milliseconds heartbeat{0};
    std::chrono::milliseconds delay{0}; // before anything is answered
    // How a chunked answer ends after its last chunk (and after `holdOpen`, if set): `complete`
    // ends the chunked body properly; `cut` closes the connection without the body's end;
    // `reset` resets the connection (a TCP RST), as a crashed peer or a middlebox does.
    enum class Ending { complete, cut, reset };
    Ending ending = Ending::complete;

    static ScriptedResponse json(int status, std::string body);
    static ScriptedResponse empty(int status);
};

// A real HTTP server on 127.0.0.1 and an ephemeral port, for tests of what crosses the wire. It
// answers from a handler when one is set, else from a queue of scripted responses (404 when the
// queue is empty), and records every request. Runs on its own threads; stops in its destructor.
class LoopbackServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString &path = {}) const;

    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // How many streamed answers (`chunks` or `holdOpen`) have ended: sent in full, or broken off
    // because the client closed its connection.
    size_t endedStreams() const { return *m_endedStreams; }
    // Waits (without an event loop) until at least `count` requests arrived.
    bool waitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Stops listening, as a server that went down: open answers are cut and every connection is
    // refused, until `comeUp` listens again on the same port.
    void goDown();
    void comeUp();
    // How long a write may wait for a client that reads slowly before the answer is dropped (5 s
    // unless set): a client that holds a stream back on purpose, until it has taken what it has,
    // is not one that went away.
    void setWriteTimeout(std::chrono::seconds timeout);

private:
    ScriptedResponse answer(const RecordedRequest &request);
    void listen();

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::shared_ptr<std::atomic<bool>> m_stopping;
    std::shared_ptr<std::atomic<size_t>> m_endedStreams = std::make_shared<std::atomic<size_t>>(0);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<RecordedRequest> m_requests;
    std::deque<ScriptedResponse> m_queue;
    Handler m_handler;
};

} // namespace vexlor::test
