#pragma once

#include <QCoroTask>
#include <QLoggingCategory>

namespace vexlor {

Q_DECLARE_LOGGING_CATEGORY(lcScreens)

// Starts an action the screen does not await (a row action, Save, Run now): it runs to its end on
// the GUI thread, also after the screen has gone. A failure that escapes it is logged, never
// thrown into the event loop. Pass only work that captures what outlives the screen.
void vexlorDetach(QCoro::Task<> task);

} // namespace vexlor
