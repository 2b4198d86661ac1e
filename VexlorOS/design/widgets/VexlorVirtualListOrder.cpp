#include "VexlorOS/design/widgets/VexlorVirtualListOrder.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QWidget>

#include <algorithm>

namespace vexlor {

namespace {

// Whether Tab stops at `widget` itself (one with a focus proxy hands its turn on).
bool isTabStop(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The Tab stops among `row` and its descendants in the order of the focus chain: each run of the
// chain inside the row in turn (one run, unless the row gained a child after it took its place).
QList<QWidget *> tabStopsIn(QWidget *row)
{
    const auto inside = [row](const QWidget *widget) { return widget == row || row->isAncestorOf(widget); };
    QList<QWidget *> widgets = row->findChildren<QWidget *>();
    widgets.prepend(row);
    QList<QWidget *> stops;
    for (QWidget *head : std::as_const(widgets)) {
        if (inside(head->previousInFocusChain()))
            continue;
        for (QWidget *widget = head; inside(widget); widget = widget->nextInFocusChain()) {
            if (isTabStop(widget))
                stops.append(widget);
        }
    }
    return stops;
}

// Moves `stops` to follow `after` in the focus chain, one after the other.
void chain(QWidget *after, const QList<QWidget *> &stops)
{
    for (QWidget *stop : stops) {
        if (after)
            QWidget::setTabOrder(after, stop);
        after = stop;
    }
}

} // namespace

// Which of `values` (distinct) to keep so that the kept ones ascend and the fewest are left out.
std::vector<bool> longestAscendingRun(const std::vector<int> &values)
{
    std::vector<size_t> tails;                               // per length, the index ending the best run
    std::vector<size_t> previous(values.size(), size_t(-1)); // each value's predecessor in its run
    for (size_t i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](size_t tail, int value) { return values[tail] < value; });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> kept(values.size(), false);
    for (size_t i = tails.empty() ? size_t(-1) : tails.back(); i != size_t(-1); i = previous[i])
        kept[i] = true;
    return kept;
}

VexlorVirtualListOrder::VexlorVirtualListOrder(QAbstractScrollArea *list, Shown shown)
    : m_list(list), m_shown(std::move(shown))
{
}

void VexlorVirtualListOrder::realised(QWidget *widget)
{
    m_placing.insert(widget);
    m_unstacked = true;
}

void VexlorVirtualListOrder::rebound(QWidget *widget)
{
    m_placing.insert(widget);
}

void VexlorVirtualListOrder::settle()
{
    if (m_placing.isEmpty() && !m_unstacked && !m_reordered)
        return;
    Rows rows = m_shown();
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (m_reordered) {
        placeAllTabStops(rows);
    } else {
        // Top down, so that the rows above one have their places when it takes its own.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (m_placing.contains(rows[i].second))
                placeTabStops(rows, i);
        }
    }
    if (m_unstacked || m_reordered)
        stack(rows);
    m_placing.clear();
    m_unstacked = false;
    m_reordered = false;
}

// Qt puts a widget made now, or reparented into the window, at the end of the window's focus chain:
// after whatever the window gained since the list was made (a screen opened since, say). A pooled
// widget keeps the place of the row it showed last. Either way its Tab stops move to where the
// row stands: after the stops of the rows above it, or after the list's own.
QWidget *VexlorVirtualListOrder::listStop() const
{
    // The list's own stops (itself, a scroll bar) start its run of the chain.
    QWidget *const viewport = m_list->viewport();
    QWidget *after = nullptr;
    for (QWidget *own = m_list; own;) {
        if (isTabStop(own) && !viewport->isAncestorOf(own))
            after = own;
        own = own->nextInFocusChain();
        if (own == m_list || !m_list->isAncestorOf(own))
            own = nullptr;
    }
    for (QWidget *before = m_list->previousInFocusChain(); !after && before != m_list;
         before = before->previousInFocusChain()) {
        if (isTabStop(before) && !m_list->isAncestorOf(before))
            after = before;
    }
    return after;
}

void VexlorVirtualListOrder::placeTabStops(const Rows &rows, size_t at)
{
    const QList<QWidget *> stops = tabStopsIn(rows[at].second);
    if (stops.isEmpty())
        return;
    QWidget *after = nullptr;
    for (size_t above = at; above-- > 0 && !after;) {
        const QList<QWidget *> aboveStops = tabStopsIn(rows[above].second);
        if (!aboveStops.isEmpty())
            after = aboveStops.last();
    }
    if (!after)
        after = listStop();
    if (after)
        chain(after, stops);
}

void VexlorVirtualListOrder::placeAllTabStops(const Rows &rows)
{
    QWidget *after = listStop();
    for (const auto &[index, widget] : rows) {
        const QList<QWidget *> stops = tabStopsIn(widget);
        chain(after, stops);
        if (!stops.isEmpty())
            after = stops.last();
    }
}

// Assistive technologies read a widget's children in the order of its QObject children, which is
// the order they were made or stacked in, not where they stand. Each row out of order is stacked
// under the row after it, bottom up, so the rows already in order among themselves stay put.
void VexlorVirtualListOrder::stack(const Rows &rows)
{
    QWidget *const viewport = m_list->viewport();
    QHash<const QObject *, int> rank;
    rank.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].second->parentWidget() == viewport)
            rank.insert(rows[i].second, int(i));
    }
    std::vector<int> stacked; // the rows' ranks in the order of the viewport's children
    stacked.reserve(size_t(rank.size()));
    for (const QObject *child : viewport->children()) {
        if (const auto found = rank.constFind(child); found != rank.constEnd())
            stacked.push_back(*found);
    }
    if (std::is_sorted(stacked.begin(), stacked.end()))
        return;
    const std::vector<bool> keptAt = longestAscendingRun(stacked);
    std::vector<bool> kept(rows.size(), false);
    for (size_t i = 0; i < stacked.size(); ++i)
        kept[size_t(stacked[i])] = keptAt[i];
    QWidget *next = nullptr; // the row below, already in its place
    for (size_t i = rows.size(); i-- > 0;) {
        QWidget *widget = rows[i].second;
        if (!rank.contains(widget))
            continue;
        if (!kept[i]) {
            if (next)
                widget->stackUnder(next);
            else
                widget->raise();
        }
        next = widget;
    }
}

} // namespace vexlor
