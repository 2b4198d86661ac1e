/*
 * Ties coroutine work to a widget's visibility. Bodies stay in a list whether running or not; the
 * event filter on the owner starts them on show and cancels them on hide, so a later show runs
 * them from the beginning.
 */
#include "VexlorOS/design/widgets/VexlorTaskScope.h"

#include <QEvent>
#include <QWidget>

namespace vexlor {

VexlorTaskScope::VexlorTaskScope(QWidget *owner) : QObject(owner), m_owner(owner)
{
    if (owner)
        owner->installEventFilter(this);
}

VexlorTaskScope::~VexlorTaskScope()
{
    cancelAll();
}

bool VexlorTaskScope::ownerVisible() const
{
    return m_owner && m_owner->isVisible();
}

void VexlorTaskScope::whileVisible(Body body)
{
    m_entries.push_back(Entry{std::move(body), {}, {}, false});
    if (ownerVisible()) {
        m_active = true;
        m_entries.back().handle.start(m_entries.back().body);
    }
}

void VexlorTaskScope::restartFor(const QVariant &key, Body body)
{
    // At most one keyed entry exists: with key 1 stored, a call with key 2 takes that entry over.
    for (Entry &entry : m_entries) {
        if (!entry.keyed)
            continue;
        // An equal key drops the new body; the stored one stays.
        if (entry.key == key)
            return;
        entry.key = key;
        entry.body = std::move(body);
        entry.handle.cancel();
        if (ownerVisible()) {
            m_active = true;
            entry.handle.start(entry.body);
        }
        return;
    }
    m_entries.push_back(Entry{std::move(body), {}, key, true});
    if (ownerVisible()) {
        m_active = true;
        m_entries.back().handle.start(m_entries.back().body);
    }
}

void VexlorTaskScope::startAll()
{
    // Work added while the owner was visible has set this already, so a following show does not
    // start it twice.
    if (m_active)
        return;
    m_active = true;
    for (Entry &entry : m_entries)
        entry.handle.start(entry.body);
}

void VexlorTaskScope::cancelAll()
{
    m_active = false;
    for (Entry &entry : m_entries)
        entry.handle.cancel();
}

bool VexlorTaskScope::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner && !event->spontaneous()) {
        if (event->type() == QEvent::Show)
            startAll();
        else if (event->type() == QEvent::Hide)
            cancelAll();
    }
    // The base returns false, so the owner still gets the event.
    return QObject::eventFilter(watched, event);
}

} // namespace vexlor

#include "moc_VexlorTaskScope.cpp"
