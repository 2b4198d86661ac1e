#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QDBusMessage;

namespace vexlor {

class VexlorPushRegistrar;

// One notification for the desktop. The texts are shown as plain text.
struct VexlorDesktopNotification {
    QString summary;
    QString body;
    // Opened when the user activates the notification.
    std::optional<QUrl> deepLink;
};

// Shows notifications through the desktop's notification server (org.freedesktop.Notifications)
// and hands the registrar the two events it takes as the notification delegate: how a
// notification is presented (its sound becomes the server's "sound-name" hint) and which one the
// user activated (its link goes through the registrar to the in-process hub, which the app routes
// like any other link).
//
// The links stay here, by the id the server gave each notification; the server is told only that
// there is a "default" action. An activation counts only when it names one of our ids and comes
// from the very connection that issued it, so another program on the bus cannot open links
// through us, and a server that restarts (and counts from 1 again) cannot replay old ones. Every
// call is asynchronous.
class VexlorNotificationPresenter : public QObject {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString defaultAction = QStringLiteral("default");
    static inline const QString openActionLabel = QStringLiteral("Open");
    // The freedesktop sound theme's name for an arriving message.
    static inline const QString soundName = QStringLiteral("message-new-instant");

    // Subscribes to the server's signals and asks for its capabilities. `registrar` outlives the
    // presenter.
    VexlorNotificationPresenter(QDBusConnection bus, VexlorPushRegistrar *registrar, QObject *parent = nullptr);

    void present(const VexlorDesktopNotification &notification);

    // "<", ">" and "&" as entities: servers that understand markup in the body would otherwise
    // read the text as markup (links, images).
    static QString escapeBody(const QString &text);

Q_SIGNALS:
    // The server took a notification under `id`.
    void presented(uint id);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Shown {
        QString server; // the unique bus name that answered the Notify call
        std::optional<QUrl> deepLink;
    };

    bool bodyIsMarkup() const;

    QDBusConnection m_bus;
    VexlorPushRegistrar *m_registrar;
    std::optional<QStringList> m_capabilities;
    QHash<uint, Shown> m_shown;
};

} // namespace vexlor
