// JSON and records: whatever decodes re-encodes to JSON that decodes equal, and encoding what
// came back gives the same bytes again (encoding is a fixed point). A value reads the same beside a
// lone surrogate escape or an integer beyond 64 bits, which make the reader rewrite the document.
// Only the public coder is used (decodeJSON, encodeJSON, ==), so the properties hold whatever the
// values look like inside.

#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/ErrorEnvelope.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace vexlor;

namespace {

template <class T> void checkRoundTrip(QByteArrayView input, const char *type)
{
    std::optional<T> value;
    try {
        value = decodeJSON<T>(input);
    } catch (const DecodeError &) {
        return; // refusing is fine; what is read must survive the round trip
    }
    const QByteArray encoded = encodeJSON(*value);
    std::optional<T> again;
    try {
        again = decodeJSON<T>(QByteArrayView(encoded));
    } catch (const DecodeError &error) {
        fuzz::fail(std::string(type) + ": its own encoding does not decode (" + error.what() +
                   "): " + fuzz::describe(QByteArrayView(encoded)));
    }
    VEXLOR_FUZZ_CHECK(*again == *value, std::string(type) + ": decodes unequal after encoding as " +
                                            fuzz::describe(QByteArrayView(encoded)));
    const QByteArray reencoded = encodeJSON(*again);
    VEXLOR_FUZZ_CHECK(reencoded == encoded, std::string(type) + ": " + fuzz::describe(QByteArrayView(encoded)) +
                                                " encodes again as " + fuzz::describe(QByteArrayView(reencoded)));
}

// The value the input holds, read alone and as the first element of an array whose second element
// sends the reader down another road, must be the same unit for unit (compared by their encoding,
// which writes texts exactly).
void checkContext(QByteArrayView input)
{
    std::optional<QByteArray> alone;
    try {
        alone = encodeJSONValue(decodeJSONValue(input));
    } catch (const DecodeError &) {
        return;
    }
    for (const char *neighbour : {R"("\ud800")", "-9223372036854775809", "18446744073709551616"}) {
        const QByteArray document = "[" + input.toByteArray() + "," + neighbour + "]";
        std::optional<JSONValue> both;
        try {
            both = decodeJSONValue(QByteArrayView(document));
        } catch (const DecodeError &error) {
            fuzz::fail(std::string("JSONValue: does not decode beside ") + neighbour + " (" + error.what() + ")");
        }
        VEXLOR_FUZZ_CHECK(both->isArray() && both->asArray()->size() == 2,
                          std::string("JSONValue: not a pair beside ") + neighbour);
        const QByteArray first = encodeJSONValue(both->asArray()->front());
        VEXLOR_FUZZ_CHECK(first == *alone, std::string("JSONValue: reads as ") + fuzz::describe(first) + " beside " +
                                               neighbour + ", as " + fuzz::describe(*alone) + " alone");
    }
}

} // namespace

VEXLOR_FUZZ_PROPERTY(json_records)
{
    checkContext(input);
    checkRoundTrip<JSONValue>(input, "JSONValue");
    checkRoundTrip<JSONObject>(input, "JSONObject");
    checkRoundTrip<EventEnvelope>(input, "EventEnvelope");
    checkRoundTrip<EventReplayPage>(input, "EventReplayPage");
    checkRoundTrip<TranscriptPage>(input, "TranscriptPage");
    checkRoundTrip<SessionList>(input, "SessionList");
    checkRoundTrip<AutomationList>(input, "AutomationList");
    checkRoundTrip<RunnerAppendRequest>(input, "RunnerAppendRequest");
    checkRoundTrip<ErrorEnvelope>(input, "ErrorEnvelope");
}
