// Latency of a live event in the composed app: 1,000 events written one at a time by a control
// plane on this machine into the event stream of an open conversation, each timed from the moment
// its block is written to the socket until the row that shows it is painted. Each event adds a
// row, so the figure shows whether a new row costs the same in a long transcript as in a short
// one. Beside it, in the same run, the conversation store's ingest of the same events alone (no
// widgets), which is the floor the app's figure can reach.
//
// Around it, the two moments a long transcript costs most: the opening, from the request to open
// the conversation until its newest row is painted, and a catch-up round that merges a page of
// 200 rows (50 of them new) into the open transcript. For both, the longest stretch the event loop
// went without turning (a 1 ms timer that reports how late it fired) is what the user sees as a
// frozen window.
//
// A control plane that keeps to its limit gives the opening one page of 200 rows, whatever the
// transcript's length. To open a transcript of the size measured, this one models a server that
// returns more than asked: the opening's page (and the reference store's) holds every stored row.
// The round's page keeps to the limit: the newest 200 rows.
//
// Last, in a process of its own, one long answer: a stored conversation whose answer of 5,000,000
// characters (300,000 in a smoke run; `--long-answer <chars>` runs this alone) comes before a short
// last row, opened through the whole app, page decoding included, until the last row has painted
// and the answer is laid out. Beside it, in the same process, the same conversation with an answer
// of 1,000 characters: what opening costs without a long text. Then the same answer streamed
// into an open conversation, in deltas of 16 KB, until it is shown whole and, after its end, laid
// out. The target: no gap over 50 ms.
//
// Arguments: the transcript sizes to measure (default 2000 20000; a smoke run: 200 entries and 50
// events). Each size runs in a process of its own, so that its peak resident memory is its own.
// Exits non-zero when a size could not take its figures (a row never painted, no stream, no round).
// Prints, per size:
//   OURS live_event opening <n> entries newest_painted_ms <ms> longest_gap_ms <ms>
//   OURS live_event opened <n> entries resident_mb <mb> high_water_mb <mb>  (the open conversation alone)
//   OURS live_event opened <n> entries heap_in_use_mb <mb>  (of it, what the heap holds in use)
//   OURS live_event round <n> entries longest_gap_ms <ms>
//   OURS live_event write_to_paint <n> events median <ms> ms p95 <ms> ms (transcript <entries> entries, <k> not
//        painted within 2 s) peak_rss_mb <mb>
//   REF  live_event store_ingest   <n> events median <ms> ms p95 <ms> ms
//   OURS live_event long_answer <chars> chars longest_gap_ms <ms> painted_ms <ms>
//   REF  live_event short_answer 1000 chars longest_gap_ms <ms> painted_ms <ms>
//   OURS live_event long_answer_live <chars> chars longest_gap_ms <ms>
// and, for two sizes or more, how the largest compares with the smallest: the ratio of the
// medians and the resident memory each further entry took. The targets are a p95 under one frame
// (16 ms) at every size and a ratio of at most 1.5; the newest row painted within 0.3 s of
// opening, the opening's longest gap at most 50 ms at 2,000 entries and 100 ms at 20,000, and a
// round's under one frame. The figures are printed, never checked.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/ConversationTransport.h"
#include "VexlorOS/shell/RootShellView.h"

#include "bench/BenchSmoke.h"
#include "bench/ComposedApp.h"
#include "bench/LongAnswer.h"
#include "tests/support/LoopbackControlPlane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vexlor;
using namespace vexlor::test;
using namespace vexlor::bench;
using namespace Qt::StringLiterals;

namespace {

const int eventCount = bench::sized(1000, 50);
const QString projectId = u"ws_bench"_s;
const QString sessionId = u"ses_bench"_s;

QString seededText(int index)
{
    return index % 2 == 0 ? u"Question number %1: what does this function do?"_s.arg(index)
                          : u"Answer number %1. It reads the file, splits it into lines and counts the words of each, "
                            u"skipping blank ones."_s.arg(index);
}

TranscriptItem seededItem(int index)
{
    return ControlPlaneData::item(u"tr_%1"_s.arg(index, 5, 10, QChar(u'0')),
                                  index % 2 == 0 ? TranscriptItemType::userPrompt
                                                 : TranscriptItemType::assistantNarrative,
                                  seededText(index), ControlPlaneData::timestamp(index));
}

// The stored transcript, served as the header says: whole while `whole` is set, else the newest
// `limit` rows. Read on the control plane's threads.
struct StoredTranscript {
    std::mutex mutex;
    std::vector<TranscriptItem> items;
    std::atomic<bool> whole{true};

    ScriptedResponse page(const ControlPlaneRequest &request)
    {
        TranscriptPage page;
        std::lock_guard lock(mutex);
        size_t from = 0;
        if (!whole) {
            const auto limit = request.query.find("limit");
            const size_t asked = limit == request.query.end() ? 100 : size_t(std::stoul(limit->second));
            from = items.size() - std::min(asked, items.size());
        }
        page.data.assign(items.begin() + qsizetype(from), items.end());
        return ScriptedResponse::json(200, encodeJSON(page).toStdString());
    }
};

void seed(LoopbackControlPlane &controlPlane, StoredTranscript &stored, int transcriptEntries)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Bench"_s));
    controlPlane.putSession(session(sessionId, projectId, u"A long conversation"_s));
    stored.items.reserve(size_t(transcriptEntries));
    for (int i = 0; i < transcriptEntries; ++i)
        stored.items.push_back(seededItem(i));
    controlPlane.route("session.transcript.get",
                       [&stored](const ControlPlaneRequest &request) { return stored.page(request); });
}

QString marker(int index)
{
    return u"Live row %1 arrived."_s.arg(index);
}

// Notes the first paint of a widget whose accessible name carries the awaited text. A transcript
// row makes its name only when asked (an answer can run to megabytes): the name is read as a
// reader would, from the row's source when it has one.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(Waiter &waiter) : m_waiter(waiter) {}
    QString awaited;
    // Whether a painted widget is the awaited one; unset: its accessible name holds `awaited`.
    std::function<bool(QWidget *)> matches;
    std::optional<Clock::time_point> paintedAt;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !paintedAt && (matches || !awaited.isEmpty())) {
            auto *widget = qobject_cast<QWidget *>(object);
            if (widget && (matches ? matches(widget) : accessibleName(widget).contains(awaited))) {
                paintedAt = Clock::now();
                m_waiter.wake();
            }
        }
        return false;
    }

private:
    static QString accessibleName(const QWidget *widget)
    {
        return vexlorAccessibleNameFromSource(widget).value_or(widget->accessibleName());
    }

    Waiter &m_waiter;
};

struct Figures {
    double median = 0;
    double p95 = 0;
};

Figures figures(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    return {at(0.5), at(0.95)};
}

EventEnvelope liveEvent(int index)
{
    EventEnvelope event;
    event.type = EventType::assistantTextDelta;
    event.sessionId = sessionId;
    event.data = JSONObject{{u"itemId"_s, JSONValue(u"live_%1"_s.arg(index))}, {u"text"_s, JSONValue(marker(index))}};
    return event;
}

} // namespace

// What one size measured, as the process that ran it reports it to the one that started it.
struct SizeFigures {
    int entries = 0;
    double median = 0;
    double p95 = 0;
    double peakRssMb = 0;
    int missed = 0;
};

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The catch-up round the session's start of work sets off: the store fetches the session, the
// newest page (50 rows the agent added since, 150 it has) and the events after its position.
// Returns the longest gap from the start of work until the newest new row is painted.
std::optional<double> catchUpRound(LoopbackControlPlane &controlPlane, StoredTranscript &stored, PaintWatch &watch,
                                   Waiter &waiter, int transcriptEntries)
{
    constexpr int added = 50;
    {
        // Written now, after the live rows, as the agent would.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        std::lock_guard lock(stored.mutex);
        for (int i = 0; i < added; ++i) {
            TranscriptItem item = seededItem(transcriptEntries + i);
            item.createdAt = now;
            stored.items.push_back(std::move(item));
        }
    }
    stored.whole = false;
    Session running =
        ControlPlaneData::session(sessionId, projectId, u"A long conversation"_s, LifecycleStatusParent::busy);
    running.listSignal = ListSignal::running;
    controlPlane.putSession(running);

    watch.awaited = seededText(transcriptEntries + added - 1);
    watch.paintedAt.reset();
    const size_t pagesBefore = controlPlane.count("session.transcript.get");
    TurnMeter gaps;
    gaps.start();
    controlPlane.emitEvent(
        EventType::sessionStatus, sessionId,
        JSONObject{{u"lifecycleStatus"_s, JSONValue(u"busy"_s)}, {u"listSignal"_s, JSONValue(u"running"_s)}});
    const bool painted = waiter.waitFor([&] { return watch.paintedAt.has_value(); }, std::chrono::seconds(30));
    const double longest = gaps.stop();
    if (!painted || controlPlane.count("session.transcript.get") == pagesBefore) {
        std::printf("INFO live_event round: %zu pages asked for, %s\n",
                    controlPlane.count("session.transcript.get") - pagesBefore,
                    painted ? "the newest row painted" : "the newest row not painted");
        return std::nullopt;
    }
    return longest;
}

int runOne(int argc, char **argv, int transcriptEntries)
{
    const QTemporaryDir configHome = ownConfigHome();
    QApplication application(argc, argv);

    LoopbackControlPlane controlPlane;
    StoredTranscript stored;
    seed(controlPlane, stored, transcriptEntries);
    Waiter waiter;
    std::mutex writtenMutex;
    std::map<QString, Clock::time_point> writtenAt;
    controlPlane.setOnEventWritten([&](const EventEnvelope &event) {
        std::lock_guard lock(writtenMutex);
        writtenAt.emplace(event.id, Clock::now());
    });

    ComposedApp composed(controlPlane);
    AppEnvironment *app = composed.app.get();
    RootShellView *shell = composed.shell;

    PaintWatch watch(waiter);
    application.installEventFilter(&watch);
    // The events are timed in an open conversation: the first is written once the newest stored row
    // has been painted and the conversation's stream is open.
    watch.awaited = seededText(transcriptEntries - 1);
    TurnMeter gaps;
    gaps.start();
    const auto opening = Clock::now();
    const double threadCpuBefore = cpuMs(RUSAGE_THREAD);
    const double processCpuBefore = cpuMs(RUSAGE_SELF);
    shell->openSession(sessionId, projectId);
    const bool painted = waiter.waitFor([&] { return watch.paintedAt.has_value(); }, std::chrono::seconds(120));
    const double openingGap = gaps.stop();
    // Whether every figure of this size could be taken; the process's exit says so.
    bool measured = painted;
    if (!painted) {
        std::printf("OURS live_event opening %d entries: the newest stored row was not painted\n", transcriptEntries);
    } else {
        const double newest = msBetween(opening, *watch.paintedAt);
        std::printf("INFO live_event opening: the newest of %d stored rows painted after %.0f ms\n", transcriptEntries,
                    newest);
        std::printf("OURS live_event opening %d entries newest_painted_ms %.1f longest_gap_ms %.1f\n",
                    transcriptEntries, newest, openingGap);
        std::printf("INFO live_event opening %d entries cpu_ms window_thread %.1f process %.1f\n", transcriptEntries,
                    cpuMs(RUSAGE_THREAD) - threadCpuBefore, cpuMs(RUSAGE_SELF) - processCpuBefore);
    }
    std::fflush(stdout);
    if (!waiter.waitFor([&] { return controlPlane.openStreamsFor(sessionId) == 1; }, std::chrono::seconds(30))) {
        std::printf("OURS live_event write_to_paint: the conversation opened no stream of its session\n");
        measured = false;
    }
    // What the open conversation holds, before the live rows and the reference store add to it.
    const auto [resident, highWater] = residentMb();
    std::printf("OURS live_event opened %d entries resident_mb %.1f high_water_mb %.1f\n", transcriptEntries, resident,
                highWater);
    // What the heap holds, apart from the pages the allocator kept after frees (which the resident
    // figure counts too).
    const struct mallinfo2 heap = mallinfo2();
    std::printf("OURS live_event opened %d entries heap_in_use_mb %.1f\n", transcriptEntries,
                double(heap.uordblks + heap.hblkhd) / 1048576.0);
    std::fflush(stdout);

    std::vector<double> ours;
    std::vector<EventEnvelope> sent;
    int missed = 0;
    for (int i = 0; i < eventCount; ++i) {
        watch.awaited = marker(i);
        watch.paintedAt.reset();
        const EventEnvelope event = controlPlane.emitEvent(liveEvent(i));
        sent.push_back(event);
        if (!waiter.waitFor([&] { return watch.paintedAt.has_value(); }, std::chrono::seconds(2))) {
            ++missed;
            continue;
        }
        std::lock_guard lock(writtenMutex);
        const auto written = writtenAt.find(event.id);
        if (written != writtenAt.end())
            ours.push_back(msBetween(written->second, *watch.paintedAt));
    }

    // The same events into a store of its own that loaded the same transcript: ingest alone.
    std::vector<double> ref;
    {
        auto transport = std::make_shared<LiveConversationTransport>(app->api());
        ConversationStore store(sessionId, transport, std::make_shared<IntervalBusyTicker>());
        bool loaded = false;
        auto load = [](ConversationStore *s, bool *done) -> QCoro::Task<> {
            co_await s->start();
            *done = true;
        }(&store, &loaded);
        waiter.waitFor([&] { return loaded; }, std::chrono::seconds(30));
        store.cancelCatchUp();
        for (const EventEnvelope &event : sent) {
            EventEnvelope fresh = event;
            fresh.id += u"_ref"_s; // the store keeps each event once
            const auto start = Clock::now();
            store.ingest(fresh);
            ref.push_back(msBetween(start, Clock::now()));
        }
    }

    const std::optional<double> roundGap = catchUpRound(controlPlane, stored, watch, waiter, transcriptEntries);
    application.removeEventFilter(&watch);
    if (roundGap) {
        std::printf("OURS live_event round %d entries longest_gap_ms %.1f\n", transcriptEntries, *roundGap);
    } else {
        std::printf("OURS live_event round %d entries: no round brought the newest rows\n", transcriptEntries);
        measured = false;
    }
    if (ours.empty()) {
        std::printf("OURS live_event write_to_paint %d entries: no live row was painted\n", transcriptEntries);
        measured = false;
    }

    const Figures o = figures(ours);
    const Figures r = figures(ref);
    const double rss = peakResidentMb();
    std::printf("OURS live_event write_to_paint %zu events median %.3f ms p95 %.3f ms (transcript %d entries, %d "
                "not painted within 2 s) peak_rss_mb %.1f\n",
                ours.size(), o.median, o.p95, transcriptEntries, missed, rss);
    std::printf("REF  live_event store_ingest   %zu events median %.3f ms p95 %.3f ms\n", ref.size(), r.median, r.p95);
    std::printf("FIGURES %d %.6f %.6f %.3f %d\n", transcriptEntries, o.median, o.p95, rss, missed);
    std::fflush(stdout);
    return measured ? 0 : 1;
}

// A stored conversation of a prompt, an answer of `answerChars` characters and a short last row,
// opened through the whole app: until its last row has painted and no text is left to lay out.
// The longest gap and when the last row painted; nothing when it never did.
std::optional<std::pair<double, double>> openAnswer(LoopbackControlPlane &controlPlane, RootShellView &shell,
                                                    Waiter &waiter, qsizetype answerChars)
{
    using namespace ControlPlaneData;
    const QString id = u"ses_answer_%1"_s.arg(answerChars);
    const QString lastRow = u"The last row after %1 characters."_s.arg(answerChars);
    controlPlane.putSession(session(id, projectId, u"A long answer"_s));
    controlPlane.setTranscript(
        id, {item(u"tr_0"_s, TranscriptItemType::userPrompt, u"Write it all down."_s, timestamp(0)),
             item(u"tr_1"_s, TranscriptItemType::assistantNarrative, bench::longAnswer(answerChars), timestamp(1)),
             item(u"tr_2"_s, TranscriptItemType::assistantNarrative, lastRow, timestamp(2))});
    PaintWatch watch(waiter);
    // Found by its text, not by its accessible name: a reader's name of the answer's row is made
    // from its megabytes when asked for, which no user pays while the conversation opens.
    watch.matches = [&lastRow](QWidget *widget) {
        const auto *view = qobject_cast<VexlorTextView *>(widget);
        return view && view->styledText().text.size() < 1000 && view->styledText().text.contains(lastRow);
    };
    QApplication::instance()->installEventFilter(&watch);
    TurnMeter gaps;
    gaps.start();
    const auto opening = Clock::now();
    shell.openSession(id, projectId);
    const bool painted = waiter.waitFor([&] { return watch.paintedAt.has_value(); }, std::chrono::seconds(60));
    QApplication::instance()->removeEventFilter(&watch);
    // The answer's lines are laid out in steps after the first paint; the gaps of those count too.
    waiter.waitFor([] { return !VexlorText::hasStepsLeft(); }, std::chrono::seconds(60));
    const auto laidOut = Clock::now();
    waiter.waitFor([&] { return msBetween(laidOut, Clock::now()) > 300; }, std::chrono::seconds(1));
    const double longest = gaps.stop();
    if (!painted)
        return std::nullopt;
    return std::pair{longest, msBetween(opening, *watch.paintedAt)};
}

// The answer streamed into an open conversation as the service streams one, in deltas of 16 KB,
// one every 2 ms, then its end: the longest gap from the first delta until the whole
// answer is shown and, after its end, laid out. Nothing when it was never all shown.
std::optional<double> streamAnswer(LoopbackControlPlane &controlPlane, RootShellView &shell, Waiter &waiter,
                                   qsizetype answerChars)
{
    using namespace ControlPlaneData;
    const QString id = u"ses_live_answer"_s;
    const QString ending = u"The end of the live answer."_s;
    controlPlane.putSession(session(id, projectId, u"A live answer"_s));
    controlPlane.setTranscript(
        id, {item(u"tr_0"_s, TranscriptItemType::userPrompt, u"Write it all down."_s, timestamp(0))});
    shell.openSession(id, projectId);
    if (!waiter.waitFor([&] { return controlPlane.openStreamsFor(id) == 1; }, std::chrono::seconds(30)))
        return std::nullopt;
    const QString answer = bench::longAnswer(answerChars) + ending;
    const auto allShown = [&shell, &ending] {
        for (const VexlorTextView *view : shell.findChildren<VexlorTextView *>()) {
            if (view->isVisible() && QStringView(view->styledText().text).trimmed().endsWith(ending))
                return true;
        }
        return false;
    };
    TurnMeter gaps;
    gaps.start();
    // Written from a thread of its own, as a service's stream would be: what the control plane
    // does to keep the text is no work of the app's window.
    std::thread writer([&controlPlane, &answer, &id] {
        for (qsizetype sent = 0; sent < answer.size(); sent += 16 * 1024) {
            controlPlane.emitEvent(EventType::assistantTextDelta, id,
                                   JSONObject{{u"itemId"_s, JSONValue(u"live_answer"_s)},
                                              {u"text"_s, JSONValue(answer.mid(sent, 16 * 1024))}});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const bool shown = waiter.waitFor(allShown, std::chrono::seconds(120));
    writer.join();
    controlPlane.emitEvent(EventType::assistantTextEnd, id, JSONObject{{u"itemId"_s, JSONValue(u"live_answer"_s)}});
    // Its finished rendering comes from a worker, then is laid out in steps.
    const auto ended = Clock::now();
    waiter.waitFor([&] { return msBetween(ended, Clock::now()) > 1500 && !VexlorText::hasStepsLeft(); },
                   std::chrono::seconds(60));
    const double longest = gaps.stop();
    if (!shown)
        return std::nullopt;
    return longest;
}

int runLongAnswer(int argc, char **argv, qsizetype answerChars)
{
    const QTemporaryDir configHome = ownConfigHome();
    QApplication application(argc, argv);
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(projectId, u"Bench"_s));
    ComposedApp composed(controlPlane);
    Waiter waiter;
    bool measured = true;
    const std::pair<const char *, qsizetype> runs[] = {{"REF  live_event short_answer", 1000},
                                                       {"OURS live_event long_answer", answerChars}};
    for (const auto &[label, chars] : runs) {
        if (const auto figures = openAnswer(controlPlane, *composed.shell, waiter, chars)) {
            std::printf("%s %lld chars longest_gap_ms %.1f painted_ms %.1f\n", label, static_cast<long long>(chars),
                        figures->first, figures->second);
        } else {
            std::printf("%s %lld chars: the last row was not painted\n", label, static_cast<long long>(chars));
            measured = false;
        }
        std::fflush(stdout);
    }
    if (const auto longest = streamAnswer(controlPlane, *composed.shell, waiter, answerChars)) {
        std::printf("OURS live_event long_answer_live %lld chars longest_gap_ms %.1f\n",
                    static_cast<long long>(answerChars), *longest);
    } else {
        std::printf("OURS live_event long_answer_live %lld chars: the whole answer was not shown\n",
                    static_cast<long long>(answerChars));
        measured = false;
    }
    std::printf("target: no gap over 50 ms while a long answer opens or streams in\n");
    return measured ? 0 : 1;
}

namespace {

// Runs this program with `arguments` in a process of its own, passing on every line it prints
// that `take` does not take. Whether it took its figures.
bool runChild(const QString &arguments, const std::function<bool(const char *)> &take)
{
    const QByteArray command = (u"\""_s + QCoreApplication::applicationFilePath() + u"\" "_s + arguments).toLocal8Bit();
    FILE *child = popen(command.constData(), "r");
    if (!child)
        return false;
    char line[1024];
    while (std::fgets(line, sizeof line, child)) {
        if (take(line))
            continue;
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    if (pclose(child) != 0) {
        std::printf("live_event: the run of %s could not take its figures\n", qPrintable(arguments));
        return false;
    }
    return true;
}

// Runs one size in a process of its own; its figures, when it took them all.
std::optional<SizeFigures> runSize(int entries)
{
    std::optional<SizeFigures> figures;
    const bool measured = runChild(u"--one "_s + QString::number(entries), [&figures](const char *line) {
        SizeFigures f;
        if (std::sscanf(line, "FIGURES %d %lf %lf %lf %d", &f.entries, &f.median, &f.p95, &f.peakRssMb, &f.missed) != 5)
            return false;
        figures = f;
        return true;
    });
    return measured ? figures : std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--one")
        return runOne(1, argv, std::atoi(argv[2]));
    const qsizetype longAnswerChars = bench::sized(5'000'000, 300'000);
    if (argc >= 2 && std::string(argv[1]) == "--long-answer")
        return runLongAnswer(1, argv, argc >= 3 ? std::atoll(argv[2]) : longAnswerChars);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (const int size = std::atoi(argv[i]); size > 0)
            sizes.push_back(size);
    }
    if (sizes.empty())
        sizes = bench::smokeRun() ? std::vector<int>{200} : std::vector<int>{2000, 20000};
    QCoreApplication application(argc, argv); // for the program's own path
    std::vector<SizeFigures> measured;
    bool failed = false;
    for (const int size : sizes) {
        if (const std::optional<SizeFigures> figures = runSize(size))
            measured.push_back(*figures);
        else
            failed = true;
    }
    if (!runChild(u"--long-answer "_s + QString::number(longAnswerChars), [](const char *) { return false; }))
        failed = true;
    if (measured.size() >= 2) {
        const auto [smallest, largest] =
            std::minmax_element(measured.begin(), measured.end(),
                                [](const SizeFigures &a, const SizeFigures &b) { return a.entries < b.entries; });
        if (largest->entries > smallest->entries) {
            std::printf(
                "OURS live_event %d/%d entries: median ratio %.2f, p95 %.3f ms at %d (%d not painted); "
                "peak_rss_mb %.1f vs %.1f, %.2f KB per further entry\n",
                largest->entries, smallest->entries, smallest->median > 0 ? largest->median / smallest->median : 0.0,
                largest->p95, largest->entries, largest->missed, largest->peakRssMb, smallest->peakRssMb,
                (largest->peakRssMb - smallest->peakRssMb) * 1024.0 / double(largest->entries - smallest->entries));
        }
    }
    std::printf("target: p95 under 16 ms (one frame) at every size; the median of the largest at most 1.5 times the "
                "smallest's; the newest row painted within 300 ms of opening, the opening's longest gap at most 50 ms "
                "at 2000 entries and 100 ms at 20000; a round's longest gap under 16 ms\n");
    return failed ? 1 : 0;
}
