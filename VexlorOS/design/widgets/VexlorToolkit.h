#pragma once

#include "VexlorOS/design/VexlorMotion.h"

#include <QEasingCurve>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QObject;
class QVariantAnimation;
class QWidget;

namespace vexlor {

// Attaches an accessibility identifier (the objectName tests find widgets by) only when one is
// given: without an id the widget keeps whatever identifier it already has.
void setVexlorId(QWidget *widget, const std::optional<QString> &id);

// Shows or hides a part a screen builds once and keeps. The identifier is attached only while the
// part shows, so a hidden part is not found by it, as if it were not there.
void setVexlorShown(QWidget *widget, bool shown, const QString &id);

// A tooltip for untrusted text: Qt renders tooltips that look like HTML as rich text, so the text
// goes in as an escaped paragraph and shows literally; bounded (boundedText).
QString vexlorToolTip(const QString &plainText);

// A menu or button text for untrusted text: "&" would mark a mnemonic, so it is doubled. Bounded
// (boundedWholeText): a menu measures each of its items whole, at every showing.
QString vexlorMenuText(const QString &plainText);

// Sets the accessible value, bounded (boundedText) (exposed as QAccessible::Value by the
// design system's accessibility factory, since QWidget has no value of its own). Qt's AT-SPI bridge carries no text
// value for buttons, rows, labels or groups, so screen readers on Linux would never hear it: the design system's
// elements also read it as (the start of) their description, and a plain widget without an element of the design system
// gets it as its description.
void setVexlorAccessibleValue(QWidget *widget, const QString &value);
QString vexlorAccessibleValue(const QWidget *widget);

// An accessible name made only when a reader asks for it, in place of `accessibleName()`: a row
// named by what it says (an answer can run to megabytes) would otherwise copy all of it each time
// it is bound. The design system's elements and list rows read it; `vexlorAccessibleNameChanged`
// tells readers to fetch it again.
void setVexlorAccessibleNameSource(QWidget *widget, std::function<QString()> source);
// The name the source makes now; none when the widget has no source.
std::optional<QString> vexlorAccessibleNameFromSource(const QWidget *widget);
void vexlorAccessibleNameChanged(QWidget *widget);

// A selection the element shows (an answer option, a chosen row): read as the checked and the
// selected state while chosen, which the bridge carries and readers speak. None: not a choice.
void setVexlorAccessibleChosen(QWidget *widget, std::optional<bool> chosen);
std::optional<bool> vexlorAccessibleChosen(const QWidget *widget);

// The row of a list that stands for what the window shows now (the open conversation in the
// sidebar): read as the selected state while it does, without the checked state a choice has.
// None: the row is not one of the rows that can stand for it.
void setVexlorAccessibleSelected(QWidget *widget, std::optional<bool> selected);
std::optional<bool> vexlorAccessibleSelected(const QWidget *widget);

// Marks a checkable button as one of a set of choices of which one is chosen (a theme row): read as
// a radio button. Any other checkable button (a switch) reads as a check box.
void setVexlorOneOfChoices(QWidget *button);
bool isVexlorOneOfChoices(const QWidget *widget);

// An overlay drawn over its siblings (so the last of its parent's children, a pill over a list's
// top) that the screen shows before them: assistive technologies read it first among its parent's
// parts, where Tab reaches it. Set it once the overlay has its parent, before the parent shows;
// the parent is a plain widget (no element of the design system itself).
void setVexlorReadsFirst(QWidget *overlay);
bool isVexlorReadFirst(const QWidget *widget);
bool hostsVexlorReadFirst(const QWidget *widget);

// Every change of `field`'s text, however it comes (typing, a paste, an undo, assistive technology
// setting it), goes to `write`, except a text equal to `current()`: the screen setting the field
// from its store writes nothing back.
void connectVexlorFieldText(QLineEdit *field, QObject *context, std::function<QString()> current,
                            std::function<void(const QString &)> write);

// Whether the content an element shows and hides (a collapsible group) is shown: read as the
// expandable and the expanded state. None: it neither shows nor hides anything.
void setVexlorAccessibleExpanded(QWidget *widget, std::optional<bool> expanded);
std::optional<bool> vexlorAccessibleExpanded(const QWidget *widget);

// Qt's editors paint their own base colour over whatever surface the design system draws around
// them; this makes `editor`'s base transparent (and keeps it so across appearance changes) so the
// field surface shows through.
void vexlorShowSurfaceThrough(QWidget *editor);

// A control whose value the wheel steps (a picker, a spin box, a slider) changes only when the user
// chooses: a wheel turned over it while it has no keyboard focus goes on to what is around it (the
// page scrolls), and the wheel never gives it the focus.
void vexlorWheelOnlyWhenFocused(QWidget *control);

// A combo box drawn as a picker field: read by assistive tools as a combo box named by its accessible
// name, with the chosen entry as its value (Qt's own names it by its entry on Linux, so a reader
// would hear "Use default" and never what is chosen), and stepped by the wheel only when focused.
void setVexlorPicker(QComboBox *picker);

// The token's timing curve as Qt's easing curve.
QEasingCurve vexlorEasingCurve(VexlorCurve curve);

// Animates a number from `from` to `to` along the token's curve, calling `setter` on each frame.
// Under reduce motion it sets `to` at once and returns nullptr. The animation belongs to `owner`
// and is deleted when it ends.
QVariantAnimation *vexlorAnimate(QObject *owner, double from, double to, VexlorAnimation token,
                                 const std::function<void(double)> &setter);

} // namespace vexlor
