#include "VexlorOS/model/SessionTypes.h"

namespace vexlor {

ListSignal sessionListSignal(LifecycleStatusParent lifecycle, SyncStatus sync, const QString &updatedAt,
                             const std::optional<QString> &lastReadAt)
{
    using L = LifecycleStatusParent;
    if (lifecycle == L::failed)
        return ListSignal::danger;
    if (lifecycle == L::paused || lifecycle == L::awaitingQuestion || lifecycle == L::awaitingSecret)
        return ListSignal::needsDecision;
    if (sync == SyncStatus::pausedSync || sync == SyncStatus::pausedConflict || sync == SyncStatus::writeDenied)
        return ListSignal::needsDecision;
    if (lifecycle == L::settingUp || lifecycle == L::busy || lifecycle == L::retrying)
        return ListSignal::running;
    if (!lastReadAt)
        return ListSignal::unread;
    // ISO-8601 times of one form order as text.
    return *lastReadAt < updatedAt ? ListSignal::unread : ListSignal::old;
}

} // namespace vexlor
