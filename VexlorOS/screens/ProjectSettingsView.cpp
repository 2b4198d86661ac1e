#include "VexlorOS/screens/ProjectSettingsView.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ProjectSettingsLogic.h"
#include "VexlorOS/screens/ScreensLogging.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

const QString archiveMessage = u"Sessions and project data will be removed from your list."_s;

VexlorLabel *label(const QString &text, VexlorFontToken font, VexlorColor color)
{
    return new VexlorLabel(text, font, color);
}

// A label and its value on one line, at least 44 points high.
QWidget *valueRow(const QString &title, const QString &value, Qt::TextElideMode elide = Qt::ElideNone)
{
    auto *row = new QWidget;
    row->setMinimumHeight(44);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    // The name keeps its one line; a long value gives way instead.
    auto *name = label(title, VexlorTypography::caption, VexlorColorTokens::textTertiary);
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(name);
    layout->addStretch(1);
    auto *valueLabel = label(value, VexlorTypography::subheadline, VexlorColorTokens::textSecondary);
    if (elide != Qt::ElideNone) {
        valueLabel->setLineLimit(1);
        valueLabel->setElideMode(elide);
    }
    layout->addWidget(valueLabel);
    row->setAccessibleName(title + u", "_s + value);
    return row;
}

} // namespace

ProjectSettingsView::ProjectSettingsView(ProjectSettingsStore *store, std::shared_ptr<LocalWorkspaceBindings> bindings,
                                         QWidget *parent)
    : VexlorScreenScaffold(store->displayName(), u"S-PROJECT-SETTINGS"_s,
                           vexlorScrollArea(vexlorColumn(32, {16, 0, 16, 20})), parent),
      m_store(store), m_bindings(std::move(bindings)),
      m_displayName(label(store->displayName(), VexlorTypography::title, VexlorColorTokens::textPrimary)),
      m_body(vexlorColumn(32)),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    store->setParent(this);
    QVBoxLayout *column = columnLayout(static_cast<QScrollArea *>(content())->widget());
    m_displayName->setObjectName(u"projectSettings.displayName"_s);
    column->addWidget(m_displayName);
    column->addWidget(m_body);

    m_archiveBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            auto *alert = new VexlorAlert(u"Archive this project?"_s, archiveMessage, host);
            alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole, [store = QPointer(m_store)] {
                if (store)
                    startDetached(store->archive(), lcScreens(), "a screen action");
            });
            alert->addCancel();
            return alert;
        },
        [this] { m_confirmArchive = false; }, this);

    for (auto signal : {&ProjectSettingsStore::phaseChanged, &ProjectSettingsStore::snapshotChanged,
                        &ProjectSettingsStore::isArchivingChanged, &ProjectSettingsStore::archiveErrorChanged,
                        &ProjectSettingsStore::displayNameChanged})
        connect(store, signal, m_scheduler, [this] { m_scheduler->markDirty(VexlorRenderScheduler::all); });
    // The first appearance loads; later appearances show what the store holds.
    m_scope->whileVisible([this, store = QPointer(store)](CancelToken) -> QCoro::Task<> {
        if (m_loadedOnce || !store)
            return []() -> QCoro::Task<> { co_return; }();
        m_loadedOnce = true;
        return store->load();
    });
    refreshFolder();
    render();
}

ProjectSettingsView::~ProjectSettingsView() = default;

QWidget *ProjectSettingsView::archiveConfirmation() const
{
    return m_archiveBinding->dialog();
}

void ProjectSettingsView::setConfirmArchive(bool confirm)
{
    m_confirmArchive = confirm;
    m_archiveBinding->sync(confirm);
}

void ProjectSettingsView::refreshFolder()
{
    m_localFolderPath = m_bindings ? m_bindings->storedFolderPath(m_store->workspaceId()) : std::nullopt;
    if (m_localFolderPath && m_localFolderPath->isEmpty())
        m_localFolderPath.reset();
}

void ProjectSettingsView::render()
{
    setWindowTitle(m_store->displayName());
    m_displayName->setText(m_store->displayName());
    clearColumn(m_body);
    QVBoxLayout *layout = columnLayout(m_body);
    const ProjectSettingsPhase &phase = m_store->phase();
    switch (phase.kind) {
    case ProjectSettingsPhase::Kind::idle:
    case ProjectSettingsPhase::Kind::loading: {
        auto *loading = new VexlorLoadingState(u"Loading project memory status"_s);
        loading->setFixedHeight(120);
        layout->addWidget(loading);
        break;
    }
    case ProjectSettingsPhase::Kind::error:
        layout->addWidget(new VexlorInlineError(
            u"Couldn’t load project"_s, phase.message, u"Retry"_s,
            [store = QPointer(m_store)] {
                if (store)
                    startDetached(store->load(), lcScreens(), "a screen action");
            },
            std::nullopt, u"projectSettings.retry"_s));
        break;
    case ProjectSettingsPhase::Kind::ready:
        layout->addWidget(buildReady());
        break;
    case ProjectSettingsPhase::Kind::archived:
        layout->addWidget(label(u"Project archived."_s, VexlorTypography::body, VexlorColorTokens::textSecondary));
        break;
    }
}

QWidget *ProjectSettingsView::buildReady()
{
    QWidget *ready = vexlorColumn(32);
    QVBoxLayout *layout = columnLayout(ready);
    if (m_store->snapshot()) {
        layout->addWidget(new VexlorFlatSection(u"Memory"_s, buildEngine(true)));
        layout->addWidget(new VexlorFlatSection(u"Code Trabex"_s, buildEngine(false)));
    }
    layout->addWidget(new VexlorFlatSection(u"This Computer"_s, buildLocalFolder()));
    layout->addWidget(buildArchive());
    return ready;
}

QWidget *ProjectSettingsView::buildEngine(bool memory)
{
    const EngineStat &stat = memory ? m_store->snapshot()->mnemra : m_store->snapshot()->trabex;
    QWidget *column = vexlorColumn(8);
    column->setObjectName(memory ? u"projectSettings.mnemra"_s : u"projectSettings.trabex"_s);
    column->setAccessibleName((memory ? u"Memory"_s : u"Code Trabex"_s) + u", "_s + stat.stateLabel());
    QVBoxLayout *layout = columnLayout(column);
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(
        label(memory ? u"Mnemra"_s : u"Index"_s, VexlorTypography::caption, VexlorColorTokens::textTertiary));
    headerLayout->addStretch(1);
    headerLayout->addWidget(label(stat.stateLabel(), VexlorTypography::caption, VexlorColorTokens::textSecondary));
    layout->addWidget(header);

    QWidget *rows = vexlorColumn(0);
    rows->setObjectName(column->objectName() + u".rows"_s);
    const auto statRows = ProjectSettingsLogic::statRows(stat, memory ? u"Entries"_s : u"Files"_s,
                                                         memory ? std::nullopt : std::optional(u"Chunks"_s));
    for (const auto &row : statRows) {
        QWidget *line = valueRow(row.label, row.value);
        columnLayout(rows)->addWidget(line);
        if (row.divider)
            columnLayout(rows)->addWidget(new VexlorHairlineDivider);
    }
    layout->addWidget(rows);
    return column;
}

QWidget *ProjectSettingsView::buildLocalFolder()
{
    QWidget *column = vexlorColumn(8);
    column->setObjectName(u"projectSettings.localFolder"_s);
    QVBoxLayout *layout = columnLayout(column);
    auto *folder = valueRow(u"Local folder"_s, m_localFolderPath.value_or(u"Not set"_s), Qt::ElideMiddle);
    folder->setObjectName(u"projectSettings.localFolder.path"_s);
    layout->addWidget(folder);

    auto *buttons = new QWidget;
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(8);
    auto *change = new QPushButton(m_localFolderPath ? u"Change…"_s : u"Choose Folder…"_s);
    change->setObjectName(u"projectSettings.localFolder.change"_s);
    connect(change, &QPushButton::clicked, this,
            [this] { startDetached(chooseFolder(QPointer(this)), lcScreens(), "a screen action"); });
    buttonLayout->addWidget(change);
    if (m_localFolderPath) {
        auto *remove = new QPushButton(u"Remove"_s);
        remove->setObjectName(u"projectSettings.localFolder.remove"_s);
        connect(remove, &QPushButton::clicked, this, [this] {
            if (m_bindings)
                m_bindings->clearFolder(m_store->workspaceId());
            refreshFolder();
            m_scheduler->markDirty(VexlorRenderScheduler::all);
        });
        buttonLayout->addWidget(remove);
    }
    buttonLayout->addStretch(1);
    layout->addWidget(buttons);
    layout->addWidget(label(u"Used by This Computer sessions. New sessions ask for a folder when none is set; running "
                            u"sessions keep the folder they started with."_s,
                            VexlorTypography::caption, VexlorColorTokens::textTertiary));
    return column;
}

QCoro::Task<> ProjectSettingsView::chooseFolder(QPointer<ProjectSettingsView> self)
{
    if (!self || !self->m_bindings)
        co_return;
    const auto bindings = self->m_bindings;
    const QString workspaceId = self->m_store->workspaceId();
    const QString displayName = self->m_store->displayName();
    const std::optional<QUrl> chosen = co_await bindings->chooseFolder(workspaceId, displayName);
    if (!self || !chosen)
        co_return;
    self->refreshFolder();
    self->m_scheduler->markDirty(VexlorRenderScheduler::all);
}

QWidget *ProjectSettingsView::buildArchive()
{
    QWidget *column = vexlorColumn(8);
    QVBoxLayout *layout = columnLayout(column);
    if (const auto &error = m_store->archiveError())
        layout->addWidget(new VexlorInlineError(u"Archive failed"_s, *error, std::nullopt, {},
                                                u"projectSettings.archiveError"_s, std::nullopt));
    auto *holder = new QWidget;
    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *archive = new VexlorDestructiveButton(u"Archive project"_s, [this] { setConfirmArchive(true); });
    archive->setObjectName(u"projectSettings.archive"_s);
    archive->setEnabled(!m_store->isArchiving());
    grid->addWidget(archive, 0, 0);
    if (m_store->isArchiving()) {
        auto *spinner = new VexlorLoadingState(u"Archiving"_s);
        spinner->setObjectName(u"projectSettings.archiving"_s);
        grid->addWidget(spinner, 0, 0, Qt::AlignCenter);
    }
    layout->addWidget(holder);
    return column;
}

} // namespace vexlor
