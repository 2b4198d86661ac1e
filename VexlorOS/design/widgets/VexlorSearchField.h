#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace vexlor {

// A complete one-line search box: the optional magnifying glass (12 points of padding with it, 8
// without), a text field whose placeholder and accessible name are `prompt`, the field surface,
// its own focus (focused: the border goes and the focus ring shows), and Return calling
// `onSubmit` when there is one. The identifier sits on the text field itself. Every keystroke
// reports `textChanged` at once; there is no clear button.
class VexlorSearchField : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSpacing = 8;

    VexlorSearchField(const QString &text, const QString &prompt, bool showsLeadingIcon,
                      const std::optional<QString> &accessibilityID, std::function<void()> onSubmit,
                      QWidget *parent = nullptr);

    QString text() const;
    // Sets the text from outside (the caller's binding); emits no textChanged when unchanged.
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    bool isFocused() const { return m_focused; }
    bool showsLeadingIcon() const { return m_showsLeadingIcon; }
    // The symbol box of the magnifying glass (empty without the icon).
    QRect iconRect() const;

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateMargins();
    int iconPixels() const;

    QLineEdit *m_edit;
    bool m_showsLeadingIcon;
    bool m_focused = false;
    std::function<void()> m_onSubmit;
};

} // namespace vexlor
