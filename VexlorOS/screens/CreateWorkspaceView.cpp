/*
 * Keeps a one-field form and a store in step and starts the create from it. Typing writes the
 * draft into the store, the store's change signals mark the scheduler, and render() copies the
 * store's state back into the widgets. The button starts a coroutine that holds its own copies of
 * the store pointer and the callback, never the view.
 */
#include "VexlorOS/screens/CreateWorkspaceView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Not tied to the form: a create under way finishes, and reports, after the form has gone.
QCoro::Task<> submit(QPointer<WorkspacesStore> store, CreateWorkspaceView::OnFinished onFinished)
{
    if (!store)
        co_return;
    const std::optional<WorkspaceRowModel> row = co_await store->create();
    // After the wait only the row and the callback copy in the coroutine's own frame are used, so
    // the store pointer isn't tested again. A create that yields no row isn't reported here; the
    // form shows a failure only through the store's createError().
    if (row && onFinished)
        onFinished(row);
}

} // namespace

CreateWorkspaceView::CreateWorkspaceView(WorkspacesStore *store, OnFinished onFinished, QWidget *parent)
    : VexlorScreenScaffold(
          u"Create project"_s, u"S-WORKSPACES"_s,
          vexlorExpanding(vexlorColumn(VexlorSpacing::xxl, {VexlorSpacing::lg, 0, VexlorSpacing::lg, 0})), parent),
      m_store(store), m_onFinished(std::move(onFinished)), m_name(new QLineEdit), m_error(vexlorColumn(0)),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this))
{
    QVBoxLayout *column = columnLayout(content());
    QWidget *intro = vexlorColumn(VexlorSpacing::sm);
    columnLayout(intro)->addWidget(
        new VexlorLabel(u"Name your project"_s, VexlorTypography::title, VexlorColorTokens::textPrimary));
    columnLayout(intro)->addWidget(
        new VexlorLabel(u"No GitHub repository required. You can attach one later through GitHub App authorize."_s,
                        VexlorTypography::body, VexlorColorTokens::textSecondary));
    column->addWidget(new VexlorFlatSection(std::nullopt, intro));

    QWidget *form = vexlorColumn(VexlorSpacing::md);
    m_name->setFrame(false);
    m_name->setPlaceholderText(u"Project name"_s);
    m_name->setObjectName(u"createWorkspace.name"_s);
    m_name->setAccessibleName(u"Project name"_s);
    // Reads the constructor's raw pointer, so a null store isn't allowed here. The callbacks below
    // go through m_store, which turns null when the store is destroyed.
    m_name->setText(store->createDisplayName());
    connectVexlorFieldText(
        m_name, this, [this] { return m_store ? m_store->createDisplayName() : QString(); },
        [this](const QString &text) {
            if (m_store)
                m_store->setCreateDisplayName(text);
        });
    auto *container = new VexlorFieldContainer(m_name);
    container->setFocused(false);
    columnLayout(form)->addWidget(container);
    // The holder stays in the form, empty or not, so the form's spacing never changes.
    m_errorCard = new VexlorInlineError(QString(), QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    columnLayout(m_error)->addWidget(m_errorCard);
    columnLayout(form)->addWidget(m_error);
    m_submit = new VexlorPrimaryButton(u"Create project"_s, [this] {
        // The button is disabled by render(), which may run later than the store's own change, so
        // the store is asked directly to keep a second press from starting another create.
        if (m_store && !m_store->isCreating())
            runAction(submit(m_store, m_onFinished));
    });
    m_submit->setObjectName(u"createWorkspace.submit"_s);
    columnLayout(form)->addWidget(m_submit);
    column->addWidget(new VexlorFlatSection(std::nullopt, form));

    m_scheduler->markOn(store, {&WorkspacesStore::createDisplayNameChanged, &WorkspacesStore::createErrorChanged,
                                &WorkspacesStore::isCreatingChanged});
    // The signals report later changes only, so what the store already holds, such as an error
    // from an earlier create, has to be drawn once by hand.
    render();
    setTabOrderFollowsLayout(true);
}

void CreateWorkspaceView::render()
{
    if (!m_store)
        return;
    // QLineEdit::setText moves the cursor to the end, so the field is written only when it
    // differs. Typing "ab" puts "ab" in the store and nothing is written back; a store that clears
    // its draft empties the field.
    if (m_name->text() != m_store->createDisplayName())
        m_name->setText(m_store->createDisplayName());
    const auto &error = m_store->createError();
    // Without an error the card keeps its last words, since it is hidden then.
    if (error) {
        m_errorCard->setTitle(error->title());
        m_errorCard->setMessage(error->message());
    }
    setVexlorShown(m_errorCard, error.has_value(), u"createWorkspace.error"_s);
    m_submit->setTitle(m_store->isCreating() ? u"Creating…"_s : u"Create project"_s);
    m_submit->setEnabled(!m_store->isCreating());
}

} // namespace vexlor

#include "moc_CreateWorkspaceView.cpp"
