// Throughput of reading the control plane's event stream: the body is fed in 4,096-byte pieces,
// as the network hands it over, through the line splitter, the field reader and the envelope
// decode, exactly as the stream client does.
//
//     bench_sse [text/event-stream file]
//
// Without a file it reads a generated stream of 10,000 events of about 1 KB of JSON each: text
// deltas, tool calls with their output, status and usage events, with keep-alive comments in
// between. Prints, for the best of 5 runs after 1 warm-up,
//     OURS sse <bytes> bytes <seconds> s <MB/s> MB/s <items> items
//     SIMDJSON sse <bytes> bytes <seconds> s <MB/s> MB/s <items> items
// where items are the envelopes delivered, and the SIMDJSON line is the bare DOM parse of the same
// data lines (already cut out and padded) as the floor to compare with; bytes are the whole input
// on both lines, so their times compare directly. Two comment lines follow: how the time divides
// between splitting and field reading and the envelope decode, and the growth of the peak resident
// memory over the timed runs, which stays flat because nothing buffers the stream.

#include "VexlorOS/client/VexlorSSEDecoder.h"
#include "VexlorOS/client/VexlorSSEParser.h"
#include "VexlorOS/model/JSONCoding.h"
#include "bench/BenchSmoke.h"

#include <simdjson.h>

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace vexlor;

namespace {

constexpr qsizetype pieceSize = 4096;
const int eventCount = bench::sized(10000, 500);

// A deterministic filler of prose with the characters a transcript really carries.
std::string prose(int seed, size_t length)
{
    static const char *words[] = {"the",   "build", "passes",   "after",   "fixing",         "src/main.cpp", "—",
                                  "tests", "déjà",  "vu",       "…",       "\\\"quoted\\\"", "line\\nbreak", "résumé",
                                  "→",     "42",    "function", "returns", "value",          "and"};
    std::string text;
    unsigned state = unsigned(seed) * 2654435761u + 1;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % (sizeof words / sizeof *words)];
        text += ' ';
    }
    return text;
}

std::string generatedStream()
{
    std::string body;
    body.reserve(size_t(eventCount) * 1200);
    for (int i = 0; i < eventCount; ++i) {
        const std::string n = std::to_string(i);
        const std::string head = R"({"id":"evt_)" + n +
                                 R"(","createdAt":"2026-12-12T18:00:00.123Z",)"
                                 R"("sessionId":"ses_01HZX8Q","workspaceId":"ws_7",)"
                                 R"("durable":{"aggregateID":"ses_01HZX8Q","seq":)" +
                                 n + R"(,"version":1},)";
        std::string data;
        switch (i % 4) {
        case 0:
            data = head + R"("type":"assistant.text.delta","data":{"messageId":"msg_9","index":)" + n +
                   R"(,"delta":")" + prose(i, 820) + R"("}})";
            break;
        case 1:
            data = head + R"("type":"tool.succeeded","data":{"callId":"call_)" + n +
                   R"(","tool":"shell","arguments":{"command":"rg -n TODO src","cwd":"/home/user/project"},)"
                   R"("exitCode":0,"durationMs":183.5,"output":[")" +
                   prose(i, 180) + R"(",")" + prose(i + 1, 180) + R"(",")" + prose(i + 2, 180) + R"("]}})";
            break;
        case 2:
            data = head +
                   R"("type":"session.status","data":{"lifecycleStatus":"busy","sessionId":"ses_01HZX8Q",)"
                   R"("title":")" +
                   prose(i, 60) +
                   R"(","workspaceDisplayName":"Vexlor app",)"
                   R"("syncStatus":"synced","flags":[true,false,null],"message":")" +
                   prose(i, 600) + R"("}})";
            break;
        default:
            data = head +
                   R"("type":"context.usage","data":{"inputTokens":120345,"outputTokens":5321,)"
                   R"("cacheReadTokens":90211,"contextWindow":200000,"ratio":0.6017,)"
                   R"("model":{"modelID":"vexlor-large","providerID":"vexlor"},"breakdown":[)" +
                   [&] {
                       std::string items;
                       for (int k = 0; k < 12; ++k)
                           items += std::string(k ? "," : "") + R"({"kind":"tool_output","tokens":)" +
                                    std::to_string(1000 + k * 37) + R"(,"label":")" + prose(i + k, 24) + R"("})";
                       return items;
                   }() +
                   R"(]}})";
            break;
        }
        if (i % 25 == 0)
            body += ": keep-alive\n\n";
        body += "id: " + n + "\ndata: " + data + "\n\n";
    }
    return body;
}

double peakResidentKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss);
}

// Best time of 5 runs after one warm-up; `run` returns its item count.
double bestOf5(const std::function<size_t()> &run, size_t &items)
{
    items = run();
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        items = run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void report(const char *who, qsizetype bytes, double seconds, size_t items)
{
    std::printf("%s sse %lld bytes %.6f s %.1f MB/s %zu items\n", who, static_cast<long long>(bytes), seconds,
                double(bytes) / 1e6 / seconds, items);
}

} // namespace

int main(int argc, char **argv)
{
    QByteArray input;
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        input = file.readAll();
    } else {
        const std::string generated = generatedStream();
        input = QByteArray(generated.data(), qsizetype(generated.size()));
    }

    // The data lines of every event block, cut out beforehand for the bare-parse floor.
    std::vector<simdjson::padded_string> dataLines;
    {
        VexlorSSEHandlers handlers;
        handlers.onEvent = [&](const EventEnvelope &, const VexlorSSERawEvent &raw) {
            const QByteArray utf8 = raw.data.toUtf8();
            dataLines.emplace_back(utf8.constData(), size_t(utf8.size()));
        };
        VexlorSSEDecoder decoder(handlers);
        decoder.feed(input);
    }

    const double rssBefore = peakResidentKB();

    size_t ourItems = 0;
    const double ours = bestOf5(
        [&] {
            size_t delivered = 0;
            size_t checksum = 0;
            VexlorSSEHandlers handlers;
            handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &) {
                ++delivered;
                // What the reducer looks at first; reading members is the reducer's cost, not the stream's.
                checksum += envelope.data.empty() ? 0 : 1;
            };
            VexlorSSEDecoder decoder(handlers);
            for (qsizetype at = 0; at < input.size(); at += pieceSize)
                decoder.feed(QByteArrayView(input).sliced(at, std::min(pieceSize, input.size() - at)));
            return checksum ? delivered : 0;
        },
        ourItems);

    size_t bareItems = 0;
    const double bare = bestOf5(
        [&] {
            simdjson::dom::parser parser;
            size_t parsed = 0;
            for (const auto &line : dataLines) {
                simdjson::dom::element element;
                if (!parser.parse(line).get(element) && element.is_object())
                    ++parsed;
            }
            return parsed;
        },
        bareItems);

    // Where the time goes: the envelope decode of the data lines alone, and the splitting and
    // field reading alone.
    size_t decodeItems = 0;
    const double decodeOnly = bestOf5(
        [&] {
            size_t decoded = 0;
            for (const auto &line : dataLines) {
                const QByteArrayView json(line.data(), qsizetype(line.size()));
                try {
                    decoded += decodeJSON<EventEnvelope>(json).id.isEmpty() ? 0 : 1;
                } catch (const DecodeError &) {
                    // A named block that is not an envelope: its data is read as a plain object.
                    decoded += decodeJSON<JSONObject>(json).empty() ? 0 : 1;
                }
            }
            return decoded;
        },
        decodeItems);
    size_t blockItems = 0;
    const double splitOnly = bestOf5(
        [&] {
            size_t blocks = 0;
            VexlorLineSplitter splitter;
            VexlorSSEParser::FieldReader reader;
            auto onLine = [&](QByteArrayView line) {
                if (!line.isEmpty())
                    reader.addLine(line);
                else
                    blocks += reader.finish().kind == VexlorSSEParser::Fields::Kind::event ? 1 : 0;
            };
            for (qsizetype at = 0; at < input.size(); at += pieceSize)
                splitter.feed(QByteArrayView(input).sliced(at, std::min(pieceSize, input.size() - at)), onLine);
            return blocks;
        },
        blockItems);

    const double rssAfter = peakResidentKB();

    report("OURS", input.size(), ours, ourItems);
    report("SIMDJSON", input.size(), bare, bareItems);
    std::printf("# sse whole path %.2fx the bare parse (goal <= 1.5x and >= 525 MB/s); of it: splitting and field "
                "reading %.6f s, envelope decode "
                "%.6f s (%.2fx the bare parse)\n",
                ours / bare, splitOnly, decodeOnly, decodeOnly / bare);
    std::printf("# sse peak resident memory grew %.0f kB over the timed runs\n", rssAfter - rssBefore);
    return 0;
}
