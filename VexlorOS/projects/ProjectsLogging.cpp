/*
 * Supplies the one definition the linker needs for the declared category.
 */
#include "VexlorOS/projects/ProjectsLogging.h"

namespace vexlor {

Q_LOGGING_CATEGORY(lcProjects, "vexlor.projects", QtWarningMsg)

} // namespace vexlor
