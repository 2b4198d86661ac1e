#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QDBusPendingCallWatcher;

namespace vexlor {

// What the desktop says about looks: the colour scheme and the two accessibility settings the
// design system honours.
struct SystemAppearance {
    enum class Scheme { unknown, light, dark };
    Scheme scheme = Scheme::unknown;
    bool reduceMotion = false;
    bool increasedContrast = false;
    bool operator==(const SystemAppearance &) const = default;
};

// Reads the appearance from the desktop's settings portal (org.freedesktop.portal.Settings) over
// D-Bus: "color-scheme" (1 dark, 2 light, 0 no preference), GNOME's "enable-animations" (off means
// reduce motion) and "high-contrast". Every call is asynchronous; until the portal answers, and
// when there is none, the scheme comes from the application palette's lightness, so `current()` is
// meaningful at once. Later `SettingChanged` signals update it. Qt 6.4 has no colour-scheme hint.
class SystemAppearanceSource : public QObject {
    Q_OBJECT

public:
    // Whether the application palette is dark; injectable because tests own no real desktop.
    using PaletteIsDark = std::function<bool()>;

    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

    explicit SystemAppearanceSource(QDBusConnection bus = QDBusConnection::sessionBus(),
                                    PaletteIsDark paletteIsDark = defaultPaletteIsDark, QObject *parent = nullptr);

    // Sends the reads and subscribes to changes. The palette value is published before it returns.
    void start();

    const SystemAppearance &current() const { return m_current; }

    static bool defaultPaletteIsDark();
    // Unwraps the portal's reply, which nests the value in one or more variants.
    static QVariant unwrap(QVariant value);

Q_SIGNALS:
    void changed(const vexlor::SystemAppearance &appearance);

private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &nameSpace, const QString &key);
    void apply(const QString &nameSpace, const QString &key, const QVariant &value);
    void publish(SystemAppearance next);
    SystemAppearance::Scheme paletteScheme() const;

    QDBusConnection m_bus;
    PaletteIsDark m_paletteIsDark;
    SystemAppearance m_current;
};

} // namespace vexlor
