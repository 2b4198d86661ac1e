#pragma once

#include "VexlorOS/design/StyledText.h"
#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"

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
    void setPlainText(const QString &text);
    const StyledText &styledText() const { return m_text; }

    void setFontToken(VexlorFontToken font);
    void setColor(VexlorColor color);

    // What a click on an allowed link does; by default the desktop opens it.
    void setOnOpenURL(URLOpener opener) { m_onOpenURL = std::move(opener); }
    static bool isOpenableLink(const QUrl &url);

    // The link under `point` (widget coordinates), empty when there is none.
    QString anchorAt(const QPoint &point) const;
    const QTextDocument *document() const { return m_document.get(); }
    // How many times the document was rebuilt from scratch (streaming appends do not count).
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
    void rebuild();
    void append(qsizetype from);
    void insertRange(qsizetype from, qsizetype to);
    void contentChanged();
    // The top of the laid-out line holding the document's `position`, in widget coordinates; 0 when
    // not known.
    int lineTop(qsizetype position) const;
    void layoutAt(int width) const;
    qreal naturalWidth() const;
    qreal segmentWidth(qsizetype from, qsizetype to) const;

    std::unique_ptr<QTextDocument> m_document;
    StyledText m_text;
    VexlorFontToken m_font = VexlorTypography::message;
    VexlorColor m_color = VexlorColorTokens::textPrimary;
    URLOpener m_onOpenURL;
    QString m_pressedAnchor;
    mutable QHash<int, int> m_heights; // width → height
    // The unwrapped width of each line of the text, measured lazily and only from the last line on
    // after an append, so a streaming message never lays its whole document out again for it.
    mutable std::vector<qreal> m_lineWidths;
    mutable qsizetype m_lastLineStart = 0;
    int m_rebuilds = 0;
};

// Text laid out exactly as VexlorTextView lays it out, outside any widget: what the rows of a
// virtual list measure their heights with. One laid-out document is kept per key (a row); a new
// text that extends the kept one only appends its suffix, so a streaming message is never laid out
// from its start again. Holds at most `capacity` documents: a new one takes the place of the one
// measured first.
class VexlorTextLayoutCache {
public:
    explicit VexlorTextLayoutCache(int capacity = 256);
    ~VexlorTextLayoutCache();
    VexlorTextLayoutCache(const VexlorTextLayoutCache &) = delete;
    VexlorTextLayoutCache &operator=(const VexlorTextLayoutCache &) = delete;

    // The height VexlorTextView reports for `text` in `font` at `width`.
    int height(const QString &key, const StyledText &text, VexlorFontToken font, int width);
    void remove(const QString &key);
    void clear();

    // The unwrapped width of the widest line, as VexlorTextView's size hint has it.
    static qreal naturalWidth(const StyledText &text, VexlorFontToken font);

private:
    struct Entry;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    // The keys, the one measured first at the front.
    std::list<QString> m_order;
    qsizetype m_capacity;
};

} // namespace vexlor
