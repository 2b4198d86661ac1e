#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace vexlor {

class UserDefaults;

// The stored theme choice ("themeMode") as one notifying setting: the settings screen writes it
// and the window follows its `changed` signal, so a choice takes effect everywhere at once.
class ThemeModeSetting : public QObject {
    Q_OBJECT

public:
    explicit ThemeModeSetting(std::shared_ptr<UserDefaults> defaults, QObject *parent = nullptr);

    // The stored text exactly as stored; "light" when nothing is stored.
    QString raw() const;
    void setRaw(const QString &value);

Q_SIGNALS:
    void changed(const QString &raw);

private:
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace vexlor
