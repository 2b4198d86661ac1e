#include "tests/support/UiHarness.h"

#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QDir>
#include <QFontDatabase>

namespace vexlor::test {

int UiHarness::runUiTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    QApplication::setFont(font);
    VexlorSymbol::installIconTheme();
    VexlorTheme::instance().applyToApplication();
    pin();
    return RUN_ALL_TESTS();
}

void UiHarness::pin()
{
    VexlorTheme &theme = VexlorTheme::instance();
    theme.setThemeMode(VexlorTheme::ThemeMode::light);
    theme.setIncreasedContrast(false);
    theme.setReduceMotion(true);
    theme.setTextScale(1.0);
}

void UiHarness::flush()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

QStringList UiHarness::objectNames(QWidget *root)
{
    QStringList names;
    if (!root->objectName().isEmpty())
        names.append(root->objectName());
    for (const QObject *child : root->findChildren<QObject *>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            names.append(child->objectName());
    return names;
}

void UiHarness::shoot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("VEXLOR_UI_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    VexlorTheme &theme = VexlorTheme::instance();
    const VexlorTheme::ThemeMode before = theme.themeMode();
    for (const auto &[mode, suffix] :
         {std::pair{VexlorTheme::ThemeMode::light, "light"}, std::pair{VexlorTheme::ThemeMode::dark, "dark"}}) {
        theme.setThemeMode(mode);
        flush();
        widget->grab().save(
            QDir(dir).filePath(name + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png")));
    }
    theme.setThemeMode(before);
}

} // namespace vexlor::test
