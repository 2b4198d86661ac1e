#pragma once

#include "VexlorOS/model/VexlorStatusKind.h"

#include <QWidget>

namespace vexlor {

// The small round indicator of a status kind, in a 10 × 10 frame: an 8-point dot in the kind's
// tint, or for `running` a spinner tinted textSecondary (it keeps turning under reduce motion,
// like the platform's spinner). Both forms share the frame, so switching never moves a title.
// Hidden from accessibility: the row or chip that shows it says the status in words.
class VexlorStatusDot : public QWidget {
    Q_OBJECT

public:
    static constexpr int frame = 10;
    static constexpr int dot = 8;

    explicit VexlorStatusDot(VexlorStatusKind status, QWidget *parent = nullptr);

    VexlorStatusKind status() const { return m_status; }
    void setStatus(VexlorStatusKind status);
    // Whether the spinner form is drawn (and listens to the motion clock while visible).
    bool showsSpinner() const { return m_status == VexlorStatusKind::running; }
    QSize sizeHint() const override { return {frame, frame}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateClock();

    VexlorStatusKind m_status;
};

} // namespace vexlor
