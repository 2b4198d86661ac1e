/*
 * Gathers region bits into one pending mask and hands them to a callback through a queued call, so
 * a burst of marks costs one render.
 */
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"

namespace vexlor {

VexlorRenderScheduler::VexlorRenderScheduler(std::function<void(Regions)> render, QObject *parent)
    : QObject(parent), m_render(std::move(render))
{
}

void VexlorRenderScheduler::markDirty(Regions regions)
{
    m_pending |= regions;
    if (m_scheduled || m_pending == 0)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &VexlorRenderScheduler::flush, Qt::QueuedConnection);
}

void VexlorRenderScheduler::flush()
{
    m_scheduled = false;
    const Regions regions = m_pending;
    if (regions == 0)
        return;
    // Emptied before the callback runs, so regions marked during a render stay and queue another
    // flush.
    m_pending = 0;
    if (m_render)
        m_render(regions);
}

} // namespace vexlor

#include "moc_VexlorRenderScheduler.cpp"
