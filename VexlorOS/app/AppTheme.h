#pragma once

#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QVariant>

namespace vexlor {

class ThemeModeSetting;

// The window's scheme from the stored "themeMode": "system" follows the desktop, "dark" is dark,
// anything else (a missing value, "light", a misspelling such as "Dark") is light.
VexlorTheme::ThemeMode themeModeFromSetting(const QVariant &stored);

// Gives `theme` the stored choice now and again on every change of it (the settings screen's
// theme rows), so the running window takes a new choice at once.
void followThemeSetting(ThemeModeSetting *setting, VexlorTheme &theme);

} // namespace vexlor
