#pragma once

#include <QLoggingCategory>

namespace vexlor {

// "vexlor.shell": the window shell (sidebar, start pane, local setup) and the actions it starts
// without awaiting. Never log a secret, a prompt or a file's content.
Q_DECLARE_LOGGING_CATEGORY(lcShell)

} // namespace vexlor
