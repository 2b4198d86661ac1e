#pragma once

#include "tests/support/LoopbackServer.h"

#include <QUrl>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::test {

// One streamed chat-completions answer, built chunk by chunk. Each step becomes one "data:" line
// (followed by a blank line, as services send them) in its own network write, so a reader sees
// the answer arrive in pieces.
class ChatStreamScript {
public:
    ChatStreamScript &text(const std::string &piece);
    // One tool call whose arguments arrive split over several chunks: the first chunk carries the
    // index, the id and the name, every later one only the next piece of the arguments.
    ChatStreamScript &toolCall(int index, const std::string &id, const std::string &name,
                               const std::vector<std::string> &argumentPieces);
    ChatStreamScript &finish(const std::string &reason);
    ChatStreamScript &usage(std::optional<int> promptTokens, std::optional<int> completionTokens);
    ChatStreamScript &done();
    // Any line exactly as given (a line end is added).
    ChatStreamScript &line(const std::string &rawLine);
    // The next step is sent only after this pause.
    ChatStreamScript &pause(std::chrono::milliseconds duration);
    // Keeps the answer open after the last step, as a model that is still thinking would.
    ChatStreamScript &holdOpen();

    ScriptedResponse response() const;

private:
    void addData(const std::string &json);

    std::vector<ScriptedResponse::Chunk> m_chunks;
    std::chrono::milliseconds m_nextPause{0};
    bool m_holdOpen = false;
};

// A loopback chat-completions service: answers POST …/v1/chat/completions from a queue of
// scripted answers, in order, and keeps every request body.
class FakeChatServer {
public:
    FakeChatServer() = default;

    // The base URL to configure the client with (the path is appended by the client).
    QUrl baseURL() const { return m_server.url(); }

    void enqueue(const ChatStreamScript &script) { m_server.enqueue(script.response()); }
    // A non-success answer with a plain-text body.
    void enqueueError(int status, std::string body = {});

    std::vector<RecordedRequest> requests() const { return m_server.requests(); }
    std::vector<std::string> requestBodies() const;
    bool waitForRequests(size_t count) const { return m_server.waitForRequests(count); }

    LoopbackServer &server() { return m_server; }

private:
    LoopbackServer m_server;
};

} // namespace vexlor::test
