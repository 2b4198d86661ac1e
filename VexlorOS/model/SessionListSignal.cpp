/*
 * Reduces a session's lifecycle, sync state and read time to one list signal through ordered
 * tests, where the first match wins.
 */
#include "VexlorOS/model/SessionTypes.h"

namespace vexlor {

// A lifecycle in neither predicate, other than failed, is left to the sync and read-time tests.
bool isRunningLifecycle(LifecycleStatusParent lifecycle)
{
    using L = LifecycleStatusParent;
    return lifecycle == L::settingUp || lifecycle == L::busy || lifecycle == L::retrying;
}

bool isAwaitingUserLifecycle(LifecycleStatusParent lifecycle)
{
    using L = LifecycleStatusParent;
    return lifecycle == L::paused || lifecycle == L::awaitingQuestion || lifecycle == L::awaitingSecret;
}

ListSignal sessionListSignal(LifecycleStatusParent lifecycle, SyncStatus sync, const QString &updatedAt,
                             const std::optional<QString> &lastReadAt)
{
    if (lifecycle == LifecycleStatusParent::failed)
        return ListSignal::danger;
    if (isAwaitingUserLifecycle(lifecycle))
        return ListSignal::needsDecision;
    // Tested before running, so a busy session with writeDenied yields needsDecision.
    if (sync == SyncStatus::pausedSync || sync == SyncStatus::pausedConflict || sync == SyncStatus::writeDenied)
        return ListSignal::needsDecision;
    if (isRunningLifecycle(lifecycle))
        return ListSignal::running;
    // Must precede the dereference below; with both times present, equal ones give old.
    if (!lastReadAt)
        return ListSignal::unread;
    // ISO-8601 times of one form order as text.
    return *lastReadAt < updatedAt ? ListSignal::unread : ListSignal::old;
}

} // namespace vexlor
