#include "VexlorOS/platform/VexlorPushRegistrar.h"

#include "VexlorOS/platform/VexlorNotificationHub.h"

#include <QMetaObject>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace vexlor {

VexlorPushRegistrar::VexlorPushRegistrar(VexlorNotificationHub *hub)
    : m_hub(hub ? hub : VexlorNotificationHub::shared())
{
}

void VexlorPushRegistrar::start()
{
    m_started = true;
}

void VexlorPushRegistrar::requestNotificationPermission()
{
    // Nothing to ask: the guard stays down.
}

void VexlorPushRegistrar::registerToken(const QByteArray &token)
{
    m_lastRegisteredTokenHex = QString::fromLatin1(token.toHex());
}

void VexlorPushRegistrar::willPresentNotification(
    const std::function<void(VexlorNotificationPresentation)> &completion) const
{
    completion(VexlorNotificationPresentationOption::banner | VexlorNotificationPresentationOption::sound);
}

void VexlorPushRegistrar::didReceiveNotification(const QVariantMap &userInfo,
                                                 const std::function<void()> &completion) const
{
    postDeepLink(userInfo);
    completion();
}

void VexlorPushRegistrar::postDeepLink(const QVariantMap &userInfo) const
{
    const QVariant value = userInfo.value(u"deepLink"_s);
    if (value.metaType() != QMetaType::fromType<QString>())
        return;
    const QString text = value.toString();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || !m_hub)
        return;
    // Posted from the event loop on the hub's thread, after the caller's completion; a hub that
    // is gone by then drops the post.
    VexlorNotificationHub *hub = m_hub;
    QMetaObject::invokeMethod(
        hub, [hub, url] { hub->postPushDeepLink(url); }, Qt::QueuedConnection);
}

} // namespace vexlor
