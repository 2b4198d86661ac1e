#pragma once

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace vexlor::test {

// The paint events one window receives while the log lives, each region in the window's
// coordinates: what a change (a tick of an animation, say) made the window draw again.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget *window) : m_window(window) { QApplication::instance()->installEventFilter(this); }
    ~PaintLog() override { QApplication::instance()->removeEventFilter(this); }

    QRegion painted;
    int paints = 0;

    void clear()
    {
        painted = QRegion();
        paints = 0;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == m_window) {
            ++paints;
            const QPoint at = widget->mapTo(m_window, QPoint(0, 0));
            painted += static_cast<QPaintEvent *>(event)->region().translated(at);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
};

} // namespace vexlor::test
