#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include <QScrollArea>
#include <QWidget>

namespace vexlor {

// A scrolling area that brings a control of its page into view whatever puts the focus on it (Tab
// from a control outside it, such as a sheet's Close or a toolbar's, a screen handing it on, Back
// returning it), as Tab between the page's own controls does. Not for a press, which would move
// the control away from under the pointer before its release. What a key did on the page keeps
// the control it did it on in view while the page lays out anew (VexlorKeyboardFocusInView). The
// area itself is no Tab stop. Page Up and Page Down on a control of the page scroll it a page and
// take the focus with the view, as a list's rows do: to the control a page on from it, or the one
// at the view's edge where the page ends sooner.
class VexlorFocusFollowingScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit VexlorFocusFollowingScrollArea(QWidget *parent = nullptr);
    ~VexlorFocusFollowingScrollArea() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void bringIntoView(QWidget *focus);

    QMetaObject::Connection m_following;
};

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

    // Whether Tab visits the screen's controls in the order the screen lays them out (depth first
    // through its layouts), also those it makes after it was built (rows that come with data, a page
    // shown for the first time), which Qt would otherwise put after every other stop of the window.
    void setTabOrderFollowsLayout(bool follows);
    bool tabOrderFollowsLayout() const { return m_ordersTabStops; }
    // Puts the screen's Tab stops in that order again (when it follows the layout). Screens call it
    // after making controls; showing the screen and Tab inside it do too.
    void orderTabStops();

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content;
    bool m_ordersTabStops = false;
};

// Puts the Tab stops inside `root` in the order its layouts lay them out, depth first (widgets
// outside any layout, such as a list's rows, in the order of their parent's children), keeping
// where the first of them stands among the window's other stops.
void vexlorOrderTabStops(QWidget *root);
// Orders the stops of the screen `widget` is part of, when that screen follows its layout.
void vexlorOrderTabStopsAround(QWidget *widget);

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
