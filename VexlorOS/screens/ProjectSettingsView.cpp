/*
 * Shows one project's settings by drawing whatever its two stores currently hold. Store signals
 * mark the render scheduler, whose callback render() picks the page for the store's phase and,
 * when ready, refills that page's widgets. Pages are built by factories on first use, so the
 * member pointers to their parts stay null until then, and a page must be shown before its parts
 * are touched. Controls never change the widgets directly: they start store actions, and the
 * resulting signals bring the screen up to date. Archiving passes through a confirmation alert
 * first.
 */
#include "VexlorOS/screens/ProjectSettingsView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/projects/ProjectSettingsStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ProjectSettingsLogic.h"
#include "VexlorOS/screens/ScreenAction.h"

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

// The pages of the body, one per phase the screen shows.
enum Page { loadingPage, errorPage, readyPage, archivedPage };

} // namespace

// The store must not be null, since its display name is read while the base class is being built.
// The folder store may be null; the folder row then reads "Not set" and its buttons do nothing.
ProjectSettingsView::ProjectSettingsView(ProjectSettingsStore *store, LocalFolderStore *folder, QWidget *parent)
    : VexlorScreenScaffold(store->displayName(), u"S-PROJECT-SETTINGS"_s,
                           vexlorScrollArea(vexlorColumn(VexlorSpacing::xxl,
                                                         {VexlorSpacing::lg, 0, VexlorSpacing::lg, VexlorSpacing::xl})),
                           parent),
      m_store(store), m_folder(folder),
      m_displayName(label(store->displayName(), VexlorTypography::title, VexlorColorTokens::textPrimary)),
      m_body(new VexlorSwitcher),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    // Reparenting makes the screen the owner, so both stores are destroyed with it. Callbacks that
    // may run later therefore hold a QPointer and check it.
    store->setParent(this);
    if (folder) {
        folder->setParent(this);
        m_scheduler->markOn(folder, {&LocalFolderStore::folderPathChanged});
    }
    // The cast relies on the content being the scroll area passed to the base class above, with a
    // vexlorColumn() as its widget.
    QVBoxLayout *column = columnLayout(static_cast<QScrollArea *>(content())->widget());
    m_displayName->setObjectName(u"projectSettings.displayName"_s);
    column->addWidget(m_displayName);
    m_body->setSizedToCurrentPage(true);
    m_body->setPageFactory(loadingPage, [] {
        QWidget *page = vexlorColumn(0);
        auto *loading = new VexlorLoadingState(u"Loading project memory status"_s);
        loading->setFixedHeight(120);
        columnLayout(page)->addWidget(loading);
        return page;
    });
    // Leaves m_loadError set for render(), which fills in the message; the text is empty here
    // because the page is built before any particular failure is shown.
    m_body->setPageFactory(errorPage, [this] {
        QWidget *page = vexlorColumn(0);
        m_loadError = new VexlorInlineError(
            u"Couldn’t load project"_s, QString(), u"Retry"_s,
            [store = QPointer(m_store)] {
                if (store)
                    runAction(store->load());
            },
            std::nullopt, u"projectSettings.retry"_s);
        columnLayout(page)->addWidget(m_loadError);
        return page;
    });
    m_body->setPageFactory(readyPage, [this] { return buildReady(); });
    m_body->setPageFactory(archivedPage, [] {
        QWidget *page = vexlorColumn(0);
        columnLayout(page)->addWidget(
            label(u"Project archived."_s, VexlorTypography::body, VexlorColorTokens::textSecondary));
        return page;
    });
    column->addWidget(m_body);

    // The first callback builds the alert, the second clears the flag, so that
    // isConfirmingArchive() does not stay true after the alert has gone. Only the alert's
    // destructive action starts the archiving.
    m_archiveBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            auto *alert = new VexlorAlert(u"Archive this project?"_s, archiveMessage, host);
            alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole, [store = QPointer(m_store)] {
                if (store)
                    runAction(store->archive());
            });
            alert->addCancel();
            return alert;
        },
        [this] { m_confirmArchive = false; }, this);

    // These signals all lead to the same full render(), which reads the current state afresh, so
    // neither their order nor their number matters.
    m_scheduler->markOn(store, {&ProjectSettingsStore::phaseChanged, &ProjectSettingsStore::snapshotChanged,
                                &ProjectSettingsStore::isArchivingChanged, &ProjectSettingsStore::archiveErrorChanged,
                                &ProjectSettingsStore::displayNameChanged});
    // The first appearance loads; later appearances show what the store holds.
    m_scope->whileVisible([this, store = QPointer(store)](CancelToken) -> QCoro::Task<> {
        // This lambda is not a coroutine itself, so when there is nothing to load it still has to
        // hand back a task: one that ends at once.
        if (m_loadedOnce || !store)
            return []() -> QCoro::Task<> { co_return; }();
        // Set before the load starts, so hiding and showing the screen while it is still running
        // does not start a second one.
        m_loadedOnce = true;
        return store->load();
    });
    // Drawn once directly, so title and page are in place without waiting for a first signal.
    render();
    setTabOrderFollowsLayout(true);
}

ProjectSettingsView::~ProjectSettingsView() = default;

QWidget *ProjectSettingsView::archiveConfirmation() const
{
    return m_archiveBinding->dialog();
}

// Sets the flag and brings the alert in line with it. Go through here rather than writing the flag
// alone, or the two would disagree.
void ProjectSettingsView::setConfirmArchive(bool confirm)
{
    m_confirmArchive = confirm;
    m_archiveBinding->sync(confirm);
}

std::optional<QString> ProjectSettingsView::localFolderPath() const
{
    // No folder store and a store with no folder chosen both read as nullopt, so callers need not
    // tell them apart.
    return m_folder ? m_folder->folderPath() : std::nullopt;
}

// Brings the whole screen in line with the store and may be called at any time. Title and name are
// refreshed in every phase; the ready page's parts are touched only in the ready phase, apart from
// the archive button, which is checked for null because its page may not have been built.
void ProjectSettingsView::render()
{
    setWindowTitle(boundedText(m_store->displayName(), TextLines::one));
    m_displayName->setText(m_store->displayName());
    const ProjectSettingsPhase &phase = m_store->phase();
    const bool ready = phase.kind == ProjectSettingsPhase::Kind::ready;
    switch (phase.kind) {
    // Idle shares the loading page, so the screen does not stand empty before its first load
    // begins.
    case ProjectSettingsPhase::Kind::idle:
    case ProjectSettingsPhase::Kind::loading:
        m_body->showPage(loadingPage);
        break;
    case ProjectSettingsPhase::Kind::error:
        // Showing the page first runs its factory if needed; until then m_loadError is null and
        // the next line would dereference it.
        m_body->showPage(errorPage);
        m_loadError->setMessage(phase.message);
        break;
    case ProjectSettingsPhase::Kind::ready:
        // The same order as for errors: renderReady() uses widgets that exist only once
        // buildReady() has run.
        m_body->showPage(readyPage);
        renderReady();
        break;
    case ProjectSettingsPhase::Kind::archived:
        m_body->showPage(archivedPage);
        break;
    }
    // Archiving is offered only on the ready page.
    if (m_archive)
        setVexlorShown(m_archive, ready, u"projectSettings.archive"_s);
}

// Builds the page without any values. Each build function stores its widgets in members, and
// renderReady() fills them straight afterwards and on later changes. Entry 0 of m_engines is the
// memory engine and entry 1 the code index, an order renderReady() relies on.
QWidget *ProjectSettingsView::buildReady()
{
    QWidget *ready = vexlorColumn(VexlorSpacing::xxl);
    QVBoxLayout *layout = columnLayout(ready);
    m_engines[0].section = new VexlorFlatSection(u"Memory"_s, buildEngine(m_engines[0], true));
    layout->addWidget(m_engines[0].section);
    m_engines[1].section = new VexlorFlatSection(u"Code Trabex"_s, buildEngine(m_engines[1], false));
    layout->addWidget(m_engines[1].section);
    layout->addWidget(new VexlorFlatSection(u"This Computer"_s, buildLocalFolder()));
    layout->addWidget(buildArchive());
    return ready;
}

void ProjectSettingsView::renderReady()
{
    // The ready phase may come without a snapshot. Both engine sections are then hidden and
    // renderEngine() is skipped, because it dereferences the snapshot unchecked.
    const bool engines = m_store->snapshot().has_value();
    for (int i = 0; i < 2; ++i) {
        m_engines[i].section->setVisible(engines);
        if (engines)
            renderEngine(m_engines[i], i == 0);
    }

    const std::optional<QString> path = localFolderPath();
    setValueRow(m_folderRow, u"Local folder"_s, path.value_or(u"Not set"_s));
    m_changeFolder->setText(path ? u"Change…"_s : u"Choose Folder…"_s);
    setVexlorShown(m_removeFolder, path.has_value(), u"projectSettings.localFolder.remove"_s);

    // The message is replaced only when there is an error. Otherwise the old text stays in the
    // widget, which is hidden.
    const std::optional<QString> &error = m_store->archiveError();
    if (error)
        m_archiveError->setMessage(*error);
    setVexlorShown(m_archiveError, error.has_value(), u"projectSettings.archiveError"_s);
    // While archiving runs, the disabled button stays visible under the progress indicator, so no
    // second archive can be started from it.
    m_archive->setEnabled(!m_store->isArchiving());
    setVexlorShown(m_archiving, m_store->isArchiving(), u"projectSettings.archiving"_s);
}

// A label and its value on one line, at least 44 points high.
ProjectSettingsView::ValueRow ProjectSettingsView::makeValueRow(RowAlignment alignment, Qt::TextElideMode elide)
{
    // The row starts with empty texts and without a parent or a divider. The caller adds it to a
    // layout and fills it through setValueRow(); only engine rows are given a divider, in
    // renderEngine().
    ValueRow line;
    line.row = new QWidget;
    line.row->setMinimumHeight(VexlorLayout::minHitTarget);
    // The folder row stands its two texts on one baseline; a stat row centres each of them.
    QHBoxLayout *layout =
        alignment == RowAlignment::firstBaseline ? new VexlorBaselineRowLayout(line.row) : new QHBoxLayout(line.row);
    layout->setContentsMargins(0, VexlorSpacing::sm, 0, VexlorSpacing::sm);
    layout->setSpacing(VexlorSpacing::sm);
    // The name keeps its one line; a long value gives way instead.
    line.name = label(QString(), VexlorTypography::caption, VexlorColorTokens::textTertiary);
    line.name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(line.name, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    line.value = label(QString(), VexlorTypography::subheadline, VexlorColorTokens::textSecondary);
    // Only a row that asks for eliding is held to one line. The folder row elides in the middle,
    // which keeps both the start and the end of a long path readable.
    if (elide != Qt::ElideNone) {
        line.value->setLineLimit(1);
        line.value->setElideMode(elide);
    }
    layout->addWidget(line.value, 0, Qt::AlignVCenter);
    return line;
}

void ProjectSettingsView::setValueRow(const ValueRow &line, const QString &title, const QString &value)
{
    line.name->setText(title);
    line.value->setText(value);
    // The row itself carries label and value as one spoken summary, so it has to be renewed along
    // with the two texts.
    line.row->setAccessibleName(spokenSummary({title, value}));
}

// Makes an engine's header and an empty column for its rows. The number of rows depends on the
// data, so renderEngine() adds them when it first needs them. Pass the same memory flag here as
// there, since it selects names and labels in both.
QWidget *ProjectSettingsView::buildEngine(Engine &engine, bool memory)
{
    engine.column = vexlorColumn(VexlorSpacing::sm);
    engine.column->setObjectName(memory ? u"projectSettings.mnemra"_s : u"projectSettings.trabex"_s);
    QVBoxLayout *layout = columnLayout(engine.column);
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(VexlorSpacing::sm);
    headerLayout->addWidget(
        label(memory ? u"Mnemra"_s : u"Index"_s, VexlorTypography::caption, VexlorColorTokens::textTertiary));
    headerLayout->addStretch(1);
    engine.state = label(QString(), VexlorTypography::caption, VexlorColorTokens::textSecondary);
    headerLayout->addWidget(engine.state);
    layout->addWidget(header);

    // No spacing here: the rows have their own vertical margins, and a divider sits directly
    // between two of them.
    engine.rows = vexlorColumn(0);
    engine.rows->setObjectName(engine.column->objectName() + u".rows"_s);
    layout->addWidget(engine.rows);
    return engine.column;
}

void ProjectSettingsView::renderEngine(Engine &engine, bool memory)
{
    const EngineStat &stat = memory ? m_store->snapshot()->mnemra : m_store->snapshot()->trabex;
    engine.column->setAccessibleName((memory ? u"Memory"_s : u"Code Trabex"_s) + u", "_s + stat.stateLabel());
    engine.state->setText(stat.stateLabel());
    // Memory passes no label for a total, so statRows() leaves that row out even if the engine
    // reports one.
    const auto statRows = ProjectSettingsLogic::statRows(stat, memory ? u"Entries"_s : u"Files"_s,
                                                         memory ? std::nullopt : std::optional(u"Chunks"_s));
    // Grows the pool to the largest count seen so far; it never shrinks. Row and divider are added
    // as a pair, which keeps the layout in the order of the lines.
    while (engine.lines.size() < statRows.size()) {
        ValueRow line = makeValueRow(RowAlignment::centred);
        line.divider = new VexlorHairlineDivider;
        columnLayout(engine.rows)->addWidget(line.row);
        columnLayout(engine.rows)->addWidget(line.divider);
        engine.lines.push_back(line);
    }
    for (size_t i = 0; i < engine.lines.size(); ++i) {
        const ValueRow &line = engine.lines[i];
        const bool shown = i < statRows.size();
        if (shown)
            setValueRow(line, statRows[i].label, statRows[i].value);
        line.row->setVisible(shown);
        // The shown test comes first because surplus lines have no entry in statRows to read.
        line.divider->setVisible(shown && statRows[i].divider);
    }
}

// Builds the folder row, its two buttons and the note below them. Path, first button title and the
// visibility of Remove depend on the store, so renderReady() sets them.
QWidget *ProjectSettingsView::buildLocalFolder()
{
    QWidget *column = vexlorColumn(VexlorSpacing::sm);
    column->setObjectName(u"projectSettings.localFolder"_s);
    QVBoxLayout *layout = columnLayout(column);
    m_folderRow = makeValueRow(RowAlignment::firstBaseline, Qt::ElideMiddle);
    m_folderRow.row->setObjectName(u"projectSettings.localFolder.path"_s);
    layout->addWidget(m_folderRow.row);

    auto *buttons = new QWidget;
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(VexlorSpacing::sm);
    m_changeFolder = new QPushButton;
    m_changeFolder->setObjectName(u"projectSettings.localFolder.change"_s);
    // The task may outlive the screen, so it gets a guarded pointer instead of this.
    connect(m_changeFolder, &QPushButton::clicked, this, [this] { runAction(chooseFolder(QPointer(this))); });
    buttonLayout->addWidget(m_changeFolder);
    m_removeFolder = new QPushButton(u"Remove"_s);
    connect(m_removeFolder, &QPushButton::clicked, this, [this] {
        if (m_folder)
            m_folder->clear();
    });
    buttonLayout->addWidget(m_removeFolder);
    // Outside a dialog a push button takes Return only as an auto-default one; it is never made the
    // default here, since no dialog holds it.
    for (QPushButton *button : {m_changeFolder, m_removeFolder})
        button->setAutoDefault(true);
    buttonLayout->addStretch(1);
    layout->addWidget(buttons);
    layout->addWidget(label(u"Used by This Computer sessions. New sessions ask for a folder when none is set; running "
                            u"sessions keep the folder they started with."_s,
                            VexlorTypography::caption, VexlorColorTokens::textTertiary));
    return column;
}

// Static with the guarded pointer passed by value: the coroutine's frame keeps its own copy, where
// a member coroutine would keep a bare this that may dangle after a suspension.
QCoro::Task<> ProjectSettingsView::chooseFolder(QPointer<ProjectSettingsView> self)
{
    if (!self || !self->m_folder)
        co_return;
    // The folder store publishes the binding; the screen follows it like any other change.
    const QPointer<LocalFolderStore> folder = self->m_folder;
    // The display name is read before the wait begins, and nothing of the screen is used after it,
    // so the screen may go away while the choice is open.
    co_await folder->choose(self->m_store->displayName());
}

// Places the button and the progress indicator in the same grid cell, so the indicator appears
// over the button and the page does not jump when archiving starts or ends.
QWidget *ProjectSettingsView::buildArchive()
{
    QWidget *column = vexlorColumn(VexlorSpacing::sm);
    QVBoxLayout *layout = columnLayout(column);
    m_archiveError =
        new VexlorInlineError(u"Archive failed"_s, QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    layout->addWidget(m_archiveError);
    auto *holder = new QWidget;
    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    // A click only asks for confirmation; the store's archive() is called from the alert's own
    // action.
    m_archive = new VexlorDestructiveButton(u"Archive project"_s, [this] { setConfirmArchive(true); });
    grid->addWidget(m_archive, 0, 0);
    m_archiving = new VexlorLoadingState(u"Archiving"_s);
    grid->addWidget(m_archiving, 0, 0, Qt::AlignCenter);
    layout->addWidget(holder);
    return column;
}

} // namespace vexlor

#include "moc_ProjectSettingsView.cpp"
