#pragma once

#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QAbstractButton>
#include <QPointer>

class QVariantAnimation;

namespace vexlor {

// How a button shows that it is pressed. Painted from the button's animated `pressProgress`
// (0 at rest, 1 pressed; eased with VexlorMotion::quick, immediate under reduce motion).
enum class VexlorPressStyle {
    none,         // no pressed look of its own
    quietFill,    // quiet fill, stronger and dimmed to 0.96 while pressed
    rowPress,     // highlight fill edge to edge while pressed, clear at rest
    primaryPress, // the plain button look: the whole control dims while pressed and when disabled
};

// The base of every design-system button and row: click, Space, `isDown()` and the button role
// come from QAbstractButton; Return and Enter press it as well (pressesOnReturn). It is one accessible element: its
// accessible name is its title, its value the design system's accessible value, and it exposes no children (decorations
// and the painted texts are not separate elements). The whole rectangle takes clicks.
class VexlorButtonBase : public QAbstractButton {
    Q_OBJECT

public:
    explicit VexlorButtonBase(VexlorPressStyle style = VexlorPressStyle::none, QWidget *parent = nullptr);

    VexlorPressStyle pressStyle() const { return m_pressStyle; }
    void setPressStyle(VexlorPressStyle style);
    void setQuietFillShape(VexlorQuietFillShape shape);
    double pressProgress() const { return m_pressProgress; }

    // Runs on every click; the action of the design system's button values.
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // Whether the focus ring shows: focus that came from the keyboard (Tab, a shortcut, a window the
    // keyboard opened handing its first control the focus), not a click nor a window opened by one.
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }

protected:
    // Every control draws the focus ring over whatever it painted, so none can forget it: the
    // base strokes it after the control's own paintEvent. This draws the ring; a control whose
    // shape is not its rectangle at the small radius (a capsule, a row's inset highlight)
    // strokes its own shape instead.
    virtual void paintFocusRing(QPainter &painter) const;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Paints the press look behind the content; returns the opacity content should be drawn at.
    double paintPress(QPainter &painter, const QRectF &rect) const;
    // Subclasses re-resolve their fonts and geometry here on a text-scale change.
    virtual void themeChanged(VexlorTheme::Aspects aspects);
    void paintEvent(QPaintEvent *event) override;

private:
    void setPressProgress(double progress);

    VexlorPressStyle m_pressStyle;
    VexlorQuietFillShape m_shape = VexlorQuietFillShape::rounded(14);
    double m_pressProgress = 0;
    bool m_keyboardFocus = false;
    // Holds its window's focus, also while the window is inactive or a popup has the keyboard.
    bool m_heldWindowFocus = false;
    QPointer<QVariantAnimation> m_pressAnimation;
    std::function<void()> m_action;
};

// Sets the text of any button from data (a title from the control plane, a project's address, a
// model's name): QAbstractButton reads "&x" in its text as a mnemonic and grabs Alt+x for the
// button, so a card titled "Deploy &Quit" would open on Alt+Q. Design-system buttons draw their
// text verbatim, so they keep it and drop the mnemonic; Qt's own buttons, which draw "&&" as "&",
// get the ampersands doubled. Either way the text is bounded (boundedWholeText). Every button whose
// text is not a fixed product text goes through here.
void setVexlorButtonText(QAbstractButton *button, const QString &plainText);

// A desktop presses the focused button with Return and Enter as it does with Space, and a row opens
// the same way. Clicks `button` once for an unmodified Return or Enter (a held key's repeats click
// nothing more) and says whether the key was one of them, so the caller takes it as used. Fields
// keep their own Return: this is for buttons only.
bool pressesOnReturn(QAbstractButton *button, QKeyEvent *event);

// Installs the accessibility factory of the design system (once; later calls do nothing):
// buttons and rows as single elements with a value, labels as static text (or as headings),
// decorations (status dots, dividers, the GitHub mark) hidden, and the application with its open
// context menus among its children (popupVexlorContextMenu). Install it before anything asks for
// the application's element, which Qt makes once.
void installVexlorAccessibility();

} // namespace vexlor
