#pragma once

#include "VexlorOS/design/StyledText.h"
#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"
#include "VexlorOS/design/widgets/VexlorTextLayout.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace vexlor {

// Shows one rendered message (MarkdownAttr's text and runs), laid out by a VexlorTextLayout: plain
// text with one character format per run, so nothing in the message is ever read as markup. Heights
// are kept per width; while a message streams in, a new text that extends the shown one lays out
// only its last piece again.
//
// Message texts are untrusted: a click on a link opens it only when it is http, https or mailto,
// and only through `onOpenURL`.
class VexlorTextView : public QWidget {
    Q_OBJECT

public:
    using URLOpener = std::function<void(const QUrl &)>;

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

private:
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
    int m_rebuilds = 0;
};

} // namespace vexlor
