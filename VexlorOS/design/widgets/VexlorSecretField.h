#pragma once

class QLineEdit;

namespace vexlor {

// Makes a line edit a secret field (the model key), masked to begin with: the input hints of
// sensitive data in both modes, no drag-out of the secret, and an accessible interface of its own.
// Masked, assistive technologies know it as a password field by its name alone, with no text nor
// length; revealed, as a plain text field with its text, as the screen then shows it.
void makeVexlorSecretField(QLineEdit *field);

// Masks or reveals a secret field, keeping its text, and tells assistive technologies that it
// turned into a plain field or back into a password field.
void setVexlorSecretRevealed(QLineEdit *field, bool revealed);

} // namespace vexlor
