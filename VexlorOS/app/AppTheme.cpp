/*
 * Turns the stored theme choice into a theme mode, once at the start and again on each change.
 */
#include "VexlorOS/app/AppTheme.h"

#include "VexlorOS/screens/ThemeModeSetting.h"

using namespace Qt::StringLiterals;

namespace vexlor {

VexlorTheme::ThemeMode themeModeFromSetting(const QVariant &stored)
{
    // The type is checked first because toString() would also convert numbers and other values.
    if (stored.typeId() != QMetaType::QString)
        return VexlorTheme::ThemeMode::light;
    const QString text = stored.toString();
    if (text == u"system"_s)
        return VexlorTheme::ThemeMode::system;
    if (text == u"dark"_s)
        return VexlorTheme::ThemeMode::dark;
    return VexlorTheme::ThemeMode::light;
}

void followThemeSetting(ThemeModeSetting *setting, VexlorTheme &theme)
{
    theme.setThemeMode(themeModeFromSetting(setting->raw()));
    // With the theme as context, the connection ends before the captured reference can dangle.
    QObject::connect(setting, &ThemeModeSetting::changed, &theme,
                     [&theme](const QString &raw) { theme.setThemeMode(themeModeFromSetting(raw)); });
}

} // namespace vexlor
