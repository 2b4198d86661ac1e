#include "VexlorOS/shell/StartPane.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/inbox/SessionStartCoordinator.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/StartComposerError.h"
#include "VexlorOS/shell/LocalSetupView.h"
#include "VexlorOS/shell/ShellLogging.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The project chooser's face, all in textSecondary: "folder" at 11 points, the project's name at 12
// points medium and "chevron.down" at 9 points, 4 apart, sized to its content. It stays a tool
// button, so it takes focus, clicks and keys like one.
class ProjectChooserButton : public QToolButton {
public:
    static constexpr int folderPixels = 11;
    static constexpr int namePixels = 12;
    static constexpr int chevronPixels = 9;
    static constexpr int spacing = VexlorSpacing::xs;
    static constexpr int padding = 4;

    explicit ProjectChooserButton(QWidget *parent) : QToolButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }

    void setTitle(const QString &title)
    {
        // Measured and drawn whole at every layout and paint.
        m_title = boundedWholeText(title, TextLines::one);
        setVexlorButtonText(this, title);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(nameFont());
        const qreal width = folderPixels + spacing + metrics.horizontalAdvance(m_title) + spacing + chevronPixels;
        const qreal height = std::max<qreal>(metrics.height(), folderPixels);
        return {int(std::ceil(width)) + 2 * padding, int(std::ceil(height)) + 2 * padding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    static QFont nameFont() { return VexlorTheme::fixedFont(namePixels, VexlorFontWeight::medium); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const VexlorTheme &theme = VexlorTheme::instance();
        const double dim = isDown() ? 0.6 : 1.0;
        const qreal middle = height() / 2.0;
        qreal x = padding;
        VexlorPainting::symbol(painter, QRectF(x, middle - folderPixels / 2.0, folderPixels, folderPixels), u"folder"_s,
                               folderPixels, VexlorColorTokens::textSecondary, dim);
        x += folderPixels + spacing;
        const QFontMetricsF metrics(nameFont());
        const qreal nameWidth = metrics.horizontalAdvance(m_title);
        painter.setFont(nameFont());
        painter.setPen(theme.color(VexlorColorTokens::textSecondary, dim));
        painter.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         m_title);
        x += nameWidth + spacing;
        VexlorPainting::symbol(painter, QRectF(x, middle - chevronPixels / 2.0, chevronPixels, chevronPixels),
                               u"chevron.down"_s, chevronPixels, VexlorColorTokens::textSecondary, dim);
        if (hasFocus())
            VexlorPainting::focusRing(painter, rect(), 6, true);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!pressesOnReturn(this, event))
            QToolButton::keyPressEvent(event);
    }

private:
    QString m_title;
};

} // namespace

// ---- start pane ----

StartPane::StartPane(WorkspacesStore *workspaces, SessionStartCoordinator *starter,
                     std::optional<QString> fixedWorkspaceId, std::optional<QString> chosenWorkspaceId,
                     std::function<void(const QString &, const QString &)> onStarted, AttachRepoFactory makeAttachRepo,
                     std::chrono::milliseconds resendDelay, QWidget *parent, IntervalWait wait)
    : QWidget(parent), m_workspaces(workspaces), m_starter(starter),
      m_inbox(starter->makeInboxStore(AgentsInboxScope::allRepos())), m_composer(starter->makeStartComposer()),
      m_fixedWorkspaceId(std::move(fixedWorkspaceId)), m_chosenWorkspaceId(std::move(chosenWorkspaceId)),
      m_onStarted(std::move(onStarted)), m_makeAttachRepo(std::move(makeAttachRepo)), m_resendDelay(resendDelay),
      m_wait(std::move(wait))
{
    setObjectName(u"startPane"_s);
    // The group takes the pane's whole room, centred in it: no margins of the layout's own.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addStretch();
    auto *headline =
        new VexlorLabel(u"What are we building?"_s, VexlorTypography::title, VexlorColorTokens::textPrimary);
    headline->setFixedFont(22, VexlorFontWeight::semibold);
    headline->setAlignment(Qt::AlignHCenter);
    layout->addWidget(headline);
    m_chooser = new ProjectChooserButton(this);
    m_chooser->setObjectName(u"startPane.projectChooser"_s);
    connect(m_chooser, &QToolButton::clicked, this, [this] {
        if (!m_workspaces)
            return;
        auto *menu = new QMenu(m_chooser);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const WorkspaceRowModel &row : m_workspaces->rows())
            menu->addAction(vexlorMenuText(row.displayName), this, [this, id = row.id] { choose(id); });
        menu->popup(m_chooser->mapToGlobal(QPoint(0, m_chooser->height())));
    });
    layout->addWidget(m_chooser, 0, Qt::AlignHCenter);
    m_composerSlot = new QWidget(this);
    m_composerSlot->setObjectName(u"startPane.composerSlot"_s);
    m_composerSlot->setMaximumWidth(620);
    // The composer is the slot's whole width: its own insets are the only room around its shell.
    (new QVBoxLayout(m_composerSlot))->setContentsMargins(0, 0, 0, 0);
    // The composer takes the pane's width up to its maximum, centred. Aligned in its cell it would
    // shrink to the width it asks for; the only stretch in its row, it grows to its limit first and
    // the two spacers share what is left. (A stretch of their own would take a share of a pane
    // narrower than the limit too, a point or two that the composer then misses.)
    auto *composerRow = new QHBoxLayout;
    composerRow->addStretch(0);
    composerRow->addWidget(m_composerSlot, 1);
    composerRow->addStretch(0);
    layout->addLayout(composerRow);
    layout->addStretch();

    connect(m_composer.get(), &ComposerStore::needsLocalSetup, this, &StartPane::openLocalSetup);
    connect(m_composer.get(), &ComposerStore::sessionStarted, this, [this](const Session &session) {
        if (m_onStarted)
            m_onStarted(session.id, session.workspaceId);
    });
    // The control plane answers again (the project list came): a model menu whose load failed
    // while it was away is asked for again, and its footnote goes once it comes.
    if (m_workspaces)
        connect(m_workspaces, &WorkspacesStore::phaseChanged, this, [this] {
            const WorkspacesLoadPhase phase = m_workspaces ? m_workspaces->phase() : WorkspacesLoadPhase::idle;
            if ((phase == WorkspacesLoadPhase::ready || phase == WorkspacesLoadPhase::empty) &&
                m_composer->modelMenuFailed())
                runAction(m_composer->loadModelOptions(), lcShell(), "load model options again");
        });
    if (m_workspaces)
        connect(m_workspaces, &WorkspacesStore::rowsChanged, this, [this] {
            refreshChooser();
            std::optional<QString> first;
            if (!m_workspaces->rows().empty())
                first = m_workspaces->rows().front().id;
            if (first != m_firstRowId) {
                m_firstRowId = first;
                configureComposer();
            }
        });
    if (m_workspaces && !m_workspaces->rows().empty())
        m_firstRowId = m_workspaces->rows().front().id;
    refreshChooser();
    m_tasks.whileVisible([this](CancelToken token) { return appear(this, std::move(token)); });
}

StartPane::~StartPane()
{
    if (m_sheet)
        delete m_sheet.data();
}

QSize StartPane::minimumSizeHint() const
{
    QSize least = QWidget::minimumSizeHint();
    if (layout() && layout()->hasHeightForWidth())
        least.setHeight(std::max(least.height(), layout()->minimumHeightForWidth(least.width())));
    return least;
}

bool StartPane::showsLocalSetup() const
{
    return !m_sheet.isNull();
}

VexlorSheet *StartPane::localSetupSheet() const
{
    return m_sheet.data();
}

std::optional<QString> StartPane::selectedWorkspaceId() const
{
    if (m_fixedWorkspaceId)
        return m_fixedWorkspaceId;
    if (m_chosenWorkspaceId)
        return m_chosenWorkspaceId;
    if (m_workspaces && !m_workspaces->rows().empty())
        return m_workspaces->rows().front().id;
    return std::nullopt;
}

std::optional<WorkspaceRowModel> StartPane::selectedRow() const
{
    const std::optional<QString> id = selectedWorkspaceId();
    if (!id || !m_workspaces)
        return std::nullopt;
    for (const WorkspaceRowModel &row : m_workspaces->rows())
        if (row.id == *id)
            return row;
    return std::nullopt;
}

void StartPane::refreshChooser()
{
    const bool shown = !m_fixedWorkspaceId && m_workspaces && !m_workspaces->rows().empty();
    m_chooser->setVisible(shown);
    const std::optional<WorkspaceRowModel> row = selectedRow();
    static_cast<ProjectChooserButton *>(m_chooser)->setTitle(row ? row->displayName : u"Choose a project"_s);
    // A screen reader names the project the next session starts in, not only the button's purpose.
    m_chooser->setAccessibleName(row ? u"Start in project: "_s + boundedText(row->displayName) : u"Start in project"_s);
}

void StartPane::choose(const QString &workspaceId)
{
    if (m_chosenWorkspaceId == workspaceId)
        return;
    m_chosenWorkspaceId = workspaceId;
    refreshChooser();
    auto task = [](QPointer<StartPane> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        const std::optional<QString> id = self->selectedWorkspaceId();
        if (id) {
            QPointer<AgentsInboxStore> inbox = self->m_inbox.get();
            QString workspaceId = *id;
            co_await inbox->archiveBlankSessions(workspaceId);
        }
        if (self)
            self->configureComposer();
    };
    runAction(task(this), lcShell(), "choose a project");
}

QCoro::Task<> StartPane::appear(QPointer<StartPane> self, CancelToken token)
{
    if (!self)
        co_return;
    QPointer<AgentsInboxStore> inbox = self->m_inbox.get();
    QPointer<ComposerStore> composer = self->m_composer.get();
    runAction(composer->loadModelOptions(), lcShell(), "load model options");
    co_await inbox->load(inbox->hasLoadedOnce() ? AgentsInboxLoadTrigger::revisit : AgentsInboxLoadTrigger::initial);
    if (!self || token.isCancelled())
        co_return;
    // A named local, not a condition variable: g++ 12 loses those across a co_await.
    const std::optional<QString> id = self->selectedWorkspaceId();
    if (id) {
        QString workspaceId = *id;
        co_await inbox->archiveBlankSessions(workspaceId);
        if (!self || token.isCancelled())
            co_return;
    }
    self->configureComposer();
}

void StartPane::configureComposer()
{
    const std::optional<QString> workspaceId = selectedWorkspaceId();
    // The closure only forwards: its captures go into the coroutine's own frame, so replacing the
    // creator while a start is in flight leaves nothing dangling.
    m_composer->setSessionCreator([starter = m_starter, inbox = QPointer<AgentsInboxStore>(m_inbox.get()),
                                   composer = QPointer<ComposerStore>(m_composer.get()),
                                   workspaceId](QString key) -> QCoro::Task<Session> {
        if (!starter)
            throw StartComposerError::needsWorkspace();
        return starter->startSession(inbox, composer, workspaceId, std::move(key));
    });
}

std::optional<QString> StartPane::preferredRepoFullName(const std::optional<WorkspaceRowModel> &row)
{
    if (!row)
        return std::nullopt;
    if (row->repoFullName && !row->repoFullName->trimmed().isEmpty())
        return row->repoFullName->trimmed();
    for (const QString &candidate : {row->displayName.trimmed(), row->subtitle.trimmed()})
        if (candidate.contains(u'/') && !candidate.contains(u' '))
            return candidate;
    return std::nullopt;
}

void StartPane::openLocalSetup()
{
    const std::optional<QString> workspaceId = selectedWorkspaceId();
    if (m_sheet || !workspaceId)
        return;
    const std::optional<WorkspaceRowModel> row = selectedRow();
    const QPointer<StartPane> self(this);
    auto *setup =
        new LocalSetupView(*workspaceId, row ? std::optional<QString>(row->displayName) : std::nullopt,
                           preferredRepoFullName(row), row ? !row->repoAttached : true,
                           m_starter ? m_starter->makeFolderStore(*workspaceId) : nullptr, m_makeAttachRepo, [self] {
                               if (self)
                                   self->finishLocalSetup();
                           });
    auto *sheet = new VexlorSheet(u"Set up This Computer"_s, setup, window());
    sheet->setObjectName(u"localSetup.sheet"_s);
    // The same fixed frame as the window's other sheets: the two choices and the attach flow that
    // replaces them are laid out for it (they scroll over a smaller window), and a sheet the user
    // could shrink would crush them.
    sheet->setFrame({VexlorSheet::defaultWidth, VexlorSheet::defaultHeight}, VexlorSheet::Sizing::fixed);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

void StartPane::closeLocalSetup()
{
    if (m_sheet)
        m_sheet->close();
}

void StartPane::finishLocalSetup()
{
    closeLocalSetup();
    auto task = [](QPointer<ComposerStore> composer, IntervalWait wait,
                   std::chrono::milliseconds delay) -> QCoro::Task<> {
        co_await waitOut(std::move(wait), delay, CancelToken());
        if (composer)
            co_await composer->send();
    };
    runAction(task(m_composer.get(), m_wait, m_resendDelay), lcShell(), "send after local setup");
}

} // namespace vexlor

#include "moc_StartPane.cpp"
