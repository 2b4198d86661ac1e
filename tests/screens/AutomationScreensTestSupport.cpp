/*
 * Searches the popup menu open in the application for an action by its exact text and returns the
 * first match.
 */
#include "tests/screens/AutomationScreensTestSupport.h"

#include <QApplication>
#include <QMenu>

namespace vexlor::test {

QAction *popupAction(const QString &text)
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace vexlor::test
