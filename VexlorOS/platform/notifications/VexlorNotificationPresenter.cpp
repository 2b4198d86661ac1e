/*
 * Sends notifications to the desktop's server over D-Bus and turns the user's click back into a
 * deep link. The id is known only once the server replies, so present() sends Notify and the reply
 * handler files the link under that id in m_shown. ActionInvoked takes the entry out and passes
 * its link to the registrar, while NotificationClosed just drops it. The capabilities asked for at
 * construction decide whether later bodies are escaped.
 */
#include "VexlorOS/platform/notifications/VexlorNotificationPresenter.h"

#include "VexlorOS/platform/PlatformLogging.h"
#include "VexlorOS/platform/VexlorPushRegistrar.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {
// The slots take the message last, to read its sender.
const char *const actionInvokedSlot = SLOT(onActionInvoked(uint, QString, QDBusMessage));
const char *const notificationClosedSlot = SLOT(onNotificationClosed(uint, uint, QDBusMessage));
} // namespace

VexlorNotificationPresenter::VexlorNotificationPresenter(QDBusConnection bus, VexlorPushRegistrar *registrar,
                                                         QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_registrar(registrar)
{
    // No sender in the match: binding it to the well-known name makes Qt look the owner up with a
    // blocking call. Each signal is checked against the server that issued the id instead.
    m_bus.connect(QString(), path, interface, u"ActionInvoked"_s, this, actionInvokedSlot);
    m_bus.connect(QString(), path, interface, u"NotificationClosed"_s, this, notificationClosedSlot);

    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"GetCapabilities"_s);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // On an error m_capabilities stays unset, so bodyIsMarkup() goes on answering true and bodies
    // go on being escaped.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError())
            qCInfo(lcPlatform) << "no desktop notification server:" << reply.error().name();
        else
            m_capabilities = reply.value();
    });
}

QString VexlorNotificationPresenter::escapeBody(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the source text, so the ampersand of an entity just written is not escaped a
    // second time.
    for (const QChar c : text) {
        if (c == u'&')
            escaped += u"&amp;"_s;
        else if (c == u'<')
            escaped += u"&lt;"_s;
        else if (c == u'>')
            escaped += u"&gt;"_s;
        else
            escaped += c;
    }
    return escaped;
}

bool VexlorNotificationPresenter::bodyIsMarkup() const
{
    // Until the server has answered, assume it reads markup: escaped text is safe either way.
    return !m_capabilities || m_capabilities->contains(u"body-markup"_s);
}

void VexlorNotificationPresenter::present(const VexlorDesktopNotification &notification)
{
    QVariantMap hints;
    // The callback writes into the local hints, so it has to run before willPresentNotification
    // returns. Without a registrar the notification carries no sound hint.
    if (m_registrar)
        m_registrar->willPresentNotification([&hints](VexlorNotificationPresentation presentation) {
            if (presentation.testFlag(VexlorNotificationPresentationOption::sound))
                hints.insert(u"sound-name"_s, soundName);
        });
    // The list holds pairs of key and label. Without a link it stays empty, so the server has no
    // action to offer.
    QStringList actions;
    if (notification.deepLink)
        actions << defaultAction << openActionLabel;

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"Notify"_s);
    // The 0 asks for a new notification instead of replacing an earlier one, and the -1 leaves the
    // display time to the server.
    call << QCoreApplication::applicationName() << uint(0) << QString() << notification.summary
         << (bodyIsMarkup() ? escapeBody(notification.body) : notification.body) << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The lambda keeps its own copy of the link, because the notification passed in may be gone
    // when the reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, link = notification.deepLink](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    qCInfo(lcPlatform) << "notification not shown:" << reply.error().name();
                    return;
                }
                const uint id = reply.value();
                // An id that is already in the table gets the new server and link in place of the
                // old ones.
                m_shown.insert(id, Shown{reply.reply().service(), link});
                Q_EMIT presented(id);
            });
}

void VexlorNotificationPresenter::onActionInvoked(uint id, const QString &action, const QDBusMessage &message)
{
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd() || found->server != message.service() || action != defaultAction)
        return;
    // Copied out first: erasing the entry invalidates found.
    const std::optional<QUrl> link = found->deepLink;
    // Opened once, even if the server keeps the notification and reports it again.
    m_shown.erase(found);
    if (!link || !m_registrar)
        return;
    m_registrar->didReceiveNotification({{u"deepLink"_s, link->toString(QUrl::FullyEncoded)}}, [] {});
}

void VexlorNotificationPresenter::onNotificationClosed(uint id, uint, const QDBusMessage &message)
{
    // The sender is checked here too, so a signal from another connection cannot drop an entry
    // that is still shown.
    const auto found = m_shown.constFind(id);
    if (found != m_shown.constEnd() && found->server == message.service())
        m_shown.erase(found);
}

} // namespace vexlor

#include "moc_VexlorNotificationPresenter.cpp"
