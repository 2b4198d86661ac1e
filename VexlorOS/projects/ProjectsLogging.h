#pragma once

#include <QLoggingCategory>

namespace vexlor {

// The projects library's category, "vexlor.projects"; off below warnings unless QT_LOGGING_RULES
// turns it on. Never log a secret, a state or a code.
Q_DECLARE_LOGGING_CATEGORY(lcProjects)

} // namespace vexlor
