// The reference of the start-up benchmark: a bare Qt Widgets window of the same size, drawn once,
// then the same report line as the app's and exit.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1100, 760);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        window.repaint();
        long long peak = 0;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peak = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        std::printf("first_frame %.3f s VmHWM %lld kB\n", clock.nsecsElapsed() / 1e9, peak);
        QCoreApplication::exit(0);
    });
    return application.exec();
}
