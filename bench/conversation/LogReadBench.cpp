// Cost of reading a session's log after a page, as a conversation opens: a page of R rows (half
// prompts, half answers stored under their own ids) and a log of N answers written by text events
// (start, delta, end each), read as a load reads it: each event with its place in the log, in
// replay pages of 100, each page taken together. The log's first R/2 answers are the page's stored
// answers, dated as their first events; the rest were written after the page. The answers' events
// carry no item id (so each is paired with its stored form by the log's order), or, in the second
// table, their stored form's id. The read costs time in proportion to its events plus its rows:
// doubling N, or R, should about double the time, and the read's end (finishing the read) should
// stay small beside the events.
//
// Printed beside it, from the same run, the plain reducer applying the same events to a copy of the
// page's rows (no read, no stored forms), as a reference of what the events alone cost.
// Best of 5 runs after one warm-up.

#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationTranscript.h"
#include "bench/BenchSmoke.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

constexpr int runs = 5;
constexpr size_t replayPage = 100;

QString stamp(qint64 second)
{
    return u"2026-05-04T%1:%2:%3Z"_s.arg(second / 3600, 2, 10, QChar(u'0'))
        .arg(second / 60 % 60, 2, 10, QChar(u'0'))
        .arg(second % 60, 2, 10, QChar(u'0'));
}

struct Fixture {
    std::vector<TranscriptItem> page;
    std::vector<EventEnvelope> log;
};

Fixture fixture(int answers, int rows, bool keyed)
{
    Fixture f;
    // Answer i begins at second 4i + 1; its prompt at 4i.
    for (int i = 0; i < rows / 2; ++i) {
        TranscriptItem prompt;
        prompt.id = u"p_%1"_s.arg(i);
        prompt.type = TranscriptItemType::userPrompt;
        prompt.text = u"Question %1"_s.arg(i);
        prompt.createdAt = stamp(4 * i);
        f.page.push_back(std::move(prompt));
        TranscriptItem answer;
        answer.id = u"n_%1"_s.arg(i);
        answer.type = TranscriptItemType::assistantNarrative;
        answer.text = u"Answer number %1."_s.arg(i);
        answer.createdAt = stamp(4 * i + 1);
        f.page.push_back(std::move(answer));
    }
    qint64 seq = 0;
    const auto event = [&](EventType type, qint64 second, std::optional<QString> text) {
        EventEnvelope e;
        e.type = type;
        e.id = u"e%1"_s.arg(++seq);
        e.sessionId = u"sess1"_s;
        e.createdAt = stamp(second);
        e.durable = DurableRef{u"sess1"_s, seq, 1};
        if (text)
            e.data[u"text"_s] = JSONValue(*text);
        if (keyed)
            e.data[u"itemId"_s] = JSONValue(u"n_%1"_s.arg((seq - 1) / 3));
        f.log.push_back(std::move(e));
    };
    for (int i = 0; i < answers; ++i) {
        event(EventType::assistantTextStart, 4 * i + 1, std::nullopt);
        event(EventType::assistantTextDelta, 4 * i + 2, u"Answer number %1."_s.arg(i));
        event(EventType::assistantTextEnd, 4 * i + 3, std::nullopt);
    }
    return f;
}

struct Times {
    double read = 1e9;
    double end = 1e9;
    double reference = 1e9;
};

Times measure(const Fixture &f)
{
    Times best;
    for (int run = 0; run <= runs; ++run) {
        ConversationTranscript transcript;
        QElapsedTimer timer;
        timer.start();
        transcript.applyItemsBeforeLogRead(f.page);
        transcript.normalize();
        transcript.holdNewLastAnswer(true);
        // As a load reads the log: a replay page of 100 at a time, from the beginning, each event
        // with its place, the page's events taken together, the rows reconciled after each page.
        std::optional<qint64> after;
        for (size_t from = 0; from < f.log.size(); from += replayPage) {
            const size_t to = std::min(f.log.size(), from + replayPage);
            const qint64 upTo = f.log[to - 1].durable->seq;
            {
                const ConversationTranscript::AnswerBatch batch(transcript);
                for (size_t at = from; at < to; ++at) {
                    transcript.noteLogPlace(f.log[at].durable->seq);
                    transcript.applyEvent(f.log[at]);
                }
                transcript.noteLogRead(after, upTo, to == f.log.size());
            }
            // The load reconciles the rows after each page it takes.
            transcript.normalize();
            after = upTo;
        }
        const qint64 beforeEnd = timer.nsecsElapsed();
        transcript.finishLogRead();
        transcript.holdNewLastAnswer(false);
        const qint64 total = timer.nsecsElapsed();

        std::vector<ConversationTranscriptEntry> rows;
        for (const TranscriptItem &item : f.page)
            if (auto entry = ConversationEventReducer::entry(item, false))
                rows.push_back(std::move(*entry));
        QElapsedTimer plain;
        plain.start();
        for (const EventEnvelope &event : f.log)
            ConversationEventReducer::applyInPlace(event, rows);
        const qint64 reference = plain.nsecsElapsed();
        if (run == 0)
            continue;
        best.read = std::min(best.read, double(total) / 1e6);
        best.end = std::min(best.end, double(total - beforeEnd) / 1e6);
        best.reference = std::min(best.reference, double(reference) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<std::pair<int, int>> sizes = bench::sized(
        std::vector<std::pair<int, int>>{{4000, 1000}, {8000, 1000}, {16000, 1000}, {16000, 2000}, {16000, 4000}},
        std::vector<std::pair<int, int>>{{400, 100}});
    for (const bool keyed : {false, true}) {
        std::printf("log read after a page: N answers %s (3 events each) over R rows\n",
                    keyed ? "with item ids" : "without item id");
        std::printf("%8s %6s %12s %12s %12s %14s %8s\n", "N", "R", "read ms", "its end ms", "plain ms", "read us/event",
                    "ratio");
        for (const auto &[answers, rows] : sizes) {
            const Fixture f = fixture(answers, rows, keyed);
            const Times t = measure(f);
            std::printf("%8d %6d %12.2f %12.3f %12.2f %14.3f %8.2f\n", answers, rows, t.read, t.end, t.reference,
                        t.read * 1000.0 / double(f.log.size()), t.read / t.reference);
            std::fflush(stdout);
        }
    }
    return 0;
}
