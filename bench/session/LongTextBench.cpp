// One very long message in the conversation screen (900×700, following its end): a text without a
// single space beside the same length of ordinary words, at 100 KB, 300 KB and 1 MB (or the sizes
// given as arguments, in bytes). Each text is shown two ways:
//   live    one `assistant.text.delta` carrying the whole text, given to the store through `ingest`
//           after a short stored transcript has loaded;
//   stored  the text as the last stored entry of a session, timed from the screen's creation.
// For each it prints the time until the message's text has painted and the longest the event loop
// went without turning over in that time (a repeating 1 ms timer's longest gap), each the best of 5
// runs after one warm-up (fonts and caches loaded), one line each:
//   OURS long_text <live|stored> <unbroken|words> <bytes> bytes painted_ms <x> longest_gap_ms <y>
// Runs on the offscreen platform whatever the environment says.

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/fixtures/ManualBusyTicker.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "bench/session/StreamedDelta.h"

#include <QApplication>
#include <QTimer>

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
    double longestGapMs()
    {
        tick();
        return m_longest;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto *view = qobject_cast<VexlorTextView *>(watched))
                m_painted = m_painted || view->styledText().text.size() == m_length;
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
};

struct Figures {
    double paintedMs = 0;
    double longestGapMs = 0;
};

std::unique_ptr<ConversationScreen> screenOver(std::vector<TranscriptItem> items)
{
    auto composer = std::make_shared<FakeComposerTransport>(
        FakeConversationFixtures::session(), FakeComposerFixtures::catalog(), FakeComposerFixtures::defaultModel());
    auto context = std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{});
    ConversationViewOptions options;
    options.composerEnvironment = ComposerViewEnvironment{}; // no microphone or file dialog here
    options.scrollCoalesce = std::chrono::nanoseconds(0);
    auto transport = std::make_shared<FakeConversationTransport>(FakeConversationFixtures::session(), std::move(items),
                                                                 std::vector<EventEnvelope>{});
    auto screen = std::make_unique<ConversationScreen>(u"sess_1"_s, transport, composer, context, ScreenContext{},
                                                       std::move(options), std::make_shared<ManualBusyTicker>());
    screen->resize(900, 700);
    return screen;
}

void runUntilPainted(Watch &watch)
{
    while (!watch.painted())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

Figures live(const QString &text)
{
    std::unique_ptr<ConversationScreen> screen = screenOver(storedTranscript());
    screen->show();
    while (!screen->store()->hasLoadedOnce())
        QApplication::processEvents();
    screen->view()->flushRender();
    QApplication::processEvents();
    Watch watch(text.size());
    const EventEnvelope event = bench::streamedDelta(u"ev_long"_s, text);
    const auto start = Clock::now();
    watch.start();
    screen->store()->ingest(event);
    runUntilPainted(watch);
    return {msSince(start), watch.longestGapMs()};
}

Figures stored(const QString &text)
{
    std::vector<TranscriptItem> items = storedTranscript();
    items.push_back(entry(int(items.size()), TranscriptItemType::assistantNarrative, text));
    Watch watch(text.size());
    const auto start = Clock::now();
    watch.start();
    std::unique_ptr<ConversationScreen> screen = screenOver(std::move(items));
    screen->show();
    runUntilPainted(watch);
    return {msSince(start), watch.longestGapMs()};
}

// The best of `runs` runs of `shown` after one warm-up: the first showing of a screen pays for font
// and cache loading that no later one does.
template <class Show> Figures best(Show shown, const QString &text, int runs = 5)
{
    shown(text);
    Figures figures = shown(text);
    for (int run = 1; run < runs; ++run) {
        const Figures next = shown(text);
        figures.paintedMs = std::min(figures.paintedMs, next.paintedMs);
        figures.longestGapMs = std::min(figures.longestGapMs, next.longestGapMs);
    }
    return figures;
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
        sizes = {100'000, 300'000, 1'000'000};
    for (const qsizetype size : sizes) {
        for (const bool words : {false, true}) {
            const QString text = longText(size, words);
            const char *kind = words ? "words" : "unbroken";
            const Figures shownLive = best(live, text);
            std::printf("OURS long_text live %s %lld bytes painted_ms %.1f longest_gap_ms %.1f\n", kind,
                        static_cast<long long>(size), shownLive.paintedMs, shownLive.longestGapMs);
            std::fflush(stdout);
            const Figures shownStored = best(stored, text);
            std::printf("OURS long_text stored %s %lld bytes painted_ms %.1f longest_gap_ms %.1f\n", kind,
                        static_cast<long long>(size), shownStored.paintedMs, shownStored.longestGapMs);
            std::fflush(stdout);
        }
    }
    return 0;
}
