// A flood on the event stream of an open conversation, in the composed app, as a control plane on
// this machine sends it as fast as the app takes it. Four floods, each in a process of its own:
//
//   undecodable_event   one event of 100 MB whose data does not decode (2 MB in a smoke run)
//   undecodable_blocks  1,000,000 blocks whose data does not decode
//   unknown_events      1,000,000 events of a name the app does not know, with an object as data
//   progress_events     1,000,000 valid "tool.progress" events of the open session
//
// (the last three 20,000 in a smoke run). Each ends with one event of the session's own, which the
// app has taken once the flood is through. For each, from the flood's first byte until then, the
// window's longest turn (the longest stretch the event loop went without turning: a 1 ms timer
// notes how late it fires), beside the same window's longest turn over as long a stretch with the
// stream quiet right after, in the same process: the floor the flood's figure can reach. Then what
// decoding the whole flood at once costs one thread, which is what the window's thread paid in one
// go when it read the stream itself and fell behind. And the resident memory before the flood, at
// its highest, and after the quiet stretch: a flood may cost the queue's bounds while it lasts,
// and gives it back.
//
// Prints, per flood:
//   OURS stream_flood <kind> <events> events <bytes> bytes longest_turn_ms <ms> (cpu <ms>) taken_s <s>
//   REF  stream_flood <kind> quiet_window longest_turn_ms <ms> (cpu <ms>) over_s <s>
//   REF  stream_flood <kind> decoded_at_once_ms <ms>
//   OURS stream_flood <kind> resident_mb before <mb> high_water <mb> after <mb>
//   REF  stream_flood <kind> seen_event_ids_mb <mb>
// The last is what the open conversation keeps of the flood for its life (the id of every event it
// took in, to know one that comes again): memory the flood leaves by design, not the stream's.
// The figures are printed, never checked. `bench_stream_flood <kind>` runs one flood alone.

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/AppNetwork.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/client/AppConfig.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/client/VexlorSSEDecoder.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include "bench/BenchSmoke.h"
#include "bench/ComposedApp.h"
#include "tests/support/LoopbackControlPlane.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using vexlor::bench::ComposedApp;
using vexlor::bench::residentMb;
using vexlor::bench::Waiter;

namespace {

using Clock = std::chrono::steady_clock;

const QString projectId = u"ws_flood"_s;
const QString sessionId = u"ses_flood"_s;
const QString lastEventId = u"flood-end"_s;

const std::vector<std::string> kinds = {"undecodable_event", "undecodable_blocks", "unknown_events", "progress_events"};

// The flood's body, made a piece at a time as it is sent: a flood of a hundred megabytes is never
// held whole, by the server or by the reference decode.
class Flood {
public:
    explicit Flood(std::string kind) : m_kind(std::move(kind))
    {
        if (m_kind == "undecodable_event")
            m_total = bench::sized(qint64(100'000'000), qint64(2'000'000));
        else
            m_total = bench::sized(qint64(1'000'000), qint64(20'000));
    }

    const std::string &kind() const { return m_kind; }
    // The events (or blocks) the flood is made of, its last event not counted.
    qint64 events() const { return m_kind == "undecodable_event" ? 1 : m_total; }
    qint64 bytes() const { return m_bytes; }

    // The next piece of about 256 KB, the session's own last event after the flood; none after it.
    std::optional<std::string> next()
    {
        if (m_ended)
            return std::nullopt;
        std::string piece;
        piece.reserve(pieceBytes + 512);
        while (piece.size() < pieceBytes && m_made < m_total)
            add(piece);
        if (m_made >= m_total) {
            piece += "id: " + lastEventId.toStdString() + "\ndata: {\"id\":\"" + lastEventId.toStdString() +
                     R"(","type":"session.status","createdAt":"2026-01-01T10:00:00Z","sessionId":")" +
                     sessionId.toStdString() + R"(","data":{"lifecycleStatus":"idle"}})" + "\n\n";
            m_ended = true;
        }
        m_bytes += qint64(piece.size());
        return piece;
    }

private:
    static constexpr size_t pieceBytes = 256 * 1024;

    void add(std::string &piece)
    {
        const std::string n = std::to_string(m_made);
        if (m_kind == "undecodable_event") {
            // One data line of m_total bytes that opens a JSON text and never closes it.
            if (m_made == 0)
                piece += "data: {\"text\":\"";
            const qint64 run = std::min<qint64>(qint64(pieceBytes), m_total - m_made);
            piece.append(size_t(run), 'x');
            m_made += run;
            if (m_made >= m_total)
                piece += "\n\n";
            return;
        }
        if (m_kind == "undecodable_blocks")
            piece += "id: b" + n + "\ndata: not a JSON text " + n + "\n\n";
        else if (m_kind == "unknown_events")
            piece += "id: u" + n + "\nevent: flood.unknown\ndata: {\"n\":" + n + ",\"note\":\"nothing to see\"}\n\n";
        else
            piece += "id: p" + n + "\ndata: {\"id\":\"p" + n +
                     R"(","type":"tool.progress","createdAt":"2026-01-01T10:00:00Z","sessionId":")" +
                     sessionId.toStdString() + R"(","data":{"itemId":"tool-1","callId":"call-1","message":"step )" + n +
                     "\"}}\n\n";
        ++m_made;
    }

    std::string m_kind;
    qint64 m_total = 0;
    qint64 m_made = 0;
    qint64 m_bytes = 0;
    bool m_ended = false;
};

// The window's thread's own processor time, which a busy machine's other processes do not add to.
double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1'000'000.0;
}

// The longest stretch the event loop went without turning while it runs: a 1 ms timer notes how
// long it has been since it last fired. Beside it, the most processor time the window's thread
// spent in one such stretch: on a machine busy with other work a stretch also holds the time the
// thread waited for a processor, which says nothing of the app.
class TurnMeter : public QObject {
public:
    struct Longest {
        double wallMs = 0;
        double cpuMs = 0;
    };

    TurnMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = {};
        m_last = Clock::now();
        m_lastCpu = threadCpuMs();
        m_timer.start();
    }
    Longest stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        const double cpu = threadCpuMs();
        m_longest.wallMs = std::max(m_longest.wallMs, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_longest.cpuMs = std::max(m_longest.cpuMs, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    Clock::time_point m_last;
    double m_lastCpu = 0;
    Longest m_longest;
};

double secondsSince(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A configuration folder of the run's own: nothing of the user's is read or written.
QTemporaryDir ownConfigHome()
{
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    return folder;
}

// The open conversation's stream gets the flood once `go` is set; every other stream stays quiet.
struct FloodRoute {
    std::shared_ptr<Flood> flood;
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> taken = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> firstByte = std::make_shared<std::atomic<bool>>(false);

    ScriptedResponse operator()(const ControlPlaneRequest &request) const
    {
        ScriptedResponse response;
        response.contentType = "text/event-stream";
        response.holdOpen = true;
        response.heartbeat = std::chrono::milliseconds(500);
        const auto scope = request.query.find("aggregateId");
        if (scope == request.query.end() || scope->second != sessionId.toStdString() || taken->exchange(true))
            return response;
        response.heartbeat = std::chrono::milliseconds(0);
        response.chunks = {{": flood ahead\n\n", std::chrono::milliseconds(0)}};
        response.feed = [flood = flood, go = go, firstByte = firstByte]() -> std::optional<std::string> {
            if (!*go)
                return std::nullopt;
            firstByte->store(true);
            return flood->next();
        };
        return response;
    }
};

int runOne(int argc, char **argv, const std::string &kind)
{
    const QTemporaryDir configHome = ownConfigHome();
    QApplication application(argc, argv);

    LoopbackControlPlane controlPlane;
    {
        using namespace ControlPlaneData;
        controlPlane.putWorkspace(workspace(projectId, u"Flood"_s));
        controlPlane.putSession(session(sessionId, projectId, u"A flooded conversation"_s));
        controlPlane.setTranscript(
            sessionId, {item(u"tr_0"_s, TranscriptItemType::userPrompt, u"Run the tests."_s, timestamp(0)),
                        item(u"tr_1"_s, TranscriptItemType::assistantNarrative, u"Running them now."_s, timestamp(1))});
    }
    FloodRoute route{std::make_shared<Flood>(kind)};
    controlPlane.route("events.stream", route);

    ComposedApp composed(controlPlane);
    Waiter waiter;
    composed.shell->openSession(sessionId, projectId);
    SessionStreamCoordinator *coordinator = composed.app->streamCoordinator();
    const auto live = [&] {
        return coordinator->activeScope() == SessionStreamCoordinator::Scope::session(sessionId) &&
               coordinator->streamStatus() == SessionStreamCoordinator::StreamStatus::live;
    };
    if (!waiter.waitFor(live, std::chrono::seconds(60))) {
        std::printf("OURS stream_flood %s: the conversation's stream never opened\n", kind.c_str());
        return 1;
    }
    // Beside the conversation's own: told of every event of the scope, in the same order.
    QObject listener;
    bool lastTaken = false;
    QObject::connect(coordinator->startSession(sessionId, &listener), &SessionStreamClaim::eventArrived, &listener,
                     [&](const EventEnvelope &event) {
                         if (event.id == lastEventId) {
                             lastTaken = true;
                             waiter.wake();
                         }
                     });
    // Whatever the opening left to do is done before the flood.
    waiter.waitFor([] { return false; }, std::chrono::milliseconds(500));
    const auto [before, highBefore] = residentMb();

    TurnMeter meter;
    meter.start();
    const Clock::time_point start = Clock::now();
    *route.go = true;
    const bool taken = waiter.waitFor([&] { return lastTaken; }, std::chrono::seconds(900));
    const TurnMeter::Longest longest = meter.stop();
    const double seconds = secondsSince(start);
    const double highWater = residentMb().second;
    if (!taken) {
        std::printf("OURS stream_flood %s: the flood's last event never came through (%s)\n", kind.c_str(),
                    *route.firstByte ? "the flood was sent" : "the flood never started");
        return 1;
    }

    // As long again with the stream quiet, up to 20 s: the window's own floor, and the memory the
    // flood leaves once it is over.
    const double quietFor = std::min(seconds, 20.0);
    meter.start();
    const Clock::time_point quietStart = Clock::now();
    waiter.waitFor([] { return false; }, std::chrono::milliseconds(qint64(quietFor * 1000)));
    const TurnMeter::Longest quiet = meter.stop();
    const double quietSeconds = secondsSince(quietStart);
    const double after = residentMb().first;
    const auto *conversation = composed.window->findChild<ConversationScreen *>();
    const double seenIds = conversation ? double(conversation->store()->seenEventIds().heapBytes()) / 1'000'000.0 : 0.0;

    // The whole flood decoded at once on this thread, as the window's thread decoded what it had
    // fallen behind by when it read the stream itself.
    Flood again(kind);
    qint64 delivered = 0;
    VexlorSSEHandlers handlers;
    handlers.onEvent = [&](const EventEnvelope &, const VexlorSSERawEvent &) { ++delivered; };
    VexlorSSEDecoder decoder(handlers);
    const Clock::time_point decodeStart = Clock::now();
    while (const std::optional<std::string> piece = again.next())
        decoder.feed(QByteArrayView(piece->data(), qsizetype(piece->size())));
    const double decodedMs = secondsSince(decodeStart) * 1000.0;

    std::printf("OURS stream_flood %s %lld events %lld bytes longest_turn_ms %.1f (cpu %.1f) taken_s %.2f\n",
                kind.c_str(), static_cast<long long>(route.flood->events()),
                static_cast<long long>(route.flood->bytes()), longest.wallMs, longest.cpuMs, seconds);
    std::printf("REF  stream_flood %s quiet_window longest_turn_ms %.1f (cpu %.1f) over_s %.2f\n", kind.c_str(),
                quiet.wallMs, quiet.cpuMs, quietSeconds);
    std::printf("REF  stream_flood %s decoded_at_once_ms %.1f (%lld events delivered)\n", kind.c_str(), decodedMs,
                static_cast<long long>(delivered));
    std::printf("OURS stream_flood %s resident_mb before %.1f high_water %.1f after %.1f (high water before the flood "
                "%.1f)\n",
                kind.c_str(), before, highWater, after, highBefore);
    std::printf("REF  stream_flood %s seen_event_ids_mb %.1f\n", kind.c_str(), seenIds);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::find(kinds.begin(), kinds.end(), std::string(argv[1])) != kinds.end())
        return runOne(1, argv, argv[1]);
    // Each flood in a process of its own, so that its memory figures are its own.
    QCoreApplication application(argc, argv);
    bool failed = false;
    for (const std::string &kind : kinds) {
        const QByteArray command =
            (u"\""_s + QCoreApplication::applicationFilePath() + u"\" "_s + QString::fromStdString(kind)).toLocal8Bit();
        FILE *child = popen(command.constData(), "r");
        if (!child) {
            failed = true;
            continue;
        }
        char line[1024];
        while (std::fgets(line, sizeof line, child)) {
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
        if (pclose(child) != 0) {
            std::printf("stream_flood: %s could not take its figures\n", kind.c_str());
            failed = true;
        }
    }
    std::printf("target: the flood's longest turn near the quiet window's (a frame, 16 ms, at most), and the memory "
                "after the flood back near where it was before\n");
    return failed ? 1 : 0;
}
