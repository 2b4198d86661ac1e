#pragma once

#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace vexlor {

// A session runner's hold on its session: the first claim, then a renewal every interval for as
// long as the runner runs. The control plane grants 60 seconds; renewing at half of that leaves
// room for one slow answer. A failed renewal is tried again at the next round (the lease may
// still hold); a conflict means another runner holds the session now. Main thread only.
class LocalRunnerLease : public QObject {
public:
    static constexpr qint64 leaseSeconds = 60;

    // Asks the control plane for the lease; the first claim names this computer, a renewal does
    // not. Fails as the control plane's client fails.
    using Claim = std::function<QCoro::Task<RunnerLease>(bool first, CancelToken token)>;
    // The lease is lost for good; with `forget` the control plane does not know the session.
    using Lost = std::function<void(bool forget)>;
    // Runs after every renewal attempt, also a failed one, before the next interval starts.
    using AfterRenewal = std::function<QCoro::Task<>(CancelToken token)>;

    LocalRunnerLease(LocalRuntimeIntervals intervals, Claim claim, Lost lost, AfterRenewal afterRenewal);

    // The first claim. Returns the lease; on a failure `lost` has been called (forgetting a
    // session the control plane does not know) and nothing is returned. A claim that fails on
    // the network is tried again after a pause that doubles from the first retry pause up to the
    // limit, for as long as it takes. Nothing is returned once `token` is cancelled.
    QCoro::Task<std::optional<RunnerLease>> claim(CancelToken token);
    // A first claim waiting to be tried again is tried at once (the app became active: the
    // network may be back); otherwise nothing happens.
    void retryNow();
    // Renews the lease every interval until `release`.
    void startRenewals();
    // Renews no more; a renewal on its way is abandoned.
    void release();

    // Whether the first claim has been answered with a lease.
    bool holdsLease() const { return m_held; }
    // The generation of the newest lease; appends carry it, also for events queued before it.
    qint64 generation() const { return m_generation; }

private:
    QCoro::Task<> renewLoop(CancelToken token);

    const LocalRuntimeIntervals m_intervals;
    const Claim m_claim;
    const Lost m_lost;
    const AfterRenewal m_afterRenewal;
    qint64 m_generation = 1;
    bool m_held = false;
    bool m_released = false;
    CancelToken m_wake; // cancelled to end the pause before the next first claim
    TaskHandle m_renewTask;
};

} // namespace vexlor
