#pragma once

#include <QSet>

#include <functional>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QWidget;

namespace vexlor {

// Keeps a virtual list's rows, for those who go through them without looking, in the order they
// stand on screen: Tab visits the controls of the rows shown top to bottom, after the list's own
// stops, and the row widgets are the viewport's children top to bottom, the order in which
// assistive technologies read a widget's children.
//
// The list realises, recycles and rebinds rows in any order, and rows move. It tells this keeper
// what happened to which row as it happens, and asks it to settle once the rows are laid out. A
// row realised or bound again takes its place beside the rows shown above it (the rows shown are
// in order then); only rows changing their order put every row shown in place again. Pooled widgets
// are hidden and keep whatever place they had.
class VexlorVirtualListOrder {
public:
    // The rows that have a widget now, as (index, widget), in any order.
    using Shown = std::function<std::vector<std::pair<int, QWidget *>>()>;

    VexlorVirtualListOrder(QAbstractScrollArea *list, Shown shown);

    // `widget` was realised for a row, from the pool or made now.
    void realised(QWidget *widget);
    // `widget` shows new content, which may have brought controls of its own.
    void rebound(QWidget *widget);
    // Rows shown changed their order among themselves.
    void reordered() { m_reordered = true; }

    // The rows are laid out: those noted since the last time take their places. Costs nothing when
    // nothing was noted.
    void settle();

private:
    using Rows = std::vector<std::pair<int, QWidget *>>;

    // The Tab stop the first row's stops follow: the list's own last one, or the last before the
    // list when it has none.
    QWidget *listStop() const;
    // Places the stops of `rows[at]` after those of the nearest row above that has any.
    void placeTabStops(const Rows &rows, size_t at);
    // Every row's stops after the list's, top to bottom.
    void placeAllTabStops(const Rows &rows);
    // Reorders the viewport's children so that the rows come in their order, moving the fewest.
    void stack(const Rows &rows);

    QAbstractScrollArea *m_list;
    Shown m_shown;
    QSet<QWidget *> m_placing; // rows whose Tab stops wait for their place
    bool m_unstacked = false;  // a row was realised since the last settle
    bool m_reordered = false;
};

// Which of `values` (distinct) to keep so that the kept ones ascend and the fewest are left out: the
// things that stay in place when things that changed their order are put back in order.
std::vector<bool> longestAscendingRun(const std::vector<int> &values);

} // namespace vexlor
