/*
 * Joins the project list to a start composer and decides in which project a new session begins.
 * The composer store calls back into createComposerSession, which uses the chosen project, falls
 * back to the only one, or opens the picker and fails. A choice in the picker then sends the
 * draft, or starts a session without a prompt if the draft is blank. Each start ends by opening
 * the session, forgetting the choice and reloading the list.
 */
#include "VexlorOS/screens/WorkspacesRootScreen.h"

#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/StartComposerError.h"

#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

WorkspacesRootScreen::WorkspacesRootScreen(WorkspacesStore *store, AddRepoStore *addRepoStore,
                                           std::shared_ptr<ComposerTransporting> composerTransport,
                                           WorkspacesRootView::Callbacks callbacks,
                                           std::function<void(const QString &)> onOpenSession,
                                           ApplicationActivity *activity, QWidget *parent)
    : QWidget(parent), m_store(store), m_composerStore(new ComposerStore(std::move(composerTransport), this)),
      m_onOpenSession(std::move(onOpenSession)), m_scope(new VexlorTaskScope(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new WorkspacesRootView(store, addRepoStore, m_composerStore, std::move(callbacks), activity);
    layout->addWidget(m_list);
    // The second callback keeps the flag right when the picker is closed from its own side; the
    // selected project is not touched.
    m_pickerBinding = new SheetBinding(
        this, [this](QWidget *host) { return buildPicker(host); }, [this] { m_isWorkspacePickerPresented = false; },
        this);
    connect(m_composerStore, &ComposerStore::sessionStarted, this, &WorkspacesRootScreen::handleSessionStarted);

    // The lambda returns a task and is no coroutine itself: a coroutine lambda's captures live in
    // the lambda object, not in the coroutine's frame, and must not be used once that object is
    // gone.
    m_scope->whileVisible([self = QPointer(this)](CancelToken) -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        ComposerStore *composer = self->m_composerStore;
        // Installed before the model options load, so a start need not wait for them.
        composer->setSessionCreator([self](QString key) -> QCoro::Task<Session> {
            if (!self)
                throw StartComposerError::needsWorkspace();
            return self->createComposerSession(std::move(key));
        });
        return composer->loadModelOptions();
    });
}

WorkspacesRootScreen::~WorkspacesRootScreen()
{
    // The store is a child of this widget and is destroyed after this body, so the creator is
    // taken away while both still exist.
    m_composerStore->setSessionCreator(nullptr);
}

QWidget *WorkspacesRootScreen::workspacePicker() const
{
    return m_pickerBinding->dialog();
}

void WorkspacesRootScreen::setPickerPresented(bool presented)
{
    m_isWorkspacePickerPresented = presented;
    m_pickerBinding->sync(presented);
}

// With no choice and one row, that row is used; with no choice and two rows, the picker opens and
// the start fails.
QCoro::Task<Session> WorkspacesRootScreen::createComposerSession(QString)
{
    // The composer's idempotency key is not used: the project service makes its own per request.
    std::optional<QString> workspaceId = m_selectedWorkspaceId;
    if (!workspaceId && m_store && m_store->rows().size() == 1)
        workspaceId = m_store->rows().front().id;
    if (!workspaceId || !m_store) {
        setPickerPresented(true);
        throw StartComposerError::needsWorkspace();
    }
    const auto service = m_store->service();
    // No member is used after this wait, so the result does not depend on the screen still being
    // there.
    Session session = co_await service->createFirstSession(*workspaceId, std::nullopt);
    co_return session;
}

void WorkspacesRootScreen::handleSessionStarted(const Session &session)
{
    if (m_onOpenSession)
        m_onOpenSession(session.id);
    // The choice serves one start only. With several projects, the next prompt asks again.
    m_selectedWorkspaceId.reset();
    m_composerStore->resetAfterStart();
    if (m_store)
        runAction(m_store->load(true));
}

// The choice is stored before the draft is sent, because createComposerSession reads it to pick
// the project.
void WorkspacesRootScreen::chooseWorkspace(const WorkspaceRowModel &row)
{
    m_selectedWorkspaceId = row.id;
    setPickerPresented(false);
    if (!isBlankText(m_composerStore->draft()))
        runAction(m_composerStore->send());
    else
        runAction(startWithoutPrompt(QPointer(this), row.id));
}

// Static, with a guarded pointer: the screen may be destroyed during the wait, so `self` is tested
// again before each later use that follows one.
QCoro::Task<> WorkspacesRootScreen::startWithoutPrompt(QPointer<WorkspacesRootScreen> self, QString workspaceId)
{
    if (!self || !self->m_store)
        co_return;
    const auto service = self->m_store->service();
    // The picker is already closed; a failure here shows nothing and keeps the choice.
    const Settled<Session> session =
        co_await settle([&] { return service->createFirstSession(workspaceId, std::nullopt); });
    if (!self || !session.value)
        co_return;
    if (self->m_onOpenSession)
        self->m_onOpenSession(session.value->id);
    self->m_selectedWorkspaceId.reset();
    self->m_composerStore->resetAfterStart();
    if (self->m_store)
        co_await self->m_store->load(true);
}

QDialog *WorkspacesRootScreen::buildPicker(QWidget *host)
{
    QWidget *rows = vexlorColumn(0, {16, 0, 16, 0});
    if (m_store)
        for (const WorkspaceRowModel &row : m_store->rows()) {
            // Each button holds its own copy of the row, so a click still means the project it
            // names if the store's rows change while the picker is open.
            auto *button =
                new VexlorCompactRow(row.displayName, std::nullopt, false, false, [self = QPointer(this), row] {
                    if (self)
                        self->chooseWorkspace(row);
                });
            button->setAccessibleName(u"Create session in "_s + boundedText(row.displayName));
            button->setProperty("workspaceId", row.id);
            columnLayout(rows)->addWidget(button);
        }
    return vexlorProjectChooserSheet(rows, host);
}

} // namespace vexlor

#include "moc_WorkspacesRootScreen.cpp"
