#pragma once

#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QVariant>

namespace vexlor {

// The window's scheme from the stored "themeMode": "system" follows the desktop, "dark" is dark,
// anything else (a missing value, "light", a misspelling such as "Dark") is light.
VexlorTheme::ThemeMode themeModeFromSetting(const QVariant &stored);

} // namespace vexlor
