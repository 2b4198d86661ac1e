#pragma once

#include "VexlorOS/screens/session/SessionScreenTimers.h"

#include <QPointer>
#include <QWidget>

namespace vexlor {

class VexlorTaskScope;

// The pill's three working dots (4 points, 3 apart, the running tint). While shown, the highlight
// steps from dot to dot every step interval (the others at 0.35 opacity), starting at the first
// each time the dots appear; under reduce motion all three are drawn opaque and never change.
// Hidden from assistive technologies.
class SubagentChromeDots : public QWidget {
    Q_OBJECT

public:
    static constexpr int diameter = 4;
    static constexpr int spacing = 3;
    static constexpr double dimmed = 0.35;

    explicit SubagentChromeDots(SessionScreenTimers timers = {}, QWidget *parent = nullptr);

    int phase() const { return m_phase; }
    // The opacity dot `index` is drawn with now.
    double opacity(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> animate(QPointer<SubagentChromeDots> dots, SessionScreenTimers::Wait wait,
                                 std::chrono::milliseconds step, CancelToken token);

    SessionScreenTimers m_timers;
    int m_phase = 0;
    VexlorTaskScope *m_tasks;
};

} // namespace vexlor
