#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QWidget;

namespace vexlor {

// A named action an assistive tool can invoke on a button or row besides pressing it: what its
// context menu offers, reachable without opening the menu.
struct VexlorAccessibleAction {
    QString name;
    std::function<void()> run;
};

// Replaces the named actions of `widget` (a design-system button or row); an empty list removes
// them. Assistive tools list them after "Press", in this order.
void setVexlorAccessibleActions(QWidget *widget, std::vector<VexlorAccessibleAction> actions);
QStringList vexlorAccessibleActionNames(const QWidget *widget);

// The name assistive tools read for a menu item whose shown text is too short out of context
// ("Settings" in a project's menu reads "Project settings"). Set it before the menu is shown.
void setVexlorAccessibleName(QAction *action, const QString &name);

} // namespace vexlor
