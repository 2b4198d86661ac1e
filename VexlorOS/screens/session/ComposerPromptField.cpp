#include "VexlorOS/screens/session/ComposerPromptField.h"

#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/screens/session/ComposerControls.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

ComposerPromptField::ComposerPromptField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(u"composer.prompt"_s);
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(ComposerStore::placeholder);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(u"Prompt"_s);
    setAccessibleDescription(u"Return sends. Shift-Return inserts a new line. Ctrl-Return also sends."_s);
    setFont(VexlorTheme::instance().font(VexlorTypography::composer));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
}

qreal ComposerPromptField::lineHeight() const
{
    // The editor gives a line of text the font's line spacing rounded up to whole pixels.
    return std::ceil(QFontMetricsF(font()).lineSpacing());
}

int ComposerPromptField::heightForLines(int lines) const
{
    return int(std::ceil(lines * lineHeight())) + 2 * frameWidth() + 2;
}

void ComposerPromptField::resizeEvent(QResizeEvent *event)
{
    // Given less than its text needs, the field shows whole lines only, at least one: what is left
    // below the last whole line stays empty, and the rest of the text scrolls a line at a time. The
    // editor counts a line as shown only with one more pixel below it.
    const int room = height() - 2 * frameWidth();
    const int lines = std::max(1, int((room - 1) / lineHeight()));
    setViewportMargins(0, 0, 0, std::max(0, room - int(std::ceil(lines * lineHeight())) - 1));
    QPlainTextEdit::resizeEvent(event);
}

QSize ComposerPromptField::sizeHint() const
{
    // Grows with its text from one line to six, then scrolls.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return {200, heightForLines(std::clamp(lines, 1, 6))};
}

QSize ComposerPromptField::minimumSizeHint() const
{
    return {60, heightForLines(1)};
}

void ComposerPromptField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn) {
        // Key-down only: repeats are swallowed, so holding Return never sends twice. While an input
        // method composes, Return belongs to it: nothing is sent and no line break goes in.
        if (!m_composing && !event->isAutoRepeat() && onReturn)
            onReturn(event->modifiers());
        event->accept();
        return;
    }
    // Ctrl+Y redoes too: the X11 desktop's own bindings have only Ctrl+Shift+Z for it.
    const bool isRedo =
        event->matches(QKeySequence::Redo) || (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
    if ((event->matches(QKeySequence::Undo) || isRedo) && !isReadOnly()) {
        stepHistory(isRedo);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerPromptField::stepHistory(bool forward)
{
    m_steppingHistory = true;
    if (forward)
        redo();
    else
        undo();
    m_steppingHistory = false;
    ensureCursorVisible();
}

void ComposerPromptField::contextMenuEvent(QContextMenuEvent *event)
{
    // The editor's own menu, with its Undo and Redo taken through the same step as the keys.
    QMenu *menu = createStandardContextMenu(event->pos());
    for (QAction *action : menu->actions()) {
        const bool undoAction = action->objectName() == u"edit-undo"_s;
        if (!undoAction && action->objectName() != u"edit-redo"_s)
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, undoAction] { stepHistory(!undoAction); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ComposerPromptField::inputMethodEvent(QInputMethodEvent *event)
{
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void ComposerPromptField::paintEvent(QPaintEvent *event)
{
    // Disabled (the conversation waits for an answer or a secret), the draft and the placeholder
    // are dimmed as the composer's other controls are then, so the field does not look as if it
    // took typing.
    const VexlorTheme &theme = VexlorTheme::instance();
    QPalette pal = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const double dim = group == QPalette::Disabled ? ComposerLook::unavailableDim : 1.0;
        pal.setColor(group, QPalette::Text, theme.color(VexlorColorTokens::textPrimary, dim));
        pal.setColor(group, QPalette::PlaceholderText, theme.color(VexlorColorTokens::textTertiary, dim));
    }
    if (pal != palette())
        setPalette(pal);
    QPlainTextEdit::paintEvent(event);
}

void ComposerPromptField::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // No text caret under the pointer over a field that takes no typing.
    if (event->type() == QEvent::EnabledChange)
        viewport()->setCursor(isEnabled() ? Qt::IBeamCursor : Qt::ArrowCursor);
}

} // namespace vexlor

#include "moc_ComposerPromptField.cpp"
