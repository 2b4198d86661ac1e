/*
 * Builds scripted streaming chat answers and queues plain-text error answers on a loopback server.
 * The JSON steps wrap their payload in a chunk envelope and pass it through addData to line, which
 * appends to the chunk list and uses up the pending pause. Steps play back in call order, and
 * response() copies what has been gathered into the answer the server queues.
 */
#include "tests/support/FakeChatServer.h"

#include <string_view>

namespace vexlor::test {
namespace {

// JSON string literal of `text` (the scripts only hold what tests write, so this stays small).
std::string jsonQuoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Both arguments are inserted as raw JSON, so the default is a bare null, while finish() has to
// quote its reason first.
std::string deltaChunk(const std::string &delta, const std::string &finishReason = "null")
{
    return R"({"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":)" + delta +
           R"(,"finish_reason":)" + finishReason + "}]}";
}

} // namespace

void ChatStreamScript::addData(const std::string &json)
{
    // A pending pause falls on this line; the blank line that ends the event follows with none.
    line("data: " + json);
    line("");
}

ChatStreamScript &ChatStreamScript::text(const std::string &piece)
{
    addData(deltaChunk(R"({"content":)" + jsonQuoted(piece) + "}"));
    return *this;
}

ChatStreamScript &ChatStreamScript::toolCall(int index, const std::string &id, const std::string &name,
                                             const std::vector<std::string> &argumentPieces)
{
    // The object is left open here; the first chunk and each later one add their own fields and
    // close it.
    const std::string head = R"({"index":)" + std::to_string(index);
    // With no pieces, one chunk is still sent, with "" as its arguments.
    const std::string first = argumentPieces.empty() ? std::string() : argumentPieces.front();
    addData(deltaChunk(R"({"tool_calls":[)" + head + R"(,"id":)" + jsonQuoted(id) +
                       R"(,"type":"function","function":{"name":)" + jsonQuoted(name) + R"(,"arguments":)" +
                       jsonQuoted(first) + "}}]}"));
    for (size_t i = 1; i < argumentPieces.size(); ++i)
        addData(deltaChunk(R"({"tool_calls":[)" + head + R"(,"function":{"arguments":)" +
                           jsonQuoted(argumentPieces[i]) + "}}]}"));
    return *this;
}

ChatStreamScript &ChatStreamScript::finish(const std::string &reason)
{
    addData(deltaChunk("{}", jsonQuoted(reason)));
    return *this;
}

ChatStreamScript &ChatStreamScript::usage(std::optional<int> promptTokens, std::optional<int> completionTokens)
{
    std::string usage = "{";
    if (promptTokens)
        usage += R"("prompt_tokens":)" + std::to_string(*promptTokens);
    // The comma depends on the first count: with only completionTokens 7 the object is
    // {"completion_tokens":7}, and with neither count it is {}.
    if (completionTokens)
        usage += std::string(promptTokens ? "," : "") + R"("completion_tokens":)" + std::to_string(*completionTokens);
    usage += "}";
    addData(R"({"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[],"usage":)" + usage + "}");
    return *this;
}

ChatStreamScript &ChatStreamScript::done()
{
    addData("[DONE]");
    return *this;
}

ChatStreamScript &ChatStreamScript::line(const std::string &rawLine)
{
    m_chunks.push_back({rawLine + "\n", m_nextPause});
    m_nextPause = std::chrono::milliseconds(0);
    return *this;
}

ChatStreamScript &ChatStreamScript::pause(std::chrono::milliseconds duration)
{
    // Pauses add up until the next line: 20 ms then 30 ms delays it by 50 ms. One set after the
    // last step never reaches a chunk.
    m_nextPause += duration;
    return *this;
}

ChatStreamScript &ChatStreamScript::holdOpen()
{
    m_holdOpen = true;
    return *this;
}

ScriptedResponse ChatStreamScript::response() const
{
    ScriptedResponse response;
    response.status = 200;
    response.contentType = "text/event-stream";
    response.chunks = m_chunks;
    response.holdOpen = m_holdOpen;
    return response;
}

void FakeChatServer::enqueueError(int status, std::string body)
{
    ScriptedResponse response;
    response.status = status;
    response.contentType = "text/plain";
    response.body = std::move(body);
    m_server.enqueue(std::move(response));
}

std::vector<std::string> FakeChatServer::requestBodies() const
{
    std::vector<std::string> bodies;
    for (const RecordedRequest &request : m_server.requests())
        bodies.push_back(request.body);
    return bodies;
}

} // namespace vexlor::test
