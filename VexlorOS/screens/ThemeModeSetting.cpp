/*
 * Reads and writes the theme choice under a single key, with the default mode's text standing in
 * for a missing value.
 */
#include "VexlorOS/screens/ThemeModeSetting.h"

#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/projects/SettingsModels.h"

namespace vexlor {

ThemeModeSetting::ThemeModeSetting(std::shared_ptr<UserDefaults> defaults, QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
}

QString ThemeModeSetting::raw() const
{
    const QVariant stored = m_defaults->value(themeModeKey);
    return stored.isValid() ? stored.toString() : toRaw(defaultThemeMode);
}

void ThemeModeSetting::setRaw(const QString &value)
{
    // Storing the default for the first time still writes and signals, although raw() already
    // returns it.
    if (m_defaults->contains(themeModeKey) && raw() == value)
        return;
    m_defaults->setValue(themeModeKey, value);
    Q_EMIT changed(value);
}

} // namespace vexlor

#include "moc_ThemeModeSetting.cpp"
