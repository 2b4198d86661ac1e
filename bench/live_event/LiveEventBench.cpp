// Latency of a live event in the composed app: 1,000 events written one at a time by a control
// plane on this machine into the event stream of an open conversation, each timed from the moment
// its block is written to the socket until the row that shows it is painted. Each event adds a
// row, so the figure shows whether a new row costs the same in a long transcript as in a short
// one. Beside it, in the same run, the conversation store's ingest of the same events alone (no
// widgets), which is the floor the app's figure can reach.
//
// Arguments: the transcript sizes to measure (default 2000 20000). Each size runs in a process of
// its own, so that its peak resident memory is its own. Prints, per size:
//   OURS live_event write_to_paint <n> events median <ms> ms p95 <ms> ms (transcript <entries> entries, <k> not
//        painted within 2 s) peak_rss_mb <mb>
//   REF  live_event store_ingest   <n> events median <ms> ms p95 <ms> ms
// and, for two sizes or more, how the largest compares with the smallest: the ratio of the
// medians and the resident memory each further entry took. The targets are a p95 under one frame
// (16 ms) at every size and a ratio of at most 1.5; the figures are printed, never checked.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/AppNetwork.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/client/AppConfig.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/sessions/ConversationBusyTicker.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/ConversationTransport.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/LoopbackControlPlane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int eventCount = 1000;
const QString projectId = u"ws_bench"_s;
const QString sessionId = u"ses_bench"_s;

using Clock = std::chrono::steady_clock;

bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QString seededText(int index)
{
    return index % 2 == 0 ? u"Question number %1: what does this function do?"_s.arg(index)
                          : u"Answer number %1. It reads the file, splits it into lines and counts the words of each, "
                            u"skipping blank ones."_s.arg(index);
}

void seed(LoopbackControlPlane &controlPlane, int transcriptEntries)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Bench"_s));
    controlPlane.putSession(session(sessionId, projectId, u"A long conversation"_s));
    std::vector<TranscriptItem> items;
    items.reserve(transcriptEntries);
    for (int i = 0; i < transcriptEntries; ++i) {
        items.push_back(item(u"tr_%1"_s.arg(i, 5, 10, QChar(u'0')),
                             i % 2 == 0 ? TranscriptItemType::userPrompt : TranscriptItemType::assistantNarrative,
                             seededText(i), timestamp(i)));
    }
    controlPlane.setTranscript(sessionId, std::move(items));
}

QString marker(int index)
{
    return u"Live row %1 arrived."_s.arg(index);
}

// Notes the first paint of a widget whose accessible name carries the awaited text.
class PaintWatch : public QObject {
public:
    QString awaited;
    std::optional<Clock::time_point> paintedAt;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !paintedAt && !awaited.isEmpty()) {
            auto *widget = qobject_cast<QWidget *>(object);
            if (widget && widget->accessibleName().contains(awaited))
                paintedAt = Clock::now();
        }
        return false;
    }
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

int runOne(int argc, char **argv, int transcriptEntries)
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication application(argc, argv);

    LoopbackControlPlane controlPlane;
    seed(controlPlane, transcriptEntries);
    std::mutex writtenMutex;
    std::map<QString, Clock::time_point> writtenAt;
    controlPlane.setOnEventWritten([&](const EventEnvelope &event) {
        std::lock_guard lock(writtenMutex);
        writtenAt.emplace(event.id, Clock::now());
    });

    QProcessEnvironment environment;
    environment.insert(u"VEXLOR_CP_URL"_s, controlPlane.baseURL().toString());
    auto credentials = std::make_shared<InMemoryCredentialStore>(CompositionFixtures::testModelKey,
                                                                 CompositionFixtures::testDeploymentProof);
    auto app = std::make_unique<AppEnvironment>(AppConfig::load(environment, {}), credentials, appNetworkSession(),
                                                nullptr, nullptr, nullptr);
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *shell = new RootShellView(app->composition(), window.get());
    layout->addWidget(shell);
    window->resize(1100, 760);
    window->show();

    PaintWatch watch;
    application.installEventFilter(&watch);
    // The events are timed in an open conversation: the first is written once the newest stored row
    // has been painted, however long the opening of a long transcript takes.
    watch.awaited = seededText(transcriptEntries - 1);
    const auto opening = Clock::now();
    shell->openSession(sessionId, projectId);
    if (!spinUntil([&] { return controlPlane.openStreamsFor(sessionId) == 1; }, std::chrono::seconds(30))) {
        std::printf("OURS live_event write_to_paint: the conversation opened no stream of its session\n");
    }

    if (!spinUntil([&] { return watch.paintedAt.has_value(); }, std::chrono::seconds(120)))
        std::printf("OURS live_event write_to_paint: the newest stored row was not painted\n");
    else
        std::printf("INFO live_event opening: the newest of %d stored rows painted after %.0f ms\n", transcriptEntries,
                    std::chrono::duration<double, std::milli>(*watch.paintedAt - opening).count());
    std::vector<double> ours;
    std::vector<EventEnvelope> sent;
    int missed = 0;
    for (int i = 0; i < eventCount; ++i) {
        watch.awaited = marker(i);
        watch.paintedAt.reset();
        const EventEnvelope event = controlPlane.emitEvent(liveEvent(i));
        sent.push_back(event);
        if (!spinUntil([&] { return watch.paintedAt.has_value(); }, std::chrono::seconds(2))) {
            ++missed;
            continue;
        }
        std::lock_guard lock(writtenMutex);
        const auto written = writtenAt.find(event.id);
        if (written != writtenAt.end())
            ours.push_back(std::chrono::duration<double, std::milli>(*watch.paintedAt - written->second).count());
    }
    application.removeEventFilter(&watch);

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
        spinUntil([&] { return loaded; }, std::chrono::seconds(30));
        store.cancelCatchUp();
        for (const EventEnvelope &event : sent) {
            EventEnvelope fresh = event;
            fresh.id += u"_ref"_s; // the store keeps each event once
            const auto start = Clock::now();
            store.ingest(fresh);
            ref.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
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

    window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.reset();
    return 0;
}

namespace {

// Runs one size in a process of its own, passing its lines on; its figures, when it gave them.
std::optional<SizeFigures> runChild(int entries)
{
    const QByteArray command =
        (u"\""_s + QCoreApplication::applicationFilePath() + u"\" --one "_s + QString::number(entries)).toLocal8Bit();
    FILE *child = popen(command.constData(), "r");
    if (!child)
        return std::nullopt;
    std::optional<SizeFigures> figures;
    char line[1024];
    while (std::fgets(line, sizeof line, child)) {
        SizeFigures f;
        if (std::sscanf(line, "FIGURES %d %lf %lf %lf %d", &f.entries, &f.median, &f.p95, &f.peakRssMb, &f.missed) ==
            5) {
            figures = f;
            continue;
        }
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    if (pclose(child) != 0)
        std::printf("live_event: the run of %d entries did not end well\n", entries);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--one")
        return runOne(1, argv, std::atoi(argv[2]));

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (const int size = std::atoi(argv[i]); size > 0)
            sizes.push_back(size);
    }
    if (sizes.empty())
        sizes = {2000, 20000};
    QCoreApplication application(argc, argv); // for the program's own path
    std::vector<SizeFigures> measured;
    for (const int size : sizes) {
        if (const std::optional<SizeFigures> figures = runChild(size))
            measured.push_back(*figures);
    }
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
                "smallest's\n");
    return 0;
}
