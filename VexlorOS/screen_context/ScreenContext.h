#pragma once

#include "VexlorOS/screen_context/SessionChrome.h"

#include <QPointer>

namespace vexlor {

// What a screen built for the window gets from the shell besides its route. Kept below both the
// screens and the shell, so a screen fills the window's chrome without knowing the shell.
struct ScreenContext {
    QPointer<SessionChrome> chrome;
};

} // namespace vexlor
