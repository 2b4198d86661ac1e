#include "VexlorOS/platform/VexlorURLSchemeIntake.h"

#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The app binary on its sample data, in folders of its own so nothing of the user's is touched.
struct AppStarts {
    QTemporaryDir scratch;
    QString runtime = scratch.filePath(u"run"_s);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();

    AppStarts()
    {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        variables.remove(u"VEXLOR_CP_URL"_s);
        variables.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        variables.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        variables.insert(u"HOME"_s, scratch.filePath(u"home"_s));
        variables.insert(u"XDG_DATA_HOME"_s, scratch.filePath(u"data"_s));
        variables.insert(u"XDG_CONFIG_HOME"_s, scratch.filePath(u"config"_s));
    }

    std::unique_ptr<QProcess> start() const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(variables);
        process->start(QStringLiteral(VEXLOR_APP_PATH), {u"VEXLOR_UI_SMOKE"_s});
        return process;
    }

    QString socketPath() const { return runtime + u"/dev.vexlor.VexlorOS.sock"_s; }
};

qint64 lockHolder(const QString &socketPath)
{
    QFile lock(VexlorURLSchemeIntake::lockPathFor(socketPath));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    return lock.readLine().trimmed().toLongLong();
}

} // namespace

// Two starts at the same instant (two links clicked at once, a double click on the launcher):
// one becomes the window, the other hands over to it and ends, and the one socket keeps its owner.
TEST(SingleInstance, TwoStartsAtOnceGiveOneWindowAndOneSocketOwner)
{
    AppStarts starts;
    std::array<std::unique_ptr<QProcess>, 2> apps{starts.start(), starts.start()};
    for (const auto &app : apps)
        ASSERT_TRUE(app->waitForStarted(10000)) << app->errorString().toStdString();

    ASSERT_TRUE(UiHarness::settle(
        [&] { return apps[0]->state() == QProcess::NotRunning || apps[1]->state() == QProcess::NotRunning; }, 60s))
        << "neither start handed over";
    const int handedOver = apps[0]->state() == QProcess::NotRunning ? 0 : 1;
    QProcess &forwarder = *apps[handedOver];
    QProcess &window = *apps[1 - handedOver];
    EXPECT_EQ(forwarder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(forwarder.exitCode(), 0) << forwarder.readAllStandardError().toStdString();

    // The other one is the running instance: it holds the lock and answers on the socket.
    ASSERT_EQ(window.state(), QProcess::Running) << window.readAllStandardError().toStdString();
    EXPECT_EQ(lockHolder(starts.socketPath()), window.processId());
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(starts.socketPath(), std::nullopt, 10s), 30s));

    // A third start later still finds it.
    auto third = starts.start();
    ASSERT_TRUE(UiHarness::settle([&] { return third->state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(third->exitCode(), 0) << third->readAllStandardError().toStdString();
    EXPECT_EQ(window.state(), QProcess::Running);
    EXPECT_EQ(lockHolder(starts.socketPath()), window.processId());

    window.terminate();
    ASSERT_TRUE(UiHarness::settle([&] { return window.state() == QProcess::NotRunning; }, 30s));
}
