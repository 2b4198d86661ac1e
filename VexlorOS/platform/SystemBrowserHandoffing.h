#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace vexlor {

// Opens an authorization page (GitHub App installation, account sign-in) in the desktop's browser
// and waits for the browser to come back through the application's "vexloros:" URL scheme. One
// shared instance serves the add-a-project flow and the settings.
//
// Anything on this computer can open a "vexloros:" link, so what comes back is outside input: the
// caller accepts it only when it carries the state of the authorization it started.
class SystemBrowserHandoffing {
public:
    virtual ~SystemBrowserHandoffing() = default;

    // Opens `url` and remembers `state` as the pending one. Returns the callback URL, or nothing
    // when the user gave up or `cancel` ended the wait; throws when the browser cannot be started.
    virtual QCoro::Task<std::optional<QUrl>> openAuthorizationURL(QUrl url, QString state) = 0;
    // The state of the authorization most recently opened; absent before the first and after cancel.
    virtual std::optional<QString> pendingState() const = 0;
    // Forgets the pending state and ends a running wait with no URL; harmless when nothing runs.
    virtual void cancel() = 0;
};

} // namespace vexlor
