#pragma once

#include "VexlorOS/design/widgets/VexlorRowHeights.h"
#include "VexlorOS/design/widgets/VexlorRowSlots.h"
#include "VexlorOS/design/widgets/VexlorRowStates.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace vexlor {

class VexlorKeyboardFocusInView;
class VexlorVirtualListAccessibleEvents;
class VexlorVirtualListOrder;

// One row of a virtual list: a stable key, the kind of widget that shows it, and what it shows.
// A payload that compares unequal to the one bound before makes the row bind again.
struct RowSpec {
    QString key;
    int kind = 0;
    QVariant payload;
    bool operator==(const RowSpec &) const = default;
};

// A vertical list that realises widgets only for the rows in view plus half a viewport above and
// below, and recycles them by kind. A row's height comes from its kind's measure of the payload at
// the list's width (outside any widget), or, for a kind that has none, from its realised widget;
// until then from a per-kind estimate. Heights are kept per row until its payload, the width or
// the text size changes; their sums turn offsets into rows in O(log n) (VexlorRowHeights).
//
// Assistive technologies see the list as a list of the rows in view, and of the row that holds
// the keyboard focus wherever it stands (scrolled away, pushed off by new rows), each a list item
// named by its row's accessible name (or the texts it shows) that offers what its row does (a
// button's press, the items of its context menu: setVexlorContextMenu), and hear when rows come
// into view, leave it or change. Tab visits the controls of the rows shown, and assistive technologies read
// the rows, in the order they stand on screen, whatever order their widgets were made or recycled
// in and however the rows moved (VexlorVirtualListOrder).
//
// What is seen never moves by itself: when rows above the viewport are inserted, removed or change
// height, the top row keeps its place. Only the owner scrolls (scrollToKey, scrollToEnd), except
// that a list following its end (setFollowsEnd) stays at the end while it was there, a list
// holding its end (setHoldsEnd) stays there while rows change height, a list
// scrolled to its end keeps its end when its width changes and every row is measured again, and a
// control the keyboard acted on stays wholly in view while what it did lays its row out anew
// (VexlorKeyboardFocusInView), until the user or the owner scrolls. Tab from a row scrolled away
// goes on from that row, and on past the rows laid out to the next row that holds a control where
// the factory tells which rows do (RowFactory::takesFocus).
class VexlorVirtualList : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Align { Top, Bottom };

    struct RowFactory {
        std::function<QWidget *(int kind, QWidget *parent)> create;
        std::function<void(QWidget *row, const RowSpec &spec)> bind;
        int estimatedHeight = 44;
        // Optional: called when a widget goes back to its pool, to drop what ties it to its row
        // (an object name others look the row up by).
        std::function<void(QWidget *row)> unbind = {};
        // Optional: the height of a row at a width, from its payload alone. Nothing for a row whose
        // height only its widget knows (content loaded by the widget itself): the realised widget
        // is asked then. Without a measure every row is measured through its widget.
        std::function<std::optional<int>(const RowSpec &spec, int width)> measure = {};
        // Optional: whether the row shown as `spec` holds a control Tab stops at, from its payload
        // alone (no widget). Only the rows around the view are laid out, so only their controls
        // are in the window's Tab order: with this, Tab (and Shift+Tab) from a row's control goes
        // on to the next row that holds one wherever it stands (past a row taller than the view),
        // and only that row is brought into view; without it, Tab leaves the rows laid out.
        std::function<bool(const RowSpec &spec)> takesFocus = {};
    };

    // Rows an owner describes one at a time, so that the list can find what changed without a
    // spec built for every row.
    struct RowSource {
        int count = 0;
        std::function<QString(int index)> key;
        // Whether row `index` is `shown` as it stands: the same key, kind and payload.
        std::function<bool(int index, const RowSpec &shown)> shows;
        std::function<RowSpec(int index)> spec;
    };

    explicit VexlorVirtualList(RowFactory factory, QWidget *parent = nullptr);
    ~VexlorVirtualList() override;

    // Replaces the rows, reconciled by key: kept rows keep their widget, measured height and state;
    // a repeated key is renamed "<key>#2", "<key>#3"…
    void setRows(std::vector<RowSpec> rows);
    // Replaces the `count` rows from `first` on with `rows`, reconciled by key against the rows it
    // replaces, as setRows would; the rows before are not looked at and the rows after only
    // move, so a change at the end of a long list costs the change. A key that a row outside the
    // range holds gets the first free "<key>#n".
    void replaceRows(int first, int count, std::vector<RowSpec> rows);
    // The rows of `source` in place of the list's: the rows it shows as they stand at both ends
    // are left alone, and those between replace the list's, each keeping its spec when it only
    // moved. When the rows between are the list's with one of them moved (and perhaps changed),
    // that row moves alone, as moveRow does; otherwise they are reconciled as replaceRows does.
    void syncRows(const RowSource &source);
    // Moves the row at `from` to `to`, the rows between shifting by one: the same rows, heights,
    // widgets, states and anchoring as setRows of the rows in their new order, for the cost of
    // the rows it passes and without reconciling them.
    void moveRow(int from, int to);
    // A source over specs already built (they must outlive the source's use).
    static RowSource sourceOf(const std::vector<RowSpec> &rows);
    // One row's new payload: rebinds and re-measures only that row.
    void updateRow(const QString &key, const QVariant &payload);
    // New payloads for rows picked by index, laid out once: a context that reaches a few kinds of
    // row among many rebinds those, not every row.
    void updateRows(const std::vector<std::pair<int, QVariant>> &payloads);
    const std::vector<RowSpec> &rows() const { return m_rows; }
    // How many rows the last setRows, replaceRows, syncRows or moveRow reconciled: what a change
    // of rows cost (a move: the rows from its old place to its new one).
    int reconciledRowCount() const { return m_reconciled; }

    void setContentMargins(int top, int bottom, int horizontal);
    // Keeps the scroll bar's track below the top `pixels` of the list, where the owner lays
    // something over the list's corner; the rows stay where they are, but a control the keyboard
    // comes to is brought into view below that strip, never left under what lies over it.
    void setScrollBarTopInset(int pixels);
    void setSpacing(int spacing);
    void setFollowsEnd(bool follows) { m_followsEnd = follows; }
    // While set, a view at its end (or scrolling there) stays at its end whatever the rows' heights
    // do as they are measured anew (a long text laid out a step further, its rendering come in
    // late); rows added still wait for the owner to scroll. A list that follows its end does so too.
    void setHoldsEnd(bool holds) { m_holdsEnd = holds; }
    // The scroll bar stands in the rows' trailing inset: rows keep their insets from the list's
    // edges and one width whether the bar shows or not, so its coming and going never measures them
    // again (a list of long texts, where each measure is a layout of the text). For insets at least
    // as wide as the bar.
    void setScrollBarInInset(bool inInset) { m_scrollBarInInset = inInset; }

    void scrollToKey(const QString &key, Align align, bool animated);
    void scrollToEnd(bool animated = false);
    int distanceToEnd() const;

    // The widget showing `key`, if the row is realised now.
    QWidget *rowWidget(const QString &key) const;
    QList<QWidget *> realisedRows() const;
    RowStateMap &rowStates() { return m_rowStates; }

    // The key and viewport offset of the topmost row in view.
    std::optional<std::pair<QString, int>> topRow() const;
    // The keys of the rows the viewport shows now, top to bottom.
    QStringList visibleKeys() const;
    // The rows assistive technologies see: those in view and, wherever it stands, the row that
    // holds the keyboard focus, top to bottom.
    QStringList accessibleKeys() const;
    // The key of the row that holds the keyboard focus, if one does.
    QString focusedKey() const;
    // Forgets the measured height of `key` (its row state changed what it shows): it is measured
    // again at the next layout.
    void invalidateRow(const QString &key);
    // The same for a row that grew by `grown` pixels (negative: shrank) at `from` pixels below its
    // top, the rest of it moving down by as much (a long text laid out a step further, its
    // estimate corrected): where the view stands in that row past `from`, it keeps showing what it
    // showed.
    void invalidateRow(const QString &key, int from, int grown);

    // Whether the list shows that it holds the focus: focus that came from the keyboard, to scroll
    // with the keys, as a control shows it.
    bool showsFocusRing() const;

    // Makes the list one Tab stop, as a list is: Tab and Shift+Tab stop once in it, on its current
    // row (the row that last held the focus, else the row of `initialKey()`, else its first row that
    // takes the focus), and Up and Down move the focus from row to row, each brought into view. Its
    // rows take the focus by a click only; the list itself never keeps it.
    void setOneTabStop(std::function<QString()> initialKey);
    // The key of the row the focus is on, or was on last.
    QString currentKey() const { return m_currentKey; }

Q_SIGNALS:
    // The user scrolled by `dy` pixels (negative: towards the top). Never emitted for scrolling the
    // list or its owner did.
    void userScrolled(int dy);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Realised {
        QPointer<QWidget> widget;
        int kind = 0;
    };

    // Where the view stands before its rows change: the top row and how far it is scrolled into it,
    // and whether the view is at the end while it follows the end. `layOutAt` lays the rows out
    // with the top row where it was, or at the end again.
    struct Anchor {
        std::optional<std::pair<QString, int>> top;
        bool atEnd = false;
    };
    Anchor currentAnchor() const;
    // At the end, or a scroll to the end is on its way, while the list keeps its end as rows resize.
    bool holdsEndNow() const;
    void layOutAt(const Anchor &anchor);
    // The index of the row of `key`, or `absent`.
    int indexOf(const QString &key, int absent = -1) const;
    int contentHeight() const;
    int rowTop(int index) const; // content y of a row's top
    int indexAt(int contentY) const;
    int maxOffset() const;
    // The width rows are laid out at.
    int rowWidth() const;

    // The height `row` starts with and whether it stays measured, from the row of its key at
    // `old` (-1: a new row); a realised widget of that key rebinds when its payload changed.
    std::pair<int, bool> carryOver(const RowSpec &row, int old);
    // `carryOver` for rows about to replace the rows of their keys; true when the rows carried over
    // come in another order than they stood.
    bool carryOverAll(const std::vector<RowSpec> &rows, std::vector<int> &heights, std::vector<bool> &measured);
    // The row at `from`, shown as `row` (its key), moved to `to`.
    void moveRow(int from, int to, RowSpec row);
    // Whether the `length` rows of `source` from `first` on are the list's rows from `first` on
    // with one moved from one end of the range to the other; if so, moves it.
    bool moveIfRotated(const RowSource &source, int first, int length);
    void layoutRows();
    QWidget *realise(int index);
    void recycle(const QString &key);
    void recycleOutside(int first, int last);
    bool holdsFocus(const QWidget *widget) const;
    void setOffset(int offset);
    void stopScrolling();
    // scrollToKey for the list's own moves (the arrows from row to row).
    void scrollTo(const QString &key, Align align, bool animated);
    // Brings the focused widget of a row wholly into view, scrolled just far enough.
    void revealFocus(QWidget *focus);
    // Puts the view at `offset` at once, ending a scroll on its way.
    void jumpTo(int offset);
    void syncScrollBar();
    int measure(int index, QWidget *widget) const;
    void invalidateAll();
    // One-stop lists: the row widget of `index` brought into view (at the view's top or bottom
    // edge when it was out of it) if it takes the focus, else null; and the first row from `index`
    // on in `step` that does.
    QWidget *focusableRow(int index, Align edge);
    QWidget *nextFocusableRow(int index, int step);
    // Page Up, Page Down, Home and End on a row's control: the view scrolls as the user asked and
    // the focus goes with it, to the row a page on from the focused one (the first or the last row
    // at either end; near an end, where the view moves less than a page, the row at the view's
    // edge), never left on a row scrolled away. False where the focus is not in a row.
    bool pageFocus(int key);
    // Up and Down on the list's own stop where the view cannot scroll that way: the focus goes into
    // the rows in view (Down to the first that takes it, Up to the last). False where it stays.
    bool enterRows(bool down);
    // Up and Down on a control of a row: watched while it holds the focus (`watchArrows`), and kept
    // in the list at its ends (`keepsArrowIn` says whether the key stops there).
    void watchArrows(QWidget *focus);
    bool keepsArrowIn(QWidget *focus, const QKeyEvent *key) const;
    // The control of a realised row that Tab or the list's arrows give the focus to, if any; and
    // the one Shift+Tab gives it to, its last.
    QWidget *rowStop(QWidget *row) const;
    QWidget *lastRowStop(QWidget *row) const;
    // Tab (or Shift+Tab) from `focus`, a control of a row, where the window's Tab order leaves the
    // rows laid out: the first control of the next row that way that holds one (the last control,
    // backwards), told by the factory's takesFocus and brought into view, without laying out the
    // rows between. Null, the view left where it stood, when no row that way holds one.
    QWidget *stopPastRowsLaidOut(QWidget *focus, bool next);
    // Where the focus goes from `gone`, a control of a row disabled or hidden under it (the row
    // itself, its button, the whole row recycled): the nearest other control of the same row, else
    // the nearest row after it that takes the focus, else before it, among the rows realised and
    // the controls that stood there before (vexlorStoodBefore); null for none.
    QWidget *nearestStop(QWidget *gone) const;
    // A row that leaves (or is drawn anew) while it holds the keyboard focus hands it to the row
    // that takes its place: the first row from where it stood on that takes the focus, else the
    // nearest one before it; never to whatever Qt finds next in the window. `focusHeir` reads,
    // before the rows change, which row holds the focus and the nearest row before it that
    // `stays`; `handFocusOn` gives the focus on once the new rows are laid out.
    struct FocusHeir {
        QString focused;
        QString previous;
        bool byKeyboard = false;
    };
    FocusHeir focusHeir(const std::function<bool(const QString &)> &stays) const;
    void handFocusOn(const FocusHeir &heir);
    void adoptRow(QWidget *widget);

    RowFactory m_factory;
    std::vector<RowSpec> m_rows;
    VexlorRowSlots m_slots; // each row's index by its key
    VexlorRowHeights m_heights;
    std::vector<bool> m_measured;
    QHash<QString, Realised> m_realised;
    QHash<int, QList<QWidget *>> m_pool;
    std::function<QString()> m_initialKey; // set: the list is one Tab stop
    QString m_currentKey;
    bool m_leftBackwards = false; // Shift+Tab took the focus from a row out to the list
    RowStateMap m_rowStates;

    int m_offset = 0;
    int m_marginTop = 0;
    int m_marginBottom = 0;
    int m_marginSide = 0;
    int m_measuredWidth = -1;
    bool m_relayingForWidth = false;
    bool m_scrollBarInInset = false;
    int m_reconciled = 0;
    bool m_followsEnd = false;
    bool m_holdsEnd = false;
    bool m_settingScrollBar = false;
    bool m_laying = false;
    QVariantAnimation *m_animation = nullptr;
    QWidget *m_focusRing = nullptr;      // drawn over the rows, which cover the viewport
    QWidget *m_scrollBarInset = nullptr; // above the scroll bar's track
    int m_coveredTop = 0;                // its height: the strip over the list's top
    VexlorKeyboardFocusInView *m_keyboardFocus = nullptr;
    QPointer<QWidget> m_arrowsWatched;
    QMetaObject::Connection m_focusFollowing;
    std::unique_ptr<VexlorVirtualListAccessibleEvents> m_accessibleEvents;
    std::unique_ptr<VexlorVirtualListOrder> m_order; // Tab and accessible order of the rows shown
};

} // namespace vexlor
