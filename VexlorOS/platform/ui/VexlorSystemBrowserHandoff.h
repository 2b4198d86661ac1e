#pragma once

#include "VexlorOS/platform/SystemBrowserHandoffing.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vexlor {

// The browser could not be asked to show the authorization page.
class BrowserHandoffError : public std::runtime_error {
public:
    BrowserHandoffError() : std::runtime_error("Could not start browser authorization.") {}
    static constexpr const char *domain = "VexlorOS.Browser";
    static constexpr int code = 1;
};

// Sign-in through the desktop's browser. The authorization page opens in the user's browser; the
// control plane then sends the browser to a `vexloros:` link, which the desktop hands to the app
// (see VexlorURLSchemeIntake) and the app offers here with offerCallback().
//
// Only a link that carries the waiting authorization's own state ends the wait: any local program
// can open a `vexloros:` link, and a foreign one must neither complete nor end the user's sign-in.
// cancel(), a newer authorization, the expiry and the destruction of the hand-off each end a wait
// with no URL, so every caller is answered exactly once.
class VexlorSystemBrowserHandoff : public QObject, public SystemBrowserHandoffing {
    Q_OBJECT
public:
    using URLOpener = std::function<bool(const QUrl &)>;

    // `openURL` defaults to the desktop's browser (http and https only); `expiry` is how long a
    // sign-in may take before the wait ends with no URL.
    explicit VexlorSystemBrowserHandoff(URLOpener openURL = {},
                                        std::chrono::milliseconds expiry = std::chrono::minutes{10},
                                        QObject *parent = nullptr);
    ~VexlorSystemBrowserHandoff() override;

    QCoro::Task<std::optional<QUrl>> openAuthorizationURL(QUrl url, QString state) override;
    std::optional<QString> pendingState() const override { return m_pendingState; }
    void cancel() override;

    std::optional<QUrl> lastOpenedURL() const { return m_lastOpenedURL; }
    bool isWaiting() const { return m_wait != nullptr; }

    // Offers a link that reached the app through its scheme. True when it completed the waiting
    // authorization; false leaves it to the app's other link handling.
    bool offerCallback(const QUrl &url);

private:
    struct Wait;
    void finishWait(std::optional<QUrl> url);

    URLOpener m_openURL;
    std::optional<QString> m_pendingState;
    std::optional<QUrl> m_lastOpenedURL;
    std::shared_ptr<Wait> m_wait;
    QTimer m_expiry;
};

} // namespace vexlor
