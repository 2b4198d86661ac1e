#pragma once

#include <QObject>

#include <functional>

namespace vexlor {

// Coalesces a screen's change signals: every `markDirty` of one event-loop turn ends in a single
// `render(regions)` call on the next turn, with the union of the regions marked. A screen binds
// each store signal to `markDirty(itsRegion)` and updates its widgets in place in `render`.
class VexlorRenderScheduler : public QObject {
    Q_OBJECT

public:
    using Regions = quint32;
    static constexpr Regions all = ~Regions(0);

    explicit VexlorRenderScheduler(std::function<void(Regions)> render, QObject *parent = nullptr);

    void markDirty(Regions regions);
    Regions pending() const { return m_pending; }
    // Renders what is pending now (a first render before the widget shows, for example).
    void flush();

private:
    std::function<void(Regions)> m_render;
    Regions m_pending = 0;
    bool m_scheduled = false;
};

} // namespace vexlor
