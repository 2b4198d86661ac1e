/*
 * Turns each post call into one signal emission, so a post with no observer connected is lost.
 */
#include "VexlorOS/platform/VexlorNotificationHub.h"

namespace vexlor {

VexlorNotificationHub::VexlorNotificationHub(QObject *parent) : QObject(parent) {}

VexlorNotificationHub *VexlorNotificationHub::shared()
{
    // The object belongs to the thread that makes the first call.
    static VexlorNotificationHub hub;
    return &hub;
}

void VexlorNotificationHub::postPushDeepLink(const QUrl &url)
{
    Q_EMIT pushDeepLink(url);
}

void VexlorNotificationHub::postComposerCollapse()
{
    Q_EMIT composerCollapse();
}

void VexlorNotificationHub::postComposerExpand()
{
    Q_EMIT composerExpand();
}

} // namespace vexlor

#include "moc_VexlorNotificationHub.cpp"
