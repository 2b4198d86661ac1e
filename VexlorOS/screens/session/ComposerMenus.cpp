/*
 * Fills and opens the composer's two pop-up menus and shows the store's current model and runtime
 * on their buttons. A click on a button pops up its menu, the menu's aboutToShow signal rebuilds
 * the entries from the store, and choosing an entry writes back to the store. No button is redrawn
 * here after a choice, so renderButtons has to be called again once the store has changed. The
 * store is held through a QPointer and may disappear first, so it is checked before use.
 */
#include "VexlorOS/screens/session/ComposerMenus.h"

#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/ComposerControls.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QMenu>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// A menu opens above its button, over the bottom bar.
void popUpAbove(QMenu *menu, QWidget *button)
{
    // popup() takes screen coordinates, so the button's top-left corner is mapped to them first.
    const QPoint at = button->mapToGlobal(QPoint(0, 0));
    menu->popup(at - QPoint(0, menu->sizeHint().height()));
}

} // namespace

ComposerMenus::ComposerMenus(ComposerStore *store, ComposerMenuButton *modelButton, ComposerMenuButton *runtimeButton,
                             QWidget *menuParent)
    : QObject(menuParent), m_store(store), m_modelButton(modelButton), m_runtimeButton(runtimeButton),
      m_modelMenu(new QMenu(menuParent)), m_runtimeMenu(new QMenu(menuParent))
{
    m_modelMenu->setObjectName(u"composer.modelMenu"_s);
    connect(m_modelMenu, &QMenu::aboutToShow, this, [this] {
        if (!m_store)
            return;
        m_store->setLastModelAnnouncement(std::nullopt);
        runAction(m_store->loadModelOptions(), lcSessionScreens(), "model menu load");
        // Shows the options the store holds at this moment. Options that a load brings in later
        // appear only after another call to rebuildModelMenu.
        rebuildModelMenu();
    });
    connect(m_modelButton, &QAbstractButton::clicked, this, [this] { popUpAbove(m_modelMenu, m_modelButton); });

    m_runtimeMenu->setObjectName(u"composer.runtimeMenu"_s);
    connect(m_runtimeMenu, &QMenu::aboutToShow, this, &ComposerMenus::rebuildRuntimeMenu);
    connect(m_runtimeButton, &QAbstractButton::clicked, this, [this] { popUpAbove(m_runtimeMenu, m_runtimeButton); });
}

void ComposerMenus::renderButtons()
{
    if (!m_store)
        return;
    const QString name = m_store->currentModelDisplayName();
    m_modelButton->setContent(QString(), name);
    // Only the spoken name is bounded here; the button itself receives the full name.
    m_modelButton->setAccessibleName(u"Model, "_s + boundedText(name));
    m_runtimeButton->setVisible(m_store->isStartMode());
    const QString runtime = m_store->pendingStartRuntimeLabel();
    m_runtimeButton->setContent(
        m_store->pendingStartRuntime() == SessionRuntime::local ? u"desktopcomputer"_s : u"cloud"_s, runtime);
    m_runtimeButton->setAccessibleName(u"Runtime, "_s + runtime);
    // An open runtime menu would otherwise keep its check mark on the former runtime.
    if (m_runtimeMenu->isVisible())
        rebuildRuntimeMenu();
}

void ComposerMenus::rebuildModelMenu()
{
    // Clearing comes before the store check, so a vanished store leaves an empty menu and no stale
    // choices. It also deletes the old actions, and their connections go with them.
    m_modelMenu->clear();
    if (!m_store)
        return;
    const std::vector<ComposerModelOption> &options = m_store->modelOptions();
    if (options.empty()) {
        QAction *none = m_modelMenu->addAction(u"No models available"_s);
        none->setEnabled(false);
        return;
    }
    const std::optional<ModelRef> current = m_store->currentModel();
    for (const ComposerModelOption &option : options) {
        QString text = boundedText(option.displayName);
        if (option.deprecated)
            text += u" (Deprecated)"_s;
        QAction *action = m_modelMenu->addAction(vexlorMenuText(text));
        // Both ids must match: when two providers offer the same model id, only the current
        // provider's entry is checked. Without a current model no entry is.
        const bool isCurrent =
            current && current->modelID == option.modelID && current->providerID == option.providerID;
        // Only the current entry is checkable. Clicking it would toggle its mark off, but the next
        // opening builds the entries afresh.
        action->setCheckable(isCurrent);
        action->setChecked(isCurrent);
        QPointer<ComposerStore> store = m_store;
        // The option is captured by value, because the loop's reference points into the store's
        // own list, which may change before the click.
        connect(action, &QAction::triggered, this, [store, option] {
            if (!store)
                return;
            store->setLastModelAnnouncement(std::nullopt);
            runAction(store->selectModel(option), lcSessionScreens(), "model choice");
        });
    }
}

void ComposerMenus::rebuildRuntimeMenu()
{
    m_runtimeMenu->clear();
    if (!m_store)
        return;
    const SessionRuntime current = m_store->pendingStartRuntime();
    const std::pair<QString, SessionRuntime> items[] = {{u"Cloud"_s, SessionRuntime::cloud},
                                                        {u"This Computer"_s, SessionRuntime::local}};
    for (const auto &[text, runtime] : items) {
        QAction *action = m_runtimeMenu->addAction(text);
        action->setCheckable(runtime == current);
        action->setChecked(runtime == current);
        QPointer<ComposerStore> store = m_store;
        // The array is local to this call, so the action keeps its own copy of the runtime.
        const SessionRuntime chosen = runtime;
        connect(action, &QAction::triggered, this, [store, chosen] {
            if (store)
                store->setPendingStartRuntime(chosen);
        });
    }
}

} // namespace vexlor

#include "moc_ComposerMenus.cpp"
