#include "VexlorOS/local_runtime/LocalRunnerLease.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"

#include <algorithm>

namespace vexlor {

LocalRunnerLease::LocalRunnerLease(LocalRuntimeIntervals intervals, Claim claim, Lost lost, AfterRenewal afterRenewal)
    : m_intervals(std::move(intervals)), m_claim(std::move(claim)), m_lost(std::move(lost)),
      m_afterRenewal(std::move(afterRenewal))
{
}

QCoro::Task<std::optional<RunnerLease>> LocalRunnerLease::claim(CancelToken token)
{
    auto pause = m_intervals.retryPauseFirst;
    for (;;) {
        try {
            RunnerLease lease = co_await m_claim(/*first=*/true, token);
            if (token.isCancelled())
                co_return std::nullopt;
            m_generation = lease.generation;
            m_held = true;
            co_return lease;
        } catch (const VexlorAPIError &error) {
            if (token.isCancelled())
                co_return std::nullopt;
            m_lost(/*forget=*/error.status == 404);
            co_return std::nullopt;
        } catch (const NetworkError &error) {
            if (token.isCancelled())
                co_return std::nullopt;
            // Started while offline, or the network dropped: the session is claimed once the
            // network is back. A request the transport itself gave up on stays a failure.
            if (error.isCancelled()) {
                m_lost(/*forget=*/false);
                co_return std::nullopt;
            }
        } catch (...) {
            if (token.isCancelled())
                co_return std::nullopt;
            m_lost(/*forget=*/false);
            co_return std::nullopt;
        }
        // The pause ends early when the app becomes active again (`retryNow`).
        m_wake = CancelToken();
        const CancelToken wake = m_wake;
        QObject::connect(token.state(), &CancelState::cancelled, wake.state(), [wake] { wake.cancel(); });
        qCDebug(lcRuntime, "claim failed on the network; tried again in %lld ms", qint64(pause.count()));
        (void)co_await waitOut(m_intervals.wait, pause, wake);
        if (token.isCancelled() || m_released)
            co_return std::nullopt;
        pause = std::min(pause * 2, m_intervals.retryPauseLimit);
    }
}

void LocalRunnerLease::retryNow()
{
    m_wake.cancel();
}

void LocalRunnerLease::startRenewals()
{
    if (m_released)
        return;
    m_renewTask.start([this](CancelToken token) { return renewLoop(std::move(token)); }, lcRuntime(), "lease renewal");
}

void LocalRunnerLease::release()
{
    m_released = true;
    m_renewTask.cancel();
}

QCoro::Task<> LocalRunnerLease::renewLoop(CancelToken token)
{
    for (;;) {
        if (token.isCancelled() || m_released)
            co_return;
        const bool passed = co_await waitOut(m_intervals.wait, m_intervals.leaseRenewal, token);
        if (!passed)
            co_return; // only a release or the runner's end cancels the renewal
        try {
            const RunnerLease lease = co_await m_claim(/*first=*/false, token);
            if (token.isCancelled())
                co_return;
            // The numbering stays: only this runner has appended since the first claim.
            m_generation = lease.generation;
        } catch (const VexlorAPIError &error) {
            if (token.isCancelled())
                co_return;
            if (error.code == u"conflict") {
                m_lost(/*forget=*/false); // another runner holds the session now
                co_return;
            }
        } catch (...) {
            if (token.isCancelled())
                co_return;
            // A failed renewal is tried again at the next round; the lease may still hold.
        }
        co_await m_afterRenewal(token);
    }
}

} // namespace vexlor
