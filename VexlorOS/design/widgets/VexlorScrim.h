#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;

namespace vexlor {

// Dims a window under a sheet or an alert open over it, so the layer reads as one over the
// window (whatever the window manager draws, or without one) and nothing of the window seems to
// show through beside it. It follows the window's size, stays on top of what the window adds
// meanwhile and passes clicks on (what it dims for is window-modal already).
class VexlorScrim : public QWidget {
public:
    VexlorScrim(QWidget *window, const QString &objectName);

    // Deeper in the dark scheme, where a lighter veil would not read as one.
    static QColor color();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The scrim of a dialog: over its parent's window from the moment the dialog shows until it hides
// or goes, named `objectName`. The dialog owns it.
class VexlorDialogScrim : public QObject {
public:
    VexlorDialogScrim(QDialog *dialog, QString objectName);
    ~VexlorDialogScrim() override;

    // The dimming while the dialog shows; none otherwise.
    QWidget *scrim() const { return m_scrim; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDialog *m_dialog;
    QString m_objectName;
    QPointer<VexlorScrim> m_scrim;
};

} // namespace vexlor
