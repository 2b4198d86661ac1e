#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <initializer_list>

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
    // Binds change signals without arguments of `sender` to `markDirty(regions)`, for as long as
    // both live: `scheduler->markOn(store, {&Store::aChanged, &Store::bChanged}, region)`.
    template <class Sender, class Signal>
    void markOn(const Sender *sender, std::initializer_list<Signal> signals, Regions regions = all)
    {
        for (Signal signal : signals)
            connect(sender, signal, this, [this, regions] { markDirty(regions); });
    }
    template <class Sender, class Signal>
    void markOn(const QPointer<Sender> &sender, std::initializer_list<Signal> signals, Regions regions = all)
    {
        markOn(static_cast<const Sender *>(sender.data()), signals, regions);
    }
    Regions pending() const { return m_pending; }
    // Renders what is pending now (a first render before the widget shows, for example).
    void flush();

private:
    std::function<void(Regions)> m_render;
    Regions m_pending = 0;
    bool m_scheduled = false;
};

} // namespace vexlor
