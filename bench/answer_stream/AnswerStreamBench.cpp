// What a live answer and a long run of events cost the composed app: the real window, offscreen,
// with a conversation open on the event stream of a control plane on this machine (the loopback
// control plane of the tests, in a process of its own, so that neither its CPU time nor the
// events it keeps count as the app's).
//
// One answer of N text deltas, a few words each (about 20 characters, a paragraph break every 33),
// streamed into the open conversation as fast as the app takes them (`--pace-us <µs>` spaces them
// as a model's stream does), in four forms:
//
//   keyed_durable    every delta carries the answer's "itemId"; the log holds them (a durable
//                    reference on each, which a replay returns)
//   keyed_live       with the item id, live only: no durable reference, no replay returns them
//   unkeyed_durable  without an item id, in the log
//   unkeyed_live     without an item id, live only
//
// For each, from the first delta's command until the last delta is in the store's rows as the
// answer's text and a text view holding it has painted (a row the window keeps out of sight is
// timed by the store's rows alone, once it had 2 s to paint):
//   cpu_ms          the app process's CPU time (user and system, every thread: getrusage)
//   wall_ms         the wall time until then
//   longest_turn_ms the longest stretch the event loop went without turning meanwhile (a 1 ms
//                   timer notes how late it fires), which the user sees as a frozen window
//   bytes_per_delta the resident memory once the conversation is quiet again (no change of its
//                   rows for 500 ms, nothing left to lay out) less the resident memory before the
//                   first delta, over N: what the app keeps for good per delta
//   rows            the conversation's answer rows at that moment: one answer, one row
// The window's 1 ms timer costs some CPU of its own; the line "INFO … idle" says how much a
// second it takes with nothing else to do, the floor under cpu_ms.
//
// And the events an open conversation has taken in: 1,000,000 and 2,200,000 small events
// ("compaction.started" of the session, live only: no row, nothing the window shows), streamed
// through the real event stream at up to 100,000 a second (`--rate`), each reaching the
// conversation store's set of seen event ids. For each, the longest turn while they are taken in,
// the turns over 50 ms, how long they took, and the resident memory before and after.
//
// Each form and size runs in a process of its own (so that its memory is its own). Arguments: the
// forms and sizes to measure, `--events <n>…` for the event counts (default: the four forms, the
// keyed ones at 1,500 and 3,000 deltas, the unkeyed ones at 1,500, 3,000, 100,000 and 250,000, and
// 1,000,000 and 2,200,000 events; only the events when only they are named, only deltas when only
// they are). `--limit-s <s>` bounds a run (default 120 s + 4 ms a delta, 60 s + three times the
// flood's paced length). A smoke run: 50 deltas of each form and 5,000 events. Exits non-zero when
// a figure could not be taken (the last delta never in the store's rows, the events never all
// taken in). Prints:
//   OURS answer_stream <form> <n> deltas cpu_ms <ms> wall_ms <ms> longest_turn_ms <ms>
//        bytes_per_delta <b> rows <k>
//   OURS answer_stream <form> <n>/<m> deltas cpu_ms ratio <r>   (for each smaller size m)
//   OURS answer_stream seen_ids <n> events longest_turn_ms <ms> stalls <k> taken_ms <ms>
//        resident_mb before <mb> after <mb>
// The targets: one row per answer in every form; cpu_ms proportional to N (250,000 unkeyed deltas
// at most 2.7 times 100,000; keyed deltas without durable at most 1.5 times the build before the
// conversation's answer order was rewritten, at 1,500 and 3,000); bytes_per_delta bounded by what
// a delta brings; no turn over 50 ms while an answer streams or while events are taken in.
// scripts/bench-against measures an older commit beside this tree in the same run. The figures
// are printed, never checked.

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include "bench/BenchSmoke.h"
#include "bench/ComposedApp.h"
#include "bench/answer_stream/StreamServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vexlor;
using namespace vexlor::bench;
using namespace vexlor::bench::answerstream;
using namespace Qt::StringLiterals;

namespace {

// What a run is asked for beyond its form and size.
struct Settings {
    long long paceMicroseconds = 0;
    long long eventsPerSecond = 100'000;
    std::optional<long long> limitSeconds;
};

// The control plane's process (StreamServer.h), driven through its standard input and output.
class ControlPlaneProcess {
public:
    bool start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{u"--serve"_s} + arguments);
        const std::optional<QString> url = awaitLine(u"URL "_s, std::chrono::seconds(30));
        if (!url)
            return false;
        baseURL = QUrl(url->mid(4).trimmed());
        return baseURL.isValid();
    }

    ~ControlPlaneProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send("quit");
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
    }

    void send(const char *command)
    {
        m_process.write(QByteArray(command) + '\n');
        m_process.waitForBytesWritten(5'000);
    }

    // The next line it prints that begins with `prefix`; blocks, so it is asked only outside a
    // measurement.
    std::optional<QString> awaitLine(const QString &prefix, std::chrono::milliseconds limit)
    {
        const Clock::time_point until = Clock::now() + limit;
        while (Clock::now() < until) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(100);
        }
        return std::nullopt;
    }

    QUrl baseURL;

private:
    QProcess m_process;
};

// The open conversation's store, once the shell made it.
ConversationStore *openStore(RootShellView &shell)
{
    for (ConversationScreen *screen : shell.findChildren<ConversationScreen *>()) {
        if (screen->store() && screen->store()->sessionId() == sessionId)
            return screen->store();
    }
    return nullptr;
}

bool loadOver(const ConversationStore &store)
{
    using Kind = ConversationLoadState::Kind;
    const Kind kind = store.loadState().kind;
    return kind != Kind::idle && kind != Kind::loading;
}

// Opens the conversation through the shell, as the sidebar does, and waits until its load is over
// and its stream is live; the store, or none when that never came.
ConversationStore *openConversation(ComposedApp &composed, Waiter &waiter)
{
    composed.shell->openSession(sessionId, projectId);
    SessionStreamCoordinator *coordinator = composed.app->streamCoordinator();
    ConversationStore *store = nullptr;
    const bool ready = waiter.waitFor(
        [&] {
            store = store ? store : openStore(*composed.shell);
            return store && loadOver(*store) &&
                   coordinator->activeScope() == SessionStreamCoordinator::Scope::session(sessionId) &&
                   coordinator->streamStatus() == SessionStreamCoordinator::StreamStatus::live;
        },
        std::chrono::seconds(60));
    return ready ? store : nullptr;
}

bool isAnswerRow(const ConversationTranscriptEntry &entry)
{
    return entry.type == TranscriptItemType::assistantNarrative;
}

// A moment of a run: when, and the CPU time the process and its window's thread had used by then.
struct Moment {
    Clock::time_point at = Clock::now();
    double cpu = cpuMs(RUSAGE_SELF);
    double windowCpu = cpuMs(RUSAGE_THREAD);
};

// Notes when the answer's last words are first in the store's rows, and when a text view holding
// them first paints. A change of the rows looks at the rows at either end (where an answer being
// written is); the waiter's look every 10 ms reads every row, at most every 100 ms, so that a
// conversation the answer split into many rows is not read whole at every turn.
class AnswerWatch : public QObject {
public:
    // How long a row that holds the last words is given to paint: one the window does not show
    // (a conversation that put it out of sight) is timed by the store's rows alone.
    static constexpr std::chrono::seconds paintGrace{2};

    AnswerWatch(ConversationStore &store, Waiter &waiter) : m_store(&store), m_waiter(waiter)
    {
        connect(m_store, &ConversationStore::entriesChanged, this, [this] {
            lastChange = Clock::now();
            look(false);
            if (shown && painted)
                m_waiter.wake();
        });
        QApplication::instance()->installEventFilter(this);
    }
    ~AnswerWatch() override { QApplication::instance()->removeEventFilter(this); }

    std::optional<Moment> shown;
    std::optional<Moment> painted;
    Clock::time_point lastChange = Clock::now();

    bool done()
    {
        look(true);
        return shown && (painted || Clock::now() - shown->at >= paintGrace);
    }
    // The end of the run: when the last words were shown and, if that came, painted.
    Moment end() const { return painted && painted->at > shown->at ? *painted : *shown; }

    int answerRows() const
    {
        return m_store ? int(std::count_if(m_store->entries().begin(), m_store->entries().end(), isAnswerRow)) : 0;
    }
    int rows() const { return m_store ? int(m_store->entries().size()) : 0; }
    // The characters of the answer rows, for the report.
    qsizetype answerChars() const
    {
        qsizetype chars = 0;
        if (m_store) {
            for (const ConversationTranscriptEntry &entry : m_store->entries())
                chars += isAnswerRow(entry) ? entry.text.size() : 0;
        }
        return chars;
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            const auto *view = qobject_cast<VexlorTextView *>(object);
            if (view && endsWithLastWords(view->styledText().text)) {
                painted = Moment();
                m_waiter.wake();
            }
        }
        return false;
    }

private:
    bool endsWithLastWords(const QString &text) const { return QStringView(text).trimmed().endsWith(m_lastWords); }

    void look(bool everyRow)
    {
        if (shown || !m_store)
            return;
        const ConversationEntries &entries = m_store->entries();
        const auto holds = [this](const ConversationTranscriptEntry &entry) {
            return isAnswerRow(entry) && endsWithLastWords(entry.text);
        };
        const size_t ends = std::min<size_t>(entries.size(), 4);
        bool found = std::any_of(entries.begin(), entries.begin() + qsizetype(ends), holds) ||
                     std::any_of(entries.end() - qsizetype(ends), entries.end(), holds);
        if (!found && everyRow && msBetween(m_lastFullLook, Clock::now()) >= 100) {
            m_lastFullLook = Clock::now();
            found = std::any_of(entries.begin(), entries.end(), holds);
        }
        if (found)
            shown = Moment();
    }

    QPointer<ConversationStore> m_store;
    Waiter &m_waiter;
    const QString m_lastWords = lastWords();
    Clock::time_point m_lastFullLook;
};

// The CPU the process takes a second with nothing to do but the turn meter's timer: the floor
// under a run's cpu_ms.
double idleCpuMsPerSecond(Waiter &waiter)
{
    TurnMeter meter;
    meter.start();
    const double before = cpuMs(RUSAGE_SELF);
    const Clock::time_point start = Clock::now();
    waiter.waitFor([&] { return msBetween(start, Clock::now()) >= 500; }, std::chrono::seconds(2));
    meter.stop();
    return (cpuMs(RUSAGE_SELF) - before) * 1000.0 / msBetween(start, Clock::now());
}

int runDeltas(int argc, char **argv, const Form &form, long long count, const Settings &settings)
{
    const QTemporaryDir configHome = ownConfigHome();
    QApplication application(argc, argv);
    ControlPlaneProcess controlPlane;
    if (!controlPlane.start({u"deltas"_s, QString::fromStdString(form.name), QString::number(count),
                             QString::number(settings.paceMicroseconds)})) {
        std::printf("OURS answer_stream %s %lld deltas: the control plane did not start\n", form.name.c_str(), count);
        return 1;
    }
    ComposedApp composed(controlPlane.baseURL);
    Waiter waiter;
    ConversationStore *store = openConversation(composed, waiter);
    if (!store) {
        std::printf("OURS answer_stream %s %lld deltas: the conversation never opened live\n", form.name.c_str(),
                    count);
        return 1;
    }
    // What the opening left to do is done before the first delta, and the timer's own share noted.
    const double idle = idleCpuMsPerSecond(waiter);
    const double residentBefore = residentMb().first;

    AnswerWatch watch(*store, waiter);
    TurnMeter turns;
    turns.start();
    const double cpuBefore = cpuMs(RUSAGE_SELF);
    const double windowCpuBefore = cpuMs(RUSAGE_THREAD);
    const Clock::time_point start = Clock::now();
    controlPlane.send("go");
    const long long limit =
        settings.limitSeconds.value_or(120 + count * 4 / 1000 + count * settings.paceMicroseconds / 1'000'000);
    const bool shown = waiter.waitFor([&] { return watch.done(); }, std::chrono::seconds(limit));
    const Moment end = shown ? watch.end() : Moment();
    const double cpu = end.cpu - cpuBefore;
    const double windowCpu = end.windowCpu - windowCpuBefore;
    const double longest = turns.stop();
    const int stalls = turns.stalls();

    // Quiet again: no change of the rows for 500 ms and nothing left to lay out.
    waiter.waitFor([&] { return msBetween(watch.lastChange, Clock::now()) >= 500 && !VexlorText::hasStepsLeft(); },
                   std::chrono::seconds(60));
    const auto [residentAfter, highWater] = residentMb();
    const double bytesPerDelta = (residentAfter - residentBefore) * 1024.0 * 1024.0 / double(count);
    controlPlane.send("requests");
    const QString requests = controlPlane.awaitLine(u"REQUESTS"_s, std::chrono::seconds(10)).value_or(QString());

    const char *name = form.name.c_str();
    std::printf("INFO answer_stream %s %lld deltas: %s; the store's rows %s the last delta after %.1f ms, a view "
                "holding it %s after %.1f ms; %d rows, %d of them answers, %lld answer characters; window thread "
                "cpu_ms %.1f; %d turns over 50 ms; resident_mb %.1f before, %.1f after, high water %.1f; idle "
                "cpu_ms %.1f a second; control plane: %s\n",
                name, count, shown ? "shown" : "NOT shown within the limit", watch.shown ? "held" : "never held",
                watch.shown ? msBetween(start, watch.shown->at) : 0.0, watch.painted ? "painted" : "never painted",
                watch.painted ? msBetween(start, watch.painted->at) : 0.0, watch.rows(), watch.answerRows(),
                static_cast<long long>(watch.answerChars()), windowCpu, stalls, residentBefore, residentAfter,
                highWater, idle, qPrintable(requests.mid(9)));
    if (!shown) {
        std::printf("OURS answer_stream %s %lld deltas: the last delta was not shown within %lld s (cpu_ms %.1f so "
                    "far, rows %d)\n",
                    name, count, limit, cpu, watch.answerRows());
        std::fflush(stdout);
        return 1;
    }
    const double wall = msBetween(start, end.at);
    std::printf("OURS answer_stream %s %lld deltas cpu_ms %.1f wall_ms %.1f longest_turn_ms %.1f bytes_per_delta %.0f "
                "rows %d\n",
                name, count, cpu, wall, longest, bytesPerDelta, watch.answerRows());
    std::printf("FIGURES %s %lld %.6f\n", name, count, cpu);
    std::fflush(stdout);
    return 0;
}

int runEvents(int argc, char **argv, long long count, const Settings &settings)
{
    const QTemporaryDir configHome = ownConfigHome();
    QApplication application(argc, argv);
    ControlPlaneProcess controlPlane;
    if (!controlPlane.start({u"events"_s, QString::number(count), QString::number(settings.eventsPerSecond)})) {
        std::printf("OURS answer_stream seen_ids %lld events: the control plane did not start\n", count);
        return 1;
    }
    ComposedApp composed(controlPlane.baseURL);
    Waiter waiter;
    ConversationStore *store = openConversation(composed, waiter);
    if (!store) {
        std::printf("OURS answer_stream seen_ids %lld events: the conversation never opened live\n", count);
        return 1;
    }
    const double idle = idleCpuMsPerSecond(waiter);
    const double residentBefore = residentMb().first;
    const qsizetype seenBefore = store->seenEventIds().size();
    const QString last = floodEventId(count - 1);
    QPointer<ConversationStore> watched(store);

    TurnMeter turns;
    // Where the set stood as each long turn ended: a turn that grows it whole shows at a power of two.
    QString stalls;
    turns.onStall = [&](double turn) {
        stalls += u" %1 ms at %2 ids,"_s.arg(turn, 0, 'f', 1).arg(watched ? watched->seenEventIds().size() : 0);
    };
    turns.start();
    const double cpuBefore = cpuMs(RUSAGE_SELF);
    const Clock::time_point start = Clock::now();
    controlPlane.send("go");
    const long long limit = settings.limitSeconds.value_or(60 + 3 * count / std::max(1LL, settings.eventsPerSecond));
    const bool taken =
        waiter.waitFor([&] { return watched && watched->seenEventIds().contains(last); }, std::chrono::seconds(limit));
    const double takenMs = msBetween(start, Clock::now());
    const double cpu = cpuMs(RUSAGE_SELF) - cpuBefore;
    const double longest = turns.stop();
    const auto [residentAfter, highWater] = residentMb();
    const qsizetype seen = watched ? watched->seenEventIds().size() : 0;

    std::printf(
        "INFO answer_stream seen_ids %lld events at up to %lld a second: %s; the store's set holds %lld ids "
        "(%lld before); cpu_ms %.1f; resident high water %.1f MB; idle cpu_ms %.1f a second; turns over 50 ms:%s\n",
        count, settings.eventsPerSecond, taken ? "all taken in" : "NOT all taken in within the limit",
        static_cast<long long>(seen), static_cast<long long>(seenBefore), cpu, highWater, idle,
        stalls.isEmpty() ? " none" : qPrintable(stalls.chopped(1)));
    if (!taken) {
        std::printf("OURS answer_stream seen_ids %lld events: not all taken in within %lld s\n", count, limit);
        std::fflush(stdout);
        return 1;
    }
    std::printf("OURS answer_stream seen_ids %lld events longest_turn_ms %.1f stalls %d taken_ms %.1f resident_mb "
                "before %.1f after %.1f\n",
                count, longest, turns.stalls(), takenMs, residentBefore, residentAfter);
    std::fflush(stdout);
    return 0;
}

// Runs this program with `arguments` in a process of its own, passing on every line it prints but
// its figures; whether it took them. `cpu` gets the CPU time a run of deltas measured.
bool runChild(const QStringList &arguments, std::optional<double> *cpu = nullptr)
{
    QString command = u"\""_s + QCoreApplication::applicationFilePath() + u"\""_s;
    for (const QString &argument : arguments)
        command += u" "_s + argument;
    FILE *child = popen(command.toLocal8Bit().constData(), "r");
    if (!child)
        return false;
    char line[4096];
    while (std::fgets(line, sizeof line, child)) {
        char name[64] = {};
        long long n = 0;
        double figure = 0;
        if (std::sscanf(line, "FIGURES %63s %lld %lf", name, &n, &figure) == 3) {
            if (cpu)
                *cpu = figure;
            continue;
        }
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
    if (pclose(child) != 0) {
        std::printf("answer_stream: the run of %s could not take its figures\n", qPrintable(arguments.join(u' ')));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--serve")
        serve(argc - 2, argv + 2);

    Settings settings;
    std::vector<const Form *> forms;
    std::vector<long long> sizes;
    std::vector<long long> eventCounts;
    bool countingEvents = false;
    std::optional<std::pair<const Form *, long long>> one;
    std::optional<long long> oneEvents;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--one" && i + 2 < argc && formNamed(argv[i + 1])) {
            one = std::pair{formNamed(argv[i + 1]), std::atoll(argv[i + 2])};
            i += 2;
        } else if (argument == "--one-events" && hasValue) {
            oneEvents = std::atoll(argv[++i]);
        } else if (argument == "--pace-us" && hasValue) {
            settings.paceMicroseconds = std::max(0LL, std::atoll(argv[++i]));
        } else if (argument == "--rate" && hasValue) {
            settings.eventsPerSecond = std::max(1LL, std::atoll(argv[++i]));
        } else if (argument == "--limit-s" && hasValue) {
            settings.limitSeconds = std::max(1LL, std::atoll(argv[++i]));
        } else if (argument == "--events") {
            countingEvents = true;
        } else if (const Form *form = formNamed(argument)) {
            forms.push_back(form);
            countingEvents = false;
        } else if (const long long n = std::atoll(argv[i]); n > 0) {
            (countingEvents ? eventCounts : sizes).push_back(n);
        } else {
            std::fprintf(stderr, "answer_stream: what is %s?\n", argv[i]);
            return 2;
        }
    }
    if (one)
        return runDeltas(1, argv, *one->first, std::max(1LL, one->second), settings);
    if (oneEvents)
        return runEvents(1, argv, std::max(1LL, *oneEvents), settings);

    const bool eventsOnly = forms.empty() && sizes.empty() && !eventCounts.empty();
    const bool deltasOnly = eventCounts.empty() && (!forms.empty() || !sizes.empty());
    if (forms.empty() && !eventsOnly) {
        for (const Form &form : allForms())
            forms.push_back(&form);
    }
    if (eventCounts.empty() && !deltasOnly)
        eventCounts = smokeRun() ? std::vector<long long>{5'000} : std::vector<long long>{1'000'000, 2'200'000};

    QCoreApplication application(argc, argv); // for the program's own path
    QStringList passed;
    if (settings.paceMicroseconds > 0)
        passed << u"--pace-us"_s << QString::number(settings.paceMicroseconds);
    if (settings.limitSeconds)
        passed << u"--limit-s"_s << QString::number(*settings.limitSeconds);
    bool failed = false;
    for (const Form *form : forms) {
        std::vector<long long> formSizes = sizes;
        if (formSizes.empty() && smokeRun())
            formSizes = {50};
        else if (formSizes.empty() && form->keyed)
            formSizes = {1'500, 3'000};
        else if (formSizes.empty())
            formSizes = {1'500, 3'000, 100'000, 250'000};
        std::map<long long, double> cpu;
        for (const long long n : formSizes) {
            std::optional<double> figure;
            if (!runChild(QStringList{u"--one"_s, QString::fromStdString(form->name), QString::number(n)} + passed,
                          &figure))
                failed = true;
            else if (figure)
                cpu[n] = *figure;
        }
        // The largest size against each smaller one: a cost that grows with N alone keeps the ratio
        // at the ratio of the sizes.
        if (cpu.size() >= 2) {
            const auto &[largest, largestCpu] = *cpu.rbegin();
            for (const auto &[n, figure] : cpu) {
                if (n == largest)
                    continue;
                std::printf("OURS answer_stream %s %lld/%lld deltas cpu_ms ratio %.2f (sizes %.2f)\n",
                            form->name.c_str(), largest, n, figure > 0 ? largestCpu / figure : 0.0,
                            double(largest) / double(n));
            }
        }
        std::fflush(stdout);
    }
    for (const long long n : eventCounts) {
        QStringList arguments{u"--one-events"_s, QString::number(n), u"--rate"_s,
                              QString::number(settings.eventsPerSecond)};
        if (settings.limitSeconds)
            arguments << u"--limit-s"_s << QString::number(*settings.limitSeconds);
        if (!runChild(arguments))
            failed = true;
    }
    std::printf("target: one row per answer; cpu_ms proportional to the deltas (250000 unkeyed at most 2.7 times "
                "100000); keyed deltas without durable at most 1.5 times the build before; bytes_per_delta at most "
                "the build before's; no turn over 50 ms while an answer streams or events are taken in\n");
    return failed ? 1 : 0;
}
