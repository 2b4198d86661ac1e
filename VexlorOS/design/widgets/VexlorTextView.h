#pragma once

#include "VexlorOS/design/StyledText.h"
#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"
#include "VexlorOS/design/widgets/VexlorKeyboardFocusInView.h"
#include "VexlorOS/design/widgets/VexlorTextLayout.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace vexlor {

// Shows one rendered message (MarkdownAttr's text and runs), laid out by a VexlorTextLayout: plain
// text with one character format per run, so nothing in the message is ever read as markup. Heights
// are kept per width; while a message streams in, a new text that extends the shown one lays out
// only its last piece again.
//
// Message texts are untrusted: a click on a link opens it only when it is http, https or mailto,
// and only through `onOpenURL`.
//
// The keyboard reaches those links too: a text that has any is a Tab stop, and Tab and Shift+Tab go
// from link to link inside it (the first on the way in, the last on the way back) before they go
// on; Return or Space opens the link the keyboard is on, which shows a focus ring and comes into
// view (VexlorKeyboardPart). Assistive technologies find each link as a link of its own, named by
// its text, that takes the focus and opens (VexlorTextViewAccessible).
class VexlorTextView : public QWidget, public VexlorKeyboardPart {
    Q_OBJECT

public:
    using URLOpener = std::function<void(const QUrl &)>;

    // A link of the shown text: the characters it covers and the target it opens.
    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QString url;
        bool operator==(const Link &) const = default;
    };

    explicit VexlorTextView(QWidget *parent = nullptr);
    ~VexlorTextView() override;

    void setStyledText(const StyledText &text);
    // Shows `text` laid out in `layout`, one a list's measure shares (nullptr: a layout of the
    // view's own). A recycled row passes the layout of the row it shows now.
    void setStyledText(const StyledText &text, std::shared_ptr<VexlorTextLayout> layout);
    void setPlainText(const QString &text);
    const StyledText &styledText() const { return m_text; }

    void setFontToken(VexlorFontToken font);
    void setColor(VexlorColor color);

    // What a click on an allowed link does; by default the desktop opens it.
    void setOnOpenURL(URLOpener opener) { m_onOpenURL = std::move(opener); }
    static bool isOpenableLink(const QUrl &url);

    // The link under `point` (widget coordinates), empty when there is none.
    QString anchorAt(const QPoint &point) const;

    // The links the text would open, in reading order.
    const std::vector<Link> &links() const { return m_links; }
    // The link the keyboard is on, or was on last (an index into links()); -1 when there is none.
    int currentLink() const { return m_currentLink; }
    // Puts the keyboard on link `index`, taking the focus for it.
    void focusLink(int index);
    // Opens link `index` as a click on it does.
    void openLink(int index);
    // Where link `index` is drawn with its ring, in widget coordinates: one rectangle on each of its
    // lines (none for a link not laid out yet).
    std::vector<QRect> linkRects(int index) const;
    // The link the keyboard is on while the view has the focus.
    QRect keyboardPart() const override;
    // The lines the view draws, laid out at the width it last drew at.
    const VexlorTextLayout &textLayout() const { return *m_layout; }
    // How many times the text was laid out from scratch (streaming appends, and a shared layout
    // that already holds the text, do not count).
    int rebuildCount() const { return m_rebuilds; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Finds the links of the text anew and whether the view is a Tab stop.
    void findLinks();
    // The keyboard went to link `index`: ringed, told to assistive technologies, and brought into
    // view when `reveal`.
    void showCurrentLink(int index, bool reveal = true);
    // Opens `url` through onOpenURL when it is a link the view opens.
    void open(const QUrl &url);
    // Brings the layout to the view's text and font, and repaints what changed (all of it when
    // `wholeChanged`: a layout not shown here before).
    void sync(bool wholeChanged);
    // The top of the laid-out line holding the message's `position`, in widget coordinates; 0 when
    // not laid out at the view's width.
    int lineTop(qsizetype position) const;

    std::shared_ptr<VexlorTextLayout> m_layout;
    // The layout's revision this view last drew from: an older one means another sharer changed it.
    quint64 m_seenRevision = 0;
    bool m_sharedLayout = false;
    StyledText m_text;
    VexlorFontToken m_font = VexlorTypography::message;
    VexlorColor m_color = VexlorColorTokens::textPrimary;
    URLOpener m_onOpenURL;
    QString m_pressedAnchor;
    std::vector<Link> m_links;
    int m_currentLink = -1;
    int m_rebuilds = 0;
};

} // namespace vexlor
