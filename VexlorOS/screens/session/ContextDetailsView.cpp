/*
 * Shows one context store's projection as a scrolling page of labelled sections. The constructor
 * calls build() once to create the sections and their rows, then render() to fill them; render()
 * runs again at each projectionChanged and changes text and visibility instead of rebuilding.
 * Where the projection has no value, a row either reads "Unavailable" or is hidden, as render()
 * decides for that row. The page acts on the store through its compact button; a fetch is
 * requested only after refreshWhenShown(), by way of refreshContextWhileVisible(), which the ring
 * view uses too.
 */
#include "VexlorOS/screens/session/ContextDetailsView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

const QString unavailable = u"Unavailable"_s;

// Keeps a missing count apart from zero: no value gives "Unavailable", while 0 is a real count and
// goes through formatTokens().
QString tokens(std::optional<qint64> value)
{
    return value ? ContextUsageMapper::formatTokens(*value) : unavailable;
}

// The page's background. The colour token is looked up at each paint, so a repaint after a theme
// change is enough to pick up the new palette.
class CanvasWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), VexlorTheme::instance().color(VexlorColorTokens::canvas));
    }
};

// A column of rows with no spacing, a note before and a warning after, each 4 points off the rows.
QWidget *rows(const std::vector<QWidget *> &items, QWidget *after = nullptr, QWidget *before = nullptr)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The note's spacing belongs to the column, not to the note, so hiding the note alone would
    // leave a gap. It is meant to come and go with its whole section.
    if (before) {
        column->addWidget(before);
        column->addSpacing(VexlorSpacing::xs);
    }
    for (QWidget *item : items)
        column->addWidget(item);
    if (after) {
        // Held with its spacing, so hiding the holder takes both away.
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, VexlorSpacing::xs, 0, 0);
        holderLayout->addWidget(after);
        column->addWidget(holder);
    }
    return content;
}

// An empty optional equals neither enumerator, so a missing reason reads "auto", just as any
// reason other than manual and overflow does.
QString reasonWord(std::optional<ContextCompactionReason> reason)
{
    if (reason == ContextCompactionReason::manual)
        return u"manual"_s;
    if (reason == ContextCompactionReason::overflow)
        return u"overflow"_s;
    return u"auto"_s;
}

} // namespace

ContextDetailsView::ContextDetailsView(ContextStore *store, QWidget *parent)
    : VexlorFocusFollowingScrollArea(parent), m_store(store)
{
    setObjectName(u"S-CONTEXT"_s);
    setWindowTitle(u"Context"_s);
    setFrameShape(QFrame::NoFrame);
    // The page is resized along with the viewport, so with the horizontal bar off the user scrolls
    // only vertically.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its one control compacts at a press, below what it is about: the keyboard arrives on the way
    // back, with the model, the state and the occupancy in view.
    setVexlorOpensOnWayBack(this);
    if (m_store)
        connect(m_store, &ContextStore::projectionChanged, this, &ContextDetailsView::render);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { viewport()->update(); });
    // The order matters: render() uses the widgets that build() creates. It is called here by hand
    // because projectionChanged reports only later changes, and the store may already hold values.
    build();
    render();
}

// A preview without a reason gives "Compaction scheduled (auto). Transcript stays visible." The
// switch has no default, so a compiler can warn about a phase added to the enum but not handled
// here; `none` leaves the switch and returns the empty string.
QString ContextDetailsView::compactionText(ContextCompactionPhase phase, std::optional<ContextCompactionReason> reason)
{
    switch (phase) {
    case ContextCompactionPhase::started:
        return u"Compacting now ("_s + reasonWord(reason) + u"). Transcript is preserved."_s;
    case ContextCompactionPhase::ended:
        return u"Compaction finished ("_s + reasonWord(reason) + u")."_s;
    case ContextCompactionPhase::preview:
        return u"Compaction scheduled ("_s + reasonWord(reason) + u"). Transcript stays visible."_s;
    case ContextCompactionPhase::none:
        break;
    }
    return QString();
}

// A free function so that the details view and the ring register the same refresh. The store is
// held through a QPointer because the scope may outlive it.
void refreshContextWhileVisible(VexlorTaskScope *scope, QPointer<ContextStore> store)
{
    // The outer lambda is no coroutine: it calls a captureless inner one and passes the store and
    // token as parameters. Parameters are copied into the coroutine's frame, whereas captures stay
    // in the lambda object, and a coroutine using them after a suspension would depend on that
    // object still existing.
    scope->whileVisible([store](CancelToken token) -> QCoro::Task<> {
        return [](QPointer<ContextStore> s, CancelToken t) -> QCoro::Task<> {
            if (!s || t.isCancelled())
                co_return;
            co_await s->refresh(false, ContextStore::Fetch::joinOnItsWay);
        }(store, token);
    });
}

void ContextDetailsView::refreshWhenShown()
{
    // An existing scope means the refresh is already registered, so a second call does nothing and
    // one showing does not set off two refreshes.
    if (m_scope)
        return;
    m_scope = new VexlorTaskScope(this);
    refreshContextWhileVisible(m_scope, m_store);
}

// One labelled value, at least 44 points tall, optionally over a hairline; one accessible element.
ContextDetailsView::ValueRow ContextDetailsView::makeRow(const QString &label)
{
    ValueRow row;
    row.box = new QWidget;
    auto *column = new QVBoxLayout(row.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The text line is a widget of its own inside the box, so the minimum height applies to the
    // text alone and the hairline is added below it. Hiding the box takes both away.
    auto *line = new QWidget;
    line->setMinimumHeight(VexlorLayout::minHitTarget);
    // Label and value stand on one baseline, the pair centred in the row.
    auto *stack = new VexlorBaselineRowLayout(line);
    stack->setContentsMargins(0, VexlorSpacing::sm, 0, VexlorSpacing::sm);
    row.label = new VexlorLabel(label, VexlorTypography::subheadline, VexlorColorTokens::textSecondary);
    row.value = new VexlorLabel(QString(), VexlorTypography::body, VexlorColorTokens::textPrimary);
    row.value->setAlignment(Qt::AlignRight);
    // The label takes the room the value leaves, so a long value never squeezes it letter by letter.
    row.value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    stack->addWidget(row.label, 1);
    stack->addWidget(row.value);
    column->addWidget(line);
    row.divider = new VexlorHairlineDivider;
    column->addWidget(row.divider);
    return row;
}

// Updates one row in place. A hidden row returns early and keeps its old text, which is harmless
// because the next call that shows it sets the text, accessible name and divider again. A
// percentage of 42 is announced along the lines of "Percentage, 42%".
void ContextDetailsView::setRow(const ValueRow &row, bool shown, const QString &value, bool divider)
{
    setVexlorShown(row.box, shown, u"context.row"_s);
    if (!shown)
        return;
    row.value->setText(value);
    // The value has a Fixed width policy, so its width comes from its size hint; this makes the
    // layout read the hint again for the new text.
    row.value->updateGeometry();
    row.box->setAccessibleName(row.label->text() + u", "_s + boundedText(value));
    setVexlorShown(row.divider, divider, u"context.divider"_s);
}

// Creates the page from top to bottom with empty values. Widgets that render() has to change are
// kept in members; the note in the totals is not, since it never changes and hides with its
// section.
void ContextDetailsView::build()
{
    auto *page = new CanvasWidget;
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg);
    stack->setSpacing(VexlorSpacing::xxl);

    // 1. Header
    m_header = new QWidget;
    m_header->setObjectName(u"context.header"_s);
    auto *headerStack = new QVBoxLayout(m_header);
    headerStack->setContentsMargins(0, 0, 0, 0);
    headerStack->setSpacing(VexlorSpacing::xs);
    m_model = new VexlorLabel(QString(), VexlorTypography::title, VexlorColorTokens::textPrimary);
    headerStack->addWidget(m_model);
    m_state = new VexlorLabel(QString(), VexlorTypography::caption, VexlorColorTokens::textSecondary);
    headerStack->addWidget(m_state);
    stack->addWidget(m_header);

    // 2. Occupancy
    const QString occupancyLabels[occupancyRowCount] = {u"Context now (used)"_s, u"Limit"_s, u"Percentage"_s,
                                                        u"State"_s, u"Remaining of window"_s};
    // The labels above are matched to OccupancyRow by position: percentageRow is 2, so the third
    // label must be "Percentage". A new enumerator without a label would still compile and give a
    // row with an empty one.
    std::vector<QWidget *> occupancy;
    for (int i = 0; i < occupancyRowCount; ++i) {
        m_occupancy[i] = makeRow(occupancyLabels[i]);
        occupancy.push_back(m_occupancy[i].box);
    }
    auto *occupancySection = new VexlorFlatSection(u"Occupancy"_s, rows(occupancy));
    occupancySection->setObjectName(u"context.occupancy"_s);
    stack->addWidget(occupancySection);

    // 3. Output reservation
    const QString reservationLabels[reservationRowCount] = {u"Reserved"_s, u"Effective input budget"_s,
                                                            u"Remaining of budget"_s};
    std::vector<QWidget *> reservation;
    for (int i = 0; i < reservationRowCount; ++i) {
        m_reservationRows[i] = makeRow(reservationLabels[i]);
        reservation.push_back(m_reservationRows[i].box);
    }
    m_invadingWarning = new VexlorLabel(u"Occupancy is using reserved output space."_s, VexlorTypography::caption,
                                        VexlorColorTokens::warning);
    m_reservation = new VexlorFlatSection(u"Output reservation"_s, rows(reservation, m_invadingWarning));
    stack->addWidget(m_reservation);

    // 4. Session totals
    const QString totalLabels[] = {u"Input"_s, u"Output"_s, u"Reasoning"_s, u"Cache"_s};
    // The four labels have to stay in the order of the totals array in render(), because both are
    // matched to m_totalRows by index alone.
    std::vector<QWidget *> totals;
    for (int i = 0; i < 4; ++i) {
        m_totalRows[i] = makeRow(totalLabels[i]);
        totals.push_back(m_totalRows[i].box);
    }
    auto *note = new VexlorLabel(u"Not the ring numerator — lifetime aggregates only."_s, VexlorTypography::caption,
                                 VexlorColorTokens::textTertiary);
    m_totals = new VexlorFlatSection(u"Session totals"_s, rows(totals, nullptr, note));
    stack->addWidget(m_totals);

    // 5. Compaction
    m_compactionText = new VexlorLabel(QString(), VexlorTypography::message, VexlorColorTokens::textSecondary);
    m_compaction = new VexlorFlatSection(u"Compaction"_s, m_compactionText);
    stack->addWidget(m_compaction);

    // 6. Stale notice
    m_stale =
        new VexlorLabel(u"Last known values may be outdated."_s, VexlorTypography::caption, VexlorColorTokens::warning);
    stack->addWidget(m_stale);

    // 7. Inline error
    m_error = new VexlorInlineError(u"Context error"_s, QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    stack->addWidget(m_error);

    // 8. The one manual compaction button
    QPointer<ContextStore> guarded = m_store;
    // The press handler captures a QPointer to the store, so a press after the store is gone does
    // nothing.
    auto *compact = new VexlorQuietButton(u"Compact context"_s, [guarded] {
        if (guarded)
            runAction(guarded->compactNow(), lcSessionScreens(), "manual compaction");
    });
    compact->setAccessibleName(u"Compact context"_s);
    compact->setAccessibleDescription(u"Starts manual context compaction. Sole compact entry."_s);
    m_compact = compact;
    stack->addWidget(compact);
    // The stretch takes the height left over, so the sections stay together at the top when others
    // are hidden.
    stack->addStretch(1);
    setWidget(page);
}

// Copies the current projection into the widgets. Each call sets the visibility of every optional
// part both ways, so a section hidden by one projection returns with a later one.
void ContextDetailsView::render()
{
    if (!m_store)
        return;
    const ContextProjection &p = m_store->projection();
    const QString state = toRaw(p.displayState);
    // The cast holds because build() gives the header a QVBoxLayout.
    auto *headerStack = static_cast<QVBoxLayout *>(m_header->layout());

    // 1. Header
    m_model->setText(p.modelDisplayName);
    m_model->setAccessibleName(u"Model "_s + boundedText(p.modelDisplayName));
    m_state->setText(u"State: "_s + state);
    // Index 2 is the place right after the model (0) and state (1) lines. The owner title may have
    // been made by an earlier render, and inserting here instead of appending keeps the update
    // time above it. Once made, the label is hidden when a projection has no time.
    if (p.updatedAt && !m_updated) {
        m_updated = new VexlorLabel(QString(), VexlorTypography::caption, VexlorColorTokens::textTertiary);
        headerStack->insertWidget(2, m_updated);
    }
    if (m_updated) {
        m_updated->setText(p.updatedAt ? u"Updated "_s + *p.updatedAt : QString());
        m_updated->setVisible(p.updatedAt.has_value());
    }
    const std::optional<QString> &ownerTitle = m_store->owner().title;
    if (ownerTitle && !m_ownerTitle) {
        m_ownerTitle = new VexlorLabel(QString(), VexlorTypography::caption, VexlorColorTokens::textTertiary);
        headerStack->addWidget(m_ownerTitle);
    }
    if (m_ownerTitle) {
        m_ownerTitle->setText(ownerTitle.value_or(QString()));
        m_ownerTitle->setVisible(ownerTitle.has_value());
    }

    // 2. Occupancy
    setRow(m_occupancy[usedRow], true, tokens(p.used), true);
    setRow(m_occupancy[limitRow], true, tokens(p.limit), true);
    setRow(m_occupancy[percentageRow], true, p.percentage ? QString::number(*p.percentage) + u"%"_s : unavailable,
           true);
    // The last visible row carries no hairline: the state row has one only while the
    // remaining-window row follows it.
    setRow(m_occupancy[stateRow], true, state, p.remainingWindow.has_value());
    setRow(m_occupancy[remainingWindowRow], p.remainingWindow.has_value(), tokens(p.remainingWindow), false);

    // 3. Output reservation
    const bool reserved = p.reserved >= 1;
    setVexlorShown(m_reservation, reserved, u"context.reservation"_s);
    // The rows are left alone while the section is hidden, and all of them are set again once
    // there is a reservation.
    if (reserved) {
        setRow(m_reservationRows[reservedRow], true, tokens(p.reserved), true);
        // The hairline is needed if anything follows, be it a row or the warning. With no
        // remaining budget but an invaded reservation, the next row is hidden and this hairline
        // separates the effective budget from the warning.
        setRow(m_reservationRows[effectiveBudgetRow], true, tokens(p.effectiveBudget),
               p.remainingBudget.has_value() || p.invadingReserved);
        setRow(m_reservationRows[remainingBudgetRow], p.remainingBudget.has_value(), tokens(p.remainingBudget),
               p.invadingReserved);
        // The parent is the holder that rows() puts around the warning; hiding the label alone
        // would leave the holder's top margin behind.
        m_invadingWarning->parentWidget()->setVisible(p.invadingReserved);
    }

    // 4. Session totals
    const std::optional<qint64> totals[] = {p.lifetime.inputTokens, p.lifetime.outputTokens, p.lifetime.reasoningTokens,
                                            p.lifetime.cacheTokens};
    bool anyTotal = false;
    for (int i = 0; i < 4; ++i) {
        // Every total but the cache sits over a hairline.
        setRow(m_totalRows[i], totals[i].has_value(), tokens(totals[i]), i < 3);
        // This tests whether a total is present, not its size, so a lifetime total of 0 still
        // shows its row and the section.
        anyTotal = anyTotal || totals[i];
    }
    setVexlorShown(m_totals, anyTotal, u"context.totals"_s);

    // 5. Compaction
    const bool compaction = p.compactionPhase != ContextCompactionPhase::none;
    m_compactionText->setText(compactionText(p.compactionPhase, p.compactionReason));
    setVexlorShown(m_compaction, compaction, u"context.compaction"_s);

    // 6. Stale notice
    setVexlorShown(m_stale, p.stale, u"context.stale"_s);

    // 7. Inline error
    if (p.errorMessage)
        m_error->setMessage(*p.errorMessage);
    // The message is replaced only when there is a new one; without an error the old text stays in
    // the widget, out of sight.
    setVexlorShown(m_error, p.errorMessage.has_value(), u"context.error"_s);

    // 8. The one manual compaction button
    setVexlorShown(m_compact, p.manualCompactAvailable, u"context-manual-compact"_s);
}

} // namespace vexlor

#include "moc_ContextDetailsView.cpp"
