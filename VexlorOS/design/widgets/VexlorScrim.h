#pragma once

#include <QWidget>

namespace vexlor {

// Dims a window under a sheet or an alert open over it, so the layer reads as one over the
// window (whatever the window manager draws, or without one) and nothing of the window seems to
// show through beside it. It follows the window's size, stays on top of what the window adds
// meanwhile and passes clicks on (what it dims for is window-modal already).
class VexlorScrim : public QWidget {
public:
    VexlorScrim(QWidget *window, const QString &objectName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vexlor
