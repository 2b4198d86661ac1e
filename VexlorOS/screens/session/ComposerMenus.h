#pragma once

#include <QObject>
#include <QPointer>

class QMenu;

namespace vexlor {

class ComposerMenuButton;
class ComposerStore;

// The composer's model menu and, in start mode, its runtime menu: each opens from its button in
// the bottom bar, above it, and shows the store's choices with the current one checked. Choosing
// goes through the store.
class ComposerMenus : public QObject {
    Q_OBJECT

public:
    // The menus are children of `menuParent`, the composer they open from.
    ComposerMenus(ComposerStore *store, ComposerMenuButton *modelButton, ComposerMenuButton *runtimeButton,
                  QWidget *menuParent);

    QMenu *modelMenu() const { return m_modelMenu; }
    QMenu *runtimeMenu() const { return m_runtimeMenu; }

    // Shows the current model and runtime on the buttons (the runtime button only in start mode).
    void renderButtons();
    void rebuildModelMenu();

private:
    void rebuildRuntimeMenu();

    QPointer<ComposerStore> m_store;
    ComposerMenuButton *m_modelButton;
    ComposerMenuButton *m_runtimeButton;
    QMenu *m_modelMenu;
    QMenu *m_runtimeMenu;
};

} // namespace vexlor
