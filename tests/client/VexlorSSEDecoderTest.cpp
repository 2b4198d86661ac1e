#include "VexlorOS/client/VexlorSSEDecoder.h"

#include "VexlorOS/client/SessionStreamCoordinator.h"

#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include <string>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace sse_decoder_test {

namespace {

// One stream with every kind of block, CR, LF and CR LF line ends and multi-byte characters.
const std::string sampleStream =
    ": hello\r\n\r\n"
    "id: e1\n"
    "data: {\"id\":\"env-1\",\"type\":\"session.created\",\"createdAt\":\"2026-01-01T00:00:00Z\",\n"
    "data: \"data\":{\"title\":\"d\xC3\xA9j\xC3\xA0 \xE2\x80\x94 \xF0\x9F\x98\x80\"},"
    "\"durable\":{\"aggregateID\":\"s1\",\"seq\":42,\"version\":3}}\n\n"
    "retry: 1000\r\r"
    "id: e2\r"
    "data: not json\r\r"
    "id: e3\r\n"
    "data: "
    "{\"id\":\"env-3\",\"type\":\"assistant.text.delta\",\"createdAt\":\"t\",\"data\":{\"delta\":\"\xE2\x80\xA6\"}}"
    "\r\n\r\n"
    "event: session.status\n"
    "id: e4\n"
    "data: {\"lifecycleStatus\":\"busy\"}\n\n"
    "event: something.new\n"
    "data: {\"k\":[1,2]}\n\n"
    "event: session.status\n"
    "data: [1]\n\n"
    "data: {\"id\":\"env-5\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{},"
    "\"durable\":{\"aggregateID\":\"s1\",\"seq\":43,\"version\":1}}\n\n"
    "data: {\"id\":\"unfinished\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{}}\n";

struct Recorder {
    std::vector<std::string> log;
    std::vector<EventEnvelope> envelopes;

    VexlorSSEHandlers handlers()
    {
        VexlorSSEHandlers h;
        h.onEvent = [this](const EventEnvelope &envelope, const VexlorSSERawEvent &raw) {
            envelopes.push_back(envelope);
            // A built envelope's id and time are fresh; record their shape, not their value.
            const bool built = !envelope.durable && raw.event.has_value();
            std::string id = envelope.id.toStdString();
            if (built && !raw.id)
                id = QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                             .match(envelope.id)
                             .hasMatch()
                         ? "<uuid>"
                         : "<bad uuid " + id + ">";
            log.push_back("event " + id + " " + toRaw(envelope.type).toStdString() + " " +
                          encodeJSON(envelope.data).toStdString() +
                          " raw-id=" + (raw.id ? raw.id->toStdString() : "none"));
        };
        h.onComment = [this](const QString &message) { log.push_back("comment " + message.toStdString()); };
        return h;
    }

    VexlorSSEDecoder::Publish publish()
    {
        return [this](const std::optional<QString> &id, const std::optional<qint64> &seq) {
            log.push_back("publish " + (id ? id->toStdString() : "none") + " " + (seq ? std::to_string(*seq) : "none"));
        };
    }
};

std::vector<std::string> decode(const std::vector<std::string> &chunks,
                                qsizetype largestBlock = VexlorSSEDecoder::defaultLargestBlock)
{
    Recorder recorder;
    VexlorSSEDecoder decoder(recorder.handlers(), {}, recorder.publish(), largestBlock);
    for (const auto &chunk : chunks)
        decoder.feed(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
    return recorder.log;
}

std::string envelopeBlock(const std::string &id, int seq)
{
    return "id: " + id + "\ndata: {\"id\":\"env-" + id +
           "\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{},"
           "\"durable\":{\"aggregateID\":\"s1\",\"seq\":" +
           std::to_string(seq) + ",\"version\":1}}\n\n";
}

} // namespace

TEST(VexlorSSEDecoder, SampleStreamGivesTheExpectedCallbacks)
{
    const std::vector<std::string> expected = {
        "comment hello",
        "event env-1 session.created {\"title\":\"d\xC3\xA9j\xC3\xA0 \xE2\x80\x94 \xF0\x9F\x98\x80\"} raw-id=e1",
        "publish e1 42",
        // "not json" without a name is dropped, but its id e2 moved the position on.
        "event env-3 assistant.text.delta {\"delta\":\"\xE2\x80\xA6\"} raw-id=e3", "publish e3 42",
        "event e4 session.status {\"lifecycleStatus\":\"busy\"} raw-id=e4", "publish e4 42",
        "event <uuid> server.connected {\"k\":[1,2]} raw-id=none", "publish e4 42",
        // A named block whose data is not an object is dropped.
        "event env-5 session.updated {} raw-id=none", "publish e4 43",
        // The last block never got its empty line: nothing.
    };
    EXPECT_EQ(decode({sampleStream}), expected);
}

TEST(VexlorSSEDecoder, EveryChunkingGivesIdenticalCallbacks)
{
    const auto whole = decode({sampleStream});
    for (size_t cut = 0; cut <= sampleStream.size(); ++cut) {
        ASSERT_EQ(decode({sampleStream.substr(0, cut), sampleStream.substr(cut)}), whole) << "cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char c : sampleStream)
        bytes.emplace_back(1, c);
    EXPECT_EQ(decode(bytes), whole);
}

// A block that outgrows the bound (one long line, many lines of data, a long comment) is dropped
// as it arrives and the rest of it skipped, whatever its line ends and however it is cut into
// chunks; the blocks around it come through, and its id, when it came first, moves the position.
TEST(VexlorSSEDecoder, ABlockOverTheBoundIsDroppedAsItArrives)
{
    // Above the ordinary blocks around it (some 125 bytes each).
    constexpr qsizetype bound = 160;
    const std::string longText(400, 'x');
    const std::string manyLines = [] {
        std::string lines;
        for (int i = 0; i < 15; ++i)
            lines += "data: twelve bytes\n";
        return lines;
    }();
    struct Case {
        const char *name;
        std::string outsized;
    };
    const std::vector<Case> cases = {
        {"one long data line", "id: big\ndata: {\"text\":\"" + longText + "\"}\n\n"},
        {"one long line ended by CR", "id: big\rdata: " + longText + "\r\r"},
        {"one long line ended by CR LF", "id: big\r\ndata: " + longText + "\r\n\r\n"},
        {"many lines of data", manyLines + "id: late\n\n"},
        {"a long comment", ": " + longText + "\n\n"},
        {"a long line, then more lines", "data: " + longText + "\nid: after\ndata: more\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = envelopeBlock("e1", 1) + c.outsized + envelopeBlock("e2", 2);
        const std::vector<std::string> expected = {"event env-e1 session.updated {} raw-id=e1", "publish e1 1",
                                                   "event env-e2 session.updated {} raw-id=e2", "publish e2 2"};
        EXPECT_EQ(decode({stream}, bound), expected);
        for (size_t cut = 0; cut <= stream.size(); ++cut)
            ASSERT_EQ(decode({stream.substr(0, cut), stream.substr(cut)}, bound), expected) << "cut at " << cut;
        std::vector<std::string> bytes;
        for (char c : stream)
            bytes.emplace_back(1, c);
        EXPECT_EQ(decode(bytes, bound), expected);
    }
    // The dropped block's id is the position until the next event delivers its own: a block that
    // comes next without an id publishes it.
    const std::string stream =
        "id: big\ndata: " + longText + "\n\n" +
        "data: {\"id\":\"env-x\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{}}\n\n";
    EXPECT_EQ(decode({stream}, bound),
              (std::vector<std::string>{"event env-x session.updated {} raw-id=none", "publish big none"}));
    // Within the bound, the same blocks come through whole.
    EXPECT_EQ(decode({"data: {\"id\":\"e\",\"type\":\"session.updated\",\"createdAt\":\"t\",\"data\":{\"t\":\"" +
                      longText + "\"}}\n\n"},
                     4 * bound)
                  .size(),
              2u);
}

TEST(VexlorSSEDecoder, BuiltEnvelopeCarriesTheBlockIdAndTheCurrentTime)
{
    Recorder recorder;
    VexlorSSEDecoder decoder(recorder.handlers());
    decoder.feed("event: session.status\nid: b7\ndata: {\"sessionId\":\"S\"}\n\n");
    ASSERT_EQ(recorder.envelopes.size(), 1u);
    const EventEnvelope &built = recorder.envelopes[0];
    EXPECT_EQ(built.id, u"b7"_s);
    EXPECT_EQ(built.type, EventType::sessionStatus);
    EXPECT_EQ(built.data, (JSONObject{{u"sessionId"_s, JSONValue(u"S"_s)}}));
    EXPECT_FALSE(built.durable || built.generation || built.liveOnly || built.sessionId || built.subagentId ||
                 built.workspaceId);
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(built.createdAt).hasMatch())
        << built.createdAt.toStdString();
    const QDateTime created = QDateTime::fromString(built.createdAt, Qt::ISODate);
    EXPECT_LE(std::abs(created.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(VexlorSSEDecoder, PositionWithoutDurableOrIdStaysPut)
{
    Recorder recorder;
    VexlorSSEDecoder decoder(recorder.handlers(), {}, recorder.publish());
    decoder.feed("id: a\ndata: {\"id\":\"x\",\"type\":\"session.created\",\"createdAt\":\"t\",\"data\":{},"
                 "\"durable\":{\"aggregateID\":\"s\",\"seq\":5,\"version\":1}}\n\n"
                 "data: {\"id\":\"y\",\"type\":\"session.created\",\"createdAt\":\"t\",\"data\":{}}\n\n");
    EXPECT_EQ(decoder.lastEventId(), u"a"_s);
    EXPECT_EQ(decoder.lastSeq(), 5);
    EXPECT_EQ(recorder.log.back(), "publish a 5");
}

TEST(VexlorSSEDecoder, StopCheckEndsEverythingAtTheNextLine)
{
    Recorder recorder;
    bool stop = false;
    auto handlers = recorder.handlers();
    auto onComment = handlers.onComment;
    handlers.onComment = [&](const QString &message) {
        onComment(message);
        stop = true;
    };
    VexlorSSEDecoder decoder(handlers, [&] { return stop; });
    EXPECT_FALSE(decoder.feed(": first\n\n: second\n\n"));
    EXPECT_FALSE(decoder.feed(": third\n\n"));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"comment first"}));
}

TEST(VexlorSSEDecoder, DataWithBytesThatAreNotUTF8IsDeliveredWithReplacementCharacters)
{
    // A stray continuation byte, a truncated three-byte character and a byte that never occurs in
    // UTF-8 read as U+FFFD, as the UTF-8 reader of the body (Qt's) shows them. Before, the event was
    // dropped while its id still moved the resume position.
    const std::string stream = "id: e9\n"
                               "data: {\"id\":\"env-9\",\"type\":\"assistant.text.delta\",\"createdAt\":\"t\","
                               "\"data\":{\"text\":\"a\x80"
                               "b\xE2\x80"
                               "c\xFF\"},\"durable\":{\"aggregateID\":\"s1\",\"seq\":9,\"version\":1}}\n\n"
                               "event: session.status\n"
                               "data: {\"title\":\"x\xC3\"}\n\n";
    const std::vector<std::string> expected = {
        // Qt's reader gives each byte of the truncated character its own U+FFFD.
        "event env-9 assistant.text.delta {\"text\":\"a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD\xEF\xBF\xBD"
        "c\xEF\xBF\xBD\"} raw-id=e9",
        "publish e9 9",
        "event <uuid> session.status {\"title\":\"x\xEF\xBF\xBD\"} raw-id=none",
        "publish e9 9",
    };
    EXPECT_EQ(decode({stream}), expected);
}

TEST(VexlorSSEDecoder, RawDataKeptByAHandlerStaysTheTextOfItsBlock)
{
    // The raw data shares the reader's buffer until it is read: copies kept past their block must
    // still read their own block's data after the buffer has been refilled by the next ones.
    const std::string stream =
        "id: 1\ndata: "
        "{\"id\":\"a\",\"type\":\"session.created\",\"createdAt\":\"t\",\"data\":{\"t\":\"d\xC3\xA9j\xC3\xA0\"}}\n\n"
        "event: session.status\ndata: {\"k\":\ndata: 1}\n\n"
        "event: session.status\ndata: {\"k\":\"x\xC3\"}\n\n";
    std::vector<VexlorSSERawEvent> kept;
    VexlorSSEHandlers handlers;
    handlers.onEvent = [&](const EventEnvelope &, const VexlorSSERawEvent &raw) { kept.push_back(raw); };
    VexlorSSEDecoder decoder(handlers);
    decoder.feed(QByteArrayView(stream.data(), qsizetype(stream.size())));
    const std::vector<QString> expected = {
        u"{\"id\":\"a\",\"type\":\"session.created\",\"createdAt\":\"t\",\"data\":{\"t\":\"déjà\"}}"_s,
        u"{\"k\":\n1}"_s,
        u"{\"k\":\"x\uFFFD\"}"_s,
    };
    ASSERT_EQ(kept.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kept[i].data.toString(), expected[i]) << i;
        EXPECT_EQ(kept[i].data.toUtf8(), expected[i].toUtf8()) << i;
        EXPECT_EQ(kept[i].data, VexlorSSEData(expected[i])) << i;
        EXPECT_FALSE(kept[i].data.isEmpty());
    }
}

// A server may send any reconnection time up to the 64-bit limit. What the handler hears is never
// more than a day, so the reconnect pause made from it (doubled, in finer units) stays a pause.
TEST(VexlorSSEDecoder, ReconnectionTimesAreCappedAtADay)
{
    std::vector<qint64> heard;
    VexlorSSEHandlers handlers;
    handlers.onRetry = [&](qint64 milliseconds) { heard.push_back(milliseconds); };
    VexlorSSEDecoder decoder(handlers);
    decoder.feed("retry: 9223372036854775807\n\nretry: 86400001\n\nretry: 86400000\n\nretry: 2500\n\n");
    constexpr qint64 day = 86'400'000;
    EXPECT_EQ(heard, (std::vector<qint64>{day, day, day, 2500}));

    SessionStreamCoordinator::RetryPolicy policy;
    policy.random = [] { return 0.0; };
    for (int attempt : {0, 1, 62, 1000}) {
        const auto pause = policy.pause(attempt, std::chrono::milliseconds(heard.front()));
        EXPECT_EQ(pause, std::chrono::milliseconds(day)) << attempt;
    }
}

} // namespace sse_decoder_test
