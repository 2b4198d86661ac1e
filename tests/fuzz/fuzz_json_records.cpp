// JSON and records: whatever decodes re-encodes to JSON that decodes equal, and encoding what
// came back gives the same bytes again (encoding is a fixed point). Only the public coder is used
// (decodeJSON, encodeJSON, ==), so the property holds whatever the values look like inside.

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

} // namespace

VEXLOR_FUZZ_PROPERTY(json_records)
{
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
