#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace vexlor {

// The prompt field: Return and Enter are taken before the editor can insert a line break (except
// while an input method is composing text, whose own Return confirms the composition).
class ComposerPromptField : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ComposerPromptField(QWidget *parent = nullptr);
    std::function<void(Qt::KeyboardModifiers)> onReturn;
    bool isComposing() const { return m_composing; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int heightForLines(int lines) const;
    bool m_composing = false;
};

} // namespace vexlor
