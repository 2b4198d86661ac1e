#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include <QPointer>
#include <QWidget>

namespace vexlor {

class VexlorLabel;

// The composer's own lengths, in points.
namespace ComposerLayout {
inline constexpr int horizontalInset = 16;
inline constexpr int bottomInset = 8;
inline constexpr int controlDiameter = 26;
inline constexpr int minimumTarget = 28;
} // namespace ComposerLayout

// What the composer multiplies into the look of a part that cannot act now (the prompt field while
// the conversation waits for an answer or a secret, the send and dictation buttons).
namespace ComposerLook {
inline constexpr double unavailableDim = 0.45;
} // namespace ComposerLook

// A round composer control: a symbol (or a small spinner while busy) on a filled circle, in a frame
// of at least the minimum target. The symbol is a readable property so tests see what is drawn.
class ComposerRoundButton : public VexlorButtonBase {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)
    Q_PROPERTY(bool spinning READ isSpinning)
    Q_PROPERTY(double opacity READ opacity)

public:
    explicit ComposerRoundButton(QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    bool isSpinning() const { return m_spinning; }
    double opacity() const { return m_opacity; }
    void setLook(const QString &symbol, bool spinning, VexlorColor symbolColor, std::optional<VexlorColor> fill,
                 double fillOpacity, double opacity);
    // Multiplied into the whole control (ComposerLook::unavailableDim for a control that cannot act now).
    void setDim(double opacity)
    {
        m_opacity = opacity;
        update();
    }
    // The send button shrinks to 0.92 while pressed (not under reduce motion).
    void setShrinksWhenPressed(bool shrinks) { m_shrinks = shrinks; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintFocusRing(QPainter &painter) const override;
    void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color) const;
    // Where the spinner draws: a tick repaints this much of the control only.
    QRect spinnerRect() const;
    void followSpinner();

    QString m_symbol;
    bool m_spinning = false;
    VexlorColor m_symbolColor = VexlorColorTokens::textSecondary;
    std::optional<VexlorColor> m_fill;
    double m_fillOpacity = 1.0;
    double m_opacity = 1.0;
    bool m_shrinks = false;
};

// The dictation button's label: the mic (or stop) symbol on its circle, a spinner while starting or
// stopping, and while listening a ring that pulses (steady under reduce motion).
class DictationMicLabel : public ComposerRoundButton {
    Q_OBJECT
    Q_PROPERTY(bool listening READ isListening)
    Q_PROPERTY(double ringScale READ ringScale)
    Q_PROPERTY(double ringOpacity READ ringOpacity)

public:
    explicit DictationMicLabel(QWidget *parent = nullptr);

    void setState(bool listening, bool busy);
    bool isListening() const { return m_listening; }
    // The ring's current look; the pulse swings between (1, 0.7) and (1.2, 0.15) every 0.85 s.
    double ringScale() const;
    double ringOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double pulsePhase() const;
    void followClock();

    bool m_listening = false;
    bool m_busy = false;
    qint64 m_pulseStart = 0;
};

// A borderless menu label: an optional leading symbol, a caption text, then the up-down chevron.
class ComposerMenuButton : public VexlorButtonBase {
    Q_OBJECT
    Q_PROPERTY(QString leadingSymbol READ leadingSymbol)

public:
    explicit ComposerMenuButton(QWidget *parent = nullptr);
    void setContent(const QString &leadingSymbol, const QString &text);
    QString leadingSymbol() const { return m_leading; }
    // The text as drawn at the current width: the whole text while it fits, else cut at the end.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintFocusRing(QPainter &painter) const override;

private:
    // Where the text starts and how much room it has at the current width.
    qreal textLeft() const;
    qreal textRoom() const;

    QString m_leading;
};

// One pending attachment: the photo symbol, the file name and a remove button, on a capsule.
class ComposerAttachmentChip : public QWidget {
    Q_OBJECT

public:
    ComposerAttachmentChip(const QString &id, const QString &fileName, std::function<void()> onRemove,
                           QWidget *parent = nullptr);
    QString attachmentId() const { return m_id; }
    VexlorButtonBase *removeButton() const { return m_remove; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_id;
    VexlorButtonBase *m_remove;
};

// The 2-point outline shown while an image drag hovers over the composer; clicks pass through.
class ComposerDropHighlight : public QWidget {
    Q_OBJECT

public:
    explicit ComposerDropHighlight(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vexlor
