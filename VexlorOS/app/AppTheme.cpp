#include "VexlorOS/app/AppTheme.h"

using namespace Qt::StringLiterals;

namespace vexlor {

VexlorTheme::ThemeMode themeModeFromSetting(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QString)
        return VexlorTheme::ThemeMode::light;
    const QString text = stored.toString();
    if (text == u"system"_s)
        return VexlorTheme::ThemeMode::system;
    if (text == u"dark"_s)
        return VexlorTheme::ThemeMode::dark;
    return VexlorTheme::ThemeMode::light;
}

} // namespace vexlor
