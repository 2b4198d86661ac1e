// The real program ended by a signal, as a logout or Ctrl+C in a terminal ends it: it quits as it
// does from its window, and what it leaves only while it runs (the sample data's temporary folder,
// the link socket and its lock) is gone.

#include "VexlorOS/platform/VexlorURLSchemeIntake.h"

#include "tests/support/LoopbackControlPlane.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

#include <signal.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(SignalQuit, ATerminationSignalQuitsCleanlyAndLeavesNothingBehind)
{
    const struct {
        const char *name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString runtime = scratch.filePath(u"run"_s);
        const QString temporary = scratch.filePath(u"tmp"_s);
        QDir().mkpath(runtime);
        QDir().mkpath(temporary);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.remove(u"VEXLOR_CP_URL"_s);
        variables.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        variables.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        variables.insert(u"TMPDIR"_s, temporary);
        variables.insert(u"HOME"_s, scratch.filePath(u"home"_s));
        variables.insert(u"XDG_DATA_HOME"_s, scratch.filePath(u"data"_s));
        variables.insert(u"XDG_CONFIG_HOME"_s, scratch.filePath(u"config"_s));
        const QString socket = runtime + u"/dev.vexlor.VexlorOS.sock"_s;

        QProcess app;
        app.setProcessEnvironment(variables);
        app.start(QStringLiteral(VEXLOR_APP_PATH), {u"VEXLOR_UI_SMOKE"_s});
        ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
        const auto leftInTemporary = [&] {
            return QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // Running on its sample data: its folder made, its socket answering.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !leftInTemporary().isEmpty() &&
                       runTask(VexlorURLSchemeIntake::forward(socket, std::nullopt, 10s), 30s);
            },
            90s))
            << app.readAllStandardError().toStdString();
        ASSERT_TRUE(leftInTemporary().first().startsWith(u"vexloros-sample-"_s))
            << leftInTemporary().join(u' ').toStdString();

        ::kill(pid_t(app.processId()), c.signal);
        ASSERT_TRUE(app.waitForFinished(60000)) << "the app did not end";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "it quit rather than died of the signal";
        EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
        EXPECT_TRUE(leftInTemporary().isEmpty()) << leftInTemporary().join(u' ').toStdString();
        EXPECT_FALSE(QFile::exists(socket));
        EXPECT_FALSE(QFile::exists(VexlorURLSchemeIntake::lockPathFor(socket)));
    }
}

// Quitting with a conversation open: the requests still unanswered as the app goes (the
// conversation's fetch as it leaves the screen among them) end with it, and nothing of them is left
// behind (under the sanitizers, no leak is reported at exit).
TEST(SignalQuit, AQuitWithRequestsStillUnansweredEndsThem)
{
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(u"ws_1"_s, u"One"_s));
    controlPlane.putSession(ControlPlaneData::session(u"ses_1"_s, u"ws_1"_s, u"An open conversation"_s));
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString runtime = scratch.filePath(u"run"_s);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    variables.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    variables.insert(u"HOME"_s, scratch.filePath(u"home"_s));
    variables.insert(u"XDG_DATA_HOME"_s, scratch.filePath(u"data"_s));
    variables.insert(u"XDG_CONFIG_HOME"_s, scratch.filePath(u"config"_s));
    // No keyring: the app goes on with the credentials it was handed.
    variables.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + scratch.filePath(u"no-bus"_s));
    variables.insert(u"VEXLOR_CP_URL"_s, controlPlane.baseURL().toString());
    variables.insert(u"VEXLOR_DEPLOYMENT_PROOF"_s, u"proof"_s);
    variables.insert(u"VEXLOR_MODEL_KEY"_s, u"key"_s);

    QProcess app;
    app.setProcessEnvironment(variables);
    app.start(QStringLiteral(VEXLOR_APP_PATH), {u"-vexlor-deeplink"_s, u"vexloros://session/ses_1"_s});
    ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return controlPlane.count("session.transcript.get") > 0; }, 90s))
        << app.readAllStandardError().toStdString();

    // The conversation leaves the screen as the window goes, after the event loop has ended: its
    // fetch is never answered for the app.
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(60000)) << "the app did not end";
    const QString said = QString::fromUtf8(app.readAllStandardError());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains(u"LeakSanitizer"_s)) << said.toStdString();
}
