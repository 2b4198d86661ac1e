#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VexlorOS"));
    QApplication::setOrganizationName(QStringLiteral("Vexlor"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("VexlorOS"));
    window.resize(1100, 760);
    window.show();
    return app.exec();
}
