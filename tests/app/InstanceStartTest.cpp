// Starts of the real app over what earlier runs left in its runtime folder: the app always
// starts, and there is always one window. A lock nobody holds any more (empty, garbage, naming a
// process that is gone or any other process, even one called vexloros) is cleared, as is a folder
// where the lock belongs; a running VexlorOS, however slow to answer, is handed over to and never
// joined by a second window.

#include "VexlorOS/platform/VexlorURLSchemeIntake.h"

#include "tests/support/AsPlainUser.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The app binary on its sample data, in folders of its own so nothing of the user's is touched.
struct Starts {
    QTemporaryDir scratch;
    QString runtime = scratch.filePath(u"run"_s);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();

    Starts()
    {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        variables.remove(u"VEXLOR_CP_URL"_s);
        variables.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        variables.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        variables.insert(u"HOME"_s, scratch.filePath(u"home"_s));
        variables.insert(u"XDG_DATA_HOME"_s, scratch.filePath(u"data"_s));
        variables.insert(u"XDG_CONFIG_HOME"_s, scratch.filePath(u"config"_s));
        // A start that hands over says so.
        variables.insert(u"QT_LOGGING_RULES"_s, u"vexlor.app.info=true"_s);
    }

    // As a user starts it: permissions hold for the app even when this test runs as root.
    std::unique_ptr<QProcess> start(const QStringList &arguments = {u"VEXLOR_UI_SMOKE"_s}) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(variables);
        AsPlainUser::start(*process, QStringLiteral(VEXLOR_APP_PATH), arguments);
        return process;
    }

    // Set while the runtime folder is made read-only.
    bool readOnly = false;
    // What a case keeps alive while the app starts.
    std::vector<std::unique_ptr<QObject>> kept;

    QString socketPath() const { return runtime + u"/dev.vexlor.VexlorOS.sock"_s; }
    QString lockPath() const { return VexlorURLSchemeIntake::lockPathFor(socketPath()); }

    // A lock file with these bytes, written long enough ago that no start can still be writing it.
    void leaveLock(const QByteArray &bytes) const
    {
        QFile lock(lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(bytes);
        lock.close();
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }

    // The window answers on the socket. It takes the lock a moment before it listens, so a first
    // ask may be refused.
    bool answers() const
    {
        return waitUntil([&] { return runTask(VexlorURLSchemeIntake::forward(socketPath(), std::nullopt, 10s), 30s); },
                         60s);
    }
};

// The process the lock file names; 0 when there is no regular file to read. Never waits: a pipe
// at the path would hold a reader until someone writes.
qint64 lockHolder(const QString &lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    QFile lock;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !lock.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return 0;
    }
    return lock.readLine().trimmed().toLongLong();
}

bool ended(QProcess &process)
{
    return process.state() == QProcess::NotRunning;
}

// A program that is not VexlorOS, alive for the whole case.
std::unique_ptr<QProcess> unrelatedProcess()
{
    auto process = std::make_unique<QProcess>();
    process->start(u"sleep"_s, {u"600"_s});
    process->waitForStarted(10000);
    return process;
}

// Another program that is also called vexloros (another copy, or whatever took a reused process
// id), alive for the whole case: it holds no lock and answers on no socket.
std::unique_ptr<QProcess> namesakeProcess(const Starts &s)
{
    const QString folder = s.scratch.filePath(u"elsewhere"_s);
    QDir().mkpath(folder);
    const QString program = folder + u"/vexloros"_s;
    if (!QFile::copy(QStandardPaths::findExecutable(u"sleep"_s), program))
        return nullptr;
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    auto process = std::make_unique<QProcess>();
    process->start(program, {u"600"_s});
    process->waitForStarted(10000);
    return process;
}

// Makes `folder` immutable, or mutable again: nothing can be made in it or removed from it, as on a
// read-only mount. (A runtime folder whose mode is not 0700 is no runtime folder to Qt, which then
// takes one of its own under /tmp.) Needs root and a file system that keeps such flags.
bool makeImmutable(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

struct Case {
    const char *name;
    // Leaves the runtime folder as the case finds it. Returns the processes it keeps alive
    // meanwhile; a VexlorOS among them is `holder`.
    std::function<void(Starts &, std::vector<std::unique_ptr<QProcess>> &kept, QProcess *&holder)> prepare;
    int starts = 1;
};

} // namespace

TEST(InstanceStart, EveryStartEndsWithOneWindow)
{
    const std::vector<Case> cases = {
        {"an empty lock", [](Starts &s, auto &, QProcess *&) { s.leaveLock({}); }},
        {"a lock of garbage", [](Starts &s, auto &, QProcess *&) { s.leaveLock("\x89\x01garbage\xff\n\n7x\n"); }},
        {"a lock naming a live process that is not VexlorOS",
         [](Starts &s, auto &kept, QProcess *&) {
             kept.push_back(unrelatedProcess());
             // As a lock file names its holder, with that process's own program name.
             s.leaveLock(QByteArray::number(kept.back()->processId()) + "\nsleep\n" +
                         QSysInfo::machineHostName().toUtf8() + "\n");
         }},
        {"a lock whose process id a program that is not VexlorOS took over",
         [](Starts &s, auto &kept, QProcess *&) {
             kept.push_back(unrelatedProcess());
             s.leaveLock(QByteArray::number(kept.back()->processId()) + "\nvexloros\n" +
                         QSysInfo::machineHostName().toUtf8() + "\n");
         }},
        {"a lock naming a live process also called vexloros that holds no lock",
         [](Starts &s, auto &kept, QProcess *&) {
             kept.push_back(namesakeProcess(s));
             ASSERT_TRUE(kept.back() && kept.back()->state() == QProcess::Running);
             s.leaveLock(QByteArray::number(kept.back()->processId()) + "\nvexloros\n" +
                         QSysInfo::machineHostName().toUtf8() + "\n");
         }},
        {"a fresh lock naming a live process also called vexloros",
         [](Starts &s, auto &kept, QProcess *&) {
             kept.push_back(namesakeProcess(s));
             ASSERT_TRUE(kept.back() && kept.back()->state() == QProcess::Running);
             QFile lock(s.lockPath());
             ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
             lock.write(QByteArray::number(kept.back()->processId()) + "\nvexloros\n");
         }},
        {"a folder at the lock's path",
         [](Starts &s, auto &, QProcess *&) { ASSERT_TRUE(QDir().mkdir(s.lockPath())); }},
        // Opening a pipe to read it waits for a writer: once, no start ever got past it.
        {"a pipe at the lock's path",
         [](Starts &s, auto &, QProcess *&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(s.lockPath()).constData(), 0600), 0);
         }},
        {"an unreadable lock nobody holds",
         [](Starts &s, auto &, QProcess *&) {
             s.leaveLock("999999\nvexloros\nelsewhere\n");
             ASSERT_TRUE(QFile::setPermissions(s.lockPath(), {}));
         }},
        {"what a window killed with SIGKILL leaves",
         [](Starts &s, auto &, QProcess *&) {
             std::unique_ptr<QProcess> window = s.start();
             ASSERT_TRUE(window->waitForStarted(10000));
             ASSERT_TRUE(waitUntil([&] { return lockHolder(s.lockPath()) == window->processId(); }, 60s));
             ASSERT_TRUE(s.answers());
             window->kill();
             ASSERT_TRUE(waitUntil([&] { return ended(*window); }, 30s));
             ASSERT_TRUE(QFile::exists(s.lockPath()));
             ASSERT_TRUE(QFile::exists(s.socketPath()));
         }},
        {"a live window too busy to answer",
         [](Starts &s, auto &kept, QProcess *&holder) {
             kept.push_back(s.start());
             holder = kept.back().get();
             ASSERT_TRUE(holder->waitForStarted(10000));
             ASSERT_TRUE(waitUntil([&] { return lockHolder(s.lockPath()) == holder->processId(); }, 60s));
             ASSERT_TRUE(s.answers());
             ::kill(pid_t(holder->processId()), SIGSTOP);
         }},
        {"two starts at once over an empty lock", [](Starts &s, auto &, QProcess *&) { s.leaveLock({}); }, 2},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Starts starts;
        std::vector<std::unique_ptr<QProcess>> kept;
        QProcess *holder = nullptr;
        // A window left stopped would never end.
        const auto resume = qScopeGuard([&] {
            if (holder && !ended(*holder))
                ::kill(pid_t(holder->processId()), SIGCONT);
        });
        c.prepare(starts, kept, holder);
        if (testing::Test::HasFatalFailure())
            return;

        std::vector<std::unique_ptr<QProcess>> apps;
        for (int i = 0; i < c.starts; ++i)
            apps.push_back(starts.start({u"VEXLOR_UI_SMOKE"_s, u"-vexlor-deeplink"_s, u"vexloros://settings"_s}));
        for (const auto &app : apps)
            ASSERT_TRUE(app->waitForStarted(10000)) << app->errorString().toStdString();

        if (holder) {
            // The start finds the window's lock and hands over to it; the window answers only once
            // it runs again, and meanwhile the start takes neither the lock nor the socket.
            QByteArray said;
            ASSERT_TRUE(waitUntil(
                [&] {
                    said += apps.front()->readAllStandardError();
                    return said.contains("already running") || ended(*apps.front());
                },
                60s))
                << "the start never found the window";
            EXPECT_FALSE(ended(*apps.front())) << said.toStdString();
            EXPECT_EQ(lockHolder(starts.lockPath()), holder->processId());
            ::kill(pid_t(holder->processId()), SIGCONT);
            ASSERT_TRUE(waitUntil([&] { return ended(*apps.front()); }, 60s)) << "the start never handed over";
            EXPECT_EQ(apps.front()->exitCode(), 0) << apps.front()->readAllStandardError().toStdString();
        }

        // One window: every other start handed over and ended well, and the one left runs, holds
        // the lock and answers.
        QProcess *window = holder;
        const bool settled = waitUntil(
            [&] {
                window = holder;
                for (const auto &app : apps) {
                    if (ended(*app))
                        continue;
                    if (window)
                        return false; // two still running
                    window = app.get();
                }
                return window && lockHolder(starts.lockPath()) == window->processId();
            },
            90s);
        for (const auto &app : apps)
            if (ended(*app)) {
                EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(app->exitCode(), 0) << app->readAllStandardError().toStdString();
            }
        ASSERT_TRUE(settled) << "no single window came up";
        EXPECT_TRUE(starts.answers());

        window->terminate();
        EXPECT_TRUE(waitUntil([&] { return ended(*window); }, 30s));
        for (const auto &process : kept)
            if (!ended(*process)) {
                process->kill();
                process->waitForFinished(10000);
            }
    }
}

// A start that cannot have the link door (something it must not remove stands at the lock's path,
// or the runtime folder cannot be written) still opens its window at once, and says in plain words
// what stands in the way and what to remove. It never claims that another VexlorOS runs.
TEST(InstanceStart, AStartThatCannotHaveTheDoorOpensItsWindowAndSaysWhy)
{
    struct DoorCase {
        const char *name;
        std::function<void(Starts &)> prepare;
        std::function<QStringList(const Starts &)> says;
    };
    const std::vector<DoorCase> cases = {
        {"a folder with a file in it at the lock's path",
         [](Starts &s) {
             ASSERT_TRUE(QDir().mkdir(s.lockPath()));
             QFile kept(s.lockPath() + u"/kept.txt"_s);
             ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
         },
         [](const Starts &s) {
             return QStringList{s.lockPath(), u"remove it"_s};
         }},
        {"a read-only runtime folder holding the lock of a process that is gone",
         [](Starts &s) {
             s.leaveLock("999999\nvexloros\nelsewhere\n");
             s.readOnly = makeImmutable(s.runtime, true);
         },
         [](const Starts &s) { return QStringList{s.socketPath()}; }},
        // Only the lock says that another VexlorOS runs: a program listening at the socket's path
        // while nobody holds the lock is named and left, and the window opens without waiting.
        {"another program listening at the socket's path, the lock free",
         [](Starts &s) {
             auto other = std::make_unique<QLocalServer>();
             ASSERT_TRUE(other->listen(s.socketPath()));
             s.kept.push_back(std::move(other));
         },
         [](const Starts &s) {
             return QStringList{s.socketPath(), u"another program"_s};
         }},
    };
    for (const DoorCase &c : cases) {
        SCOPED_TRACE(c.name);
        Starts starts;
        starts.variables.insert(u"VEXLOR_EXIT_AFTER_FIRST_FRAME"_s, u"1"_s);
        c.prepare(starts);
        if (testing::Test::HasFatalFailure())
            return;
        if (std::string_view(c.name).starts_with("a read-only") && !starts.readOnly) {
            std::cerr << "skipped (the folder cannot be made read-only here): " << c.name << "\n";
            continue;
        }
        std::unique_ptr<QProcess> app = starts.start();
        ASSERT_TRUE(app->waitForStarted(10000)) << app->errorString().toStdString();
        const bool done = waitUntil([&] { return ended(*app); }, 90s);
        if (starts.readOnly)
            makeImmutable(starts.runtime, false);
        ASSERT_TRUE(done) << "the window never drew";
        const QString said = QString::fromUtf8(app->readAllStandardError());
        EXPECT_EQ(app->exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(app->readAllStandardOutput().startsWith("first_frame")) << "its window drew";
        EXPECT_FALSE(said.contains(u"already running"_s)) << said.toStdString();
        for (const QString &text : c.says(starts)) {
            EXPECT_TRUE(said.contains(text)) << said.toStdString() << " names no " << text.toStdString();
        }
    }
}
