/*
 * Keeps the values and the three callbacks that a window needs for its open session, and emits
 * changed() after every write, even when the new value equals the old one. Listeners read the
 * values back after the signal.
 */
#include "VexlorOS/screen_context/MacSessionChrome.h"

#include "VexlorOS/sessions/ContextStore.h"

namespace vexlor {

MacSessionChrome::MacSessionChrome(QObject *parent) : QObject(parent) {}

ContextStore *MacSessionChrome::contextStore() const
{
    return m_contextStore;
}

void MacSessionChrome::setContextStore(ContextStore *store)
{
    m_contextStore = store;
    Q_EMIT changed();
}

void MacSessionChrome::setCanInterrupt(bool value)
{
    m_canInterrupt = value;
    Q_EMIT changed();
}

void MacSessionChrome::setIsArchiving(bool value)
{
    m_isArchiving = value;
    Q_EMIT changed();
}

void MacSessionChrome::setRuntime(std::optional<SessionRuntime> runtime)
{
    m_runtime = runtime;
    Q_EMIT changed();
}

void MacSessionChrome::setTitle(std::optional<QString> title)
{
    m_title = std::move(title);
    Q_EMIT changed();
}

void MacSessionChrome::reset()
{
    m_contextStore = nullptr;
    m_canInterrupt = false;
    m_isArchiving = false;
    m_runtime.reset();
    m_title.reset();
    // The callbacks are empty from here on, so a caller has to test one before calling it.
    onInterrupt = nullptr;
    onArchive = nullptr;
    onInfo = nullptr;
    Q_EMIT changed();
}

} // namespace vexlor
