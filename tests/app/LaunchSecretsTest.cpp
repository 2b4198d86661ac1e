// The credentials a start is handed in its environment, as the real program keeps them: they reach
// the app (its requests carry them), yet the environment the running process shows the rest of the
// system (/proc/<pid>/environ, the bytes it started with) holds neither their values nor their
// names.

#include "tests/support/LoopbackControlPlane.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(LaunchSecrets, TheRunningAppsEnvironmentHoldsNoCredentialItWasStartedWith)
{
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(u"ws_seeded"_s, u"Seeded"_s));
    const QString proof = u"proof-handed-over-7c1e"_s;
    const QString key = u"vx-key-handed-over-93ab"_s;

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
    // No keyring: the app goes on with the credentials it was handed, and no keyring of the user's
    // is written.
    variables.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + scratch.filePath(u"no-bus"_s));
    variables.insert(u"VEXLOR_CP_URL"_s, controlPlane.baseURL().toString());
    variables.insert(u"VEXLOR_DEPLOYMENT_PROOF"_s, proof);
    variables.insert(u"VEXLOR_MODEL_KEY"_s, key);

    QProcess app;
    app.setProcessEnvironment(variables);
    app.start(QStringLiteral(VEXLOR_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    const qint64 pid = app.processId();

    // The app has them: its first requests carry the proof.
    ASSERT_TRUE(waitUntil([&] { return !controlPlane.requests("workspace.list").empty(); }, 90s))
        << app.readAllStandardError().toStdString();
    EXPECT_EQ(controlPlane.requests("workspace.list").front().raw.header("X-Deployment-Proof"), proof.toStdString());

    // The same process, the one that was started (the program keeps its process id), shows an
    // environment without them.
    ASSERT_EQ(app.state(), QProcess::Running);
    QFile environ(u"/proc/%1/environ"_s.arg(pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QByteArray block = environ.readAll();
    EXPECT_TRUE(block.contains("VEXLOR_CP_URL=")) << "the rest of the environment stays";
    for (const QByteArray &secret :
         {proof.toUtf8(), key.toUtf8(), QByteArray("VEXLOR_DEPLOYMENT_PROOF="), QByteArray("VEXLOR_MODEL_KEY=")})
        EXPECT_FALSE(block.contains(secret)) << secret.toStdString();
    // Started again under its own name, as `ps` and task managers show it (not "exe").
    QFile name(u"/proc/%1/comm"_s.arg(pid));
    ASSERT_TRUE(name.open(QIODevice::ReadOnly));
    EXPECT_EQ(name.readAll().trimmed(), QFileInfo(QStringLiteral(VEXLOR_APP_PATH)).fileName().toUtf8());
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}
