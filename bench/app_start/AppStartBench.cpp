// Start-up to the first frame that lists the sample projects: the real `vexloros` on sample data
// with VEXLOR_EXIT_AFTER_FIRST_FRAME=1, one warm-up and best of five, wall time of the whole
// process and its peak resident memory. A bare Qt window measured the same way is the reference.
// Target: under 0.5 s and 120 MB.

#include "bench/BenchSmoke.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

struct Sample {
    double seconds;
    double megabytes;
};

std::optional<Sample> runOnce(const QString &program, const QStringList &arguments, const QString &runtimeDir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEXLOR_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // A private runtime folder: a running instance of the user's own must not take the start.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.remove(QStringLiteral("VEXLOR_CP_URL"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return std::nullopt;
    const double seconds = clock.nsecsElapsed() / 1e9;
    static const QRegularExpression line(QStringLiteral("VmHWM (\\d+) kB"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(process.readAllStandardOutput()));
    if (!match.hasMatch())
        return std::nullopt;
    return Sample{seconds, match.captured(1).toDouble() * 1024.0 / 1e6};
}

std::optional<Sample> bestOfFive(const QString &program, const QStringList &arguments, const QString &runtimeDir)
{
    if (!runOnce(program, arguments, runtimeDir))
        return std::nullopt;
    std::optional<Sample> best;
    for (int run = 0; run < vexlor::bench::sized(5, 1); ++run) {
        const std::optional<Sample> sample = runOnce(program, arguments, runtimeDir);
        if (!sample)
            return std::nullopt;
        if (!best || sample->seconds < best->seconds)
            best = Sample{sample->seconds, best ? std::min(best->megabytes, sample->megabytes) : sample->megabytes};
        else
            best->megabytes = std::min(best->megabytes, sample->megabytes);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto ours = bestOfFive(QStringLiteral(VEXLOR_APP_PATH), {QStringLiteral("VEXLOR_UI_SMOKE")}, runtime.path());
    const auto reference = bestOfFive(QStringLiteral(VEXLOR_REFERENCE_PATH), {}, runtime.path());
    if (!ours || !reference) {
        std::fprintf(stderr, "app_start: a run failed\n");
        return 1;
    }
    std::printf("OURS app_start %.3f s %.1f MB\n", ours->seconds, ours->megabytes);
    std::printf("REF bare_qt_window %.3f s %.1f MB\n", reference->seconds, reference->megabytes);
    return 0;
}
