#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorKeyboardFocusInView.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualListAccessible.h"
#include "VexlorOS/design/widgets/VexlorVirtualListOrder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The next control Tab (`forward`) or Shift+Tab gives the focus to from `from` in its window, as
// Qt's own chain has it; `from` itself (or null) when there is none.
QWidget *nextTabStop(QWidget *from, bool forward)
{
    QWidget *window = from->window();
    QWidget *next = from;
    do
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
    while (next && next != from &&
           !((next->focusPolicy() & Qt::TabFocus) && !next->focusProxy() && next->isEnabled() &&
             window->isAncestorOf(next) && next->isVisibleTo(window)));
    return next;
}

// The list's focus ring: a layer over the viewport that lets every click through to the rows.
class ListFocusRing : public QWidget {
public:
    explicit ListFocusRing(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        VexlorPainting::focusRing(painter, rect(), VexlorRadius::sm, true);
    }
};

} // namespace

VexlorVirtualList::VexlorVirtualList(RowFactory factory, QWidget *parent)
    : QAbstractScrollArea(parent), m_factory(std::move(factory))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(24);
    installVirtualListAccessibility();
    m_accessibleEvents = std::make_unique<VexlorVirtualListAccessibleEvents>(this);
    m_order = std::make_unique<VexlorVirtualListOrder>(this, [this] {
        std::vector<std::pair<int, QWidget *>> shown;
        shown.reserve(size_t(m_realised.size()));
        for (auto it = m_realised.cbegin(); it != m_realised.cend(); ++it) {
            if (const int index = indexOf(it.key()); index >= 0 && it->widget)
                shown.emplace_back(index, it->widget);
        }
        return shown;
    });
    // Measured heights hold for one text size: a new size measures every row again.
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
        if (!(aspects & VexlorTheme::Aspect::textScale))
            return;
        invalidateAll();
        layoutRows();
    });
    // A control of a row that the keyboard reaches (Tab goes to the rows just around the view too)
    // comes into view. Not for a press, which would move the control away from under the pointer
    // before its release.
    m_focusFollowing = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *focus) {
        // The row that holds the focus is seen by assistive technologies wherever it stands: one
        // it left out of view leaves them, one it comes to is there already.
        if ((old && viewport()->isAncestorOf(old)) || (focus && viewport()->isAncestorOf(focus)))
            m_accessibleEvents->rowsLaidOut();
        watchArrows(focus);
        // Focus that only came back (the window active again, a menu closed) leaves the rows where
        // the user scrolled them meanwhile.
        if (!focus || !viewport()->isAncestorOf(focus) || QApplication::mouseButtons() != Qt::NoButton ||
            vexlorFocusCameBack())
            return;
        revealFocus(focus);
    });
    // What the keyboard did to a row (a group that grew above the control pressed) lays the rows out
    // anew: the control stays in view.
    m_keyboardFocus = new VexlorKeyboardFocusInView(this, [this](QWidget *focus) { revealFocus(focus); });
}

// The rows go with the list after its own parts (the rows, their states) are gone, and pass the
// focus on as they go: nothing of the list answers that.
VexlorVirtualList::~VexlorVirtualList()
{
    disconnect(m_focusFollowing);
    watchArrows(nullptr);
    delete m_keyboardFocus;
}

// ---- heights ---------------------------------------------------------------------------------

int VexlorVirtualList::rowTop(int index) const
{
    return m_marginTop + m_heights.top(size_t(index));
}

int VexlorVirtualList::indexAt(int contentY) const
{
    return m_heights.indexAt(contentY - m_marginTop);
}

int VexlorVirtualList::contentHeight() const
{
    return m_marginTop + m_heights.total() + m_marginBottom;
}

int VexlorVirtualList::maxOffset() const
{
    return std::max(0, contentHeight() - viewport()->height());
}

int VexlorVirtualList::distanceToEnd() const
{
    return std::max(0, maxOffset() - m_offset);
}

// ---- rows ------------------------------------------------------------------------------------

int VexlorVirtualList::indexOf(const QString &key, int absent) const
{
    const int index = m_slots.indexOf(key);
    return index < 0 ? absent : index;
}

void VexlorVirtualList::setRows(std::vector<RowSpec> rows)
{
    std::vector<QString> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys[i] = rows[i].key;
    VexlorRowSlots slots;
    if (!slots.assign(keys)) {
        // Repeated keys become "<key>#2", "<key>#3"… so every row keeps a state of its own.
        QHash<QString, int> seen;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int count = ++seen[rows[i].key];
            if (count > 1)
                rows[i].key += u'#' + QString::number(count);
            keys[i] = rows[i].key;
        }
        slots.assign(keys);
    }

    const Anchor anchor = currentAnchor();
    const FocusHeir heir = focusHeir([&slots](const QString &key) { return slots.contains(key); });

    std::vector<int> heights;
    std::vector<bool> measured;
    const bool reordered = carryOverAll(rows, heights, measured);
    // Rows that left take their widgets and their state with them.
    for (const RowSpec &row : m_rows) {
        if (slots.contains(row.key))
            continue;
        if (m_realised.contains(row.key))
            recycle(row.key);
        m_rowStates.remove(row.key);
    }

    m_reconciled = int(rows.size());
    m_rows = std::move(rows);
    m_slots = std::move(slots);
    m_measured = std::move(measured);
    m_heights.assign(std::move(heights));
    if (reordered)
        m_order->reordered();
    layOutAt(anchor);
    handFocusOn(heir);
}

bool VexlorVirtualList::carryOverAll(const std::vector<RowSpec> &rows, std::vector<int> &heights,
                                     std::vector<bool> &measured)
{
    heights.assign(rows.size(), 0);
    measured.assign(rows.size(), false);
    bool reordered = false;
    for (size_t i = 0, shownBefore = 0; i < rows.size(); ++i) {
        const int old = indexOf(rows[i].key);
        reordered = reordered || (old >= 0 && size_t(old) < shownBefore);
        shownBefore = old >= 0 ? std::max(shownBefore, size_t(old)) : shownBefore;
        const auto [height, kept] = carryOver(rows[i], old);
        heights[i] = height;
        measured[i] = kept;
    }
    return reordered;
}

std::pair<int, bool> VexlorVirtualList::carryOver(const RowSpec &row, int old)
{
    if (old < 0)
        return {m_factory.estimatedHeight, false};
    const RowSpec &before = m_rows[size_t(old)];
    const std::pair<int, bool> kept{m_heights.height(size_t(old)), m_measured[size_t(old)] && before == row};
    const auto realised = m_realised.find(row.key);
    if (realised == m_realised.end())
        return kept;
    if (before.kind != row.kind) {
        recycle(row.key);
        m_accessibleEvents->rowChanged(row.key);
    } else if (before.payload != row.payload) {
        m_factory.bind(realised->widget, row);
        m_order->rebound(realised->widget); // controls the new content brought
        m_accessibleEvents->rowChanged(row.key);
    }
    return kept;
}

void VexlorVirtualList::replaceRows(int first, int count, std::vector<RowSpec> rows)
{
    const int size = int(m_rows.size());
    first = std::clamp(first, 0, size);
    count = std::clamp(count, 0, size - first);
    const int end = first + count;

    // A key held by a row outside the range, or by a row before it in `rows`, is taken: the row
    // gets the first free "<key>#n", which for rows at the end is the name setRows gives.
    QSet<QString> keys;
    keys.reserve(qsizetype(rows.size()));
    for (RowSpec &row : rows) {
        const QString base = row.key;
        for (int n = 2;; ++n) {
            const int at = indexOf(row.key);
            if ((at < 0 || (at >= first && at < end)) && !keys.contains(row.key))
                break;
            row.key = base + u'#' + QString::number(n);
        }
        keys.insert(row.key);
    }

    const Anchor anchor = currentAnchor();
    const FocusHeir heir = focusHeir([&](const QString &key) {
        const int at = indexOf(key);
        return at < first || at >= end || keys.contains(key);
    });

    // Every key of `rows` is new or held by a row of the range.
    std::vector<int> heights;
    std::vector<bool> measured;
    const bool reordered = carryOverAll(rows, heights, measured);
    for (int i = first; i < end; ++i) {
        const QString &key = m_rows[size_t(i)].key;
        if (keys.contains(key))
            continue;
        // A row that left takes its widget and its state with it.
        if (m_realised.contains(key))
            recycle(key);
        m_rowStates.remove(key);
    }

    m_reconciled = int(rows.size());
    std::vector<QString> added(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        added[i] = rows[i].key;
    m_slots.replace(size_t(first), size_t(count), added);
    m_heights.replace(size_t(first), size_t(count), heights);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
    m_rows.insert(m_rows.begin() + first, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    m_measured.erase(m_measured.begin() + first, m_measured.begin() + end);
    m_measured.insert(m_measured.begin() + first, measured.begin(), measured.end());

    if (reordered)
        m_order->reordered();
    layOutAt(anchor);
    handFocusOn(heir);
}

void VexlorVirtualList::syncRows(const RowSource &source)
{
    const int shown = int(m_rows.size());
    const int count = std::max(source.count, 0);
    int head = 0;
    while (head < shown && head < count && source.shows(head, m_rows[size_t(head)]))
        ++head;
    int tail = 0;
    while (tail < shown - head && tail < count - head &&
           source.shows(count - 1 - tail, m_rows[size_t(shown - 1 - tail)]))
        ++tail;
    if (head + tail == shown && head + tail == count) {
        m_reconciled = 0;
        return;
    }
    if (shown == count && moveIfRotated(source, head, shown - head - tail))
        return;
    std::vector<RowSpec> between;
    between.reserve(size_t(count - head - tail));
    for (int i = head; i < count - tail; ++i) {
        const int at = indexOf(source.key(i));
        if (at >= 0 && source.shows(i, m_rows[size_t(at)]))
            between.push_back(m_rows[size_t(at)]);
        else
            between.push_back(source.spec(i));
    }
    replaceRows(head, shown - head - tail, std::move(between));
}

bool VexlorVirtualList::moveIfRotated(const RowSource &source, int first, int length)
{
    if (length < 2)
        return false;
    const int last = first + length - 1;
    // Moved up: the range's last row comes first, the others one further down.
    if (source.key(first) == m_rows[size_t(last)].key) {
        for (int i = first + 1; i <= last; ++i) {
            if (!source.shows(i, m_rows[size_t(i - 1)]))
                return false;
        }
        const RowSpec &moved = m_rows[size_t(last)];
        moveRow(last, first, source.shows(first, moved) ? moved : source.spec(first));
        return true;
    }
    // Moved down: the range's first row comes last, the others one further up.
    if (source.key(last) == m_rows[size_t(first)].key) {
        for (int i = first; i < last; ++i) {
            if (!source.shows(i, m_rows[size_t(i + 1)]))
                return false;
        }
        const RowSpec &moved = m_rows[size_t(first)];
        moveRow(first, last, source.shows(last, moved) ? moved : source.spec(last));
        return true;
    }
    return false;
}

void VexlorVirtualList::moveRow(int from, int to)
{
    const int size = int(m_rows.size());
    if (from < 0 || from >= size || to < 0 || to >= size)
        return;
    moveRow(from, to, m_rows[size_t(from)]);
}

void VexlorVirtualList::moveRow(int from, int to, RowSpec row)
{
    const Anchor anchor = currentAnchor();

    const auto [height, kept] = carryOver(row, from);
    const size_t at = size_t(from);
    m_rows[at] = std::move(row);
    m_heights.set(at, height);
    m_measured[at] = kept;
    const auto rotate = [&](auto &values) {
        const auto begin = values.begin();
        if (from > to)
            std::rotate(begin + to, begin + from, begin + from + 1);
        else
            std::rotate(begin + from, begin + from + 1, begin + to + 1);
    };
    rotate(m_rows);
    rotate(m_measured);
    m_heights.move(size_t(from), size_t(to));
    m_slots.move(size_t(from), size_t(to));
    m_reconciled = std::abs(to - from) + 1;

    // A row without a widget comes into view, if it does, as any new row: the rows shown keep
    // their order among themselves.
    if (m_realised.contains(m_rows[size_t(to)].key))
        m_order->reordered();
    layOutAt(anchor);
}

VexlorVirtualList::RowSource VexlorVirtualList::sourceOf(const std::vector<RowSpec> &rows)
{
    RowSource source;
    source.count = int(rows.size());
    source.key = [&rows](int index) { return rows[size_t(index)].key; };
    source.shows = [&rows](int index, const RowSpec &shown) { return rows[size_t(index)] == shown; };
    source.spec = [&rows](int index) { return rows[size_t(index)]; };
    return source;
}

void VexlorVirtualList::updateRow(const QString &key, const QVariant &payload)
{
    const int found = indexOf(key);
    if (found >= 0)
        updateRows({{found, payload}});
}

void VexlorVirtualList::updateRows(const std::vector<std::pair<int, QVariant>> &payloads)
{
    const bool atEnd = m_followsEnd && distanceToEnd() == 0;
    bool changed = false;
    for (const auto &[index, payload] : payloads) {
        if (index < 0 || size_t(index) >= m_rows.size())
            continue;
        RowSpec &row = m_rows[size_t(index)];
        if (row.payload == payload)
            continue;
        changed = true;
        row.payload = payload;
        m_measured[size_t(index)] = false;
        if (const auto realised = m_realised.constFind(row.key); realised != m_realised.constEnd()) {
            m_factory.bind(realised->widget, row);
            m_order->rebound(realised->widget); // controls the new content brought
            m_accessibleEvents->rowChanged(row.key);
        }
    }
    if (!changed)
        return;
    layoutRows();
    if (atEnd)
        jumpTo(maxOffset());
}

QWidget *VexlorVirtualList::rowWidget(const QString &key) const
{
    const auto found = m_realised.constFind(key);
    return found == m_realised.constEnd() ? nullptr : found->widget.data();
}

QList<QWidget *> VexlorVirtualList::realisedRows() const
{
    QList<QWidget *> widgets;
    for (const Realised &realised : m_realised)
        widgets.append(realised.widget);
    return widgets;
}

VexlorVirtualList::Anchor VexlorVirtualList::currentAnchor() const
{
    return {topRow(), m_followsEnd && distanceToEnd() == 0};
}

bool VexlorVirtualList::holdsEndNow() const
{
    if (!m_followsEnd && !m_holdsEnd)
        return false;
    if (distanceToEnd() == 0)
        return true;
    // A scroll on its way to the end is there already as far as heights go: its end, taken before
    // a row changed, would leave the view short of the new end.
    return m_animation && m_animation->state() == QAbstractAnimation::Running &&
           m_animation->endValue().toInt() >= maxOffset();
}

void VexlorVirtualList::layOutAt(const Anchor &anchor)
{
    if (anchor.top && indexOf(anchor.top->first) >= 0)
        m_offset = rowTop(indexOf(anchor.top->first)) - anchor.top->second;
    if (anchor.atEnd) {
        // At the end already: where a scroll on its way would go, or short of it.
        stopScrolling();
        m_offset = maxOffset();
    }
    layoutRows();
}

std::optional<std::pair<QString, int>> VexlorVirtualList::topRow() const
{
    if (m_rows.empty())
        return std::nullopt;
    const int index = indexAt(m_offset);
    return std::pair{m_rows[size_t(index)].key, rowTop(index) - m_offset};
}

QStringList VexlorVirtualList::visibleKeys() const
{
    QStringList keys;
    if (m_rows.empty())
        return keys;
    const int bottom = m_offset + viewport()->height();
    for (int i = indexAt(m_offset); i < int(m_rows.size()) && rowTop(i) < bottom; ++i) {
        if (rowTop(i) + m_heights.height(size_t(i)) > m_offset && m_realised.contains(m_rows[size_t(i)].key))
            keys.append(m_rows[size_t(i)].key);
    }
    return keys;
}

QString VexlorVirtualList::focusedKey() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || !viewport()->isAncestorOf(focus))
        return {};
    for (auto it = m_realised.cbegin(); it != m_realised.cend(); ++it)
        if (it->widget && holdsFocus(it->widget))
            return it.key();
    return {};
}

QStringList VexlorVirtualList::accessibleKeys() const
{
    QStringList keys = visibleKeys();
    const QString focused = focusedKey();
    if (focused.isEmpty() || keys.contains(focused))
        return keys;
    // Scrolled away or pushed off by new rows, the row stays where the keyboard is: a reader that
    // lost it would find no focus at all.
    const int index = indexOf(focused);
    qsizetype at = 0;
    while (at < keys.size() && indexOf(keys.at(at)) < index)
        ++at;
    keys.insert(at, focused);
    return keys;
}

void VexlorVirtualList::invalidateRow(const QString &key)
{
    const int found = indexOf(key);
    if (found < 0)
        return;
    m_measured[size_t(found)] = false;
    layoutRows();
}

void VexlorVirtualList::invalidateRow(const QString &key, int from, int grown)
{
    const int found = indexOf(key);
    if (found < 0)
        return;
    Anchor anchor = currentAnchor();
    // A view holding its end stays there (layoutRows), not where it stood in the row.
    const bool shifts =
        grown != 0 && !holdsEndNow() && anchor.top && anchor.top->first == key && -anchor.top->second > from;
    m_measured[size_t(found)] = false;
    layoutRows();
    if (!shifts)
        return;
    // The top row changed above the view's top: what stood there moved by as much within it.
    anchor.top->second -= grown;
    layOutAt(anchor);
}

void VexlorVirtualList::invalidateAll()
{
    std::fill(m_measured.begin(), m_measured.end(), false);
}

void VexlorVirtualList::setContentMargins(int top, int bottom, int horizontal)
{
    m_marginTop = top;
    m_marginBottom = bottom;
    m_marginSide = horizontal;
    m_measuredWidth = -1;
    layoutRows();
}

void VexlorVirtualList::setScrollBarTopInset(int pixels)
{
    if (!m_scrollBarInset) {
        m_scrollBarInset = new QWidget;
        addScrollBarWidget(m_scrollBarInset, Qt::AlignTop);
    }
    m_scrollBarInset->setFixedHeight(pixels);
    m_coveredTop = std::max(0, pixels);
    m_keyboardFocus->setCoveredTop(m_coveredTop);
}

void VexlorVirtualList::setSpacing(int spacing)
{
    m_heights.setSpacing(spacing);
    layoutRows();
}

// ---- realising -------------------------------------------------------------------------------

bool VexlorVirtualList::holdsFocus(const QWidget *widget) const
{
    // The window's own focus: a row keeps it while another window is in front too, where the
    // application's focus is.
    const QWidget *focus = window()->focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

VexlorVirtualList::FocusHeir VexlorVirtualList::focusHeir(const std::function<bool(const QString &)> &stays) const
{
    FocusHeir heir;
    for (auto realised = m_realised.cbegin(); realised != m_realised.cend(); ++realised)
        if (realised->widget && holdsFocus(realised->widget))
            heir.focused = realised.key();
    const int at = indexOf(heir.focused);
    if (at < 0)
        return {};
    // Focus that came by the keyboard shows its ring on the heir too.
    const auto *button = qobject_cast<const VexlorButtonBase *>(QApplication::focusWidget());
    heir.byKeyboard = button && button->showsFocusRing();
    for (int before = at - 1; before >= 0 && heir.previous.isEmpty(); --before)
        if (stays(m_rows[size_t(before)].key))
            heir.previous = m_rows[size_t(before)].key;
    return heir;
}

void VexlorVirtualList::handFocusOn(const FocusHeir &heir)
{
    if (heir.focused.isEmpty())
        return;
    if (QWidget *kept = rowWidget(heir.focused); kept && holdsFocus(kept))
        return;
    // The row itself when it stayed (drawn anew as another kind); else the first row that takes
    // the focus from where it stood on, else the nearest one before it.
    int start = indexOf(heir.focused);
    if (start < 0)
        start = heir.previous.isEmpty() ? 0 : indexOf(heir.previous) + 1;
    QWidget *row = nextFocusableRow(start, 1);
    if (!row && start > 0)
        row = nextFocusableRow(start - 1, -1);
    // No row left that takes it (the last project archived): the stop before the list, beside it
    // in its own part of the window, not whatever follows the list in the window's Tab order.
    for (QWidget *before = previousInFocusChain(); !row && before && before != this;
         before = before->previousInFocusChain())
        if (!isAncestorOf(before) && before->isVisible() && before->isEnabled() &&
            (before->focusPolicy() & Qt::TabFocus) && !before->focusProxy())
            row = before;
    if (row)
        row->setFocus(heir.byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

QWidget *VexlorVirtualList::realise(int index)
{
    const RowSpec &row = m_rows[size_t(index)];
    if (const auto found = m_realised.constFind(row.key); found != m_realised.constEnd())
        return found->widget;
    QList<QWidget *> &pool = m_pool[row.kind];
    QWidget *widget = pool.isEmpty() ? m_factory.create(row.kind, viewport()) : pool.takeLast();
    if (m_initialKey)
        adoptRow(widget);
    m_factory.bind(widget, row);
    m_order->realised(widget);
    // In its place at the rows' width before it shows: a widget shown at a size of its own lays
    // its content out at that size first (a long text at a few dozen pixels, line by line).
    widget->setGeometry(m_marginSide, rowTop(index) - m_offset, std::max(0, m_measuredWidth),
                        m_heights.height(size_t(index)));
    widget->show();
    m_realised.insert(row.key, {widget, row.kind});
    return widget;
}

void VexlorVirtualList::recycle(const QString &key)
{
    const Realised realised = m_realised.take(key);
    if (!realised.widget)
        return;
    realised.widget->hide();
    if (m_factory.unbind)
        m_factory.unbind(realised.widget);
    m_pool[realised.kind].append(realised.widget);
}

// Rows out of [first, last] go back to their pool, except one that holds the keyboard focus.
void VexlorVirtualList::recycleOutside(int first, int last)
{
    const QStringList keys = m_realised.keys();
    for (const QString &key : keys) {
        const int index = indexOf(key);
        if (index >= first && index <= last)
            continue;
        if (index >= 0 && holdsFocus(m_realised.value(key).widget))
            continue;
        recycle(key);
    }
}

int VexlorVirtualList::rowWidth() const
{
    // One width whether the scroll bar shows or not: its coming, as the rows measured first turn
    // out longer than the view, would measure every row again. The bar then takes its room from
    // the trailing inset, never from under a row.
    if (m_scrollBarInInset && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        return std::max(0, std::min(contentsRect().width() - 2 * m_marginSide, viewport()->width() - m_marginSide));
    return std::max(0, viewport()->width() - 2 * m_marginSide);
}

int VexlorVirtualList::measure(int index, QWidget *widget) const
{
    const int width = m_measuredWidth;
    if (m_factory.measure) {
        if (const std::optional<int> measured = m_factory.measure(m_rows[size_t(index)], width))
            return std::max(*measured, 0);
    }
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max({height, widget->minimumHeight(), 0});
}

void VexlorVirtualList::layoutRows()
{
    if (m_laying)
        return;
    m_laying = true;
    const int width = rowWidth();
    // A list scrolled to its end keeps its end when its width changes (its own scroll bar coming
    // in, a narrower window): every row is measured again, and holding the top row in place would
    // push the end out of view by what the rows grew. A long answer standing at the top of the
    // view grew by screens, and the conversation opened in its middle.
    bool keepsEnd = false;
    if (width != m_measuredWidth) {
        keepsEnd = m_measuredWidth >= 0 && m_offset > 0 && distanceToEnd() == 0;
        m_measuredWidth = width;
        invalidateAll();
    }

    // Measuring can change heights above the top row; the top row keeps its place meanwhile, unless
    // the list holds its end: then the end keeps its place, whichever row grew or shrank.
    const std::optional<std::pair<QString, int>> top = topRow();
    const bool holdsEnd = holdsEndNow();
    bool resized = false;
    int first = 0;
    int last = -1;
    for (int pass = 0; pass < 4; ++pass) {
        m_offset = std::clamp(m_offset, 0, maxOffset());
        const int viewHeight = viewport()->height();
        // Half a viewport on either side: the rows next to come into view are ready, and a jump
        // (new rows at the end, a scroll to a row) realises little more than what it shows.
        first = m_rows.empty() ? 0 : indexAt(m_offset - viewHeight / 2);
        last = m_rows.empty() ? -1 : indexAt(m_offset + viewHeight + viewHeight / 2);
        recycleOutside(first, last); // first, so the rows coming into view reuse their widgets
        bool changed = false;
        for (int i = first; i <= last; ++i) {
            QWidget *widget = realise(i);
            if (m_measured[size_t(i)])
                continue;
            const int height = measure(i, widget);
            m_measured[size_t(i)] = true;
            if (height != m_heights.height(size_t(i))) {
                m_heights.set(size_t(i), height);
                changed = true;
            }
        }
        resized = resized || changed;
        if (keepsEnd || (holdsEnd && resized))
            m_offset = maxOffset();
        else if (top && indexOf(top->first) >= 0)
            m_offset = rowTop(indexOf(top->first)) - top->second;
        if (!changed)
            break;
    }
    m_offset = std::clamp(m_offset, 0, maxOffset());
    // At the new end: a scroll on its way would pull the view back to the old one.
    if (holdsEnd && resized)
        stopScrolling();

    recycleOutside(first, last);
    for (auto it = m_realised.cbegin(); it != m_realised.cend(); ++it) {
        const int index = indexOf(it.key(), 0);
        it->widget->setGeometry(m_marginSide, rowTop(index) - m_offset, width, m_heights.height(size_t(index)));
    }
    syncScrollBar();
    m_order->settle();
    m_laying = false;
    m_accessibleEvents->rowsLaidOut();
    // The scroll bar came or went while the rows were placed: they take the width left to them.
    // Once: rows that need the bar only while it is hidden would otherwise take turns for ever.
    if (!m_relayingForWidth && rowWidth() != m_measuredWidth) {
        m_relayingForWidth = true;
        layoutRows();
        m_relayingForWidth = false;
    }
}

// ---- scrolling -------------------------------------------------------------------------------

void VexlorVirtualList::syncScrollBar()
{
    m_settingScrollBar = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, maxOffset());
    bar->setPageStep(viewport()->height());
    bar->setValue(m_offset);
    m_settingScrollBar = false;
}

void VexlorVirtualList::setOffset(int offset)
{
    m_offset = std::clamp(offset, 0, maxOffset());
    layoutRows();
}

void VexlorVirtualList::stopScrolling()
{
    if (m_animation && m_animation->state() != QAbstractAnimation::Stopped)
        m_animation->stop();
}

// A scroll still on its way would carry on from where it stood at its next frame, pulling the view
// back from where it was just put.
void VexlorVirtualList::jumpTo(int offset)
{
    stopScrolling();
    setOffset(offset);
}

void VexlorVirtualList::scrollContentsBy(int, int dy)
{
    if (m_settingScrollBar || dy == 0)
        return;
    if (m_animation)
        m_animation->stop();
    m_offset = verticalScrollBar()->value();
    layoutRows();
    Q_EMIT userScrolled(-dy);
}

void VexlorVirtualList::scrollToKey(const QString &key, Align align, bool animated)
{
    // The owner moves the view: the keyboard's control no longer holds it.
    m_keyboardFocus->letGo();
    scrollTo(key, align, animated);
}

void VexlorVirtualList::scrollTo(const QString &key, Align align, bool animated)
{
    const int index = indexOf(key);
    if (index < 0)
        return;
    const auto target = [&] {
        if (align == Align::Top)
            return rowTop(index);
        const bool lastRow = index + 1 == int(m_rows.size());
        return rowTop(index) + m_heights.height(size_t(index)) + (lastRow ? m_marginBottom : 0) - viewport()->height();
    };
    if (!animated) {
        jumpTo(target());
        jumpTo(target()); // the first layout measured the row; place it by its real height
        return;
    }
    if (!m_animation) {
        // The transcript's scroll: ease-out over 0.16 s.
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(VexlorMotion::quick.durationMs);
        m_animation->setEasingCurve(vexlorEasingCurve(VexlorMotion::quick.curve));
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { setOffset(value.toInt()); });
    }
    if (m_animation->state() == QAbstractAnimation::Running) {
        // A scroll still on its way lands where it was going before the next one starts. Rows that
        // arrive faster than a scroll takes would otherwise each start from further behind, and
        // the newest one would wait below the fold for several frames before it shows.
        m_animation->stop();
        setOffset(m_animation->endValue().toInt());
    }
    {
        // A finished animation stands at its end: a new end would move the rows there at once, only
        // for the start to bring them back, each a layout of the rows around.
        const QSignalBlocker quiet(m_animation);
        m_animation->setStartValue(m_offset);
        m_animation->setEndValue(std::clamp(target(), 0, maxOffset()));
    }
    m_animation->start();
}

void VexlorVirtualList::scrollToEnd(bool animated)
{
    if (!m_rows.empty())
        scrollToKey(m_rows.back().key, Align::Bottom, animated);
}

void VexlorVirtualList::revealFocus(QWidget *focus)
{
    // Scrolled just far enough, its top first when it is taller than the view; of a control the
    // keyboard moves about inside (an answer's links), the part the keyboard is on. Its top stays
    // below the strip the owner lays over the list's top (a pill over the corner would hide a
    // message's bubble and its focus ring).
    const QRect part = VexlorKeyboardFocusInView::keyboardRect(focus);
    const QRect box(focus->mapTo(viewport(), part.topLeft()), part.size());
    const int top = std::min(m_coveredTop, viewport()->height() / 2);
    int delta = 0;
    if (box.bottom() >= viewport()->height())
        delta = box.bottom() + 1 - viewport()->height();
    if (box.top() - delta < top)
        delta = box.top() - top;
    if (delta != 0)
        jumpTo(m_offset + delta);
}

bool VexlorVirtualList::focusNextPrevChild(bool next)
{
    // A control of a row disabled or hidden under the focus (a row out of use while it loads, a
    // button giving way to another) leaves it in the list, where it was.
    if (vexlorCarryFocusOn(this, [this](QWidget *gone) { return nearestStop(gone); }))
        return true;
    // Tab goes on from where the focus is, also from a row scrolled away or pushed off by new rows:
    // the rows around it come back first, so that the next stop is the control beside it, not the
    // first one in view nor what follows the list.
    if (QWidget *focus = QApplication::focusWidget(); focus && focus->isVisible() && viewport()->isAncestorOf(focus)) {
        revealFocus(focus);
        if (QWidget *stop = stopPastRowsLaidOut(focus, next)) {
            stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

QWidget *VexlorVirtualList::stopPastRowsLaidOut(QWidget *focus, bool next)
{
    // A one-stop list is left by Tab from its rows.
    if (m_initialKey || !m_factory.takesFocus)
        return nullptr;
    // Where the window's Tab order goes from here: to a control of a row laid out, as it is.
    QWidget *chained = nextTabStop(focus, next);
    if (!chained || chained == focus || viewport()->isAncestorOf(chained))
        return nullptr;
    int at = -1;
    for (auto it = m_realised.cbegin(); it != m_realised.cend() && at < 0; ++it)
        if (it->widget && holdsFocus(it->widget))
            at = indexOf(it.key());
    if (at < 0)
        return nullptr;
    // The rows laid out had their turn; of the others, only one that holds a control is laid out.
    const int step = next ? 1 : -1;
    const int before = m_offset;
    bool moved = false;
    for (int index = at + step; index >= 0 && index < int(m_rows.size()); index += step) {
        const RowSpec &spec = m_rows[size_t(index)];
        QWidget *row = rowWidget(spec.key);
        if (!row) {
            if (!m_factory.takesFocus(spec))
                continue;
            scrollTo(spec.key, next ? Align::Bottom : Align::Top, false);
            moved = true;
            row = rowWidget(spec.key);
        }
        if (QWidget *stop = next ? rowStop(row) : lastRowStop(row))
            return stop;
    }
    if (moved)
        jumpTo(before);
    return nullptr;
}

QWidget *VexlorVirtualList::nearestStop(QWidget *gone) const
{
    int at = -1;
    QWidget *row = nullptr;
    for (auto it = m_realised.cbegin(); it != m_realised.cend() && !row; ++it)
        if (it->widget && (it->widget == gone || it->widget->isAncestorOf(gone))) {
            row = it->widget;
            at = indexOf(it.key());
        }
    if (!row || at < 0)
        return nullptr;
    if (row != gone)
        if (QWidget *stop = vexlorNearestStop(row, gone))
            return stop;
    const auto realisedStop = [this](int index) -> QWidget * {
        QWidget *stop = rowStop(rowWidget(m_rows[size_t(index)].key));
        return vexlorStoodBefore(stop) ? stop : nullptr;
    };
    for (int index = at + 1; index < int(m_rows.size()); ++index)
        if (QWidget *stop = realisedStop(index))
            return stop;
    for (int index = at - 1; index >= 0; --index)
        if (QWidget *stop = realisedStop(index))
            return stop;
    return nullptr;
}

void VexlorVirtualList::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool paging = key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (paging && plain && pageFocus(key)) {
        event->accept();
        return;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && plain && enterRows(key == Qt::Key_Down)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool VexlorVirtualList::enterRows(bool down)
{
    // Only where the arrow has nothing to scroll: while the view can move that way, the arrows read
    // on through it (a transcript is read so), and the rows' own arrows move among them once one
    // holds the focus.
    if (QApplication::focusWidget() != this)
        return false;
    const QScrollBar *bar = verticalScrollBar();
    if (down ? bar->value() < bar->maximum() : bar->value() > bar->minimum())
        return false;
    // From the list's own stop into its rows, as a list's arrows go: Down to the first row in view
    // that takes the focus, Up to the last.
    if (m_rows.empty())
        return false;
    const int height = viewport()->height();
    const int last = int(m_rows.size()) - 1;
    const int first = std::clamp(indexAt(down ? m_offset : m_offset + std::max(0, height - 1)), 0, last);
    const auto inView = [&](int index) {
        return rowTop(index) < m_offset + height && rowTop(index) + m_heights.height(size_t(index)) > m_offset;
    };
    for (int index = first; index >= 0 && index <= last && inView(index); index += down ? 1 : -1) {
        if (QWidget *stop = rowStop(rowWidget(m_rows[size_t(index)].key))) {
            stop->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            // A row the view's edge cuts comes wholly into view.
            revealFocus(stop);
            return true;
        }
    }
    return false;
}

QWidget *VexlorVirtualList::rowStop(QWidget *row) const
{
    if (!row || !row->isVisible() || !row->isEnabled())
        return nullptr;
    // A one-stop list's rows take the focus by a click and by its arrows alone.
    if (m_initialKey ? row->focusPolicy() != Qt::NoFocus : bool(row->focusPolicy() & Qt::TabFocus))
        return row;
    for (QWidget *next = row->nextInFocusChain(); next && next != row; next = next->nextInFocusChain())
        if (row->isAncestorOf(next) && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
            !next->focusProxy())
            return next;
    return nullptr;
}

QWidget *VexlorVirtualList::lastRowStop(QWidget *row) const
{
    if (!row || !row->isVisible() || !row->isEnabled())
        return nullptr;
    QWidget *last = nullptr;
    for (QWidget *next = row->nextInFocusChain(); next && next != row; next = next->nextInFocusChain())
        if (row->isAncestorOf(next) && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
            !next->focusProxy())
            last = next;
    if (last)
        return last;
    return (row->focusPolicy() & Qt::TabFocus) ? row : nullptr;
}

bool VexlorVirtualList::pageFocus(int key)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !viewport()->isAncestorOf(focus) || m_rows.empty())
        return false;
    // Where the focused row stands in the view, which the row after the page takes.
    int at = -1;
    for (auto it = m_realised.cbegin(); it != m_realised.cend() && at < 0; ++it)
        if (it->widget && holdsFocus(it->widget))
            at = indexOf(it.key());
    const int height = viewport()->height();
    const int place = at >= 0 ? std::clamp(rowTop(at) - m_offset, 0, std::max(0, height - 1)) : 0;
    const int before = m_offset;
    // The user's scroll, as the scroll bar's own keys make it.
    QScrollBar *bar = verticalScrollBar();
    const int page = key == Qt::Key_PageDown ? bar->pageStep() : key == Qt::Key_PageUp ? -bar->pageStep() : 0;
    stopScrolling();
    switch (key) {
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    default:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    }
    const int last = int(m_rows.size()) - 1;
    // A page on from where the focused row stood, kept in the view: near either end the view moves
    // less than a page (or not at all), and the focus still goes a page, as far as the view's edge.
    const int paged = std::clamp(before + place + page, m_offset, m_offset + std::max(0, height - 1));
    const int from = key == Qt::Key_Home ? 0 : key == Qt::Key_End ? last : std::clamp(indexAt(paged), 0, last);
    const bool downFirst = key == Qt::Key_PageDown || key == Qt::Key_Home;
    // The nearest row in view from there that takes the focus: on in the paging's direction first.
    const auto inView = [&](int index) {
        return rowTop(index) < m_offset + height && rowTop(index) + m_heights.height(size_t(index)) > m_offset;
    };
    QWidget *target = nullptr;
    for (const int step : {downFirst ? 1 : -1, downFirst ? -1 : 1})
        for (int index = from; !target && index >= 0 && index <= last && inView(index); index += step)
            target = rowStop(rowWidget(m_rows[size_t(index)].key));
    if (target && target != focus)
        target->setFocus(vexlorFocusReason(target, true));
    return true;
}

bool VexlorVirtualList::showsFocusRing() const
{
    return m_focusRing && m_focusRing->isVisible() && hasFocus();
}

void VexlorVirtualList::setOneTabStop(std::function<QString()> initialKey)
{
    m_initialKey = initialKey ? std::move(initialKey) : [] { return QString(); };
    // Reached by Tab only: a click lands on a row, or on nothing.
    setFocusPolicy(Qt::TabFocus);
    for (const Realised &realised : std::as_const(m_realised))
        if (realised.widget)
            adoptRow(realised.widget);
    for (const QList<QWidget *> &pool : std::as_const(m_pool))
        for (QWidget *widget : pool)
            adoptRow(widget);
}

void VexlorVirtualList::adoptRow(QWidget *widget)
{
    if (widget->property("vexlorListRow").toBool())
        return;
    widget->setProperty("vexlorListRow", true);
    if (widget->focusPolicy() & Qt::TabFocus)
        widget->setFocusPolicy(Qt::ClickFocus);
    widget->installEventFilter(this);
}

QWidget *VexlorVirtualList::focusableRow(int index, Align edge)
{
    if (index < 0 || index >= int(m_rows.size()))
        return nullptr;
    const QString key = m_rows[size_t(index)].key;
    if (!rowWidget(key))
        scrollTo(key, edge, false);
    QWidget *widget = rowWidget(key);
    return widget && widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() ? widget : nullptr;
}

QWidget *VexlorVirtualList::nextFocusableRow(int index, int step)
{
    for (; index >= 0 && index < int(m_rows.size()); index += step)
        if (QWidget *widget = focusableRow(index, step > 0 ? Align::Bottom : Align::Top))
            return widget;
    return nullptr;
}

void VexlorVirtualList::watchArrows(QWidget *focus)
{
    if (m_arrowsWatched == focus)
        return;
    if (m_arrowsWatched)
        m_arrowsWatched->removeEventFilter(this);
    m_arrowsWatched = nullptr;
    // The rows of a one-stop list take their arrows from the list already (adoptRow).
    if (!focus || m_initialKey || !viewport()->isAncestorOf(focus))
        return;
    m_arrowsWatched = focus;
    focus->installEventFilter(this);
}

bool VexlorVirtualList::keepsArrowIn(QWidget *focus, const QKeyEvent *key) const
{
    const bool down = key->key() == Qt::Key_Down;
    if ((!down && key->key() != Qt::Key_Up) || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A button goes on with its arrows as Tab and Shift+Tab go (one of a set of choices moves
    // among its set, and an editor keeps its arrows for its text): within the list they go from
    // control to control, but at either end the focus stays, never taken to whatever comes next in
    // the window (the start pane's picker below the sidebar's last row).
    const auto *button = qobject_cast<const QAbstractButton *>(focus);
    if (!button || button->autoExclusive() || button->group())
        return false;
    QWidget *next = nextTabStop(focus, down);
    return !next || next == focus || !viewport()->isAncestorOf(next);
}

bool VexlorVirtualList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == m_arrowsWatched &&
        keepsArrowIn(m_arrowsWatched, static_cast<QKeyEvent *>(event)))
        return true;
    if (!m_initialKey || !watched->isWidgetType() || static_cast<QWidget *>(watched)->parentWidget() != viewport())
        return QAbstractScrollArea::eventFilter(watched, event);
    auto *row = static_cast<QWidget *>(watched);
    const auto keyOf = [this](const QWidget *widget) {
        for (auto it = m_realised.cbegin(); it != m_realised.cend(); ++it)
            if (it->widget == widget)
                return it.key();
        return QString();
    };
    switch (event->type()) {
    case QEvent::FocusIn:
        m_leftBackwards = false;
        if (const QString key = keyOf(row); !key.isEmpty())
            m_currentKey = key;
        break;
    case QEvent::FocusOut:
        m_leftBackwards = static_cast<QFocusEvent *>(event)->reason() == Qt::BacktabFocusReason;
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool down = key->key() == Qt::Key_Down;
        if ((!down && key->key() != Qt::Key_Up) || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            break;
        // At either end the focus stays where it is.
        const int index = indexOf(keyOf(row));
        if (index >= 0)
            if (QWidget *next = nextFocusableRow(index + (down ? 1 : -1), down ? 1 : -1))
                next->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void VexlorVirtualList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (m_initialKey && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        // Shift+Tab from a row passes over the list to the stop before it.
        if (std::exchange(m_leftBackwards, false) && reason == Qt::BacktabFocusReason) {
            QWidget::focusNextPrevChild(false);
            return;
        }
        QWidget *target = nullptr;
        for (const QString &key : {m_currentKey, m_initialKey()})
            if (!target && !key.isEmpty())
                target = focusableRow(indexOf(key), Align::Top);
        if (!target)
            target = nextFocusableRow(0, 1);
        if (target) {
            target->setFocus(reason);
            return;
        }
    }
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
        return;
    if (!m_focusRing)
        m_focusRing = new ListFocusRing(this);
    m_focusRing->setGeometry(viewport()->geometry());
    m_focusRing->raise();
    m_focusRing->show();
}

void VexlorVirtualList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (m_focusRing)
        m_focusRing->hide();
}

void VexlorVirtualList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_focusRing)
        m_focusRing->setGeometry(viewport()->geometry());
    const bool atEnd = m_followsEnd && distanceToEnd() == 0;
    layoutRows();
    if (atEnd)
        jumpTo(maxOffset());
}

bool VexlorVirtualList::viewportEvent(QEvent *event)
{
    // A row whose content changed size asks its parent to lay out again: measure the rows in view.
    if (event->type() == QEvent::LayoutRequest) {
        const bool atEnd = m_followsEnd && distanceToEnd() == 0;
        for (auto it = m_realised.cbegin(); it != m_realised.cend(); ++it)
            m_measured[size_t(indexOf(it.key(), 0))] = false;
        layoutRows();
        if (atEnd)
            jumpTo(maxOffset());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace vexlor

#include "moc_VexlorVirtualList.cpp"
