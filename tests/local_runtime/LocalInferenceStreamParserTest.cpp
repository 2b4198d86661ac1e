/*
 * Feeds hand-written event-stream bodies to the parser and compares the exact list of events it
 * emits. The small helpers nest: a tool call goes into a delta, the delta into a chunk and the
 * chunk into a data line. `parseWhole` then cuts the body into pieces, feeds them in order and
 * finally reports the end of the body, which releases calls still being collected and supplies the
 * closing done event if no end marker came. The table runs at several piece sizes, and a separate
 * test covers the line counter and the finished state.
 */
#include "VexlorOS/local_runtime/LocalInferenceStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

using Event = LocalInferenceEvent;

// `expected` is the complete list, including the closing done event, which each case has exactly
// once whether or not its body holds an end marker.
struct ParserCase {
    const char *name;
    std::string body;
    std::vector<Event> expected;
};

// Adds the blank line that closes an event in the event-stream format. The parser does not depend
// on it: several cases end a data line with a single line end.
std::string data(const std::string &json)
{
    return "data: " + json + "\n\n";
}

// Both arguments are pasted in as raw JSON, so a finish reason has to bring its own quotes:
// `"\"tool_calls\""` gives the string, while the default gives a bare null.
std::string delta(const std::string &deltaJSON, const std::string &finish = "null")
{
    return data(R"({"choices":[{"index":0,"delta":)" + deltaJSON + R"(,"finish_reason":)" + finish + "}]}");
}

// The text lands inside the array brackets, so it may hold more than one element. One case uses
// this to place a 7 behind a valid call.
std::string toolDelta(const std::string &callJSON)
{
    return delta(R"({"tool_calls":[)" + callJSON + "]}");
}

LocalToolCall call(const char16_t *id, const char16_t *name, const char16_t *args)
{
    return {QString::fromUtf16(id), QString::fromUtf16(name), QString::fromUtf16(args)};
}

// The chunk size must be above zero or the loop would not advance. The last piece is cut to what
// is left: 10 bytes in chunks of 7 are fed as 7 and then 3.
std::vector<Event> parseWhole(const std::string &body, size_t chunkSize)
{
    // Declared before the parser because the callback writes to it by reference.
    std::vector<Event> events;
    LocalInferenceStreamParser parser([&](Event event) { events.push_back(std::move(event)); });
    for (size_t at = 0; at < body.size(); at += chunkSize)
        parser.feed(QByteArrayView(body.data() + at, qsizetype(std::min(chunkSize, body.size() - at))));
    // Called for every body, even one that already had its end marker; the parser must not emit a
    // second done event then.
    parser.endOfBody();
    return events;
}

// Serves the failure messages. A missing usage count is printed as "-", so a prompt count of 3
// alone reads "usage(3,-)". Anything that is not text, calls or usage is printed as done.
std::string describe(const std::vector<Event> &events)
{
    std::string out;
    for (const Event &event : events) {
        if (auto *text = std::get_if<Event::TextDelta>(&event.value))
            out += "text(" + text->text.toStdString() + ") ";
        else if (auto *calls = std::get_if<Event::ToolCalls>(&event.value)) {
            out += "calls[";
            for (const auto &c : calls->calls)
                out += c.id.toStdString() + "/" + c.name.toStdString() + "/" + c.argumentsJSON.toStdString() + ";";
            out += "] ";
        } else if (auto *usage = std::get_if<Event::Usage>(&event.value))
            out += "usage(" + (usage->promptTokens ? std::to_string(*usage->promptTokens) : "-") + "," +
                   (usage->completionTokens ? std::to_string(*usage->completionTokens) : "-") + ") ";
        else
            out += "done ";
    }
    return out;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its line rules: a payload counts if its line starts with exactly "data:", each line
// is parsed alone, and one that is not a JSON object is skipped without stopping the stream. The
// end marker may have blanks around it but has to be upper case.
const std::vector<ParserCase> &cases()
{
    // Fragments with the same index are joined, and calls come out in index order. A missing id
    // becomes "call_" plus the given name, a missing name "unknown" and missing arguments "{}", so
    // a bare index yields "call_", "unknown", "{}". An empty id or name does not overwrite an
    // earlier one. A fragment without an index starts its own call. After a flush, collecting
    // starts anew, so index 0 can appear in two calls events. One element that is not an object
    // voids its whole array.
    static const std::vector<ParserCase> table = {
        {"text pieces in order, then done",
         delta(R"({"role":"assistant","content":"Hel"})") + delta(R"({"content":"lo"})") + data("[DONE]"),
         {Event::textDelta(u"Hel"_s), Event::textDelta(u"lo"_s), Event::done()}},
        {"end marker without a space after data:",
         delta(R"({"content":"a"})") + "data:[DONE]\n" + delta(R"({"content":"never read"})"),
         {Event::textDelta(u"a"_s), Event::done()}},
        {"end marker with spaces and tabs around it",
         "data: \t [DONE] \t\n" + delta(R"({"content":"late"})"),
         {Event::done()}},
        {"lower-case end marker is invalid JSON and skipped",
         "data: [done]\n" + delta(R"({"content":"x"})"),
         {Event::textDelta(u"x"_s), Event::done()}},
        {"lines that are not data lines are skipped",
         ": keep-alive\nevent: message\nDATA: {\"choices\":[{\"delta\":{\"content\":\"no\"}}]}\n id: 4\n" +
             delta(R"({"content":"yes"})"),
         {Event::textDelta(u"yes"_s), Event::done()}},
        {"consecutive data lines are never joined",
         "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"x\"}}]}\n" + delta(R"({"content":"ok"})"),
         {Event::textDelta(u"ok"_s), Event::done()}},
        {"malformed and non-object payloads are skipped",
         data("{not json") + data("[1,2]") + data("\"text\"") + data("42") + delta(R"({"content":"ok"})"),
         {Event::textDelta(u"ok"_s), Event::done()}},
        {"empty content yields no text", delta(R"({"content":""})") + delta(R"({"content":null})"), {Event::done()}},
        {"body without end marker still flushes its calls, then done",
         toolDelta(R"({"index":0,"id":"c1","function":{"name":"shell","arguments":"{\"cmd\":"}})") +
             toolDelta(R"({"index":0,"function":{"arguments":"\"ls\"}"}})"),
         {Event::toolCalls({call(u"c1", u"shell", u"{\"cmd\":\"ls\"}")}), Event::done()}},
        {"a call with a name but no id is called call_ and its name",
         toolDelta(R"({"index":0,"function":{"name":"read_file","arguments":"{}"}})") + data("[DONE]"),
         {Event::toolCalls({call(u"call_read_file", u"read_file", u"{}")}), Event::done()}},
        {"a call with neither id, name nor arguments",
         toolDelta(R"({"index":0})") + data("[DONE]"),
         {Event::toolCalls({call(u"call_", u"unknown", u"{}")}), Event::done()}},
        {"index 1 before index 0 is still delivered in index order",
         toolDelta(R"({"index":1,"id":"b","function":{"name":"grep","arguments":"{\"q\":1}"}})") +
             toolDelta(R"({"index":0,"id":"a","function":{"name":"list_dir","arguments":"{}"}})") + data("[DONE]"),
         {Event::toolCalls({call(u"a", u"list_dir", u"{}"), call(u"b", u"grep", u"{\"q\":1}")}), Event::done()}},
        {"a delta without index opens a new entry instead of continuing index 0",
         toolDelta(R"({"index":0,"id":"a","function":{"name":"shell","arguments":"{\"x\""}})") +
             toolDelta(R"({"function":{"arguments":":1}"}})") + data("[DONE]"),
         {Event::toolCalls({call(u"a", u"shell", u"{\"x\""), call(u"call_", u"unknown", u":1}")}), Event::done()}},
        {"finish_reason tool_calls then end marker: exactly one calls event",
         toolDelta(R"({"index":0,"id":"a","function":{"name":"shell","arguments":"{}"}})") +
             delta("{}", "\"tool_calls\"") + data("[DONE]"),
         {Event::toolCalls({call(u"a", u"shell", u"{}")}), Event::done()}},
        {"deltas after a flush are flushed again at the end",
         toolDelta(R"({"index":0,"id":"a","function":{"name":"shell"}})") + delta("{}", "\"tool_calls\"") +
             toolDelta(R"({"index":0,"id":"b","function":{"name":"grep"}})"),
         {Event::toolCalls({call(u"a", u"shell", u"{}")}), Event::toolCalls({call(u"b", u"grep", u"{}")}),
          Event::done()}},
        {"a later empty id or name does not erase an earlier one",
         toolDelta(R"({"index":0,"id":"a","function":{"name":"shell","arguments":"{"}})") +
             toolDelta(R"({"index":0,"id":"","function":{"name":"","arguments":"}"}})") + data("[DONE]"),
         {Event::toolCalls({call(u"a", u"shell", u"{}")}), Event::done()}},
        {"an array with one non-object element counts as no calls at all",
         toolDelta(R"({"index":0,"id":"a","function":{"name":"shell"}},7)") + data("[DONE]"),
         {Event::done()}},
        {"choices with a non-object element are ignored, usage still counts",
         data(R"({"choices":[{"delta":{"content":"x"}},1],"usage":{"prompt_tokens":3}})"),
         {Event::usage(3, std::nullopt), Event::done()}},
        {"final chunk with empty choices and usage yields only usage",
         data(R"({"choices":[],"usage":{"prompt_tokens":1200,"completion_tokens":80}})") + data("[DONE]"),
         {Event::usage(1200, 80), Event::done()}},
        {"usage counts that are not integers are absent; null usage emits nothing",
         data(R"({"choices":[],"usage":{"prompt_tokens":"12","completion_tokens":2.5}})") +
             data(R"({"choices":[],"usage":null})"),
         {Event::usage(std::nullopt, std::nullopt), Event::done()}},
        {"within one chunk: text, then usage, then the flushed calls",
         data(
             R"({"choices":[{"delta":{"content":"hi","tool_calls":[{"index":0,"id":"a","function":{"name":"shell"}}]},)"
             R"("finish_reason":"tool_calls"}],"usage":{"completion_tokens":5}})"),
         {Event::textDelta(u"hi"_s), Event::usage(std::nullopt, 5), Event::toolCalls({call(u"a", u"shell", u"{}")}),
          Event::done()}},
        {"CR LF line ends and a last line without a line end",
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\ndata: "
         "{\"choices\":[{\"delta\":{\"content\":\"b\"}}]}",
         {Event::textDelta(u"a"_s), Event::textDelta(u"b"_s), Event::done()}},
        {"multi-byte text survives any chunking",
         delta(R"({"content":"Grüße — 你好 🚀"})"),
         {Event::textDelta(u"Grüße — 你好 🚀"_s), Event::done()}},
        {"an empty body is just done", "", {Event::done()}},
    };
    return table;
}

} // namespace

// One-byte pieces cut every multi-byte character apart and separate CR from LF, so the parser has
// to keep incomplete input between feeds. The largest size, 1,048,576 bytes, exceeds every body in
// the table and delivers it in one piece.
TEST(LocalInferenceStreamParser, EdgeCasesAtEveryChunkSize)
{
    for (const ParserCase &testCase : cases()) {
        // Whole, byte by byte, and in odd pieces: the answer must not depend on where the
        // network happened to cut the body.
        for (const size_t chunkSize : {size_t(1), size_t(3), size_t(7), size_t(64), size_t(1) << 20}) {
            // Names the case and the piece size, since one body can pass at one size and fail at
            // another.
            SCOPED_TRACE(std::string(testCase.name) + ", chunks of " + std::to_string(chunkSize));
            const auto events = parseWhole(testCase.body, chunkSize);
            EXPECT_EQ(events, testCase.expected) << describe(events) << "\n expected " << describe(testCase.expected);
        }
    }
}

TEST(LocalInferenceStreamParser, CountsDataLinesAndIgnoresBytesAfterTheEnd)
{
    std::vector<Event> events;
    LocalInferenceStreamParser parser([&](Event event) { events.push_back(std::move(event)); });
    // Two lines count here: `{}`, although it yields no event, and the end marker. The comment
    // line is not a data line, and the last line comes after the end, so its text is dropped even
    // though it arrives in the same piece.
    parser.feed(
        QByteArrayView("data: {}\n: comment\ndata: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n"));
    // The end marker alone finishes the parser, before the end of the body is reported.
    EXPECT_TRUE(parser.isFinished());
    // Covers bytes arriving in a later piece, after the parser has finished: they change neither
    // the count nor the events.
    parser.feed(QByteArrayView("data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}\n"));
    parser.endOfBody();
    EXPECT_EQ(parser.dataLineCount(), 2);
    EXPECT_EQ(events, std::vector<Event>{Event::done()});
}
