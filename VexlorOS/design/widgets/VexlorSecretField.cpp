#include "VexlorOS/design/widgets/VexlorSecretField.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include <QAccessible>
#include <QLineEdit>
#include <QStyle>

namespace vexlor {

namespace {

// QLineEdit resets the input hints on every echo-mode change: the secret keeps them in both modes.
void applySecretHints(QLineEdit *field)
{
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
}

bool isSecretField(const QObject *object)
{
    return object && object->property("vexlorAccessibleKind").toString() == QLatin1String("secret");
}

VexlorAccessibleSink sink = &QAccessible::updateAccessibility;

// Qt's accessibility has one update handler; while secret fields live it is this guard, which
// hands every other event on to the handler it replaced, or to Qt's own way to the platform's
// bridge when there was none.
QAccessible::UpdateHandler replacedHandler = nullptr;
int liveSecretFields = 0;

void guardUpdates(QAccessibleEvent *event)
{
    if (!vexlorSecretEventMayPass(event))
        return;
    if (replacedHandler) {
        replacedHandler(event);
        return;
    }
    // Qt's own way, with the guard out of it for this one event. Only a table of Qt's item views
    // reads the event on that way before any handler does, and none lives beside a secret field.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&guardUpdates);
}

void guardWhileAlive(QLineEdit *field)
{
    if (field->property("vexlorSecretGuarded").toBool())
        return;
    field->setProperty("vexlorSecretGuarded", true);
    if (liveSecretFields++ == 0)
        replacedHandler = QAccessible::installUpdateHandler(&guardUpdates);
    QObject::connect(field, &QObject::destroyed, [] {
        if (--liveSecretFields > 0)
            return;
        // A handler installed after the guard (a test's) stays where it is.
        const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(replacedHandler);
        if (current != &guardUpdates)
            QAccessible::installUpdateHandler(current);
        replacedHandler = nullptr;
    });
}

} // namespace

void makeVexlorSecretField(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    applySecretHints(field);
    field->setDragEnabled(false);
    field->setProperty("vexlorAccessibleKind", QStringLiteral("secret"));
    installVexlorAccessibility();
    guardWhileAlive(field);
}

void setVexlorSecretRevealed(QLineEdit *field, bool revealed)
{
    const QLineEdit::EchoMode mode = revealed ? QLineEdit::Normal : QLineEdit::Password;
    if (field->echoMode() == mode)
        return;
    const QString text = field->text();
    if (!revealed && !text.isEmpty()) {
        // Told while the text can still be read: it leaves the field as assistive technologies
        // know it. The event carries the mask the screen is about to show, not the key again.
        const QChar mask(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field));
        QAccessibleTextRemoveEvent removed(field, 0, QString(text.size(), mask));
        removed.setCursorPosition(0);
        sink(&removed);
    }
    field->setEchoMode(mode);
    applySecretHints(field);
    QAccessible::State changed;
    changed.passwordEdit = true;
    changed.selectableText = true;
    QAccessibleStateChangeEvent stateChanged(field, changed);
    sink(&stateChanged);
    if (revealed && !text.isEmpty()) {
        // The user asked to see the key: a screen reader learns the text the screen now shows.
        QAccessibleTextInsertEvent inserted(field, 0, text);
        inserted.setCursorPosition(field->cursorPosition());
        sink(&inserted);
    }
}

bool vexlorSecretEventMayPass(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::ValueChanged: {
        const auto *field = qobject_cast<const QLineEdit *>(event->object());
        return !field || !isSecretField(field) || field->echoMode() == QLineEdit::Normal;
    }
    default:
        return true;
    }
}

void setVexlorSecretFieldSink(VexlorAccessibleSink to)
{
    sink = to ? to : &QAccessible::updateAccessibility;
}

} // namespace vexlor
