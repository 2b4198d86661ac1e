#pragma once

class QAccessibleEvent;
class QLineEdit;

namespace vexlor {

// Makes a line edit a secret field (the model key), masked to begin with: the input hints of
// sensitive data in both modes, no drag-out of the secret, and an accessible interface of its own.
// Masked, assistive technologies know it as a password field by its name alone, with an empty text
// and no caret; revealed, as a plain text field with its text, as the screen then shows it. The
// interface offers the same parts in both modes (assistive technologies read which parts an
// element has once and keep that for its life), only their content follows the mode.
void makeVexlorSecretField(QLineEdit *field);

// Masks or reveals a secret field, keeping its text, and tells assistive technologies what they
// can no longer tell for themselves: that the field turned into a plain field with this text, or
// back into a password field whose text is gone.
void setVexlorSecretRevealed(QLineEdit *field, bool revealed);

// False for an event that would tell assistive technologies what a masked secret field holds:
// the line edit itself reports each typed, pasted or removed character with its text, whatever it
// shows. While a secret field lives, Qt's accessibility passes on only the events this allows.
bool vexlorSecretEventMayPass(QAccessibleEvent *event);

// Where a secret field's own events go: Qt's accessibility, by default. Qt passes nothing on until
// the platform's bridge is active, which an offscreen test cannot make it; tests take the events
// here instead.
using VexlorAccessibleSink = void (*)(QAccessibleEvent *);
void setVexlorSecretFieldSink(VexlorAccessibleSink sink);

} // namespace vexlor
