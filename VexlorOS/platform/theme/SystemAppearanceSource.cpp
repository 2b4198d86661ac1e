/*
 * Keeps one current SystemAppearance, filled from the application palette and then from the
 * desktop's settings portal. start() announces the palette value, subscribes to changes and sends
 * three asynchronous reads. Read replies and change signals take the same path: unwrap() strips
 * the variants, apply() changes the one field that the key stands for, and publish() emits only if
 * the result differs.
 */
#include "VexlorOS/platform/theme/SystemAppearanceSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace vexlor {

namespace {
// start() reads these namespace and key pairs and apply() matches them; a new setting needs both.
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");
const QString a11yNamespace = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString highContrastKey = QStringLiteral("high-contrast");
} // namespace

SystemAppearanceSource::SystemAppearanceSource(QDBusConnection bus, PaletteIsDark paletteIsDark, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_paletteIsDark(std::move(paletteIsDark))
{
    m_current.scheme = paletteScheme();
}

bool SystemAppearanceSource::defaultPaletteIsDark()
{
    if (!qGuiApp)
        return false;
    // Dark means that the background is darker than the text on it: window lightness 40 with text
    // 230 is dark, and equal values count as light.
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QVariant SystemAppearanceSource::unwrap(QVariant value)
{
    // The exact type test ends the loop at the first value that is not itself a D-Bus variant,
    // however deep the nesting was.
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

SystemAppearance::Scheme SystemAppearanceSource::paletteScheme() const
{
    // An empty function counts as light.
    return m_paletteIsDark && m_paletteIsDark() ? SystemAppearance::Scheme::dark : SystemAppearance::Scheme::light;
}

void SystemAppearanceSource::start()
{
    // Emitted directly, since publish() would drop a value equal to m_current. Listeners have to
    // be connected before start() to get it.
    Q_EMIT changed(m_current);
    if (!m_bus.isConnected())
        return;
    // Subscribing before the reads lets a change made while they are pending arrive as a signal.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(appearanceNamespace, colorSchemeKey);
    read(interfaceNamespace, animationsKey);
    read(a11yNamespace, highContrastKey);
}

void SystemAppearanceSource::read(const QString &nameSpace, const QString &key)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    // As a child of this object, the watcher goes away with it, and a late reply then calls
    // nothing.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, nameSpace, key](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // No portal, or a portal without this key: the current (palette) value stays.
        if (reply.isError())
            return;
        apply(nameSpace, key, unwrap(reply.value().variant()));
    });
}

void SystemAppearanceSource::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    apply(nameSpace, key, unwrap(value.variant()));
}

void SystemAppearanceSource::apply(const QString &nameSpace, const QString &key, const QVariant &value)
{
    // Working on a copy leaves the other two settings as they were.
    SystemAppearance next = m_current;
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        const uint scheme = value.toUInt();
        // For other numbers the palette is asked afresh: going from 1 to 0 does not keep dark but
        // returns to what the palette says now.
        if (scheme == 1)
            next.scheme = SystemAppearance::Scheme::dark;
        else if (scheme == 2)
            next.scheme = SystemAppearance::Scheme::light;
        else
            next.scheme = paletteScheme();
    } else if (nameSpace == interfaceNamespace && key == animationsKey) {
        // The desktop's setting is the opposite of this flag: animations off (false) gives
        // reduceMotion true.
        next.reduceMotion = !value.toBool();
    } else if (nameSpace == a11yNamespace && key == highContrastKey) {
        next.increasedContrast = value.toBool();
    } else {
        return;
    }
    publish(next);
}

void SystemAppearanceSource::publish(SystemAppearance next)
{
    // A read that only confirms the palette's guess causes no second signal.
    if (next == m_current)
        return;
    // Stored first, so current() agrees with the signal's argument inside a slot.
    m_current = next;
    Q_EMIT changed(m_current);
}

} // namespace vexlor

#include "moc_SystemAppearanceSource.cpp"
