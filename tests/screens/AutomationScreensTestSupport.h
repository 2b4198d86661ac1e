#pragma once

#include "tests/support/ScriptedAutomationsService.h"

#include <QAction>
#include <QWidget>

namespace vexlor::test {

// The widget under `root` whose accessible name is `name` (and of type T), or nullptr.
template <class T = QWidget> T *findByName(QWidget *root, const QString &name)
{
    for (T *widget : root->template findChildren<T *>())
        if (widget->accessibleName() == name)
            return widget;
    return nullptr;
}

// The open popup menu's action titled `text`, or nullptr.
QAction *popupAction(const QString &text);

} // namespace vexlor::test
