#pragma once

#include <QMessageBox>

#include <functional>

namespace vexlor {

class VexlorDialogScrim;

// An alert or confirmation: a window-modal QMessageBox whose texts are always plain text (and
// button texts with "&" escaped), opened with `open()`. Destructive actions take DestructiveRole
// (their titles drawn in the danger colour), Cancel takes RejectRole. An alert with a destructive action opens with its
// Cancel as the default button, holding the focus: Return and Escape cancel, and the destructive action runs only when
// its own button is pressed (clicked, Space, or Return once the user has moved the focus to it).
//
// A button's action runs first, before the alert closes: handlers of `finished`, `accepted` and
// `rejected` (which commonly clear the state the alert was opened for) see the state the action
// saw. An action that closes its own alert (directly or by clearing the bound state) does not
// close it early: the click closes it once, with the clicked button's result, right after.
//
// It looks like the window's sheets whatever the window manager does with it: the canvas colour
// inside a 1-point edge in the border colour, over its parent's window dimmed while it shows.
class VexlorAlert : public QMessageBox {
    Q_OBJECT

public:
    VexlorAlert(const QString &title, const QString &message, QWidget *parent = nullptr);

    QAbstractButton *addAction(const QString &text, ButtonRole role, std::function<void()> action = {});
    QAbstractButton *addCancel(const QString &text = QStringLiteral("Cancel"));

    void done(int result) override;
    // The dimming over the parent's window while the alert shows; none otherwise.
    QWidget *scrim() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void keepDestructiveOffDefault();
    static void tintDestructive(QAbstractButton *button);
    void runAction(const std::function<void()> &action);

    int m_runningActions = 0;
    VexlorDialogScrim *m_scrim;
};

} // namespace vexlor
