#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include <QWidget>

class QScrollArea;

namespace vexlor {

// A widget with the canvas colour behind everything it holds.
class VexlorCanvas : public QWidget {
    Q_OBJECT
public:
    explicit VexlorCanvas(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The container of a screen: the content may grow to any size and sits at the top-leading corner,
// the canvas colour fills all of it, the title becomes the window title, and the screen id
// ("S-SETTINGS") is its identifier. Elements inside keep their own identifiers.
class VexlorScreenScaffold : public VexlorCanvas {
    Q_OBJECT

public:
    VexlorScreenScaffold(const QString &title, const QString &screenId, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QString title() const { return windowTitle(); }

private:
    QWidget *m_content;
};

// An empty content widget that grows with its screen (a list or a scroll area fills the screen).
QWidget *vexlorGrowingContent();

// A vertical scroll area (indicators shown when needed) on the canvas around `content`, a page of
// controls rather than a control: it takes no Tab stop of its own.
QScrollArea *vexlorScrollArea(QWidget *content);

// Pads a widget by 16 points on the leading and trailing edges (its contents margins).
void vexlorScreenPadding(QWidget *widget);

// A field surface around content the caller supplies: 12 points of padding, the subtle fill, a
// 1-point border (kept while focused) and the focus ring while the content has focus. The content's
// focus is followed automatically; `setFocused` lets a caller say it instead.
class VexlorFieldContainer : public QWidget {
    Q_OBJECT

public:
    explicit VexlorFieldContainer(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_content;
    bool m_focused = false;
};

} // namespace vexlor
