/*
 * Reads a streamed answer line by line and hands what it finds to the sink. Both feed and
 * endOfBody lead to handleLine, which passes payloads to handlePayload and the end marker to
 * finish. Text and usage leave while their chunk is read, but pieces of tool calls collect in
 * m_pending until flushToolCalls joins them. Once m_finished is set no path emits more than that
 * last flush and the done event.
 */
#include "VexlorOS/local_runtime/LocalInferenceStreamParser.h"

#include "VexlorOS/client/VexlorLineSplitter.h"

#include <simdjson.h>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// Elements and string views from a parse point into this parser's memory and die with the next
// parse on the same thread. handlePayload still reads its chunk after calling the sink, so the
// sink must not parse through here before it returns.
simdjson::dom::parser &threadParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::optional<std::string_view> stringMember(simdjson::dom::object object, std::string_view key)
{
    std::string_view text;
    // get returns an error code, so true means the member is missing or not a string; an empty
    // string is still returned.
    if (object[key].get_string().get(text))
        return std::nullopt;
    return text;
}

// Whole integers only: a count written as 12.0 or "12" is not a count.
std::optional<qint64> integerMember(simdjson::dom::object object, std::string_view key)
{
    simdjson::dom::element element;
    if (object[key].get(element))
        return std::nullopt;
    int64_t number = 0;
    if (element.is_int64() && !element.get_int64().get(number))
        return qint64(number);
    return std::nullopt;
}

// An array counts only when every element is an object; one stray element voids it whole.
bool isArrayOfObjects(simdjson::dom::array array)
{
    // An empty array passes, so handlePayload checks the size itself before taking the first
    // choice.
    for (simdjson::dom::element item : array)
        if (!item.is_object())
            return false;
    return true;
}

} // namespace

void LocalInferenceStreamParser::feed(QByteArrayView bytes)
{
    if (m_finished)
        return;
    m_lines.feed(bytes, [this](QByteArrayView line) { return handleLine(line); });
}

void LocalInferenceStreamParser::endOfBody()
{
    if (m_finished)
        return;
    // This line may be the end marker; handleLine then finishes the stream and the call below
    // returns at once.
    m_lines.finish([this](QByteArrayView line) { handleLine(line); });
    finish();
}

bool LocalInferenceStreamParser::handleLine(QByteArrayView line)
{
    if (m_finished)
        return false;
    if (!line.startsWith("data:"))
        return true;
    ++m_dataLines;
    // Five is the length of "data:"; after trimming, "data:[DONE]" and "data: [DONE]" match alike.
    const QByteArrayView payload = trimSpacesAndTabs(line.sliced(5));
    if (payload == "[DONE]") {
        finish();
        return false;
    }
    handlePayload(payload);
    return true;
}

void LocalInferenceStreamParser::handlePayload(QByteArrayView payload)
{
    simdjson::dom::element root;
    if (threadParser().parse(payload.data(), size_t(payload.size())).get(root))
        return;
    simdjson::dom::object chunk;
    if (root.get_object().get(chunk))
        return;

    bool choiceTaken = false;
    simdjson::dom::object choice;
    simdjson::dom::array choices;
    if (!chunk["choices"].get_array().get(choices) && choices.size() > 0 && isArrayOfObjects(choices)) {
        choiceTaken = !choices.at(0).get_object().get(choice);
    }

    if (choiceTaken) {
        simdjson::dom::object delta;
        if (!choice["delta"].get_object().get(delta)) {
            if (auto content = stringMember(delta, "content"); content && !content->empty())
                m_sink(LocalInferenceEvent::textDelta(toQString(*content)));
            simdjson::dom::array calls;
            if (!delta["tool_calls"].get_array().get(calls) && isArrayOfObjects(calls)) {
                for (simdjson::dom::element item : calls) {
                    const simdjson::dom::object call = item.get_object().value_unsafe();
                    // A delta without an index always opens a new call, never continues the last.
                    const qint64 index = integerMember(call, "index").value_or(qint64(m_pending.size()));
                    // The first delta of an index creates the entry. Later ids and names replace
                    // the earlier ones, while arguments are appended: {"a" followed by :1} gives
                    // {"a":1}.
                    PendingCall &entry = m_pending[index];
                    if (auto id = stringMember(call, "id"); id && !id->empty())
                        entry.id = toQString(*id);
                    simdjson::dom::object function;
                    if (!call["function"].get_object().get(function)) {
                        if (auto name = stringMember(function, "name"); name && !name->empty())
                            entry.name = toQString(*name);
                        if (auto arguments = stringMember(function, "arguments"))
                            entry.args += toQString(*arguments);
                    }
                }
            }
        }
    }

    simdjson::dom::object usage;
    // Read outside the choice, because a chunk may carry usage with an empty choices array.
    if (!chunk["usage"].get_object().get(usage))
        m_sink(LocalInferenceEvent::usage(integerMember(usage, "prompt_tokens"),
                                          integerMember(usage, "completion_tokens")));

    if (choiceTaken) {
        if (auto reason = stringMember(choice, "finish_reason"); reason && *reason == "tool_calls")
            flushToolCalls();
    }
}

void LocalInferenceStreamParser::flushToolCalls()
{
    if (m_pending.empty())
        return;
    std::vector<LocalToolCall> calls;
    calls.reserve(m_pending.size());
    for (auto &[index, entry] : m_pending) {
        LocalToolCall call;
        // The id must be settled first, since the next line moves the name away. A call named
        // "search" without an id becomes "call_search".
        call.id = entry.id.isEmpty() ? QString(u"call_"_s + entry.name) : std::move(entry.id);
        call.name = entry.name.isEmpty() ? u"unknown"_s : std::move(entry.name);
        call.argumentsJSON = entry.args.isEmpty() ? u"{}"_s : std::move(entry.args);
        calls.push_back(std::move(call));
    }
    // Emptied before the sink is called, so the flush in finish sends only calls that arrived
    // since.
    m_pending.clear();
    m_sink(LocalInferenceEvent::toolCalls(std::move(calls)));
}

void LocalInferenceStreamParser::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    flushToolCalls();
    m_sink(LocalInferenceEvent::done());
}

} // namespace vexlor
