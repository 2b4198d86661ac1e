#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace vexlor {

// Adds a row's items to an empty menu, each time a menu is needed; a row with nothing to offer
// at that moment adds none.
using VexlorMenuFill = std::function<void(QMenu *menu)>;

// Gives `widget` (a row, or any control) a context menu that `fill` makes afresh each time it is
// asked for: on a right click or the Menu key, and when an assistive tool asks what the widget
// offers. The menu's enabled items are the widget's named accessibility actions, after "Press"
// where it has one, so a screen reader reaches them without opening the menu; invoking one
// triggers its item, as choosing it would. Nothing is built until asked, so a list of thousands
// of rows costs no menus.
void setVexlorContextMenu(QWidget *widget, VexlorMenuFill fill);

// A new menu holding `widget`'s context menu items, owned by the caller, or nullptr when the
// widget has no context menu or nothing to offer now. The menu has no parent widget: see
// popupVexlorContextMenu.
QMenu *makeVexlorContextMenu(const QWidget *widget);

// Opens `widget`'s context menu at `globalPos` and returns it (nullptr when there is nothing to
// offer). It deletes itself when it closes, or when `widget` goes. An open menu is a popup of the
// application, not a child of the widget: assistive technologies give a menu the accessible
// parent of its parent widget, and a row's own element is not in the tree a virtual list shows
// (the list's item stands in for it), so a menu under a row would hang off nothing a screen
// reader can reach. The application lists its open popups (installVexlorAccessibility).
QMenu *popupVexlorContextMenu(QWidget *widget, const QPoint &globalPos);

// The names assistive tools get for `widget`'s named actions: its context menu's items that are
// enabled, and those disabled whose hint says why (the Edit of a prompt while a send runs), by
// their accessible name or else their text without mnemonic marks. Separators, hidden items,
// other disabled items and submenus are not offered.
QStringList vexlorAccessibleActionNames(const QWidget *widget);
// The description assistive tools get for `widget`'s named action `name`: what its menu item says
// of itself when the pointer rests on it (its status tip, else a tooltip of its own); empty when
// it says nothing more than its name.
QString vexlorAccessibleActionDescription(const QWidget *widget, const QString &name);
// Triggers the context menu item of `widget` named `name` (as vexlorAccessibleActionNames names
// it); returns whether there was one. A disabled item does nothing.
bool runVexlorAccessibleAction(QWidget *widget, const QString &name);
// Does what assistive technology asked of `widget` by `name`: press clicks it when it is a button
// (a disabled one does nothing), any other name triggers the context menu item of that name.
void doVexlorAccessibleAction(QWidget *widget, const QString &name);

// The name assistive tools read for a menu item whose shown text is too short out of context
// ("Settings" in a project's menu reads "Project settings"), and the name of the row's action it
// gives. Set it before the menu is shown.
void setVexlorAccessibleName(QAction *action, const QString &name);
// The name given to `action` with setVexlorAccessibleName, or an empty text.
QString vexlorAccessibleName(const QAction *action);

// A menu text as read: "&&" shows one "&", and a lone "&" marks the next letter as the mnemonic.
QString vexlorPlainMenuText(const QString &text);

// Marks whether `action` is the chosen entry of a menu that shows its choice without check boxes
// (the chosen entry carries a check mark as its icon; a checkable entry would make the style draw
// an empty box before every other one). Assistive tools read every marked entry as checkable, and
// the chosen one as checked. The entry is named by its text, as it shows, unless it has a name.
void setVexlorMenuChoice(QAction *action, bool chosen);
// Whether `action` is marked as its menu's choice; nothing for an entry never marked.
std::optional<bool> vexlorMenuChoice(const QAction *action);

} // namespace vexlor
