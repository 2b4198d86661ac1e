// The conversation screen streaming into a long transcript: 2,000 stored entries loaded from the
// fake transport into a 900×700 screen following its end (scroll gate 0 ms), then 1,000 text
// deltas of about 20 characters (a new paragraph every 25) given to the store through `ingest`. Each delta is timed
// from `ingest` until the transcript's viewport has painted the render it caused. The reference is the store alone
// taking the same deltas (no screen), in the same run. Lines:
//   OURS transcript_screen median_ms <x> p95_ms <y> peak_rss_mb <z>
//   REF store_ingest median_ms <x> p95_ms <y>
// Runs on the offscreen platform whatever the environment says.

#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "bench/BenchSmoke.h"
#include "bench/session/StreamedDelta.h"

#include <QApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

const int entryCount = bench::sized(2000, 200);
const int deltaCount = bench::sized(1000, 50);

using Clock = std::chrono::steady_clock;

struct Figures {
    double median;
    double p95;
};

Figures summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 95 / 100)]};
}

std::vector<TranscriptItem> items()
{
    std::vector<TranscriptItem> out;
    for (int i = 0; i < entryCount; ++i) {
        TranscriptItem item;
        item.id = u"t_%1"_s.arg(i, 5, 10, QChar(u'0'));
        item.type = i % 3 == 0   ? TranscriptItemType::userPrompt
                    : i % 3 == 1 ? TranscriptItemType::assistantNarrative
                                 : TranscriptItemType::progressLabel;
        item.text = u"Looked at the **session store** and the `reconnect` path, entry %1."_s.arg(i);
        item.createdAt = u"2026-07-12T%1:%2:%3Z"_s.arg(10 + i / 3600, 2, 10, QChar(u'0'))
                             .arg((i / 60) % 60, 2, 10, QChar(u'0'))
                             .arg(i % 60, 2, 10, QChar(u'0'));
        out.push_back(std::move(item));
    }
    return out;
}

EventEnvelope delta(int index)
{
    static const QString words[] = {u"the "_s, u"stream "_s, u"keeps "_s, u"draft "_s, u"state "_s, u"while "_s};
    QString text;
    for (int i = 0; text.size() < 20; ++i)
        text += words[(index + i) % 6];
    // A paragraph now and then, as the transcript list's benchmark streams.
    if (index % 25 == 24)
        text += u"\n\n"_s;
    return bench::streamedDelta(u"ev_%1"_s.arg(index), text);
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

std::shared_ptr<FakeConversationTransport> transport()
{
    return std::make_shared<FakeConversationTransport>(FakeConversationFixtures::session(), items(),
                                                       std::vector<EventEnvelope>{});
}

// None when the screen never loaded or a delta was never painted.
std::optional<Figures> runScreen()
{
    auto composer = std::make_shared<FakeComposerTransport>(
        FakeConversationFixtures::session(), FakeComposerFixtures::catalog(), FakeComposerFixtures::defaultModel());
    auto context = std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{});
    ConversationViewOptions options;
    options.composerEnvironment = ComposerViewEnvironment{}; // no microphone or file dialog here
    options.scrollCoalesce = std::chrono::nanoseconds(0);
    ConversationScreen screen(u"sess_1"_s, transport(), composer, context, {}, std::move(options),
                              std::make_shared<ManualBusyTicker>());
    screen.resize(900, 700);
    screen.show();
    if (!bench::processEventsUntil([&] { return screen.store()->hasLoadedOnce(); })) {
        std::fprintf(stderr, "transcript_screen: the conversation never loaded\n");
        return std::nullopt;
    }
    screen.view()->flushRender();
    QApplication::processEvents();
    VexlorVirtualList *list = screen.view()->transcript();
    PaintWatch watch;
    list->viewport()->installEventFilter(&watch);
    screen.store()->ingest(delta(-1));
    QApplication::processEvents();

    std::vector<double> samples;
    samples.reserve(deltaCount);
    for (int i = 0; i < deltaCount; ++i) {
        watch.painted = false;
        const auto start = Clock::now();
        screen.store()->ingest(delta(i));
        screen.view()->flushRender();
        if (!bench::processEventsUntil([&] { return watch.painted; })) {
            std::fprintf(stderr, "transcript_screen: delta %d was never painted\n", i);
            return std::nullopt;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (list->distanceToEnd() != 0)
        std::fprintf(stderr, "warning: the transcript did not stay at its end (%d px away)\n", list->distanceToEnd());
    return summarise(std::move(samples));
}

std::optional<Figures> runStore()
{
    ConversationStore store(u"sess_1"_s, transport(), std::make_shared<ManualBusyTicker>());
    bool loaded = false;
    auto task = [&]() -> QCoro::Task<> {
        co_await store.load(ConversationLoadTrigger::initial);
        loaded = true;
    };
    (void)task();
    if (!bench::processEventsUntil([&] { return loaded; })) {
        std::fprintf(stderr, "transcript_screen: the reference store never loaded\n");
        return std::nullopt;
    }
    store.ingest(delta(-1));
    std::vector<double> samples;
    samples.reserve(deltaCount);
    for (int i = 0; i < deltaCount; ++i) {
        const auto start = Clock::now();
        store.ingest(delta(i));
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return summarise(std::move(samples));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Figures> ours = runScreen();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const std::optional<Figures> reference = runStore();
    if (!ours || !reference)
        return 1;
    std::printf("OURS transcript_screen median_ms %.3f p95_ms %.3f peak_rss_mb %.1f\n", ours->median, ours->p95,
                double(usage.ru_maxrss) / 1024.0);
    std::printf("REF store_ingest median_ms %.3f p95_ms %.3f\n", reference->median, reference->p95);
    return 0;
}
