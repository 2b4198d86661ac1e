#pragma once

#include <QByteArray>
#include <QFlags>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vexlor {

class VexlorNotificationHub;

// How a notification is shown while the application is in front; raw values as the desktop
// presenter expects them.
enum class VexlorNotificationPresentationOption : unsigned { badge = 1, sound = 2, list = 8, banner = 16 };
Q_DECLARE_FLAGS(VexlorNotificationPresentation, VexlorNotificationPresentationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(VexlorNotificationPresentation)

// The application's side of notifications: remembers the device token it was given, says how a
// notification is shown in front, and turns a tapped notification that carries a link into the
// in-process "vexlor.os.push.deeplink" notification, which the root window routes like any other
// link. Linux has no vendor push service, so a token is never registered with the control plane;
// nothing asks for permission either.
class VexlorPushRegistrar {
public:
    explicit VexlorPushRegistrar(VexlorNotificationHub *hub = nullptr);

    bool started() const { return m_started; }
    bool prompting() const { return m_prompting; }
    const std::optional<QString> &lastRegisteredTokenHex() const { return m_lastRegisteredTokenHex; }

    void start();
    // There is no permission prompt on this platform.
    void requestNotificationPermission();
    // Keeps the token's lower-case hexadecimal form.
    void registerToken(const QByteArray &token);

    // A notification arriving in front is shown as a banner with sound.
    void willPresentNotification(const std::function<void(VexlorNotificationPresentation)> &completion) const;
    // Posts the notification's "deepLink" (a string holding a valid URL) on the hub from the
    // event loop, then calls `completion` at once; anything else is acknowledged and ignored.
    void didReceiveNotification(const QVariantMap &userInfo, const std::function<void()> &completion) const;

private:
    void postDeepLink(const QVariantMap &userInfo) const;

    QPointer<VexlorNotificationHub> m_hub;
    bool m_started = false;
    bool m_prompting = false;
    std::optional<QString> m_lastRegisteredTokenHex;
};

} // namespace vexlor
