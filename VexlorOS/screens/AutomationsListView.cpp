/*
 * Shows the store's automations as one of three pages: a loading skeleton, an empty state or a
 * virtual list. The store's signals mark the render scheduler, whose callback render() picks the
 * page from the store's present state and, for the list page, builds all row specs anew. Row
 * actions call the store and don't edit the rows, so their effect shows through those same
 * signals. The delete dialog and the project chooser each follow a member through a sheet binding:
 * a setter changes the member and syncs the dialog, and closing the dialog clears the member. The
 * page factories have to be in place before the first render().
 */
#include "VexlorOS/screens/AutomationsListView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorAnnouncer.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/inbox/AutomationMapper.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/AutomationRows.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

constexpr int screenInset = VexlorSpacing::xl; // 20

// What one automation row shows; rebinding happens only when it changes.
struct AutomationRowPayload {
    // The whole item takes part in the comparison, not only its texts, because opening a row and
    // its menu hand the item on; a change that can't be seen must still reach the row.
    AutomationListItem item;
    QString subtitle;
    QString summary;
    // False on the last row alone: with three items it is true, true, false. Adding a fourth
    // changes the third row's payload, so that row is bound again and gets its divider.
    bool showsDivider = false;
    bool operator==(const AutomationRowPayload &) const = default;
};

// A list row that knows the automation it shows now (rows are reused for other items).
class AutomationListRow : public AutomationRows::DotRow {
public:
    using DotRow::DotRow;
    // Written at each binding and read only when the row is pressed or its menu is filled, so both
    // act on the automation shown at that moment, not on the one the widget was first used for.
    AutomationListItem item;
};

// The error banner: the inline error padded 20 at the sides and 8 below; a new message updates it.
class BannerBox : public QWidget {
public:
    // The card starts with an empty message; the text comes through setMessage() once the box is
    // bound or placed.
    explicit BannerBox(std::function<void()> retry, QWidget *parent = nullptr)
        : QWidget(parent), m_layout(new QVBoxLayout(this)),
          m_card(new VexlorInlineError(u"Automations"_s, QString(), u"Retry"_s, std::move(retry), std::nullopt,
                                       std::nullopt))
    {
        m_layout->setContentsMargins(screenInset, 0, screenInset, VexlorSpacing::sm);
        m_layout->addWidget(m_card);
    }

    void setMessage(const QString &message)
    {
        // Render passes repeat the same error, so an unchanged message returns here without a new
        // layout.
        if (message == m_card->message())
            return;
        m_card->setMessage(message);
        // A longer or shorter message can change the height, so the surrounding layout is asked to
        // measure again.
        updateGeometry();
    }

private:
    QVBoxLayout *m_layout;
    VexlorInlineError *m_card;
};

// The project caption: the filter's display name in title 3 semibold, tertiary.
class CaptionBox : public QWidget {
public:
    explicit CaptionBox(QWidget *parent = nullptr)
        : QWidget(parent),
          m_label(new VexlorLabel(QString(), VexlorTypography::sectionTitle, VexlorColorTokens::textTertiary))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(screenInset, VexlorSpacing::sm, screenInset, VexlorSpacing::sm);
        layout->addWidget(m_label);
    }
    void setName(const QString &name)
    {
        m_label->setText(name);
        // The bare name relies on its place above the list to be understood; screen readers are
        // told in words that it is a filter.
        m_label->setAccessibleName(u"Filtered to "_s + boundedText(name));
    }

private:
    VexlorLabel *m_label;
};

} // namespace

} // namespace vexlor

// Lets the payload travel in a RowSpec's QVariant. The macro has to stand outside the namespace
// and before the first fromValue() or value() of this type, which is why the namespace is closed
// and opened again around it.
Q_DECLARE_METATYPE(vexlor::AutomationRowPayload)

namespace vexlor {

AutomationsListView::AutomationsListView(AutomationsStore *store, OnCreate onCreate, OnOpen onOpen, QWidget *parent)
    : VexlorScreenScaffold(u"Automations"_s, u"S-AUTOMATIONS"_s, AutomationRows::screenContent(), parent),
      m_store(store), m_onCreate(std::move(onCreate)), m_onOpen(std::move(onOpen)),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar: the create button at the primary-action place. The title is the window
    // toolbar's, where every pushed screen shows it.
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(screenInset, VexlorSpacing::md, screenInset, VexlorSpacing::md);
    toolbar->addStretch(1);
    toolbar->addWidget(new VexlorChromeButton(u"plus"_s, u"Create automation"_s, [this] { create(); }), 0,
                       Qt::AlignVCenter);
    column->addLayout(toolbar);

    m_switcher = new VexlorSwitcher;
    column->addWidget(m_switcher, 1);
    m_switcher->setPageFactory(loadingPage, [] {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(screenInset, 0, screenInset, 0);
        auto *skeleton = new VexlorSkeletonRows(4);
        skeleton->setAccessibleName(u"Loading automations"_s);
        layout->addWidget(skeleton);
        layout->addStretch(1);
        return page;
    });
    m_switcher->setPageFactory(emptyPage, [this] {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(screenInset, 0, screenInset, 0);
        layout->setSpacing(0);
        // Its button goes through create() like the toolbar's, so the choice between chooser and
        // editor is made in one place.
        layout->addWidget(new VexlorEmptyState(
            u"No automations"_s, u"Create a schedule to launch sessions automatically."_s, u"Create automation"_s,
            [this] { create(); }, std::nullopt, nullptr));
        layout->addStretch(1);
        return page;
    });
    m_switcher->setPageFactory(listPage, [this] {
        // m_list is set only when the switcher calls this factory, so render() has to show the
        // list page before renderList() uses the pointer.
        m_list = new VexlorVirtualList(VexlorVirtualList::RowFactory{
            [this](int kind, QWidget *parent) { return makeRow(kind, parent); },
            [this](QWidget *row, const RowSpec &spec) {
                // The casts rely on makeRow() making the matching type for each kind. A new kind
                // needs a case in both switches, or it is treated as an automation row.
                switch (spec.kind) {
                case bannerRow:
                    static_cast<BannerBox *>(row)->setMessage(spec.payload.toString());
                    break;
                case captionRow:
                    static_cast<CaptionBox *>(row)->setName(spec.payload.toString());
                    break;
                default: {
                    const auto payload = spec.payload.value<AutomationRowPayload>();
                    auto *listRow = static_cast<AutomationListRow *>(row);
                    listRow->item = payload.item;
                    // The dot follows only whether the automation is enabled; the outcome of its
                    // last run is part of the subtitle.
                    listRow->setParts(payload.item.name, payload.subtitle,
                                      payload.item.enabled ? VexlorStatusKind::success : VexlorStatusKind::idle,
                                      payload.item.enabledLabel(), payload.showsDivider, payload.summary);
                }
                }
            },
            72});
        m_list->setContentMargins(0, 0, screenInset);
        m_list->setAccessibleName(u"Automations"_s);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The canvas behind the screen shows through the list.
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->viewport()->setAutoFillBackground(false);
        return m_list;
    });

    m_deleteBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            // The item the dialog asks about, taken as it opens.
            const std::optional<AutomationListItem> pending = m_pendingDelete;
            const QString message = pending ? u"“"_s + boundedText(pending->name) + u"” will be removed."_s
                                            : u"This automation will be removed."_s;
            auto *alert = new VexlorAlert(u"Delete automation?"_s, message, host);
            // The button holds a copy of the item and a weak pointer to the store, and nothing of
            // the view. Closing the dialog clears m_pendingDelete, and the deletion still knows
            // its item whichever of the two happens first. If the store is gone by then, nothing
            // is deleted.
            QPointer<AutomationsStore> store = m_store;
            alert->addAction(u"Delete"_s, QMessageBox::DestructiveRole, [store, pending] {
                if (pending && store)
                    runAction(store->deleteAutomation(*pending));
            });
            alert->addCancel(u"Cancel"_s);
            return alert;
        },
        [this] { m_pendingDelete.reset(); }, this);
    // The closing callback clears the flag, as the one above clears the pending item, so a dialog
    // the user closes does not leave the view believing it is still open.
    m_chooserBinding = new SheetBinding(
        this, [this](QWidget *host) { return buildProjectChooser(host); }, [this] { m_choosingProject = false; }, this);

    if (m_store) {
        // The signals carry no data into the redraw: render() reads the store afresh, so it makes
        // no difference which of the four was sent.
        m_scheduler->markOn(m_store,
                            {&AutomationsStore::itemsChanged, &AutomationsStore::isLoadingChanged,
                             &AutomationsStore::errorMessageChanged, &AutomationsStore::workspaceNamesChanged});
        // The outcome of a row action is spoken, never shown.
        auto *announcer = new VexlorAnnouncer(this);
        announcer->follow(m_store.data(), &AutomationsStore::lastAnnouncementChanged,
                          &AutomationsStore::lastAnnouncement);
    }
    // Each time the screen comes into view (also back from the editor) the list is loaded again.
    m_scope->whileVisible([store = m_store](CancelToken) -> QCoro::Task<> {
        // The store is passed as an argument because a coroutine copies its parameters into its
        // own frame. A lambda's captures live in the lambda object instead, and a suspended
        // coroutine could outlive that. The pointer is weak, so a store already destroyed ends the
        // task at once.
        return [](QPointer<AutomationsStore> s) -> QCoro::Task<> {
            if (!s)
                co_return;
            QCoro::Task<> loading = s->load();
            co_await std::move(loading);
        }(store);
    });
    m_scheduler->flush();
    // Puts up the first page from the store's present state without waiting for a signal. It comes
    // after the factories and bindings because showPage() needs them.
    render();
    setTabOrderFollowsLayout(true);
}

AutomationsListView::~AutomationsListView() = default;

// Until this is set, create() uses m_onCreate even while all projects are shown.
void AutomationsListView::setOnCreateInProject(OnCreateInProject onCreateInProject)
{
    m_onCreateInProject = std::move(onCreateInProject);
}

// Gives null unless the chooser is open now, so callers must check the result.
QWidget *AutomationsListView::projectChooser() const
{
    return m_chooserBinding->isOpen() ? m_chooserBinding->dialog() : nullptr;
}

// With all projects shown and two names loaded, the chooser opens; with a project filter, or
// without a project callback, m_onCreate is called directly.
void AutomationsListView::create()
{
    // While the list loads the projects' names are on their way: the chooser lists them as they
    // come. Loaded without any, there is no project to choose, and the editor says where to go.
    if (m_store && m_store->isAllProjects() && m_onCreateInProject &&
        (m_store->isLoading() || !m_store->workspaceNames().empty())) {
        setChoosingProject(true);
        return;
    }
    if (m_onCreate)
        m_onCreate();
}

// Changes the flag and the dialog together, so callers should not set the flag alone.
void AutomationsListView::setChoosingProject(bool choosing)
{
    m_choosingProject = choosing;
    m_chooserBinding->sync(choosing);
}

// Empties and refills the layout in full. It runs while the chooser is built and again whenever
// the store's names change while the chooser exists.
void AutomationsListView::fillProjectChooser(QVBoxLayout *rowsLayout)
{
    // takeAt() hands the item to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted here. For the stretch at the end widget() is null, and deleting
    // null does nothing.
    while (QLayoutItem *item = rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The projects by name, in the user's language.
    std::vector<std::pair<QString, QString>> projects; // name, id
    if (m_store)
        for (const auto &[id, name] : m_store->workspaceNames())
            projects.emplace_back(name, id);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Case is ignored, so "beta" and "Alpha" come out as Alpha, beta. The stable sort leaves
    // projects whose names compare equal in the order the store gave them, so equal names don't
    // trade places between refills.
    std::stable_sort(projects.begin(), projects.end(),
                     [&collator](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    for (size_t i = 0; i < projects.size(); ++i) {
        const auto &[name, id] = projects[i];
        // The callback copies the id, since the sorted vector ends with this call, and holds the
        // view weakly.
        auto *row =
            new VexlorCompactRow(name, std::nullopt, true, i + 1 < projects.size(), [self = QPointer(this), id] {
                if (!self)
                    return;
                self->setChoosingProject(false);
                if (self->m_onCreateInProject)
                    self->m_onCreateInProject(id);
            });
        row->setAccessibleName(u"New automation in "_s + boundedText(name));
        row->setProperty("workspaceId", id);
        rowsLayout->addWidget(row);
    }
    rowsLayout->addStretch(1);
}

QDialog *AutomationsListView::buildProjectChooser(QWidget *host)
{
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(VexlorSpacing::lg, 0, VexlorSpacing::lg, 0);
    rowsLayout->setSpacing(0);
    fillProjectChooser(rowsLayout);
    // The content widget is the connection's context, so refilling stops when the sheet's content
    // is destroyed and rowsLayout is not touched after that.
    if (m_store)
        connect(m_store, &AutomationsStore::workspaceNamesChanged, rows,
                [this, rowsLayout] { fillProjectChooser(rowsLayout); });
    QDialog *sheet = vexlorProjectChooserSheet(rows, host);
    sheet->setObjectName(u"automations.projectChooser"_s);
    return sheet;
}

int AutomationsListView::currentPage() const
{
    return m_switcher->currentKey();
}

QWidget *AutomationsListView::deleteConfirmation() const
{
    return m_deleteBinding->isOpen() ? m_deleteBinding->dialog() : nullptr;
}

QString AutomationsListView::lastRunLabel(AutomationRunStatus status)
{
    return AutomationStatusCopy::runStatusLabel(status);
}

// Joins the parts that exist, in a fixed order: project "Site", schedule "Every day" and next run
// "tomorrow" give "Site · Every day · Next tomorrow", followed by the last run's label if there
// was a run. A disabled automation leaves out the next run even when the item carries one.
QString AutomationsListView::rowSubtitle(const AutomationListItem &item, const std::optional<QString> &projectName)
{
    QStringList parts;
    if (projectName)
        parts.append(*projectName);
    parts.append(item.scheduleSummary);
    if (item.enabled && item.nextRunAt)
        parts.append(u"Next "_s + *item.nextRunAt);
    if (item.lastRunStatus)
        parts.append(lastRunLabel(*item.lastRunStatus));
    return parts.join(u" · "_s);
}

// Makes empty widgets only; their content comes from the list's bind callback. The default case
// covers every kind other than banner and caption.
QWidget *AutomationsListView::makeRow(int kind, QWidget *parent)
{
    QWidget *row = nullptr;
    switch (kind) {
    case bannerRow:
        row = new BannerBox([this] { retry(); }, parent);
        break;
    case captionRow:
        row = new CaptionBox(parent);
        break;
    default: {
        auto *dotRow = new AutomationListRow(QString(), QString(), VexlorStatusKind::idle, QString(), false, QString(),
                                             nullptr, parent);
        dotRow->setAction([this, dotRow] {
            if (m_onOpen)
                m_onOpen(dotRow->item);
        });
        // The swipe actions of touch screens live in the context menu (the Menu key opens it too),
        // and so among the row's named accessibility actions.
        setVexlorContextMenu(dotRow, [this, dotRow](QMenu *menu) { fillRowMenu(menu, dotRow->item); });
        row = dotRow;
    }
    }
    return row;
}

// Shared by the banner in the list and the one on the empty page. The result is not awaited here:
// new items or a new error arrive through the store's signals.
void AutomationsListView::retry()
{
    if (m_store)
        runAction(m_store->load());
}

// Each entry keeps its own copy of the item, so binding the row to another automation while the
// menu is open does not change what the entry acts on.
void AutomationsListView::fillRowMenu(QMenu *menu, const AutomationListItem &item)
{
    QPointer<AutomationsStore> store = m_store;
    // setEnabled() is given the item with the enabled value it had when the menu was filled; no
    // wanted value is passed beside it.
    menu->addAction(item.enabled ? u"Disable"_s : u"Enable"_s, this, [store, item] {
        if (store)
            runAction(store->setEnabled(item));
    });
    menu->addAction(u"Run now"_s, this, [store, item] {
        if (store)
            runAction(store->runNow(item));
    });
    menu->addAction(u"Duplicate"_s, this, [store, item] {
        if (store)
            runAction(store->duplicate(item));
    });
    // Unlike the entries above, this one does not call the store but opens the confirmation, whose
    // Delete button does.
    menu->addAction(u"Delete"_s, this, [this, item] { setPendingDelete(item); });
}

// The item is stored before the sync because the dialog's builder reads m_pendingDelete for its
// text and its action. Passing nullopt closes the dialog.
void AutomationsListView::setPendingDelete(std::optional<AutomationListItem> item)
{
    m_pendingDelete = std::move(item);
    m_deleteBinding->sync(m_pendingDelete.has_value());
}

void AutomationsListView::render()
{
    if (!m_store)
        return;
    const std::vector<AutomationListItem> &items = m_store->items();
    // The skeleton is only for a load with nothing to show yet. When ten items are there and a
    // reload starts, the list page stays, so coming back to the screen does not blank it.
    if (m_store->isLoading() && items.empty()) {
        m_switcher->showPage(loadingPage);
    } else if (!items.empty()) {
        m_switcher->showPage(listPage);
        renderList();
    } else {
        m_switcher->showPage(emptyPage);
        // A failed first load shows its message above the empty state, not only "No automations".
        const std::optional<QString> &error = m_store->errorMessage();
        if (error && !m_emptyBanner) {
            // Made at the first error and then kept: later passes change its message or hide it,
            // so the page never gets a second banner.
            m_emptyBanner = new BannerBox([this] { retry(); });
            // The empty page already has side margins of 20, so the box gives up its own;
            // otherwise the banner would sit 40 from the edge.
            m_emptyBanner->layout()->setContentsMargins(0, 0, 0, VexlorSpacing::sm);
            static_cast<QVBoxLayout *>(m_switcher->page(emptyPage)->layout())->insertWidget(0, m_emptyBanner);
        }
        if (error)
            static_cast<BannerBox *>(m_emptyBanner)->setMessage(*error);
        // Also runs without an error, which is how a banner from an earlier failure disappears
        // after a load that succeeds but finds nothing.
        if (m_emptyBanner)
            m_emptyBanner->setVisible(error.has_value());
    }
}

// Expects a store and a built list page; render() has seen to both before calling. The order of
// the pushes is the order on screen: banner, caption, automations.
void AutomationsListView::renderList()
{
    const std::vector<AutomationListItem> &items = m_store->items();
    std::vector<RowSpec> rows;
    // The 2 is for the banner and the caption, both of which may be absent.
    rows.reserve(items.size() + 2);
    if (const std::optional<QString> &error = m_store->errorMessage())
        rows.push_back({u"banner"_s, bannerRow, *error});
    if (const std::optional<QString> name = m_store->workspaceFilterName())
        rows.push_back({u"caption"_s, captionRow, *name});
    const bool allProjects = m_store->isAllProjects();
    for (size_t i = 0; i < items.size(); ++i) {
        const AutomationListItem &item = items[i];
        // The project is named in each row only while all projects are shown; under a filter the
        // caption already says it.
        const std::optional<QString> project =
            allProjects ? std::optional<QString>(m_store->workspaceName(item.workspaceId)) : std::nullopt;
        AutomationRowPayload payload{item, rowSubtitle(item, project),
                                     AutomationMapper::listAccessibilityLabel(item, project), i + 1 < items.size()};
        // The key comes from the automation's id and not its position, so a row keeps its identity
        // when a banner appears above it or the order changes.
        rows.push_back({u"item:"_s + item.id, automationRow, QVariant::fromValue(payload)});
    }
    m_list->setRows(std::move(rows));
}

} // namespace vexlor

#include "moc_AutomationsListView.cpp"
