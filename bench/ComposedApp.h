#pragma once

// What the benchmarks of the composed app share: the app itself, composed over a control plane on
// this machine in a window of its own, and what they measure it with (the event loop's longest
// turn, resident memory, CPU time). Only the app's public face is used (its environment, the
// shell, the stores the screens hold), so the same benchmark builds against an older commit too
// (scripts/bench-against).

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/AppNetwork.h"
#include "VexlorOS/app/CompositionFixtures.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/client/AppConfig.h"
#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/LoopbackControlPlane.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vexlor::bench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the event loop until `done` holds or `limit` passes. Whoever changes what `done` reads on
// this thread calls `wake`; what changes elsewhere (on the control plane's threads) is looked at
// every 10 ms. Either way the loop sleeps between events: a wait that spun would take the core
// from the app.
class Waiter {
public:
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        m_loop = &loop;
        m_done = &done;
        deadline.start(limit);
        look.start(10);
        loop.exec();
        m_loop = nullptr;
        m_done = nullptr;
        return done();
    }

    void wake()
    {
        if (m_loop && (*m_done)())
            m_loop->quit();
    }

private:
    QEventLoop *m_loop = nullptr;
    const std::function<bool()> *m_done = nullptr;
};

// The longest stretch the event loop went without turning while it runs, which the user sees as a
// frozen window: a 1 ms timer notes how long it has been since it last fired.
class TurnMeter : public QObject {
public:
    TurnMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_stalls = 0;
        m_longestAfterMark = 0;
        m_mark = Mark::none;
        m_last = Clock::now();
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }
    // From the turn after this one on, turns are also counted apart (the turn that calls it is not).
    void markTurn()
    {
        if (m_mark == Mark::none)
            m_mark = Mark::thisTurn;
    }
    // The turns over 50 ms (three frames) since the start: the stops a user notices.
    int stalls() const { return m_stalls; }
    // Told of each such turn as it ends, with its length in ms: what the run was doing then.
    std::function<void(double)> onStall;
    // The longest turn after the marked one; none when nothing was marked.
    std::optional<double> longestAfterMark() const
    {
        return m_mark == Mark::none ? std::nullopt : std::optional<double>(m_longestAfterMark);
    }

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        const double turn = msBetween(m_last, now);
        m_longest = std::max(m_longest, turn);
        if (turn > 50) {
            ++m_stalls;
            if (onStall)
                onStall(turn);
        }
        if (m_mark == Mark::after)
            m_longestAfterMark = std::max(m_longestAfterMark, turn);
        else if (m_mark == Mark::thisTurn)
            m_mark = Mark::after;
        m_last = now;
    }

    enum class Mark { none, thisTurn, after };
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
    int m_stalls = 0;
    double m_longestAfterMark = 0;
    Mark m_mark = Mark::none;
};

// The process's resident memory now and its high-water mark so far, in MB, from /proc (kilobytes
// there).
inline std::pair<double, double> residentMb()
{
    std::pair<double, double> found{0, 0};
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return found;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        long kilobytes = 0;
        if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
            found.first = double(kilobytes) / 1024.0;
        else if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
            found.second = double(kilobytes) / 1024.0;
    }
    std::fclose(status);
    return found;
}

// CPU time (user and system) used so far, in milliseconds: by the calling thread (RUSAGE_THREAD)
// or by the whole process (RUSAGE_SELF).
inline double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
           (double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
}

// A configuration folder of the run's own: nothing of the user's is read or written.
inline QTemporaryDir ownConfigHome()
{
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    return folder;
}

// The app composed over a control plane at `baseURL`, in a window of its own, shown.
struct ComposedApp {
    explicit ComposedApp(const QUrl &baseURL)
    {
        using namespace Qt::StringLiterals;
        QProcessEnvironment environment;
        environment.insert(u"VEXLOR_CP_URL"_s, baseURL.toString());
        auto credentials = std::make_shared<InMemoryCredentialStore>(CompositionFixtures::testModelKey,
                                                                     CompositionFixtures::testDeploymentProof);
        app = std::make_unique<AppEnvironment>(AppConfig::load(environment, {}), credentials, appNetworkSession(),
                                               nullptr, nullptr, nullptr);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        shell = new RootShellView(app->composition(), window.get());
        layout->addWidget(shell);
        window->resize(1100, 760);
        window->show();
        // The window's own first layout and paint are not the conversation's.
        QApplication::processEvents();
    }
    explicit ComposedApp(const test::LoopbackControlPlane &controlPlane) : ComposedApp(controlPlane.baseURL()) {}
    ~ComposedApp()
    {
        window.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
    }
    ComposedApp(const ComposedApp &) = delete;
    ComposedApp &operator=(const ComposedApp &) = delete;

    std::unique_ptr<AppEnvironment> app;
    std::unique_ptr<QWidget> window;
    RootShellView *shell = nullptr;
};

} // namespace vexlor::bench
