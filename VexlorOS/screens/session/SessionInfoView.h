#pragma once

#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include <QPointer>

namespace vexlor {

class VexlorTextButton;

// The session id as the session info screen shows it: body text that shrinks down to 80 % of its
// size to fit in three lines, then elides the third. A Tab stop with a focus ring; a click or
// Ctrl+A selects the id and Ctrl+C copies the selection.
class SessionIdLabel : public VexlorLabel {
    Q_OBJECT

public:
    static constexpr int lineLimit = 3;
    static constexpr double minimumScale = 0.8;

    explicit SessionIdLabel(const QString &text, QWidget *parent = nullptr);

    // The share of the body size the id is drawn at for the current width (0.8 … 1).
    double fontScale() const { return m_scale; }
    bool hasSelection() const { return m_selected; }
    QString selectedText() const { return m_selected ? text() : QString(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void fit(int width);
    void setSelected(bool selected);

    double m_scale = 1.0;
    bool m_selected = false;
    bool m_keyboardFocus = false; // the focus came by the keyboard: the ring shows
};

// The small screen of a session's id: the id, selectable, and a button that copies it. "Copied"
// shows for a fixed time after each copy; a second copy meanwhile copies again but does not
// extend the first confirmation.
class SessionInfoView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    explicit SessionInfoView(QString sessionId, SessionScreenTimers timers = {}, QWidget *parent = nullptr);
    ~SessionInfoView() override;

    const QString &sessionId() const { return m_sessionId; }
    bool copied() const { return m_copied; }
    // Puts the id on the clipboard and shows the confirmation until the interval has passed.
    void copySessionId();

private:
    void setCopied(bool copied);
    static QCoro::Task<> endConfirmation(QPointer<SessionInfoView> view, SessionScreenTimers::Wait wait,
                                         std::chrono::milliseconds interval, CancelToken token);

    QString m_sessionId;
    SessionScreenTimers m_timers;
    bool m_copied = false;
    // Shared by every confirmation task; cancelled when the screen goes.
    CancelToken m_confirmations;
    SessionIdLabel *m_idLabel;
    VexlorTextButton *m_copyButton;
    VexlorLabel *m_copiedLine;
};

} // namespace vexlor
