// Throughput of reading a streamed chat-completions answer: the body is fed in 4,096-byte pieces,
// as the network hands it over, through the line splitter and the answer parser.
//
//     bench_chat [body-file]
//
// Without a file it reads a generated answer of 10,000 chunks: text pieces, and tool calls whose
// arguments are split over several chunks, with usage and the end marker at the end. Prints
//     OURS chat <bytes> bytes <seconds> s <MB/s> MB/s <items> items
// for the best of 5 runs after 1 warm-up; items are the data lines read.

#include "VexlorOS/local_runtime/LocalInferenceStreamParser.h"
#include "bench/BenchSmoke.h"

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <string>

using namespace vexlor;

namespace {

constexpr qsizetype pieceSize = 4096;
const int chunkCount = bench::sized(10000, 500);

QByteArray generatedBody()
{
    std::string body;
    int written = 0;
    int call = 0;
    while (written < chunkCount) {
        // Eight text pieces, then one tool call split over four chunks and its finish.
        for (int i = 0; i < 8 && written < chunkCount; ++i, ++written)
            body += R"(data: {"id":"chatcmpl-7","object":"chat.completion.chunk","created":1733990000,)"
                    R"("model":"vexlor/agent","choices":[{"index":0,"delta":{"content":"Reading the file )" +
                    std::to_string(written) +
                    R"( — checking the build…"},"finish_reason":null}]})"
                    "\n\n";
        const std::string id = "call_" + std::to_string(call);
        const char *pieces[] = {R"({\"path\":)", R"(\"src/main/)", R"(Module)", R"(.cpp\"})"};
        for (int i = 0; i < 4 && written < chunkCount; ++i, ++written) {
            std::string head = R"({"index":0)";
            if (i == 0)
                head += R"(,"id":")" + id + R"(","type":"function","function":{"name":"read_file","arguments":")";
            else
                head += R"(,"function":{"arguments":")";
            body += R"(data: {"id":"chatcmpl-7","object":"chat.completion.chunk","choices":[{"index":0,"delta":)"
                    R"({"tool_calls":[)" +
                    head + pieces[i] +
                    R"("}}]},"finish_reason":null}]})"
                    "\n\n";
        }
        if (written < chunkCount) {
            body += R"(data: {"id":"chatcmpl-7","object":"chat.completion.chunk","choices":[{"index":0,)"
                    R"("delta":{},"finish_reason":"tool_calls"}]})"
                    "\n\n";
            ++written;
        }
        ++call;
    }
    body += R"(data: {"id":"chatcmpl-7","object":"chat.completion.chunk","choices":[],)"
            R"("usage":{"prompt_tokens":51234,"completion_tokens":8812}})"
            "\n\n";
    body += "data: [DONE]\n\n";
    return QByteArray::fromStdString(body);
}

struct Run {
    double seconds = 0;
    qint64 items = 0;
    qint64 events = 0;
};

Run parseOnce(const QByteArray &body)
{
    qint64 events = 0;
    LocalInferenceStreamParser parser([&events](LocalInferenceEvent) { ++events; });
    const auto start = std::chrono::steady_clock::now();
    for (qsizetype at = 0; at < body.size(); at += pieceSize)
        parser.feed(QByteArrayView(body).sliced(at, qMin(pieceSize, body.size() - at)));
    parser.endOfBody();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), parser.dataLineCount(), events};
}

} // namespace

int main(int argc, char **argv)
{
    QByteArray body;
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_chat: cannot read %s\n", argv[1]);
            return 1;
        }
        body = file.readAll();
    } else {
        body = generatedBody();
    }

    Run best = parseOnce(body); // warm-up
    best.seconds = 1e300;
    for (int i = 0; i < 5; ++i) {
        const Run run = parseOnce(body);
        if (run.seconds < best.seconds)
            best = run;
    }
    std::fprintf(stderr, "input: %lld bytes, %lld events per run\n", static_cast<long long>(body.size()),
                 static_cast<long long>(best.events));
    std::printf("OURS chat %lld bytes %.6f s %.2f MB/s %lld items\n", static_cast<long long>(body.size()), best.seconds,
                double(body.size()) / best.seconds / 1e6, static_cast<long long>(best.items));
    // Nothing read: the parser took none of the answer, and there is no figure.
    return best.items > 0 && best.events > 0 ? 0 : 1;
}
