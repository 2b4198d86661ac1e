#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace vexlor {

// Opens an authorization page in the user's browser and waits until the browser comes back to the
// app through its `vexloros:` scheme. Sign-in and GitHub flows hold this interface; tests use a
// recording fake.
class SystemBrowserHandoffing {
public:
    virtual ~SystemBrowserHandoffing() = default;
    // The callback URL the browser was sent back with, or nothing when the user gave up. Throws
    // when the browser could not be started.
    virtual QCoro::Task<std::optional<QUrl>> openAuthorizationURL(QUrl url, QString state) = 0;
    // The state of the authorization opened last; absent before the first and after cancel().
    virtual std::optional<QString> pendingState() const = 0;
    // Abandons the running authorization.
    virtual void cancel() = 0;
};

} // namespace vexlor
