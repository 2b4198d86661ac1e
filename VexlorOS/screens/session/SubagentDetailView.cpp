/*
 * Shows one subagent as a single list of rows and keeps it current while the subagent works. Store
 * signals mark the render scheduler, which calls render(); that turns the store's state into
 * RowSpecs, and the list's factory creates a row widget per kind and binds the values to it. The
 * values travel as positional lists, so the order written in render() must match the indexes read
 * in each bind(). Beside this, refreshLoop() reopens the subagent at an interval and
 * cancelOrRetry() runs the button actions. Both are coroutines that hold guarded pointers, because
 * the view or the store may go away while they wait.
 */
#include "VexlorOS/screens/session/SubagentDetailView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAnnouncer.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/inbox/SubagentStatusCopy.h"
#include "VexlorOS/inbox/SubagentsStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/navigation/AppScreenID.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/screens/session/SubagentTranscriptView.h"
#include "VexlorOS/screens/session/SubagentViewLogic.h"
#include "VexlorOS/sessions/ContextStore.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Space above each part of the screen except the first. The rows carry it themselves, as the gap
// value in their payload.
constexpr int partSpacing = VexlorSpacing::xxl;
constexpr int loadingHeight = 160;

const QString textSubagent = u"Subagent"_s;
const QString textCancelSubagent = u"Cancel subagent"_s;
const QString textRetrySubagent = u"Retry subagent"_s;

// A row whose content sits `gap` points below the row before it.
class GapRow : public QWidget {
public:
    // The size policy and the two overrides below all say that the height depends on the width, so
    // a text that needs more lines in a narrow window gets a taller row.
    explicit GapRow(QWidget *parent) : QWidget(parent)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(VexlorSpacing::xs);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The gap is the widget's own top margin, not spacing of the list, so it belongs to the row's
    // height.
    void setGap(int gap) { setContentsMargins(0, gap, 0, 0); }
    bool hasHeightForWidth() const override { return true; }
    // totalHeightForWidth() adds the widget's contents margins to what the layout needs, so the
    // gap is counted. The layout's plain heightForWidth() would leave it out and the row would
    // come out too short by the gap.
    int heightForWidth(int width) const override { return m_layout->totalHeightForWidth(width); }

    QVBoxLayout *m_layout;
};

// The first row of a shown card: a dot and status text on one line, then mode, sync and generation
// below each other.
class HeaderRow : public GapRow {
public:
    explicit HeaderRow(QWidget *parent) : GapRow(parent)
    {
        auto *statusRow = new QWidget;
        auto *statusLayout = new QHBoxLayout(statusRow);
        statusLayout->setContentsMargins(0, 0, 0, 0);
        statusLayout->setSpacing(VexlorSpacing::sm);
        dot = new VexlorStatusDot(VexlorStatusKind::idle);
        status = new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textPrimary);
        statusLayout->addWidget(dot, 0, Qt::AlignVCenter);
        statusLayout->addWidget(status, 1, Qt::AlignVCenter);
        mode = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textSecondary);
        sync = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textTertiary);
        generation = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textTertiary);
        m_layout->addWidget(statusRow);
        m_layout->addWidget(mode);
        m_layout->addWidget(sync);
        m_layout->addWidget(generation);
    }
    // Reads seven values by position: gap, dot kind as an int, status, mode, sync line, generation
    // line and spoken summary. The list must hold them all, since the index operator does no
    // fallback for a short list.
    void bind(const QVariantList &v)
    {
        setGap(v[0].toInt());
        dot->setStatus(VexlorStatusKind(v[1].toInt()));
        status->setText(v[2].toString());
        mode->setText(v[3].toString());
        sync->setText(v[4].toString());
        // A null value means that there is no sync line. Hiding the label, rather than leaving it
        // blank, also takes its line and spacing out of the layout.
        sync->setVisible(!v[4].isNull());
        generation->setText(v[5].toString());
        // One element for assistive technologies: the card's spoken summary.
        setAccessibleName(boundedText(v[6].toString()));
    }

    VexlorStatusDot *dot;
    VexlorLabel *status, *mode, *sync, *generation;
};

// A titled section with a body text ("Prompt", "Outcome"), or only the title ("Transcript").
class SectionRow : public GapRow {
public:
    // Whether there is a body is fixed at construction, so prompt and outcome rows and the bare
    // title row need separate row kinds and cannot be exchanged for one another.
    explicit SectionRow(QWidget *parent, bool withBody) : GapRow(parent)
    {
        auto *content = new QWidget;
        auto *contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        if (withBody) {
            body = new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textPrimary);
            contentLayout->addWidget(body);
        }
        section = new VexlorFlatSection(QString(), content);
        m_layout->addWidget(section);
    }
    // Takes gap, title and body text. The third value is read only if the row was built with a
    // body.
    void bind(const QVariantList &v)
    {
        setGap(v[0].toInt());
        section->titleLabel()->setText(v[1].toString());
        if (body)
            body->setText(v[2].toString());
    }

    VexlorFlatSection *section;
    // Stays null in a row built without a body, which bind() checks.
    VexlorLabel *body = nullptr;
};

// Holds both buttons and the error text for its whole life; bind() only switches their visibility.
// The buttons reach the view through a guarded pointer, so a press does nothing once the view is
// gone.
class ActionsRow : public GapRow {
public:
    ActionsRow(QWidget *parent, QPointer<SubagentDetailView> view) : GapRow(parent)
    {
        // Its buttons paint their labels: the row would have no name of its own.
        setAccessibleName(u"Subagent actions"_s);
        m_layout->setSpacing(VexlorSpacing::sm);
        // Only opens the confirmation. The cancel itself starts from the alert's destructive
        // button, whereas Retry below acts at once.
        cancel = new VexlorDestructiveButton(textCancelSubagent, [view] {
            if (view)
                view->setConfirmCancel(true);
        });
        cancel->setObjectName(u"subagent-cancel"_s);
        retry = new VexlorPrimaryButton(textRetrySubagent, [view] {
            if (view)
                view->runRetry();
        });
        retry->setObjectName(u"subagent-retry"_s);
        error = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::danger);
        error->setObjectName(u"subagent-actionError"_s);
        m_layout->addWidget(cancel);
        m_layout->addWidget(retry);
        m_layout->addWidget(error);
        // A subagent that ends while Cancel has the focus shows Retry in its place.
        setVexlorAlternatives({cancel, retry});
    }
    // Takes gap, can-cancel, can-retry and error text. With false, true and a null error, only
    // Retry shows; with false, false and a text, the error stands alone.
    void bind(const QVariantList &v)
    {
        setGap(v[0].toInt());
        cancel->setVisible(v[1].toBool());
        retry->setVisible(v[2].toBool());
        error->setText(v[3].toString());
        error->setVisible(!v[3].isNull());
    }

    VexlorDestructiveButton *cancel;
    VexlorPrimaryButton *retry;
    VexlorLabel *error;
};

// Stands alone in the list when nothing could be loaded. Its title and button are fixed, so only
// the message is bound, and the button asks the view to open the subagent again.
class ErrorRow : public GapRow {
public:
    ErrorRow(QWidget *parent, QPointer<SubagentDetailView> view) : GapRow(parent)
    {
        m_error = new VexlorInlineError(
            u"Couldn’t load subagent"_s, QString(), u"Retry"_s,
            [view] {
                if (view)
                    view->retryLoad();
            },
            std::nullopt, std::nullopt);
        m_layout->addWidget(m_error);
    }
    void bind(const QVariantList &v)
    {
        setGap(v[0].toInt());
        m_error->setMessage(v[1].toString());
    }

private:
    VexlorInlineError *m_error;
};

// Frames a ring widget that is built outside this class and handed in through show().
class ContextRow : public GapRow {
public:
    explicit ContextRow(QWidget *parent) : GapRow(parent)
    {
        m_holder = new QWidget;
        auto *holderLayout = new QHBoxLayout(m_holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(new VexlorFlatSection(u"Context"_s, m_holder));
    }
    // Takes in the ring for the current context store. The same widget again changes only the gap;
    // a different one replaces the old ring, which is deleted here, and null leaves the section
    // empty. Adding the ring to the layout makes it a child of the holder, so the row owns it from
    // then on.
    void show(int gap, QWidget *ring)
    {
        setGap(gap);
        if (m_ring == ring)
            return;
        delete m_ring;
        m_ring = ring;
        if (ring)
            static_cast<QHBoxLayout *>(m_holder->layout())->addWidget(ring, 0, Qt::AlignLeft);
    }

private:
    QWidget *m_holder;
    // Guarded, so a ring destroyed elsewhere reads as null and is not deleted a second time.
    QPointer<QWidget> m_ring;
};

} // namespace

// The order of construction matters: render() fills m_list, setConfirmCancel() uses m_confirmation
// and startRefresh() uses m_tasks, so all of them are built before the refresh and the first flush
// at the end.
SubagentDetailView::SubagentDetailView(SubagentsStore *store, QString subagentId, SessionScreenTimers timers,
                                       ContextRingFactory contextRing, QWidget *parent)
    : VexlorScreenScaffold(textSubagent, toRaw(AppScreenID::subagent), vexlorGrowingContent(), parent), m_store(store),
      m_subagentId(std::move(subagentId)), m_timers(std::move(timers)), m_contextRing(std::move(contextRing))
{
    QPointer<SubagentDetailView> self(this);
    QWidget *column = content();
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    VexlorVirtualList::RowFactory factory;
    // Maps a row kind to its widget class. Kinds not named here fall to the default and become
    // transcript lines.
    factory.create = [self](int kind, QWidget *parent) -> QWidget * {
        switch (kind) {
        case kindHeader:
            return new HeaderRow(parent);
        case kindSection:
            return new SectionRow(parent, true);
        case kindTitle:
            return new SectionRow(parent, false);
        case kindContext:
            return new ContextRow(parent);
        case kindActions:
            return new ActionsRow(parent, self);
        case kindError:
            return new ErrorRow(parent, self);
        case kindLoading: {
            auto *loading = new VexlorLoadingState(u"Loading subagent"_s, parent);
            loading->setFixedHeight(loadingHeight);
            return loading;
        }
        case kindNote:
            return new VexlorLabel(u"No transcript yet."_s, VexlorTypography::body, VexlorColorTokens::textSecondary,
                                   parent);
        default:
            return new SubagentTranscriptLineRow(parent);
        }
    };
    // The casts trust the kind alone, so each kind must name the same class here as in create
    // above; a new kind has to be added to both. A mismatch would be undefined behaviour.
    factory.bind = [self](QWidget *row, const RowSpec &spec) {
        const QVariantList values = spec.payload.toList();
        switch (spec.kind) {
        case kindHeader:
            static_cast<HeaderRow *>(row)->bind(values);
            break;
        case kindSection:
        case kindTitle:
            static_cast<SectionRow *>(row)->bind(values);
            break;
        case kindContext: {
            QWidget *ring = nullptr;
            // The ring is asked for at each bind of this row, on the context store that render()
            // holds at that moment. Without a view, a store or a ring factory the row gets null.
            if (self && self->m_contextStore && self->m_contextRing)
                ring = self->m_contextRing(self->m_contextStore.get());
            static_cast<ContextRow *>(row)->show(values.value(0).toInt(), ring);
            break;
        }
        case kindActions:
            static_cast<ActionsRow *>(row)->bind(values);
            break;
        case kindError:
            static_cast<ErrorRow *>(row)->bind(values);
            break;
        case SubagentTranscriptView::kindLine:
            static_cast<SubagentTranscriptLineRow *>(row)->bind(spec.payload);
            break;
        // Loading and note rows have fixed texts, so there is nothing to bind.
        default:
            break;
        }
    };
    factory.estimatedHeight = 48;
    m_list = new VexlorVirtualList(factory);
    m_list->setAccessibleName(u"Transcript"_s);
    m_list->setContentMargins(VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false); // the canvas shows through
    layout->addWidget(m_list);

    m_scheduler = new VexlorRenderScheduler(
        [self](VexlorRenderScheduler::Regions) {
            if (self)
                self->render();
        },
        this);
    // Without a store nothing triggers a render, and render() itself returns early, so the list
    // stays empty.
    if (m_store) {
        // All these signals mark the same region, and the callback ignores which region is dirty,
        // because render() always rebuilds the complete set of rows.
        m_scheduler->markOn(m_store,
                            {&SubagentsStore::selectedChanged, &SubagentsStore::transcriptChanged,
                             &SubagentsStore::isLoadingChanged, &SubagentsStore::errorMessageChanged},
                            1);
        // A cancel or a retry, and the subagents it finds running, are spoken.
        auto *announcer = new VexlorAnnouncer(this);
        announcer->follow(m_store.data(), &SubagentsStore::lastAnnouncementChanged, &SubagentsStore::lastAnnouncement);
    }

    // Ties the alert to m_confirmCancel. The second callback must clear that flag: if it stayed
    // true, setConfirmCancel(true) would return early and the next press on Cancel would open
    // nothing. It writes the field directly, as the setter would call sync() again.
    m_confirmation = new SheetBinding(
        this,
        [self](QWidget *parent) -> QDialog * {
            const QString title = u"Cancel this subagent?"_s;
            auto *alert = new VexlorAlert(title, u"The running child agent will stop."_s, parent);
            alert->setWindowTitle(title);
            alert->addAction(textCancelSubagent, QMessageBox::DestructiveRole, [self] {
                if (self)
                    self->runCancel();
            });
            // Has no handler: choosing it leaves the subagent alone.
            alert->addAction(u"Keep running"_s, QMessageBox::RejectRole);
            return alert;
        },
        [self] {
            if (self)
                self->m_confirmCancel = false;
        },
        this);

    m_tasks = new VexlorTaskScope(this);
    startRefresh();
    m_scheduler->flush();
}

// Defined here, where ContextStore is a complete type. The header only declares it, and the
// unique_ptr member could not destroy it there.
SubagentDetailView::~SubagentDetailView() = default;

// Setting the id already shown returns early, so it neither restarts the refresh nor opens the
// subagent once more.
void SubagentDetailView::setSubagentId(const QString &subagentId)
{
    if (subagentId == m_subagentId)
        return;
    m_subagentId = subagentId;
    startRefresh();
}

void SubagentDetailView::setConfirmCancel(bool confirm)
{
    if (confirm == m_confirmCancel)
        return;
    m_confirmCancel = confirm;
    m_confirmation->sync(confirm);
}

// Copies all that the loop needs into the lambda, so the coroutine reads no member of the view and
// keeps the id it was started with, even after m_subagentId changes.
void SubagentDetailView::startRefresh()
{
    QPointer<SubagentDetailView> self(this);
    QPointer<SubagentsStore> store = m_store;
    const QString id = m_subagentId;
    SessionScreenTimers::Wait wait = m_timers.wait;
    const std::chrono::milliseconds interval = m_timers.subagentRefresh;
    m_tasks->restartFor(id, [self, store, id, wait, interval](CancelToken token) {
        return refreshLoop(self, store, id, wait, interval, std::move(token));
    });
}

// Opens the subagent at least once, then waits and opens it again for as long as the store's
// selected card has a running status. If the card is running after the first open and finished
// after the second, the loop makes two opens with one wait between them. The parameters are taken
// by value so that they live in the coroutine's frame across each wait.
QCoro::Task<> SubagentDetailView::refreshLoop(QPointer<SubagentDetailView> view, QPointer<SubagentsStore> store,
                                              QString id, SessionScreenTimers::Wait wait,
                                              std::chrono::milliseconds interval, CancelToken token)
{
    if (!store)
        co_return;
    QCoro::Task<> first = store->open(id);
    co_await std::move(first);
    for (;;) {
        // Other code ran during the awaited open, so the token and both pointers have to be tested
        // afresh before the store is read.
        if (token.isCancelled() || !view || !store)
            co_return;
        // Read anew on each pass, and not used after the next co_await, since opening again can
        // replace the selected card.
        const OptionalSubagentCard &selected = store->selected();
        if (!selected || !SubagentStatusSets::isRunning(selected->status))
            co_return;
        QCoro::Task<bool> pause = waitOut(wait, interval, token);
        const bool passed = co_await std::move(pause);
        // A wait that did not run its full time ends the loop without another open.
        if (!passed || !store)
            co_return;
        QCoro::Task<> again = store->open(id);
        co_await std::move(again);
    }
}

// Returns at once; the outcome reaches the screen through the store's signals, like that of any
// other load.
void SubagentDetailView::retryLoad()
{
    if (m_store)
        runAction(m_store->open(m_subagentId), lcSessionScreens(), "a session screen action");
}

void SubagentDetailView::runCancel()
{
    // A QCoro task starts running when it is called, so cancelOrRetry() has set the flag by the
    // time this returns and a second press is dropped. Cancel and Retry have separate flags and do
    // not block each other.
    if (!m_cancelRunning)
        runAction(cancelOrRetry(QPointer<SubagentDetailView>(this), m_store, true), lcSessionScreens(),
                  "a session screen action");
}

void SubagentDetailView::runRetry()
{
    if (!m_retryRunning)
        runAction(cancelOrRetry(QPointer<SubagentDetailView>(this), m_store, false), lcSessionScreens(),
                  "a session screen action");
}

// Runs one store action and keeps its error for the actions row. It is static and works on guarded
// pointers, because the user may leave the screen before the request ends.
QCoro::Task<> SubagentDetailView::cancelOrRetry(QPointer<SubagentDetailView> view, QPointer<SubagentsStore> store,
                                                bool cancel)
{
    if (!view || !store)
        co_return;
    // Removes the error of the previous attempt first, so an old text does not stand beside the
    // buttons while the new request runs.
    view->m_actionError.reset();
    view->setActionRunning(cancel, true);
    QCoro::Task<> action = cancel ? store->cancel() : store->retry();
    co_await std::move(action);
    // The view may have been destroyed during the wait. The store is checked separately below, as
    // either can outlive the other.
    if (!view)
        co_return;
    // The store reports a failed request only through its error text: show it beside the buttons,
    // or the user would take the subagent for stopped (or restarted).
    view->m_actionError = store ? store->errorMessage() : std::nullopt;
    // Comes after the error is stored, because this call also marks the screen for rendering.
    view->setActionRunning(cancel, false);
}

void SubagentDetailView::setActionRunning(bool cancel, bool running)
{
    (cancel ? m_cancelRunning : m_retryRunning) = running;
    // No store signal announces a change of m_actionError, so this mark is what brings it onto the
    // screen, both when it is cleared and when it is set.
    m_scheduler->markDirty(1);
}

// Builds the rows from scratch out of the store's state. A selected card comes first, then
// loading, then the error, so a card on screen stays there while it is being reloaded or when a
// reload fails. If none applies, the list becomes empty.
void SubagentDetailView::render()
{
    if (!m_store)
        return;
    const OptionalSubagentCard &selected = m_store->selected();
    setWindowTitle(boundedText(selected ? selected->title : textSubagent, TextLines::one));
    std::vector<RowSpec> rows;
    // Evaluated while a row is being built, before it is added: the header, as the first row, gets
    // 0 and the parts after it get partSpacing.
    const auto gap = [&rows] { return rows.empty() ? 0 : partSpacing; };
    if (selected) {
        const SubagentCardModel &card = *selected;
        const std::optional<QString> sync = SubagentViewLogic::syncLine(card.mode, card.syncStatus);
        rows.push_back(RowSpec{
            u"header"_s, kindHeader,
            QVariantList{gap(), int(SubagentViewLogic::headerDot(card.status)),
                         SubagentStatusCopy::statusLabel(card.status), SubagentStatusCopy::modeLabel(card.mode),
                         sync ? QVariant(*sync) : QVariant(), SubagentViewLogic::generationLine(card.generation),
                         SubagentStatusCopy::accessibilityLabel(card)}});
        // Identifies what the context store was built for. Subagent a on provider p with model m
        // gives "a|p|m", and a change of any of the three gives a new key. Comparing keys keeps
        // the same context store across the repeated renders of a refresh.
        const QString contextKey =
            card.model ? card.id + u'|' + card.model->providerID + u'|' + card.model->modelID : QString();
        if (contextKey != m_contextKey) {
            m_contextKey = contextKey;
            m_contextStore = m_contextRing ? m_store->makeContextStore(card) : nullptr;
        }
        // The binder reads only the gap. The key is there so that the payload differs once the
        // context store has been replaced.
        if (m_contextStore)
            rows.push_back(RowSpec{u"context"_s, kindContext, QVariantList{gap(), contextKey}});
        if (card.prompt)
            rows.push_back(RowSpec{u"prompt"_s, kindSection, QVariantList{gap(), u"Prompt"_s, *card.prompt}});
        rows.push_back(RowSpec{u"transcript"_s, kindTitle, QVariantList{gap(), u"Transcript"_s, QString()}});
        // The transcript lines become rows of this same list instead of a nested one. The first
        // gets no gap, since it belongs to the title row right above it.
        if (m_store->transcript().empty())
            rows.push_back(RowSpec{u"transcript-empty"_s, kindNote, QVariant()});
        else
            for (RowSpec &line : SubagentTranscriptView::rowsFor(m_store->transcript(), 0))
                rows.push_back(std::move(line));
        if (card.outcomeSummary)
            rows.push_back(RowSpec{u"outcome"_s, kindSection, QVariantList{gap(), u"Outcome"_s, *card.outcomeSummary}});
        // An error alone is enough for this row, so a failed action stays visible even if the card
        // now allows neither Cancel nor Retry.
        if (card.canCancel || card.canRetry || m_actionError)
            rows.push_back(RowSpec{u"actions"_s, kindActions,
                                   QVariantList{gap(), card.canCancel, card.canRetry,
                                                m_actionError ? QVariant(*m_actionError) : QVariant()}});
    } else if (m_store->isLoading()) {
        rows.push_back(RowSpec{u"loading"_s, kindLoading, QVariant()});
    } else if (const OptionalText &error = m_store->errorMessage()) {
        rows.push_back(RowSpec{u"error"_s, kindError, QVariantList{0, *error}});
    }
    m_list->setRows(std::move(rows));
}

} // namespace vexlor

#include "moc_SubagentDetailView.cpp"
