#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace vexlor {

// The user's own choices, kept in one INI file under the XDG config folder. Values keep their Qt
// type across launches (a map stays a map, bytes stay bytes), so readers can tell a value of the
// wrong kind from a missing one. Every instance on the same file sees the others' changes at
// once: QSettings shares one cache per file within the process.
class UserDefaults {
public:
    // The file the application's live instances share.
    static QString standardFilePath();

    explicit UserDefaults(const QString &filePath = standardFilePath());
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // An invalid QVariant when nothing is stored under `key`.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
    // Stores and writes the file, so a choice survives a crash.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vexlor
