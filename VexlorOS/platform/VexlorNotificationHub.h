#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace vexlor {

// The application's in-process notifications: one signal per notification name, delivered
// synchronously to every observer before the post returns. Used on the GUI thread. One instance
// is shared by the whole process (`shared()`); tests make their own.
class VexlorNotificationHub : public QObject {
    Q_OBJECT

public:
    // A tapped notification carried a link; its URL is the object.
    static inline const QString pushDeepLinkName = QStringLiteral("vexlor.os.push.deeplink");
    // Every composer on screen gives up focus (and stops dictating) / takes focus. No object.
    static inline const QString composerCollapseName = QStringLiteral("vexlor.composer.collapse");
    static inline const QString composerExpandName = QStringLiteral("vexlor.composer.expand");

    explicit VexlorNotificationHub(QObject *parent = nullptr);

    // The process's hub, created on first use.
    static VexlorNotificationHub *shared();

    void postPushDeepLink(const QUrl &url);
    void postComposerCollapse();
    void postComposerExpand();

Q_SIGNALS:
    void pushDeepLink(const QUrl &url);
    void composerCollapse();
    void composerExpand();
};

} // namespace vexlor
