#include "VexlorOS/design/widgets/VexlorSecretField.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include <QAccessible>
#include <QLineEdit>

namespace vexlor {

namespace {

// QLineEdit resets the input hints on every echo-mode change: the secret keeps them in both modes.
void applySecretHints(QLineEdit *field)
{
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
}

} // namespace

void makeVexlorSecretField(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    applySecretHints(field);
    field->setDragEnabled(false);
    field->setProperty("vexlorAccessibleKind", QStringLiteral("secret"));
    installVexlorAccessibility();
}

void setVexlorSecretRevealed(QLineEdit *field, bool revealed)
{
    const QLineEdit::EchoMode mode = revealed ? QLineEdit::Normal : QLineEdit::Password;
    if (field->echoMode() == mode)
        return;
    field->setEchoMode(mode);
    applySecretHints(field);
    // The field's interface reads the echo mode each time; a screen reader that has it in hand is
    // told the password state changed, so it reads the field afresh.
    QAccessible::State changed;
    changed.passwordEdit = true;
    QAccessibleStateChangeEvent event(field, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace vexlor
