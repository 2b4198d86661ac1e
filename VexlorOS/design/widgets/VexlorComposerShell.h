#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace vexlor {

// The composer kit's lengths, in points.
struct VexlorComposerMetrics {
    static constexpr int shellPadding = 16;  // room hosts keep around the shell
    static constexpr int contentSpacing = 8; // between the composer's rows
    static constexpr int controlSize = 36;   // round composer controls
    static constexpr int minHeight = 44;     // the least height of the field row
    static constexpr int handleWidth = 36;
    static constexpr int handleHeight = 5;
    static constexpr int handleTopInset = 16;
    static constexpr int dismissDistance = 48;
};

// The raised surface of the composer: a 12-point rounded rectangle in `surfaceRaised`, a 1-point
// separator outline that grows stronger while the composer's field has focus, and a soft shadow
// all round. The shell adds no padding: the surface is the whole widget, the frame its host gives
// it, and the content fills it. A widget cannot paint outside itself, so the shadow is a layer of
// its own beside the shell, under its parent's other children, a blur wider on every side, which
// follows the shell's place and visibility and lets every click through. The shadow is one
// blurred image per size, made once and reused on every paint.
class VexlorComposerShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int shadowBlur = 6;
    static constexpr double shadowOpacity = 0.15;

    explicit VexlorComposerShell(QWidget *content, QWidget *parent = nullptr);
    ~VexlorComposerShell() override;

    QWidget *content() const { return m_content; }
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);
    // The outline's opacity for the current contrast setting and focus.
    double outlineOpacity() const;
    // The surface's rectangle (the content's, the whole widget) in widget coordinates.
    QRect surfaceRect() const { return rect(); }
    // The layer the shadow is drawn on, a sibling of the shell; null while the shell has no parent.
    QWidget *shadowLayer() const { return m_shadowLayer; }
    // How many shadow images were made so far (one per size).
    int shadowRenders() const { return m_shadowRenders; }
    // The shadow at the layer's size: the surface's rounded rectangle blurred, `shadowBlur` in from
    // each of its edges.
    const QImage &shadow(QSize layerSize, qreal dpr);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Puts the shadow layer beside the shell (under its parent's other children), around its
    // place, shown with it.
    void placeShadow();

    QWidget *m_content;
    bool m_focused = false;
    QPointer<QWidget> m_shadowLayer;
    QImage m_shadow;
    int m_shadowRenders = 0;
};

} // namespace vexlor
