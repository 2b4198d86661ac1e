#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// The real program on a real display server: `vexloros` on sample data under Xvfb draws its first
// frame, the X server's copy of the window is not blank, the sample projects are in its
// accessibility tree, and it quits cleanly.
TEST(RealWindow, StartsOnSampleDataUnderXvfbDrawsTheProjectsAndQuitsCleanly)
{
    const QString xvfbRun = QStandardPaths::findExecutable(u"xvfb-run"_s);
    ASSERT_FALSE(xvfbRun.isEmpty()) << "xvfb-run is missing: run scripts/bootstrap";
    QTemporaryDir scratch;
    ASSERT_TRUE(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString shot = scratch.filePath(u"first-frame.png"_s);

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, scratch.path());
    environment.insert(u"VEXLOR_EXIT_AFTER_FIRST_FRAME"_s, u"1"_s);
    environment.insert(u"VEXLOR_FIRST_FRAME_SHOT"_s, shot);
    environment.remove(u"VEXLOR_CP_URL"_s);
    app.setProcessEnvironment(environment);
    app.start(xvfbRun,
              {u"-a"_s, u"-s"_s, u"-screen 0 1280x900x24"_s, QStringLiteral(VEXLOR_APP_PATH), u"VEXLOR_UI_SMOKE"_s});
    ASSERT_TRUE(app.waitForFinished(120000)) << "the app did not end";
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(u"Sanitizer"_s)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(u"sample data"_s)) << "the app says it runs on sample data";

    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "no window grab";
    EXPECT_GE(image.width(), 1000);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "the window is blank";

    QFile names(shot + u".names"_s);
    ASSERT_TRUE(names.open(QIODevice::ReadOnly));
    const QString tree = QString::fromUtf8(names.readAll());
    EXPECT_TRUE(tree.contains(u"vexlor-ios"_s)) << tree.toStdString();
    EXPECT_TRUE(tree.contains(u"vexlor-api"_s)) << tree.toStdString();
}
