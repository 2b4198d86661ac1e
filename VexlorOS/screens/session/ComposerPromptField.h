#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace vexlor {

// The prompt field: Return and Enter are taken before the editor can insert a line break (except
// while an input method is composing text, whose own Return confirms the composition). Undo and
// redo, from the keyboard or the context menu, are told apart from typing: they only step through
// the draft's history, so the composer never reads one as the Return that sends.
class ComposerPromptField : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ComposerPromptField(QWidget *parent = nullptr);
    std::function<void(Qt::KeyboardModifiers)> onReturn;
    bool isComposing() const { return m_composing; }
    // True while an undo or a redo rewrites the text.
    bool isSteppingHistory() const { return m_steppingHistory; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal lineHeight() const;
    int heightForLines(int lines) const;
    void stepHistory(bool forward);
    bool m_composing = false;
    bool m_steppingHistory = false;
};

} // namespace vexlor
