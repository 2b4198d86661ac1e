// One very long message in the conversation screen (900×700, following its end): a text without a
// single space beside the same length of ordinary words, at 1 MB and 5 MB (or the sizes given as
// arguments, in bytes). Each text is shown three ways:
//   live     one `assistant.text.delta` carrying the whole text, given to the store through `ingest`
//            after a short stored transcript has loaded;
//   stored   the text as the last stored entry of a session, timed from the screen's creation;
//   replayed that delta as the log's event after a short stored transcript, read by the screen's
//            first load, timed from the screen's creation.
// For each it prints the time until the message's text has painted and the longest the event loop
// went without turning over in that time (a repeating 1 ms timer's longest gap), each the best of 3
// runs after one warm-up (fonts and caches loaded; one run from 2 MB on), and beside them, from the
// same run, the reference: one bare QTextLayout pass over the text the view draws (its break marks
// included: without them a run of a million letters takes Qt minutes) at the width it draws it,
// in its font. What a long answer may cost is one such pass: the ratios aim under 1.5.
// Memory: the resident size before the run (the app's baseline, with what earlier runs freed given
// back to the system) and the peak above it during the run (the kernel's high-water mark, reset
// before each run), the peak aiming under three times the text's size. One line each:
//   OURS long_text <live|stored|replayed> <unbroken|words> <bytes> bytes painted_ms <x> longest_gap_ms <y>
//     layout_pass_ms <z> painted_ratio <x/z> gap_ratio <y/z> baseline_mb <b> peak_above_mb <p>
//     peak_ratio <p/size>
// Runs on the offscreen platform whatever the environment says.

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "bench/BenchSmoke.h"
#include "bench/session/StreamedDelta.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both texts come from the same letters: the words one has a space where the other goes on.
QString longText(qsizetype size, bool words)
{
    static const QString letters = u"thestreamkeepsdraftstatewhileitsrowgrows"_s;
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < size; ++i)
        text += words && i % 7 == 6 ? QChar(u' ') : letters.at(i % letters.size());
    return text;
}

TranscriptItem entry(int index, TranscriptItemType type, QString text)
{
    TranscriptItem item;
    item.id = u"t_%1"_s.arg(index, 3, 10, QChar(u'0'));
    item.type = type;
    item.text = std::move(text);
    item.createdAt = u"2026-07-12T10:00:%1Z"_s.arg(index, 2, 10, QChar(u'0'));
    return item;
}

std::vector<TranscriptItem> storedTranscript()
{
    std::vector<TranscriptItem> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(entry(i, i % 2 == 0 ? TranscriptItemType::userPrompt : TranscriptItemType::assistantNarrative,
                              u"Looked at the **session store** and the `reconnect` path, entry %1."_s.arg(i)));
    return items;
}

// Watches for a text view showing a text of the given length to paint, and for the longest time the
// event loop did not turn over.
class Watch : public QObject {
public:
    explicit Watch(qsizetype length) : m_length(length)
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        connect(&m_ticker, &QTimer::timeout, this, [this] { tick(); });
        qApp->installEventFilter(this);
    }

    void start()
    {
        m_last = Clock::now();
        m_ticker.start();
    }
    bool painted() const { return m_painted; }
    // The text view that painted the message.
    const VexlorTextView *view() const { return m_view; }
    double longestGapMs()
    {
        tick();
        return m_longest;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto *view = qobject_cast<VexlorTextView *>(watched); view && !m_painted) {
                m_painted = view->styledText().text.size() == m_length;
                if (m_painted)
                    m_view = view;
            }
        return false;
    }

private:
    void tick()
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
    }

    qsizetype m_length;
    QTimer m_ticker;
    Clock::time_point m_last;
    double m_longest = 0;
    bool m_painted = false;
    QPointer<VexlorTextView> m_view;
};

// A field of /proc/self/status in bytes (the kernel gives kB).
double statusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

// Starts the resident high-water mark again from the resident size now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The resident size before a run, and the peak above it until `peakAbove` is asked.
class MemoryWatch {
public:
    MemoryWatch()
    {
        QApplication::processEvents();
        // Memory an earlier run freed stays resident in the allocator and would take this run's
        // allocations unseen: it goes back to the system first, so the peak counts them.
        malloc_trim(0);
        resetPeak();
        m_baseline = statusBytes("VmRSS");
    }
    double baseline() const { return m_baseline; }
    double peakAbove() const { return std::max(0.0, statusBytes("VmHWM") - m_baseline); }

private:
    double m_baseline = 0;
};

struct Figures {
    double paintedMs = 0;
    double longestGapMs = 0;
    double layoutPassMs = 0;
    double baselineBytes = 0;
    double peakAboveBytes = 0;
};

// One bare layout of what `view` draws, at its width and in its font: the least a long answer costs.
double layoutPassMs(const VexlorTextView &view)
{
    const QString shown = view.textLayout().drawnText();
    const QFont font = view.textLayout().font();
    const qreal width = view.width();
    const auto start = Clock::now();
    QTextLayout layout(shown, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    return msSince(start);
}

// The figures of a run whose message has painted, its reference pass measured after it.
Figures measured(Watch &watch, const MemoryWatch &memory, Clock::time_point start)
{
    Figures figures{msSince(start), watch.longestGapMs()};
    figures.baselineBytes = memory.baseline();
    figures.peakAboveBytes = memory.peakAbove();
    if (watch.view())
        figures.layoutPassMs = layoutPassMs(*watch.view());
    return figures;
}

std::unique_ptr<ConversationScreen> screenOver(std::vector<TranscriptItem> items,
                                               std::vector<EventEnvelope> events = {})
{
    auto composer = std::make_shared<FakeComposerTransport>(
        FakeConversationFixtures::session(), FakeComposerFixtures::catalog(), FakeComposerFixtures::defaultModel());
    auto context = std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{});
    ConversationViewOptions options;
    options.composerEnvironment = ComposerViewEnvironment{}; // no microphone or file dialog here
    options.scrollCoalesce = std::chrono::nanoseconds(0);
    auto transport = std::make_shared<FakeConversationTransport>(FakeConversationFixtures::session(), std::move(items),
                                                                 std::move(events));
    auto screen = std::make_unique<ConversationScreen>(u"sess_1"_s, transport, composer, context, ScreenContext{},
                                                       std::move(options), std::make_shared<ManualBusyTicker>());
    screen->resize(900, 700);
    return screen;
}

void runUntilPainted(Watch &watch)
{
    const auto start = Clock::now();
    while (!watch.painted() && msSince(start) < 120'000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // A text that never painted has no figure: the run fails rather than print one.
    if (!watch.painted()) {
        std::fprintf(stderr, "long_text: the message never painted\n");
        std::exit(1);
    }
}

Figures live(const QString &text)
{
    std::unique_ptr<ConversationScreen> screen = screenOver(storedTranscript());
    screen->show();
    if (!bench::processEventsUntil([&] { return screen->store()->hasLoadedOnce(); })) {
        std::fprintf(stderr, "long_text: the conversation never loaded\n");
        std::exit(1);
    }
    screen->view()->flushRender();
    QApplication::processEvents();
    Watch watch(text.size());
    const EventEnvelope event = bench::streamedDelta(u"ev_long"_s, text);
    const MemoryWatch memory;
    const auto start = Clock::now();
    watch.start();
    screen->store()->ingest(event);
    runUntilPainted(watch);
    return measured(watch, memory, start);
}

Figures stored(const QString &text)
{
    std::vector<TranscriptItem> items = storedTranscript();
    items.push_back(entry(int(items.size()), TranscriptItemType::assistantNarrative, text));
    Watch watch(text.size());
    const MemoryWatch memory;
    const auto start = Clock::now();
    watch.start();
    std::unique_ptr<ConversationScreen> screen = screenOver(std::move(items));
    screen->show();
    runUntilPainted(watch);
    return measured(watch, memory, start);
}

Figures replayed(const QString &text)
{
    EventEnvelope event = bench::streamedDelta(u"ev_long"_s, text);
    event.durable = DurableRef{u"sess_1"_s, 1, 1};
    Watch watch(text.size());
    const MemoryWatch memory;
    const auto start = Clock::now();
    watch.start();
    std::unique_ptr<ConversationScreen> screen = screenOver(storedTranscript(), {event});
    screen->show();
    runUntilPainted(watch);
    return measured(watch, memory, start);
}

// The best of `runs` runs of `shown` after one warm-up: the first showing of a screen pays for font
// and cache loading that no later one does.
template <class Show> Figures best(Show shown, const QString &text, int runs)
{
    shown(text);
    Figures figures = shown(text);
    for (int run = 1; run < runs; ++run) {
        const Figures next = shown(text);
        figures.paintedMs = std::min(figures.paintedMs, next.paintedMs);
        figures.longestGapMs = std::min(figures.longestGapMs, next.longestGapMs);
        figures.layoutPassMs = std::min(figures.layoutPassMs, next.layoutPassMs);
        figures.peakAboveBytes = std::min(figures.peakAboveBytes, next.peakAboveBytes);
    }
    return figures;
}

void print(const char *how, const char *kind, qsizetype size, const Figures &figures)
{
    const double pass = std::max(figures.layoutPassMs, 0.001);
    constexpr double mb = 1024.0 * 1024.0;
    std::printf("OURS long_text %s %s %lld bytes painted_ms %.1f longest_gap_ms %.1f layout_pass_ms %.1f "
                "painted_ratio %.2f gap_ratio %.2f baseline_mb %.1f peak_above_mb %.1f peak_ratio %.2f\n",
                how, kind, static_cast<long long>(size), figures.paintedMs, figures.longestGapMs, figures.layoutPassMs,
                figures.paintedMs / pass, figures.longestGapMs / pass, figures.baselineBytes / mb,
                figures.peakAboveBytes / mb, figures.peakAboveBytes / double(size));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<qsizetype> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty())
        sizes = bench::sized(std::vector<qsizetype>{1'000'000, 5'000'000}, {50'000});
    for (const qsizetype size : sizes) {
        const int runs = size >= 2'000'000 || bench::smokeRun() ? 1 : 3;
        for (const bool words : {false, true}) {
            const QString text = longText(size, words);
            const char *kind = words ? "words" : "unbroken";
            print("live", kind, size, best(live, text, runs));
            print("stored", kind, size, best(stored, text, runs));
            print("replayed", kind, size, best(replayed, text, runs));
        }
    }
    return 0;
}
