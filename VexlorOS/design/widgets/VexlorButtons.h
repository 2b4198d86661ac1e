#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtonStyles.h"

#include <functional>

namespace vexlor {

// A text button painted from a VexlorButtonStyle: the title (verbatim, wrapping without a line
// limit) fills the offered width, the background covers the padded rectangle and the whole
// rectangle takes clicks. At least 44 points tall where the style asks.
class VexlorTextButton : public VexlorButtonBase {
    Q_OBJECT

public:
    VexlorTextButton(const QString &title, std::function<void()> action, const VexlorButtonStyle &style,
                     QWidget *parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString &title);
    const VexlorButtonStyle &style() const { return m_style; }
    // Where the title is drawn at the current size.
    QRectF titleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintFocusRing(QPainter &painter) const override;
    void resizeEvent(QResizeEvent *event) override;
    // Extra width before the title (the primary button's leading view and its spacing).
    virtual int leadingWidth() const { return 0; }
    virtual void layoutLeading(const QRect &) {}

private:
    int ringInset() const;
    // Where the title is drawn, and whether against the leading edge (else centred), at the
    // current width; the title's natural width decides it.
    struct TitlePlacement {
        QRectF rect;
        bool leads = false;
    };
    TitlePlacement titlePlacement() const;
    bool titleLeads(qreal naturalTitleWidth) const;
    VexlorButtonStyle m_style;
};

// The one main action of a screen or card: filled, strongest contrast, optionally with an
// 18-point leading view (hidden from accessibility) 8 points before the title, the two centred
// as a group.
class VexlorPrimaryButton : public VexlorTextButton {
    Q_OBJECT

public:
    VexlorPrimaryButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);
    // With a leading view, which the button owns and frames at 18 × 18.
    VexlorPrimaryButton(const QString &title, QWidget *leading, std::function<void()> action,
                        QWidget *parent = nullptr);

    QWidget *leading() const { return m_leading; }

protected:
    int leadingWidth() const override;
    void layoutLeading(const QRect &titleRect) override;

private:
    QWidget *m_leading = nullptr;
};

// An alternative action beside a primary one: quiet fill with a 1-point border (both stronger
// under increased contrast).
class VexlorSecondaryButton : public VexlorTextButton {
    Q_OBJECT
public:
    VexlorSecondaryButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);
};

// A low-emphasis action: accent text, leading-aligned like a link.
class VexlorQuietButton : public VexlorTextButton {
    Q_OBJECT
public:
    VexlorQuietButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);
};

// An action that removes or stops something: danger text on the quiet fill (radius 14).
class VexlorDestructiveButton : public VexlorTextButton {
    Q_OBJECT
public:
    VexlorDestructiveButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);
};

// An icon-only borderless button of the window chrome: by default the symbol at a fixed 14 points
// (medium), in the primary text colour, in a 28 × 28 square that takes clicks everywhere. Lighter
// controls (the sidebar's "+", the toolbar's toggle) set their own frame, size and colour.
class VexlorChromeButton : public VexlorButtonBase {
    Q_OBJECT

public:
    static constexpr int side = 28;
    static constexpr int symbolPixels = 14;

    struct Look {
        QSize frame{side, side};
        int symbolPixels = VexlorChromeButton::symbolPixels;
        VexlorColor color = VexlorColorTokens::textPrimary;
    };

    VexlorChromeButton(const QString &systemName, const QString &label, std::function<void()> action,
                       QWidget *parent = nullptr);

    QString systemName() const { return m_systemName; }
    void setSystemName(const QString &name);
    const Look &look() const { return m_look; }
    void setLook(const Look &look);
    QSize sizeHint() const override { return m_look.frame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintFocusRing(QPainter &painter) const override;

private:
    QString m_systemName;
    Look m_look;
};

// The GitHub mark (our own single-colour artwork), scaled to fit whatever frame it is given with
// its aspect ratio kept and centred, in the caller's colour. Hidden from accessibility.
class GitHubMark : public QWidget {
    Q_OBJECT

public:
    explicit GitHubMark(QWidget *parent = nullptr);

    void setColor(VexlorColor color);
    VexlorColor color() const { return m_color; }
    // The square the mark is drawn in for the current size.
    QRectF markRect() const;
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VexlorColor m_color = VexlorColorTokens::textPrimary;
};

// The switch of the settings and automation screens: a checkable button drawn as a track (36 by
// 20) with a knob, tinted `toggleTint` when on, inside a band that keeps its focus ring clear of the
// track. Its accessible name is its label; it reads as a check box, checked while on.
class VexlorToggle : public VexlorButtonBase {
    Q_OBJECT

public:
    // The band around the track: the ring's 1.5 and as much again of gap.
    static constexpr int ringBand = 3;

    explicit VexlorToggle(const QString &accessibleLabel, QWidget *parent = nullptr);

    // Sets the state without animation (the first render, a rebind).
    void setCheckedImmediately(bool checked);
    QSize sizeHint() const override { return {36 + 2 * ringBand, 20 + 2 * ringBand}; }
    // Where the track is drawn.
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintFocusRing(QPainter &painter) const override;

private:
    double m_knob = 0; // 0 off … 1 on
};

} // namespace vexlor
