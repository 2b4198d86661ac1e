#pragma once

#include "VexlorOS/platform/SystemBrowserHandoffing.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <QObject>
#include <QPointer>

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
// with no URL, so every caller is answered exactly once. The expiry ends the wait only, not the
// authorization: a return that comes after it is not taken here (offerCallback() says no) and goes
// on to the app's link handling, where the flow that started the authorization still takes it.
class VexlorSystemBrowserHandoff : public QObject, public SystemBrowserHandoffing {
    Q_OBJECT
public:
    using URLOpener = std::function<bool(const QUrl &)>;

    // How long an authorization may take before the wait ends with no URL, as when the user closed
    // the page. The desktop says nothing when a browser tab is closed, so this is the only end a
    // sign-in abandoned there gets: long enough for a password and a second factor typed without
    // haste, short enough that the window does not stay on "Authorizing…" past what anyone waits.
    static constexpr std::chrono::milliseconds defaultExpiry = std::chrono::minutes{3};

    // `openURL` defaults to the desktop's browser (http and https only); the expiry is waited out
    // with `wait`.
    explicit VexlorSystemBrowserHandoff(URLOpener openURL = {}, std::chrono::milliseconds expiry = defaultExpiry,
                                        IntervalWait wait = &sleepFor, QObject *parent = nullptr);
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
    static QCoro::Task<> expire(QPointer<VexlorSystemBrowserHandoff> self, std::weak_ptr<Wait> wait,
                                IntervalWait intervalWait, std::chrono::milliseconds expiry, CancelToken token);

    URLOpener m_openURL;
    std::optional<QString> m_pendingState;
    std::optional<QUrl> m_lastOpenedURL;
    std::shared_ptr<Wait> m_wait;
    std::chrono::milliseconds m_expiry;
    IntervalWait m_intervalWait;
    // Ends the running expiry with the wait it belongs to.
    CancelToken m_expiryToken;
};

} // namespace vexlor
