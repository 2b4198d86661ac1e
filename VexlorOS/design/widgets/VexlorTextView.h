#pragma once

#include "VexlorOS/design/StyledText.h"
#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"

#include <QFont>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class QTextDocument;

namespace vexlor {

// A message's text laid out as VexlorTextView draws it: the document (built from plain text inserted
// through a cursor, one character format per run), its height at each width asked for and its
// unwrapped width. A list's measure of a row and the text view that row shows can share one, so a
// text is laid out once per width however many ask: a long answer cost three full layouts of the
// same text on the GUI thread before it showed. A new text that extends the shown one only
// appends its suffix.
class VexlorTextLayout {
public:
    enum class Change { none, appended, rebuilt };

    VexlorTextLayout();
    ~VexlorTextLayout();
    VexlorTextLayout(const VexlorTextLayout &) = delete;
    VexlorTextLayout &operator=(const VexlorTextLayout &) = delete;

    // Brings the document to `text` in `font` with the theme's link colour: what changed.
    Change show(const StyledText &text, VexlorFontToken font);
    const StyledText &text() const { return m_text; }
    QTextDocument *document() const { return m_document.get(); }
    // Counts every change of the document, so a sharer knows whether what it saw last is still there.
    quint64 revision() const { return m_revision; }

    // The height at `width`: the document is laid out there unless it is already.
    int height(int width);
    void layoutAt(int width);
    // The widths a height is known for, the last laid out one included.
    bool knowsHeight(int width) const { return m_heights.contains(width); }
    // The unwrapped width of the widest line, as a short text's size hint has it. A line wider than
    // any column a text is shown in is measured only that far: it takes its column's width whatever
    // it measures beyond, and measuring it whole was a second layout of a long answer.
    qreal naturalWidth();

private:
    StyledText m_text;
    QFont m_font;
    QRgb m_linkColor = 0;
    std::unique_ptr<QTextDocument> m_document;
    QHash<int, int> m_heights; // width → height
    // The unwrapped width of each line of the text, measured lazily and only from the last line on
    // after an append, so a streaming message never measures its whole text again for it.
    std::vector<qreal> m_lineWidths;
    qsizetype m_lastLineStart = 0;
    quint64 m_revision = 0;
    bool m_built = false;
};

// Shows one rendered message (MarkdownAttr's text and runs). The document is built from plain text
// inserted through a cursor with one character format per run, so nothing in the message is ever
// read as markup. Heights are cached per width; while a message streams in, a new text that
// extends the shown one only appends its suffix.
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
    const QTextDocument *document() const { return m_layout->document(); }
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
    // The top of the laid-out line holding the document's `position`, in widget coordinates; 0 when
    // not known.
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

// Text laid out exactly as VexlorTextView lays it out, outside any widget: what the rows of a
// virtual list measure their heights with. One layout is kept per key (a row), and the text view
// that shows the row can draw from it (`layout`); a new text that extends the kept one only appends
// its suffix, so a streaming message is never laid out from its start again. Holds at most
// `capacity` layouts: a new one takes the place of the one measured first (a view still showing
// it keeps it).
class VexlorTextLayoutCache {
public:
    explicit VexlorTextLayoutCache(int capacity = 256);
    ~VexlorTextLayoutCache();
    VexlorTextLayoutCache(const VexlorTextLayoutCache &) = delete;
    VexlorTextLayoutCache &operator=(const VexlorTextLayoutCache &) = delete;

    // The layout kept for `key`, a new empty one when there is none.
    std::shared_ptr<VexlorTextLayout> layout(const QString &key);
    // The height VexlorTextView reports for `text` in `font` at `width`.
    int height(const QString &key, const StyledText &text, VexlorFontToken font, int width);
    // The unwrapped width VexlorTextView's size hint has for `text` in `font`.
    qreal naturalWidth(const QString &key, const StyledText &text, VexlorFontToken font);
    void remove(const QString &key);
    void clear();

private:
    struct Entry;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    // The keys, the one measured first at the front.
    std::list<QString> m_order;
    qsizetype m_capacity;
};

} // namespace vexlor
