/*
 * Opens a page through the caller's function and keeps one flag that takePendingRefresh() reads
 * and clears, so two opens before a take yield one refresh.
 */
#include "VexlorOS/projects/ManageAccessFlow.h"

#include "VexlorOS/platform/WebURL.h"

namespace vexlor {

bool ManageAccessFlow::open(const std::optional<QUrl> &url, const std::function<void(const QUrl &)> &open)
{
    if (!url || !isOpenableWebURL(*url))
        return false;
    m_pendingRefresh = true;
    if (open)
        open(*url);
    return true;
}

bool ManageAccessFlow::takePendingRefresh()
{
    const bool pending = m_pendingRefresh;
    m_pendingRefresh = false;
    return pending;
}

} // namespace vexlor
