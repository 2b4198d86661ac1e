#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <ostream>

using namespace Qt::StringLiterals;

// Sizes in failure messages as "w × h".
QT_BEGIN_NAMESPACE
void PrintTo(const QSize &size, std::ostream *out)
{
    *out << size.width() << " × " << size.height();
}
QT_END_NAMESPACE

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

// The window's first size on the real program under Xvfb: its preferred 1100 × 760 points where
// the screen has room, else the screen's work area, never below the window's minimum. A laptop of
// 1920 × 1080 pixels at a scale of 1.5 has 1280 × 720 points; where the scale does not divide the
// pixels, the window stays within them.
TEST(RealWindow, OpensWithinTheScreenAndNeverBelowItsMinimum)
{
    const QString xvfbRun = QStandardPaths::findExecutable(u"xvfb-run"_s);
    ASSERT_FALSE(xvfbRun.isEmpty()) << "xvfb-run is missing: run scripts/bootstrap";
    struct Row {
        const char *screen; // pixels
        const char *scale;
        QSize points;   // the screen in points
        QSize expected; // the window in points
    };
    const Row rows[] = {
        {"1280x720", "1", {1280, 720}, {1100, 720}},
        {"1920x1080", "1.5", {1280, 720}, {1100, 720}},
        {"1920x1200", "1", {1920, 1200}, {1100, 760}},
        {"2400x1500", "1.5", {1600, 1000}, {1100, 760}},
        // At a fractional scale the screen's points are rounded from its pixels, up as often as
        // down: 1000 pixels at 1.5 are reported as 667 points, which would be 1001 pixels.
        {"1400x1000", "1.5", {933, 667}, {932, 666}},
        {"1920x1200", "1.75", {1097, 686}, {1096, 685}},
        {"1366x768", "1.25", {1093, 614}, {1093, 613}},
        // Lower than the window's least: as wide as the screen, and as high as that least.
        {"600x360", "1", {600, 360}, {600, 372}},
        // Smaller than the window's least both ways: that least, and no less.
        {"560x360", "1", {560, 360}, {580, 372}},
    };
    static const QRegularExpression sizes(u"window (\\d+)x(\\d+) minimum (\\d+)x(\\d+) screen (\\d+)x(\\d+)"_s);
    const auto size = [](const QRegularExpressionMatch &match, int first) {
        return QSize(match.captured(first).toInt(), match.captured(first + 1).toInt());
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.screen << " pixels at scale " << row.scale);
        QTemporaryDir scratch;
        ASSERT_TRUE(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QT_SCALE_FACTOR"_s, QString::fromLatin1(row.scale));
        environment.insert(u"XDG_RUNTIME_DIR"_s, scratch.path());
        environment.insert(u"VEXLOR_EXIT_AFTER_FIRST_FRAME"_s, u"1"_s);
        environment.remove(u"VEXLOR_CP_URL"_s);
        app.setProcessEnvironment(environment);
        app.start(xvfbRun, {u"-a"_s, u"-s"_s, u"-screen 0 "_s + QString::fromLatin1(row.screen) + u"x24"_s,
                            QStringLiteral(VEXLOR_APP_PATH), u"VEXLOR_UI_SMOKE"_s});
        ASSERT_TRUE(app.waitForFinished(120000)) << "the app did not end";
        const QString output = QString::fromUtf8(app.readAllStandardOutput());
        EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
        const QRegularExpressionMatch match = sizes.match(output);
        ASSERT_TRUE(match.hasMatch()) << output.toStdString();
        const QSize window = size(match, 1);
        const QSize minimum = size(match, 3);
        EXPECT_EQ(size(match, 5), row.points) << "the screen's room";
        EXPECT_EQ(window, row.expected);
        // Not a device pixel past the screen: a window of n points covers n times the scale.
        const QSize pixels = QSize(QString::fromLatin1(row.screen).section(u'x', 0, 0).toInt(),
                                   QString::fromLatin1(row.screen).section(u'x', 1, 1).toInt());
        const double scale = QString::fromLatin1(row.scale).toDouble();
        if (minimum.width() * scale <= pixels.width()) {
            EXPECT_LE(qRound(window.width() * scale), pixels.width());
        }
        if (minimum.height() * scale <= pixels.height()) {
            EXPECT_LE(qRound(window.height() * scale), pixels.height());
        }
        EXPECT_GE(window.width(), minimum.width());
        EXPECT_GE(window.height(), minimum.height());
    }
}
