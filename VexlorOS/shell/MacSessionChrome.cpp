/*
 * Empties what the toolbar shows of a session, announcing it once, after the last field is
 * cleared.
 */
#include "VexlorOS/shell/MacSessionChrome.h"

namespace vexlor {

void MacSessionChrome::reset()
{
    contextStore = nullptr;
    canInterrupt = false;
    isArchiving = false;
    runtime.reset();
    title.reset();
    onInterrupt = nullptr;
    onArchive = nullptr;
    onInfo = nullptr;
    Q_EMIT changed();
}

} // namespace vexlor
