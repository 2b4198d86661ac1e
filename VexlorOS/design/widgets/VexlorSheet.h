#pragma once

// The binding below ties alerts to view state as well as sheets.
#include "VexlorOS/design/widgets/VexlorAlert.h"

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <functional>
#include <optional>

namespace vexlor {

class VexlorChromeButton;
class VexlorDialogScrim;
class VexlorLabel;
class VexlorQuietButton;

// The shared sheet frame: a window-modal dialog (560 × 620 on the canvas colour, edged in the border
// colour) with a header row padded 16 × 12 (title at 14 points semibold, a spacer, then either the
// optional Cancel and Done or, in a sheet with neither, a borderless Close: "xmark" at 12 points in
// textSecondary in a 24 × 24 frame; Escape dismisses the sheet in both cases), a divider at half
// opacity, then the content. While it shows, its parent's window is dimmed under it. Open it with
// `open()`, never `exec()`.
//
// A sheet never exceeds its parent's window: over a window smaller than its frame it takes the
// window's size, centred on it, and its content scrolls (Tab scrolls each control it reaches into
// view), so nothing of it is out of reach. Content that scrolls by itself is left as it is. Shrunk
// only for as long as the window is too small: once the window holds it again the sheet is back at
// its frame (or at the size the user gave a resizable one), with its own minimum.
class VexlorSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 560;
    static constexpr int defaultHeight = 620;

    enum class Sizing { resizable, fixed };

    VexlorSheet(const QString &title, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    VexlorChromeButton *closeButton() const { return m_close; }
    // Adds a Cancel button (rejects) and a Done button (runs `onDone`, then accepts) to the header;
    // either one takes the place of the Close mark.
    void setCancelTitle(const std::optional<QString> &title);
    void setDone(const std::optional<QString> &title, std::function<void()> onDone);
    // The size the sheet opens at where its window has room (560 × 620 unless set), and whether
    // the user may resize it.
    void setFrame(QSize size, Sizing sizing);
    // The dimming over the parent's window while the sheet shows; none otherwise.
    QWidget *scrim() const;

    void setVisible(bool visible) override;

protected:
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCloseOnlyAlone();
    // Bounds the sheet by its window (and centres it there when `recentre`).
    void fitWindow(bool recentre);

    QWidget *m_content;
    VexlorChromeButton *m_close;
    VexlorQuietButton *m_cancel;
    VexlorQuietButton *m_done;
    std::function<void()> m_onDone;
    QSize m_frame{defaultWidth, defaultHeight};
    Sizing m_sizing = Sizing::resizable;
    // A resizable sheet's size where its window has room: its frame, or the size the user gave it.
    QSize m_wanted{defaultWidth, defaultHeight};
    // Its own minimum, and what fitting its window last made of its size and minimum: a size or a
    // minimum other than these was set by the user or by the sheet's maker.
    QSize m_ownMinimum{0, 0};
    QSize m_fittedMinimum{0, 0};
    QSize m_fittedSize;
    bool m_fitting = false;
    QPointer<QWidget> m_window; // the window it fits, watched for its size
    VexlorDialogScrim *m_scrim;
};

// Ties a piece of view state ("the settings sheet is shown", "this entry is being edited") to a
// dialog: `sync(true)` makes the dialog and opens it with `open()`; the dialog closing by any means
// (Escape, Close, Done, Cancel) calls `clear` so the state follows; `sync(false)` from elsewhere
// closes an open dialog without calling `clear` again. The binding owns nothing but the dialog.
class SheetBinding : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<QDialog *(QWidget *parent)>;

    SheetBinding(QWidget *host, Factory factory, std::function<void()> clear, QObject *parent = nullptr);
    ~SheetBinding() override;

    // Call whenever the bound value changes: present opens, absent closes.
    void sync(bool present);
    QDialog *dialog() const { return m_dialog; }
    bool isOpen() const { return m_dialog && m_dialog->isVisible(); }

private:
    void onFinished();

    QPointer<QWidget> m_host;
    Factory m_factory;
    std::function<void()> m_clear;
    QPointer<QDialog> m_dialog;
    bool m_closingFromState = false;
};

} // namespace vexlor
