// The chat-completions stream: the same events whether the body arrives whole, in arbitrary
// chunks or byte by byte; exactly one end, nothing after it, no empty text delta, and no tool
// call without an id or a name.

#include "VexlorOS/local_runtime/LocalInferenceStreamParser.h"
#include "tests/fuzz/FuzzSupport.h"

#include <vector>

using namespace vexlor;

namespace {

// The chunk sizes must add up to the body's size: more would slice past its end, fewer would leave
// bytes unfed.
std::vector<LocalInferenceEvent> parse(QByteArrayView body, const std::vector<qsizetype> &chunks)
{
    std::vector<LocalInferenceEvent> events;
    LocalInferenceStreamParser parser([&](LocalInferenceEvent event) { events.push_back(std::move(event)); });
    qsizetype at = 0;
    for (const qsizetype size : chunks) {
        parser.feed(body.sliced(at, size));
        at += size;
    }
    parser.endOfBody();
    VEXLOR_FUZZ_CHECK(parser.isFinished(), "the end of the body did not finish the stream");
    // Whatever arrives after the end changes nothing.
    const size_t count = events.size();
    // This is a complete line with a text delta, so a parser still reading would emit an event for
    // it; the second endOfBody likewise must not add another end.
    parser.feed("data: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n");
    parser.endOfBody();
    VEXLOR_FUZZ_CHECK(events.size() == count, "events after the end");
    return events;
}

} // namespace

VEXLOR_FUZZ_PROPERTY(chat_stream)
{
    // Empty input gets an empty schedule, as it does in the two runs below, so all three go
    // straight to endOfBody.
    const auto whole = parse(input, input.isEmpty() ? std::vector<qsizetype>{} : std::vector{input.size()});
    // Cuts can fall inside a line or a multi-byte character, so this fails if the parser loses its
    // state between feeds.
    VEXLOR_FUZZ_CHECK(parse(input, fuzz::chunkSchedule(input, input.size())) == whole,
                      "chunked delivery differs from whole delivery");
    VEXLOR_FUZZ_CHECK(parse(input, std::vector<qsizetype>(size_t(input.size()), 1)) == whole,
                      "byte-by-byte delivery differs from whole delivery");

    // The emptiness test must come first, since back() on an empty vector is undefined.
    VEXLOR_FUZZ_CHECK(!whole.empty() && std::holds_alternative<LocalInferenceEvent::Done>(whole.back().value),
                      "the stream does not end with its end");
    // Stops before the last event, already known to be the end, so an end found here is an extra
    // one. With a single event the loop does not run.
    for (size_t i = 0; i + 1 < whole.size(); ++i) {
        const auto &value = whole[i].value;
        VEXLOR_FUZZ_CHECK(!std::holds_alternative<LocalInferenceEvent::Done>(value), "a second end");
        if (const auto *delta = std::get_if<LocalInferenceEvent::TextDelta>(&value))
            VEXLOR_FUZZ_CHECK(!delta->text.isEmpty(), "an empty text delta");
        if (const auto *calls = std::get_if<LocalInferenceEvent::ToolCalls>(&value)) {
            // Checked separately because the loop below would pass on an empty batch.
            VEXLOR_FUZZ_CHECK(!calls->calls.empty(), "an empty batch of tool calls");
            for (const LocalToolCall &call : calls->calls)
                VEXLOR_FUZZ_CHECK(!call.id.isEmpty() && !call.name.isEmpty(),
                                  "a tool call without id or name: " + fuzz::describe(call.id) + " " +
                                      fuzz::describe(call.name));
        }
    }
}
