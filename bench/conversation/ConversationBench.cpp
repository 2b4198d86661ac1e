// Cost of the conversation reducer on its hot paths:
//  - ingesting N "assistant.text.delta" events of 25 characters into a transcript of 500 rows,
//    for N = 500, 2,000 and 8,000: the cost per event should not grow with N;
//  - cleaning 200 KB of model output holding 20,000 unclosed thinking tags.
//  - a replay of 10,000 envelopes read from their event-stream text and kept in memory: the growth
//    of the peak resident memory against their bytes on the wire.
// Plain timed loops, best of 5 runs after one warm-up.

#include "VexlorOS/client/VexlorSSEDecoder.h"
#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "bench/BenchSmoke.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

constexpr int runs = 5;
constexpr int transcriptSize = 500;

double bestSeconds(const std::function<void()> &prepare, const std::function<void()> &work)
{
    double best = 1e9;
    for (int run = 0; run <= runs; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (run > 0)
            best = std::min(best, seconds);
    }
    return best;
}

QString stamp(int second)
{
    return u"2026-05-04T%1:%2:%3Z"_s.arg(second / 3600, 2, 10, QChar(u'0'))
        .arg(second / 60 % 60, 2, 10, QChar(u'0'))
        .arg(second % 60, 2, 10, QChar(u'0'));
}

std::vector<ConversationTranscriptEntry> transcript()
{
    static const TranscriptItemType kinds[] = {TranscriptItemType::userPrompt, TranscriptItemType::assistantNarrative,
                                               TranscriptItemType::thoughtLabel, TranscriptItemType::progressLabel,
                                               TranscriptItemType::subagentCard};
    std::vector<ConversationTranscriptEntry> entries;
    for (int i = 0; i < transcriptSize - 1; ++i) {
        ConversationTranscriptEntry e;
        e.id = u"tr_%1"_s.arg(i, 6, 10, QChar(u'0'));
        e.type = kinds[i % 5];
        e.text = u"Earlier row number %1 with a sentence or two of text in it."_s.arg(i);
        e.createdAt = stamp(i);
        entries.push_back(std::move(e));
    }
    // The narrative being streamed is already on screen.
    EventEnvelope start;
    start.type = EventType::assistantTextStart;
    start.id = u"start"_s;
    start.createdAt = stamp(transcriptSize);
    start.sessionId = u"sess1"_s;
    return ConversationEventReducer::apply(start, std::move(entries));
}

std::vector<EventEnvelope> deltas(int count)
{
    // Prose in pieces of 25 characters: words, punctuation, now and then a line break.
    static const QString prose =
        u"The login test waits on a timer, which CI runners do not always honour. A fake clock makes it "
        "deterministic; the suite ran 50 times without a failure.\nNext I will open the pull request. "_s;
    QString text;
    while (text.size() < qsizetype(count) * 25)
        text += prose;
    std::vector<EventEnvelope> events;
    events.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        EventEnvelope e;
        e.type = EventType::assistantTextDelta;
        e.id = u"delta-%1"_s.arg(i);
        e.createdAt = stamp(transcriptSize + 1 + i);
        e.sessionId = u"sess1"_s;
        e.data[u"text"_s] = text.mid(qsizetype(i) * 25, 25);
        events.push_back(std::move(e));
    }
    return events;
}

void benchDeltas()
{
    double first = 0;
    for (const int n : bench::sized(std::vector<int>{500, 2000, 8000}, std::vector<int>{500})) {
        const auto events = deltas(n);
        std::vector<ConversationTranscriptEntry> entries;
        const double seconds = bestSeconds([&] { entries = transcript(); },
                                           [&] {
                                               for (const auto &e : events)
                                                   entries = ConversationEventReducer::apply(e, std::move(entries));
                                           });
        const double perEvent = seconds / n * 1e6;
        if (first == 0)
            first = perEvent;
        const qint64 bytes = qint64(n) * 25 * 2;
        std::printf("text deltas into %d rows: N=%d: %.3f us per event (%.2fx of N=500); final text %lld chars\n",
                    transcriptSize, n, perEvent, perEvent / first, static_cast<long long>(entries.back().text.size()));
        std::printf("OURS text_delta_ingest_%d %lld bytes %.6f s %.2f MB/s %d items\n", n,
                    static_cast<long long>(bytes), seconds, double(bytes) / 1e6 / seconds, n);
    }
}

void benchHostileCleaning()
{
    QString hostile = u"Visible answer. "_s;
    for (int i = 0; i < bench::sized(20'000, 2'000); ++i)
        hostile += u"<think>ab "_s;
    const int tags = int(hostile.count(u"<think>"_s));
    QString cleaned;
    const double seconds = bestSeconds([] {}, [&] { cleaned = ConversationEventReducer::cleanAssistantText(hostile); });
    std::printf("cleaning %lld characters with %d unclosed thinking tags: %.3f ms (result %lld characters)\n",
                static_cast<long long>(hostile.size()), tags, seconds * 1e3, static_cast<long long>(cleaned.size()));
    const qint64 bytes = hostile.size() * 2;
    std::printf("OURS clean_unclosed_think_tags %lld bytes %.6f s %.2f MB/s %d items\n", static_cast<long long>(bytes),
                seconds, double(bytes) / 1e6 / seconds, tags);

    // For contrast: the lazy block pattern on a tenth and a fifth of that input. Every unclosed
    // tag makes it search to the end of the text, so doubling the input quadruples the time.
    for (const int count : {2000, 4000}) {
        QString sample = u"Visible answer. "_s;
        for (int i = 0; i < count; ++i)
            sample += u"<think>ab "_s;
        const double patternSeconds = bestSeconds([] {},
                                                  [&] {
                                                      QString copy = sample;
                                                      copy.remove(ConversationEventReducer::thinkingBlockPattern());
                                                  });
        std::printf("the block pattern alone on %d unclosed tags (%lld characters): %.3f ms\n", count,
                    static_cast<long long>(sample.size()), patternSeconds * 1e3);
    }
}

double peakResidentKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss);
}

// The kinds of a busy session's log, about 500 bytes each on the wire: text deltas, tool calls
// with their arguments and output, status changes and usage.
std::string replayStream(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::string data;
        switch (i % 4) {
        case 0:
            data = R"({"itemId":"msg_9","text":"The login test waits on a timer — which CI runners do not honour )" +
                   n + R"( times; a fake clock makes it deterministic and the suite passes."})";
            break;
        case 1:
            data =
                R"({"toolCallId":"call_)" + n +
                R"(","name":"shell","input":{"command":"rg -n TODO src","cwd":"/home/user/project"},)"
                R"("output":"src/main.cpp:42: // TODO: résumé handling\nsrc/app.cpp:7: // TODO: déjà vu","exitCode":0})";
            break;
        case 2:
            data =
                R"({"lifecycleStatus":"busy","sessionId":"ses_01HZX8Q","syncStatus":"ready","title":"Fix the flaky login test"})";
            break;
        default:
            data = R"({"inputTokens":120345,"outputTokens":5321,"cacheReadTokens":90211,"contextWindow":200000,)"
                   R"("model":{"modelID":"vexlor-large","providerID":"vexlor"}})";
            break;
        }
        body += "id: " + n + "\ndata: " + R"({"id":"evt_)" + n +
                R"(","createdAt":"2026-12-12T18:00:00.123Z","sessionId":"ses_01HZX8Q","workspaceId":"ws_7",)"
                R"("durable":{"aggregateID":"ses_01HZX8Q","seq":)" +
                n + R"(,"version":1},"type":")" +
                (i % 4 == 0   ? "assistant.text.delta"
                 : i % 4 == 1 ? "tool.succeeded"
                 : i % 4 == 2 ? "session.status"
                              : "context.usage") +
                R"(","data":)" + data + "}\n\n";
    }
    return body;
}

void benchReplayMemory()
{
    const int count = bench::sized(10'000, 1'000);
    const std::string stream = replayStream(count);
    std::vector<EventEnvelope> kept;
    kept.reserve(count); // the list itself is the caller's, not the envelopes' cost
    // Run first, before other work has raised the peak; the heap in use is counted too, since
    // memory freed earlier may be reused without the peak moving.
    const double before = peakResidentKB();
    const size_t heapBefore = mallinfo2().uordblks;
    {
        VexlorSSEHandlers handlers;
        handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &) { kept.push_back(envelope); };
        VexlorSSEDecoder decoder(handlers);
        decoder.feed(QByteArrayView(stream.data(), qsizetype(stream.size())));
    }
    const double grown = (peakResidentKB() - before) * 1024;
    const double heap = double(mallinfo2().uordblks - heapBefore);
    const double list = double(count) * double(sizeof(EventEnvelope));
    std::printf("replay of %zu envelopes kept in memory: %zu bytes on the wire; peak resident memory grew %.0f bytes "
                "(%.2fx the wire; goal <= 2x); heap in use grew %.0f bytes (%.2fx), the envelope list itself "
                "%.0f of them\n",
                kept.size(), stream.size(), grown, grown / double(stream.size()), heap + list,
                (heap + list) / double(stream.size()), list);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchReplayMemory();
    benchDeltas();
    benchHostileCleaning();
    return 0;
}
