#include "VexlorOS/platform/ui/VexlorSystemBrowserHandoff.h"

#include "VexlorOS/platform/PlatformLogging.h"
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrlQuery>

#include <coroutine>

using namespace Qt::StringLiterals;

namespace vexlor {

// One caller's wait for its callback: answered once, with a URL or with nothing.
struct VexlorSystemBrowserHandoff::Wait {
    std::optional<std::optional<QUrl>> answer;
    std::coroutine_handle<> waiter;
};

namespace {

// What the caller awaits. QCoro hands awaitables on by value, so the awaiter is a handle to the
// shared wait, never the wait itself.
template <class Wait> struct WaitAwaiter {
    std::shared_ptr<Wait> wait;
    bool await_ready() const noexcept { return wait->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiter = handle; }
    std::optional<QUrl> await_resume() const { return *wait->answer; }
};

} // namespace

VexlorSystemBrowserHandoff::VexlorSystemBrowserHandoff(URLOpener openURL, std::chrono::milliseconds expiry,
                                                       IntervalWait wait, QObject *parent)
    : QObject(parent), m_openURL(openURL ? std::move(openURL) : URLOpener(&openExternalURL)), m_expiry(expiry),
      m_intervalWait(std::move(wait))
{
}

VexlorSystemBrowserHandoff::~VexlorSystemBrowserHandoff()
{
    finishWait(std::nullopt);
}

QCoro::Task<std::optional<QUrl>> VexlorSystemBrowserHandoff::openAuthorizationURL(QUrl url, QString state)
{
    m_pendingState = state;
    m_lastOpenedURL = url;
    // One authorization at a time: a newer one answers the older caller with nothing.
    finishWait(std::nullopt);
    if (!isOpenableWebURL(url) || !m_openURL(url))
        throw BrowserHandoffError();

    auto wait = std::make_shared<Wait>();
    m_wait = wait;
    m_expiryToken = CancelToken();
    startDetached(expire(this, wait, m_intervalWait, m_expiry, m_expiryToken), lcPlatform(), "authorization expiry");
    WaitAwaiter<Wait> awaiter{wait};
    std::optional<QUrl> callback = co_await awaiter;
    co_return callback;
}

void VexlorSystemBrowserHandoff::cancel()
{
    m_pendingState.reset();
    finishWait(std::nullopt);
}

bool VexlorSystemBrowserHandoff::offerCallback(const QUrl &url)
{
    if (!m_wait || !m_pendingState)
        return false;
    if (url.scheme().compare(VexlorURLSchemeIntake::scheme(), Qt::CaseInsensitive) != 0)
        return false;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(u"state"_s) || query.queryItemValue(u"state"_s, QUrl::FullyDecoded) != *m_pendingState)
        return false;
    finishWait(url);
    return true;
}

QCoro::Task<> VexlorSystemBrowserHandoff::expire(QPointer<VexlorSystemBrowserHandoff> self, std::weak_ptr<Wait> wait,
                                                 IntervalWait intervalWait, std::chrono::milliseconds expiry,
                                                 CancelToken token)
{
    const bool passed = co_await waitOut(std::move(intervalWait), expiry, token);
    if (!passed || !self)
        co_return;
    // Only the wait it was started for, should it still be the one running.
    const std::shared_ptr<Wait> running = wait.lock();
    if (running && self->m_wait == running)
        self->finishWait(std::nullopt);
}

void VexlorSystemBrowserHandoff::finishWait(std::optional<QUrl> url)
{
    m_expiryToken.cancel();
    const std::shared_ptr<Wait> wait = std::exchange(m_wait, nullptr);
    if (!wait || wait->answer)
        return;
    wait->answer = std::move(url);
    if (const std::coroutine_handle<> waiter = std::exchange(wait->waiter, {})) {
        // The caller goes on in a turn of its own, never inside whatever delivered the answer (a
        // socket handler, cancel() called by the caller's own store, this object's destructor).
        QTimer::singleShot(0, QCoreApplication::instance(), [waiter, wait] { waiter.resume(); });
    }
}

} // namespace vexlor

#include "moc_VexlorSystemBrowserHandoff.cpp"
