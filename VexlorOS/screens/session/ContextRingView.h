#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include "VexlorOS/sessions/ContextStore.h"

#include <QPointer>

#include <functional>

namespace vexlor {

class ContextStore;
class SheetBinding;
class VexlorTaskScope;

// A small gauge of how full one context window is: the track, an arc for the occupied share in the
// display state's colour, and a marker ring while compaction runs (translucent) or the usage is
// unknown (dashed). Clicking it opens the context details on the same store. It refreshes its
// store once each time it is shown and never on its own otherwise.
class ContextRingView : public VexlorButtonBase {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress)
    Q_PROPERTY(double shownProgress READ shownProgress)

public:
    ContextRingView(ContextStore *store, double diameter, double lineWidth, bool compact, QWidget *parent = nullptr);

    ContextStore *store() const { return m_store; }
    double diameter() const { return m_diameter; }
    double lineWidth() const { return m_lineWidth; }
    bool isCompact() const { return m_compact; }
    // The share of the circle the arc covers for the store's projection, and what is drawn now
    // (it follows over 0.18 s, at once under reduce motion).
    double progress() const;
    double shownProgress() const { return m_shownProgress; }
    bool showsCompactionMarker() const;
    // The colour token of the progress arc for the store's display state. A token, not its values,
    // so the ring follows the palette (aliases included) at paint time.
    VexlorColorToken tint() const;
    static VexlorColorToken tint(ContextDisplayState state);
    bool showsUnknownMarker() const;
    // The side of the circle that takes clicks.
    double hitDiameter() const;
    bool ringFocused() const { return m_ringFocused; }
    SheetBinding *detailsBinding() const { return m_sheet; }
    // What a click opens instead of the ring's own details sheet (the window's context screen,
    // say); none gives the sheet back.
    void setOnOpen(std::function<void()> open) { m_onOpen = std::move(open); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onProjectionChanged();
    void onShowDetailsChanged();

    QPointer<ContextStore> m_store;
    double m_diameter;
    double m_lineWidth;
    bool m_compact;
    double m_shownProgress = 0;
    bool m_ringFocused = false;
    bool m_detailsShown = false;
    VexlorTaskScope *m_scope;
    SheetBinding *m_sheet;
    std::function<void()> m_onOpen;
};

} // namespace vexlor
