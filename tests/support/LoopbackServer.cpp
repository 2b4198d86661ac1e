#include "tests/support/LoopbackServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>

#include <netinet/in.h>
#include <sys/socket.h>

namespace vexlor::test {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Sleeps in small steps so that a stopping server is noticed quickly.
bool pause(std::chrono::milliseconds duration, const std::atomic<bool> &stopping)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !stopping;
}

// The local port of a socket, or of its peer; 0 when it is no IPv4 socket.
int portOf(int fd, bool peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(fd, generic, &length) : getsockname(fd, generic, &length)) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

// Resets the server's end of the connection to `peerPort` with a TCP RST. The server library
// owns the socket and closes it itself later, so it is only disconnected here (connecting to
// AF_UNSPEC aborts a TCP connection), never closed.
void resetConnection(int serverPort, int peerPort)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        if (portOf(fd, false) != serverPort || portOf(fd, true) != peerPort)
            continue;
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(fd, &unspecified, sizeof unspecified);
        return;
    }
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return equalsIgnoringCase(h.first, name); });
}

ScriptedResponse ScriptedResponse::json(int status, std::string body)
{
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::empty(int status)
{
    ScriptedResponse response;
    response.status = status;
    response.contentType.clear();
    return response;
}

LoopbackServer::LoopbackServer()
    : m_server(std::make_unique<httplib::Server>()), m_stopping(std::make_shared<std::atomic<bool>>(false))
{
    auto serve = [this](const httplib::Request &req, httplib::Response &res) {
        RecordedRequest request;
        request.method = req.method;
        request.target = req.target;
        const auto question = req.target.find('?');
        request.path = req.target.substr(0, question);
        if (question != std::string::npos) {
            request.hasQuery = true;
            request.query = req.target.substr(question + 1);
        }
        for (const auto &[key, value] : req.headers)
            request.headers.emplace_back(key, value);
        request.body = req.body;

        ScriptedResponse response = answer(request);
        if (response.delay.count() > 0)
            pause(response.delay, *m_stopping);

        res.status = response.status;
        for (const auto &[key, value] : response.headers)
            res.set_header(key, value);
        if (response.chunks.empty() && !response.holdOpen) {
            if (response.body.empty()) {
                if (!response.contentType.empty())
                    res.set_content(response.body, response.contentType);
                return;
            }
            // Sent as it is: the library would otherwise compress a text body for any client that
            // accepts it, at a cost on this machine (Brotli at its slowest quality) that no server
            // of ours pays and that a timed run would count as the client's.
            auto body = std::make_shared<std::string>(std::move(response.body));
            res.set_content_provider(body->size(), response.contentType,
                                     [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                         return sink.write(body->data() + offset, length);
                                     });
            return;
        }
        auto stopping = m_stopping;
        auto chunks = std::make_shared<std::vector<ScriptedResponse::Chunk>>(std::move(response.chunks));
        const bool holdOpen = response.holdOpen;
        auto feed = response.feed;
        auto finished = response.finished;
        const auto ending = response.ending;
        const int serverPort = m_port, peerPort = req.remote_port;
        const auto heartbeat = response.heartbeat;
        auto ended = m_endedStreams;
        res.set_chunked_content_provider(response.contentType, [chunks, stopping, holdOpen, feed, finished, ending,
                                                                serverPort, peerPort, heartbeat,
                                                                ended](size_t, httplib::DataSink &sink) {
            // Counts the answer as ended on every way out.
            struct EndCount {
                std::shared_ptr<std::atomic<size_t>> count;
                ~EndCount() { ++*count; }
            } endCount{ended};
            for (const auto &chunk : *chunks) {
                if (!pause(chunk.pauseBefore, *stopping))
                    return false;
                if (!sink.is_writable() || !sink.write(chunk.data.data(), chunk.data.size()))
                    return false;
            }
            while (holdOpen && sink.is_writable()) {
                if (finished && finished())
                    break;
                if (feed) {
                    if (auto piece = feed()) {
                        if (!sink.write(piece->data(), piece->size()))
                            return false;
                        continue;
                    }
                }
                const auto step = heartbeat.count() > 0 ? heartbeat : std::chrono::milliseconds(feed ? 5 : 20);
                if (!pause(step, *stopping))
                    return false;
                if (heartbeat.count() > 0 && !sink.write("\n", 1))
                    return false;
            }
            if (ending == ScriptedResponse::Ending::reset)
                resetConnection(serverPort, peerPort);
            if (ending != ScriptedResponse::Ending::complete)
                return false; // the library then drops the connection without the body's end
            sink.done();
            return true;
        });
    };
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    m_server->Put(".*", serve);
    m_server->Patch(".*", serve);
    m_server->Delete(".*", serve);
    // One request per connection: an idle kept-alive connection would hold the server's workers
    // (and so the destructor) for the whole keep-alive timeout.
    m_server->set_keep_alive_max_count(1);
    // Streams held open each keep a worker until the client goes: room for a few beside the
    // ordinary requests, so a client that switches streams quickly never waits for a worker.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };

    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("loopback server could not bind");
    listen();
}

LoopbackServer::~LoopbackServer()
{
    goDown();
}

void LoopbackServer::listen()
{
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is a no-op until the server runs, so a server destroyed at once would listen forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::goDown()
{
    if (!m_thread.joinable())
        return;
    *m_stopping = true;
    m_server->stop();
    m_thread.join();
}

void LoopbackServer::comeUp()
{
    if (m_thread.joinable())
        return;
    // The answers cut by the stop are over (the listening thread waits for its workers): a new
    // flag for the answers to come.
    m_stopping = std::make_shared<std::atomic<bool>>(false);
    if (!m_server->bind_to_port("127.0.0.1", m_port))
        throw std::runtime_error("loopback server could not listen again on its port");
    listen();
}

void LoopbackServer::setWriteTimeout(std::chrono::seconds timeout)
{
    m_server->set_write_timeout(time_t(timeout.count()), 0);
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void LoopbackServer::enqueue(ScriptedResponse response)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(response));
}

void LoopbackServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

ScriptedResponse LoopbackServer::answer(const RecordedRequest &request)
{
    Handler handler;
    ScriptedResponse response = ScriptedResponse::json(404, R"({"code":"not_found","message":"nothing scripted"})");
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        handler = m_handler;
        if (!handler && !m_queue.empty()) {
            response = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    m_arrived.notify_all();
    return handler ? handler(request) : response;
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t LoopbackServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool LoopbackServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
}

} // namespace vexlor::test
