/*
 * Wraps a QSettings in INI format behind plain read, store and remove calls. Reads go straight to
 * QSettings, while each change is followed by a sync, so a store or removal costs file access on
 * the calling thread.
 */
#include "VexlorOS/platform/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace vexlor {

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/VexlorOS/defaults.ini"_s;
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::value(const QString &key) const
{
    return m_settings->value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

} // namespace vexlor
