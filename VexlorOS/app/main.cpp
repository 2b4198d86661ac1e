#include "VexlorOS/platform/VexlorURLSchemeIntake.h"

#include <QApplication>
#include <QCoroTask>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;
using vexlor::VexlorURLSchemeIntake;

namespace {

void raise(QMainWindow &window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

// One app per user: a second start hands its link (or a request to come forward) to the running
// instance and ends; the first start becomes that instance and opens the window.
QCoro::Task<> startUp(QMainWindow &window, VexlorURLSchemeIntake &intake, std::optional<QUrl> link)
{
    const bool handedOver = co_await VexlorURLSchemeIntake::forward(intake.socketPath(), link);
    if (handedOver) {
        QCoreApplication::exit(0);
        co_return;
    }
    if (!intake.listen())
        std::fputs("vexloros: could not open the link socket; links open in a new window only\n", stderr);
    QObject::connect(&intake, &VexlorURLSchemeIntake::activationRequested, &window, [&window] { raise(window); });
    QObject::connect(&intake, &VexlorURLSchemeIntake::urlReceived, &window, [&window] { raise(window); });
    raise(window);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"VexlorOS"_s);
    QApplication::setOrganizationName(u"Vexlor"_s);
    QApplication::setDesktopFileName(u"dev.vexlor.VexlorOS"_s);

    QMainWindow window;
    window.setObjectName(u"main"_s);
    window.setWindowTitle(u"VexlorOS"_s);
    window.resize(1100, 760);

    VexlorURLSchemeIntake intake;
    const std::optional<QUrl> link = VexlorURLSchemeIntake::launchLink(QCoreApplication::arguments());
    QTimer::singleShot(0, &app, [&] { startUp(window, intake, link); });
    return app.exec();
}
