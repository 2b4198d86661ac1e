#include "VexlorOS/screens/session/ContextDetailsView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

const QString unavailable = u"Unavailable"_s;

QString tokens(std::optional<qint64> value)
{
    return value ? ContextUsageMapper::formatTokens(*value) : unavailable;
}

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

// One labelled value, at least 44 points tall, optionally over a hairline; one accessible element.
QWidget *row(const QString &label, const QString &value, bool divider)
{
    auto *box = new QWidget;
    box->setObjectName(u"context.row"_s);
    box->setAccessibleName(label + u", "_s + value);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QWidget;
    line->setMinimumHeight(VexlorLayout::minHitTarget);
    auto *stack = new QHBoxLayout(line);
    stack->setContentsMargins(0, 8, 0, 8);
    auto *left = new VexlorLabel(label, VexlorTypography::subheadline, VexlorColorTokens::textSecondary);
    auto *right = new VexlorLabel(value, VexlorTypography::body, VexlorColorTokens::textPrimary);
    right->setAlignment(Qt::AlignRight);
    // The label takes the room the value leaves, so a long value never squeezes it letter by letter.
    right->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    stack->addWidget(left, 1);
    stack->addWidget(right);
    column->addWidget(line);
    if (divider) {
        auto *rule = new VexlorHairlineDivider;
        rule->setObjectName(u"context.divider"_s);
        column->addWidget(rule);
    }
    return box;
}

QWidget *rows(const std::vector<QWidget *> &items, QWidget *after = nullptr, QWidget *before = nullptr)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (before) {
        column->addWidget(before);
        column->addSpacing(4);
    }
    for (QWidget *item : items)
        column->addWidget(item);
    if (after) {
        column->addSpacing(4);
        column->addWidget(after);
    }
    return content;
}

QString reasonWord(std::optional<ContextCompactionReason> reason)
{
    if (reason == ContextCompactionReason::manual)
        return u"manual"_s;
    if (reason == ContextCompactionReason::overflow)
        return u"overflow"_s;
    return u"auto"_s;
}

} // namespace

ContextDetailsView::ContextDetailsView(ContextStore *store, QWidget *parent) : QScrollArea(parent), m_store(store)
{
    setObjectName(u"S-CONTEXT"_s);
    setWindowTitle(u"Context"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (m_store)
        connect(m_store, &ContextStore::projectionChanged, this, &ContextDetailsView::rebuild);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { viewport()->update(); });
    rebuild();
}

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

void refreshContextWhileVisible(VexlorTaskScope *scope, QPointer<ContextStore> store)
{
    scope->whileVisible([store](CancelToken token) -> QCoro::Task<> {
        return [](QPointer<ContextStore> s, CancelToken t) -> QCoro::Task<> {
            if (!s || t.isCancelled())
                co_return;
            co_await s->refresh(false);
        }(store, token);
    });
}

void ContextDetailsView::refreshWhenShown()
{
    if (m_scope)
        return;
    m_scope = new VexlorTaskScope(this);
    refreshContextWhileVisible(m_scope, m_store);
}

void ContextDetailsView::rebuild()
{
    if (!m_store)
        return;
    const ContextProjection &p = m_store->projection();
    auto *page = new CanvasWidget;
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg, VexlorSpacing::lg);
    stack->setSpacing(VexlorSpacing::xxl);
    const QString state = toRaw(p.displayState);

    // 1. Header
    auto *header = new QWidget;
    header->setObjectName(u"context.header"_s);
    auto *headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(0, 0, 0, 0);
    headerStack->setSpacing(VexlorSpacing::xs);
    auto *model = new VexlorLabel(p.modelDisplayName, VexlorTypography::title, VexlorColorTokens::textPrimary);
    model->setAccessibleName(u"Model "_s + p.modelDisplayName);
    headerStack->addWidget(model);
    headerStack->addWidget(
        new VexlorLabel(u"State: "_s + state, VexlorTypography::caption, VexlorColorTokens::textSecondary));
    if (p.updatedAt)
        headerStack->addWidget(
            new VexlorLabel(u"Updated "_s + *p.updatedAt, VexlorTypography::caption, VexlorColorTokens::textTertiary));
    if (m_store->owner().title)
        headerStack->addWidget(
            new VexlorLabel(*m_store->owner().title, VexlorTypography::caption, VexlorColorTokens::textTertiary));
    stack->addWidget(header);

    // 2. Occupancy
    std::vector<QWidget *> occupancy = {
        row(u"Context now (used)"_s, tokens(p.used), true),
        row(u"Limit"_s, tokens(p.limit), true),
        row(u"Percentage"_s, p.percentage ? QString::number(*p.percentage) + u"%"_s : unavailable, true),
        row(u"State"_s, state, p.remainingWindow.has_value()),
    };
    if (p.remainingWindow)
        occupancy.push_back(row(u"Remaining of window"_s, tokens(p.remainingWindow), false));
    auto *occupancySection = new VexlorFlatSection(u"Occupancy"_s, rows(occupancy));
    occupancySection->setObjectName(u"context.occupancy"_s);
    stack->addWidget(occupancySection);

    // 3. Output reservation
    if (p.reserved >= 1) {
        std::vector<QWidget *> items = {
            row(u"Reserved"_s, tokens(p.reserved), true),
            row(u"Effective input budget"_s, tokens(p.effectiveBudget),
                p.remainingBudget.has_value() || p.invadingReserved),
        };
        if (p.remainingBudget)
            items.push_back(row(u"Remaining of budget"_s, tokens(p.remainingBudget), p.invadingReserved));
        QWidget *warning = nullptr;
        if (p.invadingReserved)
            warning = new VexlorLabel(u"Occupancy is using reserved output space."_s, VexlorTypography::caption,
                                      VexlorColorTokens::warning);
        auto *section = new VexlorFlatSection(u"Output reservation"_s, rows(items, warning));
        section->setObjectName(u"context.reservation"_s);
        stack->addWidget(section);
    }

    // 4. Session totals
    const std::pair<QString, std::optional<qint64>> totals[] = {{u"Input"_s, p.lifetime.inputTokens},
                                                                {u"Output"_s, p.lifetime.outputTokens},
                                                                {u"Reasoning"_s, p.lifetime.reasoningTokens},
                                                                {u"Cache"_s, p.lifetime.cacheTokens}};
    std::vector<QWidget *> totalRows;
    for (const auto &[label, value] : totals) {
        if (value)
            totalRows.push_back(row(label, tokens(value), label != u"Cache"_s));
    }
    if (!totalRows.empty()) {
        auto *note = new VexlorLabel(u"Not the ring numerator — lifetime aggregates only."_s, VexlorTypography::caption,
                                     VexlorColorTokens::textTertiary);
        auto *section = new VexlorFlatSection(u"Session totals"_s, rows(totalRows, nullptr, note));
        section->setObjectName(u"context.totals"_s);
        stack->addWidget(section);
    }

    // 5. Compaction
    if (p.compactionPhase != ContextCompactionPhase::none) {
        auto *text = new VexlorLabel(compactionText(p.compactionPhase, p.compactionReason), VexlorTypography::message,
                                     VexlorColorTokens::textSecondary);
        auto *section = new VexlorFlatSection(u"Compaction"_s, text);
        section->setObjectName(u"context.compaction"_s);
        stack->addWidget(section);
    }

    // 6. Stale notice
    if (p.stale) {
        auto *stale = new VexlorLabel(u"Last known values may be outdated."_s, VexlorTypography::caption,
                                      VexlorColorTokens::warning);
        stale->setObjectName(u"context.stale"_s);
        stack->addWidget(stale);
    }

    // 7. Inline error
    if (p.errorMessage) {
        auto *error =
            new VexlorInlineError(u"Context error"_s, *p.errorMessage, std::nullopt, {}, std::nullopt, std::nullopt);
        error->setObjectName(u"context.error"_s);
        stack->addWidget(error);
    }

    // 8. The one manual compaction button
    if (p.manualCompactAvailable) {
        QPointer<ContextStore> guarded = m_store;
        auto *compact = new VexlorQuietButton(u"Compact context"_s, [guarded] {
            if (guarded)
                startDetached(guarded->compactNow(), lcSessionScreens(), "manual compaction");
        });
        compact->setObjectName(u"context-manual-compact"_s);
        compact->setAccessibleName(u"Compact context"_s);
        compact->setAccessibleDescription(u"Starts manual context compaction. Sole compact entry."_s);
        stack->addWidget(compact);
    }
    stack->addStretch(1);

    // Keep the reading position across the rebuild.
    const int scrolled = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    delete takeWidget();
    setWidget(page);
    verticalScrollBar()->setValue(scrolled);
}

} // namespace vexlor
