#pragma once

#include <QImage>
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
// all round. The surface is exactly the content's rectangle; the widget keeps a margin of the
// shadow's blur around it, since a widget cannot paint outside itself. The shadow is one blurred
// image per size, made once and reused on every paint.
class VexlorComposerShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int shadowBlur = 6;
    static constexpr double shadowOpacity = 0.15;

    explicit VexlorComposerShell(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);
    // The outline's opacity for the current contrast setting and focus.
    double outlineOpacity() const;
    // The surface's rectangle (the content's) in widget coordinates.
    QRect surfaceRect() const { return contentsRect(); }
    // How many shadow images were made so far (one per size).
    int shadowRenders() const { return m_shadowRenders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &shadow();

    QWidget *m_content;
    bool m_focused = false;
    QImage m_shadow;
    int m_shadowRenders = 0;
};

} // namespace vexlor
