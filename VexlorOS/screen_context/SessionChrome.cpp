/*
 * Holds what a toolbar shows for one conversation and announces every write with the single signal
 * changed(), even when the value stays the same, so listeners read back what they need. Requests
 * travel the other way: each action becomes a signal while m_hasActions is set and otherwise ends
 * here.
 */
#include "VexlorOS/screen_context/SessionChrome.h"

#include "VexlorOS/sessions/ContextStore.h"

namespace vexlor {

SessionChrome::SessionChrome(QObject *parent) : QObject(parent) {}

ContextStore *SessionChrome::contextStore() const
{
    return m_contextStore;
}

void SessionChrome::setContextStore(ContextStore *store)
{
    m_contextStore = store;
    Q_EMIT changed();
}

void SessionChrome::setCanInterrupt(bool value)
{
    m_canInterrupt = value;
    Q_EMIT changed();
}

void SessionChrome::setIsArchiving(bool value)
{
    m_isArchiving = value;
    Q_EMIT changed();
}

void SessionChrome::setRuntime(std::optional<SessionRuntime> runtime)
{
    m_runtime = runtime;
    Q_EMIT changed();
}

void SessionChrome::setTitle(std::optional<QString> title)
{
    m_title = std::move(title);
    Q_EMIT changed();
}

void SessionChrome::setHasActions(bool value)
{
    m_hasActions = value;
    Q_EMIT changed();
}

void SessionChrome::interrupt()
{
    if (m_hasActions)
        Q_EMIT interruptRequested();
}

void SessionChrome::archive()
{
    if (m_hasActions)
        Q_EMIT archiveRequested();
}

void SessionChrome::showInfo()
{
    if (m_hasActions)
        Q_EMIT infoRequested();
}

void SessionChrome::openContext()
{
    if (m_hasActions)
        Q_EMIT contextRequested();
}

void SessionChrome::reset()
{
    m_contextStore = nullptr;
    m_canInterrupt = false;
    m_isArchiving = false;
    m_runtime.reset();
    m_title.reset();
    // Cleared before the one changed() below goes out, so a listener that asks hasActions() then
    // already sees the idle chrome.
    m_hasActions = false;
    Q_EMIT changed();
}

} // namespace vexlor

#include "moc_SessionChrome.cpp"
