/*
 * Gives assistive technologies one element for each link in a text view. The factory hands Qt an
 * interface for the view, which makes link elements when they are asked for, registers them with
 * Qt and keeps their ids by index. A link element keeps its index and a copy of the link, and
 * compares that copy with what the view shows before it gives its name, place or state, or acts.
 * Focus announcements use the same child lookup. The factory has to be installed before a view's
 * interface is first asked for, since Qt keeps the first one made for an object.
 */
#include "VexlorOS/design/widgets/VexlorTextViewAccessible.h"

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QAccessibleActionInterface>
#include <QWindow>

#include <utility>

namespace vexlor {

namespace {

// One link of a text view: named by its text, it takes the focus (the keyboard on it, as Tab puts
// it there) and opens, as Return on it does. It stands for the link at its index for as long as the
// view shows that same link there.
class VexlorTextLinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    VexlorTextLinkAccessible(VexlorTextView *view, int index, VexlorTextView::Link link)
        : m_view(view), m_index(index), m_link(std::move(link))
    {
    }

    int index() const { return m_index; }
    bool standsFor(const VexlorTextView::Link &link) const { return m_link == link; }

    bool isValid() const override
    {
        // The whole link has to match, not just the index: after a text change the same index may
        // hold another target. The guarded pointer also makes the element invalid once the view is
        // gone.
        return m_view && m_index < int(m_view->links().size()) && m_view->links()[size_t(m_index)] == m_link;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        // The agent's words: as readers receive them, and bounded, as every name an agent gives.
        return accessibleText(boundedText(m_view->styledText().text.mid(m_link.start, m_link.length), TextLines::one));
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        // An element can span lines: pieces at (200,0) sized 100x20 and (0,20) sized 60x20 unite
        // to (0,0) sized 300x40. Only the corner is mapped to the screen; the size carries over.
        if (!isValid())
            return {};
        QRect drawn;
        for (const QRect &line : m_view->linkRects(m_index))
            drawn = drawn.united(line);
        return drawn.isEmpty() ? QRect() : QRect(m_view->mapToGlobal(drawn.topLeft()), drawn.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.linked = true;
        // Both tests are needed, because currentLink() still names the last link after the focus
        // has left the view.
        s.focused = m_view->hasFocus() && m_view->currentLink() == m_index;
        s.invisible = !m_view->isVisible();
        s.disabled = !m_view->isEnabled();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the action base comes before the pointer turns into void*: with two base
        // classes their addresses differ, and Qt casts the result straight back to the action
        // interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString &name) override
    {
        // Without this check an element kept from an earlier text would open or focus whatever
        // link now has its index.
        if (!isValid())
            return;
        if (name == pressAction())
            m_view->openLink(m_index);
        else if (name == setFocusAction())
            m_view->focusLink(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<VexlorTextView> m_view;
    int m_index;
    VexlorTextView::Link m_link;
};

// Returning null for other objects lets Qt go on to its other factories; the cast also accepts
// subclasses of the text view.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<VexlorTextView *>(object))
        return new VexlorTextViewAccessible(view);
    return nullptr;
}

} // namespace

VexlorTextViewAccessible::VexlorTextViewAccessible(VexlorTextView *view) : QAccessibleWidget(view) {}

// Registering handed the elements to Qt's cache, so they are deleted there by id rather than with
// delete.
VexlorTextViewAccessible::~VexlorTextViewAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_links))
        QAccessible::deleteAccessibleInterface(id);
}

VexlorTextView *VexlorTextViewAccessible::view() const
{
    return static_cast<VexlorTextView *>(widget());
}

QAccessible::State VexlorTextViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // Its links are the stops, and the one the keyboard is on holds the focus.
    if (!view()->links().empty()) {
        s.focusable = false;
        s.focused = false;
    }
    return s;
}

int VexlorTextViewAccessible::childCount() const
{
    return int(view()->links().size());
}

// Reuses the element made for this index while it still stands for the same link, so callers keep
// getting one identity per link. If the text drops from three links to one, the elements for 1 and
// 2 stay registered but report themselves invalid, until their index is asked for again or this
// interface goes.
QAccessibleInterface *VexlorTextViewAccessible::child(int index) const
{
    const std::vector<VexlorTextView::Link> &links = view()->links();
    if (index < 0 || index >= int(links.size()))
        return nullptr;
    if (const auto found = m_links.constFind(index); found != m_links.constEnd()) {
        // The downcast holds because m_links receives ids of link elements only, at the end of
        // this method.
        auto *made = static_cast<VexlorTextLinkAccessible *>(QAccessible::accessibleInterface(*found));
        if (made && made->standsFor(links[size_t(index)]))
            return made;
        // The text changed: the link at this index is another one now.
        QAccessible::deleteAccessibleInterface(*found);
        m_links.remove(index);
    }
    auto *made = new VexlorTextLinkAccessible(view(), index, links[size_t(index)]);
    m_links.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

int VexlorTextViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *link = dynamic_cast<const VexlorTextLinkAccessible *>(child);
    // Comparing the parent keeps out links of other text views, which may have the same index.
    return link && link->isValid() && link->parent() == this ? link->index() : -1;
}

QAccessibleInterface *VexlorTextViewAccessible::childAt(int x, int y) const
{
    // Tests each line's rectangle rather than the element's united one, which for a wrapped link
    // also covers words outside it.
    const QPoint at = view()->mapFromGlobal(QPoint(x, y));
    for (int index = 0, count = childCount(); index < count; ++index)
        for (const QRect &line : view()->linkRects(index))
            if (line.contains(at))
                return child(index);
    return nullptr;
}

void announceFocusedLink(VexlorTextView *view, int index)
{
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(view);
    if (QAccessibleInterface *link = shown ? shown->child(index) : nullptr) {
        // The event is built on the element itself, since a link has no QObject to name as its
        // source.
        QAccessibleEvent focused(link, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

void installTextViewAccessibility()
{
    // The static's initializer runs on the first call only, so repeated calls do not add the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vexlor
