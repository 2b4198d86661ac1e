#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>

namespace vexlor {

// The composer's requests from any part of the interface, posted on the process's notification hub
// and delivered synchronously to every composer on screen.
struct ComposerCollapseNotice {
    static const QString &name();
    // The composer's field gives up focus and dictation stops.
    static void post();
};

struct ComposerExpandNotice {
    static const QString &name();
    // The composer's field takes focus.
    static void post();
};

// How a composer tells whichever screen hosts it whether its field has focus, without either
// holding the other: the composer publishes on its own widget, and the host reads its subtree. The
// value of a subtree is true when any publisher in it says true; with none it is false.
struct ComposerFocusedKey {
    static constexpr bool defaultValue = false;
    // Combines the value so far with the next one; `next` is asked only while the value is false.
    static bool reduce(bool value, const std::function<bool()> &next) { return value || next(); }
    // Called by the composer when its field's focus changes; hosts above it hear of it.
    static void publish(QWidget *publisher, bool focused);
    // Stops `publisher` from taking part (its composer left the screen).
    static void withdraw(QWidget *publisher);
    static bool value(const QWidget *subtree);
};

// A host's view of ComposerFocusedKey for its subtree: `changed` fires when the combined value
// flips, whether a composer's focus changed or a composer came or went.
class ComposerFocusObserver : public QObject {
    Q_OBJECT

public:
    explicit ComposerFocusObserver(QWidget *subtree);
    bool value() const { return m_value; }

Q_SIGNALS:
    void changed(bool focused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void track(QWidget *publisher);
    void refresh();

    QWidget *m_subtree;
    bool m_value = false;
    QHash<const QObject *, bool> m_values; // publisher → its value
};

// The grab bar of a composer shown as a collapsible panel: a downward drag past the dismiss
// distance, a quick downward flick, or a tap dismisses. Time comes from an injected clock
// (milliseconds) so a test can make a flick. It is a button to assistive technologies, whose press
// dismisses like a tap.
class VexlorComposerHandle : public QAbstractButton {
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;
    static constexpr int minimumDragDistance = 6;
    static constexpr int maximumDragFollow = 28;
    static constexpr double dragFollowFactor = 0.35;
    static constexpr double predictedDismissDistance = 90;

    explicit VexlorComposerHandle(std::function<void()> onDismiss, QWidget *parent = nullptr, Clock clock = {});

    double dragY() const { return m_dragY; }
    // How far the bar is drawn below its place.
    double barOffset() const;
    // Where a drag released now with `translation` would come to rest, from the recent velocity.
    double predictedEndTranslation(double translation) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Sample {
        qint64 ms;
        double y;
    };
    void setDragY(double y);
    void record(double translation);

    std::function<void()> m_onDismiss;
    Clock m_clock;
    double m_dragY = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_start;
    std::deque<Sample> m_samples;
};

// Applied to a screen's content: while active (the host sets it from the composer's focus), every
// press that lands in the content posts one collapse notice, or runs `dismiss` when one is given.
// The click still reaches the button, row or field underneath.
//
// A press moves the keyboard focus before anyone sees the press: a focusable widget under it takes
// the focus from the composer, whose host then turns this off. A composer that loses its focus to a
// press therefore still counts as focused for that press.
class ComposerOutsideDismiss : public QObject {
    Q_OBJECT

public:
    explicit ComposerOutsideDismiss(QWidget *content, bool active = true, std::function<void()> dismiss = {});
    ~ComposerOutsideDismiss() override;

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_content;
    bool m_active;
    std::function<void()> m_dismiss;
    // The focus left while active, moved by the mouse: the press that moved it comes next.
    bool m_focusTakenByPress = false;
    // A press travels up the parents as copies of one event: they share its timestamp.
    quint64 m_lastTimestamp = 0;
    bool m_seenPress = false;
};

// The view operation form: attaches a ComposerOutsideDismiss owned by `content`.
ComposerOutsideDismiss *composerOutsideDismiss(QWidget *content, bool active);

} // namespace vexlor
