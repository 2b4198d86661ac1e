#pragma once

#include <QLoggingCategory>

namespace vexlor {

// "vexlor.screens": the project, inbox, automation and settings screens, and the actions they start
// without awaiting. Never log a secret, a prompt or a file's content.
Q_DECLARE_LOGGING_CATEGORY(lcScreens)

} // namespace vexlor
