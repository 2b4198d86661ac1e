/*
 * Runs the receiving end of a link hand-over inside the test and starts the real program as the
 * sender. The link travels from the second process to the intake's socket, from there by signal to
 * the browser hand-off, and ends the sign-in that waits there.
 */
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/platform/ui/VexlorSystemBrowserHandoff.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The desktop starts a second `vexloros` for a link; it must hand the link to the running app and
// end. Here this test plays the running app, with a sign-in waiting in its browser hand-off.
TEST(SecondInstance, HandsItsLinkToTheRunningAppAndExits)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Set before the default socket path is asked for, so that the socket lies in the scratch
    // folder and both processes agree on it.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    VexlorURLSchemeIntake intake(VexlorURLSchemeIntake::defaultSocketPath());
    ASSERT_TRUE(intake.listen());
    ASSERT_TRUE(intake.socketPath().startsWith(runtime.path()));

    // The opener only reports success, so no browser starts.
    VexlorSystemBrowserHandoff handoff([](const QUrl &) { return true; });
    QObject::connect(&intake, &VexlorURLSchemeIntake::urlReceived, &handoff,
                     [&handoff](const QUrl &url) { handoff.offerCallback(url); });
    // The outer optional is empty until the wait returns; the inner one is empty if it returned
    // without a link.
    auto received = std::make_shared<std::optional<std::optional<QUrl>>>();
    // Passed as arguments, not captured: the coroutine keeps its parameters, while captures would
    // vanish with the temporary lambda.
    auto wait = [](VexlorSystemBrowserHandoff *h, auto out) -> QCoro::Task<> {
        *out = co_await h->openAuthorizationURL(QUrl(u"https://github.com/login/oauth/authorize"_s), u"st-9"_s);
    }(&handoff, received);

    const QString link = u"vexloros://github/callback?installation_id=5&state=st-9"_s;
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(VEXLOR_APP_PATH), {u"-vexlor-deeplink"_s, link});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 10s))
        << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    ASSERT_TRUE(waitUntil([&] { return received->has_value(); }));
    ASSERT_TRUE(received->value().has_value());
    EXPECT_EQ(received->value()->toString(), link);
}
