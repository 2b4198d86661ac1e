/*
 * Shows an automation's runs as a column of rows, or a short text when there are none. A new list
 * enters through setRuns(), which drops an unchanged one and otherwise has render() refill the
 * rows place by place. Runs with a session become DotRows that pass its id to the host's callback;
 * the rest become InertRunRows, which paint themselves and have no action. When a row gives way to
 * one of the other kind, keepOrder() puts the child and Tab order right.
 */
#include "VexlorOS/screens/AutomationRunHistoryView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/VexlorStatusTint.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/inbox/AutomationMapper.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/AutomationRows.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

constexpr double inertOpacity = 0.72;

// A run without a session: the dot and two lines drawn at 0.72, the divider over them undimmed.
// Painted whole (with its own dot), because the design system's dot has no dimmed form.
class InertRunRow : public QWidget {
public:
    InertRunRow(const AutomationRunItem &run, bool showsDivider, QWidget *parent = nullptr)
        : QWidget(parent), m_title(AutomationRunHistoryView::runTitle(run)), m_time(run.createdAt),
          m_kind(run.statusKind()), m_showsDivider(showsDivider)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        installVexlorAccessibility();
        setProperty("vexlorAccessibleKind", u"label"_s);
        setAccessibleName(boundedWholeText(AutomationMapper::runAccessibilityLabel(run)));
        connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { updateGeometry(), update(); });
        connect(&VexlorTheme::instance().motionClock(), &VexlorMotionClock::tick, this, [this] {
            // The signal stays connected whatever the row shows, so the kind is checked on each
            // tick. Only the dot's column is repainted, since the text does not move.
            if (m_kind == VexlorStatusKind::running)
                update(QRect(0, 0, VexlorStatusDot::frame, height()));
        });
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Must measure with the same width and fonts as paintEvent(); if the two drifted apart,
        // the text would be cut off or sit off centre.
        return AutomationRows::twoLineHeight(m_title, m_time, textWidth(width));
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void showEvent(QShowEvent *) override
    {
        if (m_kind == VexlorStatusKind::running)
            VexlorTheme::instance().motionClock().subscribe(this, true);
    }
    void hideEvent(QHideEvent *) override { VexlorTheme::instance().motionClock().unsubscribe(this); }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // A long failure laid out in steps draws, and lays out first, only what the paint shows.
        painter.setClipRect(event->rect());
        painter.setRenderHint(QPainter::Antialiasing);
        const VexlorTheme &theme = VexlorTheme::instance();
        const QFont titleFont = theme.font(VexlorTypography::body);
        const QFont timeFont = theme.font(VexlorTypography::caption);
        const qreal left = VexlorStatusDot::frame + VexlorSpacing::sm;
        const qreal width = textWidth(this->width());
        const qreal titleHeight = VexlorText::height(m_title, titleFont, width, std::nullopt);
        const qreal timeHeight = VexlorText::height(m_time, timeFont, width, std::nullopt);
        // Centres the two lines but keeps at least 8 above them: a content of 38, gap included,
        // starts at 8 in a row of 54 and at 11 in a row of 60.
        const qreal top =
            std::max<qreal>(VexlorSpacing::sm, (height() - titleHeight - VexlorSpacing::xxs - timeHeight) / 2);

        painter.setOpacity(inertOpacity);
        const QRectF dotBox = AutomationRows::dotFrame(top, titleFont);
        if (m_kind == VexlorStatusKind::running) {
            VexlorPainting::spinner(painter, dotBox, VexlorColorTokens::textSecondary,
                                    VexlorTheme::instance().motionClock().elapsedMs());
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.color(tint(m_kind)));
            const qreal inset = (VexlorStatusDot::frame - VexlorStatusDot::dot) / 2.0;
            painter.drawEllipse(dotBox.adjusted(inset, inset, -inset, -inset));
        }
        painter.setPen(theme.color(VexlorColorTokens::textSecondary));
        VexlorText::draw(painter, QRectF(left, top, width, titleHeight), m_title, titleFont, std::nullopt);
        painter.setPen(theme.color(VexlorColorTokens::textTertiary));
        VexlorText::draw(painter, QRectF(left, top + titleHeight + VexlorSpacing::xxs, width, timeHeight), m_time,
                         timeFont, std::nullopt);
        painter.setOpacity(1.0);
        if (m_showsDivider)
            VexlorPainting::hairline(painter, rect());
    }

public:
    // Shows another run in this row (the history reusing it).
    void setRun(const AutomationRunItem &run, bool showsDivider)
    {
        const bool wasRunning = m_kind == VexlorStatusKind::running;
        m_title = AutomationRunHistoryView::runTitle(run);
        m_time = run.createdAt;
        m_kind = run.statusKind();
        m_showsDivider = showsDivider;
        setAccessibleName(boundedWholeText(AutomationMapper::runAccessibilityLabel(run)));
        const bool running = m_kind == VexlorStatusKind::running;
        // A hidden row is left alone, as showEvent() subscribes it by the kind it has by then. For
        // a visible one only a change into or out of running matters: running to failed
        // unsubscribes, failed to skipped does nothing.
        if (isVisible() && running != wasRunning) {
            if (running)
                VexlorTheme::instance().motionClock().subscribe(this, true);
            else
                VexlorTheme::instance().motionClock().unsubscribe(this);
        }
        updateGeometry();
        update();
    }

private:
    // At least 1, so a row narrower than the dot and its gap never asks for text laid out in a
    // zero or negative width.
    static qreal textWidth(int width) { return std::max(1, width - VexlorStatusDot::frame - VexlorSpacing::sm); }

    QString m_title;
    QString m_time;
    VexlorStatusKind m_kind;
    bool m_showsDivider;
};

} // namespace

AutomationRunHistoryView::AutomationRunHistoryView(std::vector<AutomationRunItem> runs, OpenSession onOpenSession,
                                                   QWidget *parent)
    : QWidget(parent), m_onOpenSession(std::move(onOpenSession)), m_stack(new QVBoxLayout(this)),
      m_empty(new VexlorLabel(u"No runs yet"_s, VexlorTypography::subheadline, VexlorColorTokens::textSecondary))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    m_empty->setContentsMargins(0, VexlorSpacing::sm, 0, VexlorSpacing::sm);
    m_stack->addWidget(m_empty);
    setRuns(std::move(runs));
}

QString AutomationRunHistoryView::runTitle(const AutomationRunItem &run)
{
    switch (run.status) {
    case AutomationRunStatus::failed:
        return run.errorMessage.value_or(u"Failed"_s);
    case AutomationRunStatus::skipped:
        return run.skipReason ? AutomationStatusCopy::skipReasonLabel(*run.skipReason) : u"Skipped"_s;
    default:
        return AutomationStatusCopy::runStatusLabel(run.status);
    }
}

QString AutomationRunHistoryView::rowId(const AutomationRunItem &run)
{
    // The status is part of the id, so the same run gets another id once its status key changes;
    // render() therefore sets it again on every pass. A key of "failed" and a run id of "r7" give
    // "automation-run-failed-r7".
    return u"automation-run-"_s + AutomationStatusCopy::statusKey(run) + u'-' + run.id;
}

void AutomationRunHistoryView::setRuns(std::vector<AutomationRunItem> runs)
{
    // The flag lets the first call through: m_runs starts out empty, so an empty list from the
    // constructor would otherwise count as unchanged and render() would not run. Later, an equal
    // list leaves the rows untouched.
    if (m_rendered && runs == m_runs)
        return;
    m_runs = std::move(runs);
    render();
}

// Runs arrive as a whole new list (a reload), a few dozen at most: each place keeps its row while the
// kind of run there (one with a session or not) stays the same.
void AutomationRunHistoryView::render()
{
    m_rendered = true;
    m_empty->setVisible(m_runs.empty());
    const size_t count = m_runs.size();
    bool made = false;
    for (size_t i = 0; i < count; ++i) {
        const AutomationRunItem &run = m_runs[i];
        const bool showsDivider = i + 1 < count;
        // Null for a place that has no row yet; both casts below then fail and a row is made.
        QWidget *row = i < m_rows.size() ? m_rows[i] : nullptr;
        if (run.sessionId) {
            // Copied for the callback, because run refers into m_runs, which the next setRuns()
            // replaces while the callback may live on.
            const QString sessionId = *run.sessionId;
            const auto open = [this, sessionId] {
                if (m_onOpenSession)
                    m_onOpenSession(sessionId);
            };
            if (auto *dotRow = qobject_cast<AutomationRows::DotRow *>(row)) {
                dotRow->setParts(runTitle(run), run.createdAt, run.statusKind(), QString(), showsDivider,
                                 AutomationMapper::runAccessibilityLabel(run));
                // Without a new action the reused row would still open the session of the run it
                // showed before.
                dotRow->setAction(open);
            } else {
                delete row;
                row = new AutomationRows::DotRow(runTitle(run), run.createdAt, run.statusKind(), std::nullopt,
                                                 showsDivider, AutomationMapper::runAccessibilityLabel(run), open);
            }
        } else if (auto *inert = dynamic_cast<InertRunRow *>(row)) {
            // InertRunRow declares no Q_OBJECT, so it is recognised by dynamic_cast and not by
            // qobject_cast as DotRow is.
            inert->setRun(run, showsDivider);
        } else {
            delete row;
            row = new InertRunRow(run, showsDivider);
        }
        if (i < m_rows.size() && m_rows[i] != row) {
            m_rows[i] = row;
            // The "No runs yet" label holds layout index 0 even while hidden, so the row for place
            // 2 goes in at index 3.
            m_stack->insertWidget(int(i) + 1, row);
            made = true;
        } else if (i >= m_rows.size()) {
            m_rows.push_back(row);
            m_stack->addWidget(row);
        }
        // The label reads how the run went; the time it was made, which every row shows under
        // it, is read as the row's description.
        row->setAccessibleDescription(boundedText(run.createdAt));
        setVexlorShown(row, true, rowId(run));
    }
    // Surplus rows are hidden and kept, ready for a longer list: with five rows and three runs,
    // places 3 and 4 are hidden here and filled again when a fourth and fifth run arrive.
    for (size_t i = count; i < m_rows.size(); ++i)
        setVexlorShown(m_rows[i], false, QString());
    if (made)
        keepOrder();
}

// A row made now is this widget's last child, and comes last in the window's Tab order: restacked,
// assistive technologies read the rows (in the order of the children) as shown, and placed again,
// Tab visits them so too, after what comes before the history.
void AutomationRunHistoryView::keepOrder()
{
    QWidget *after = nullptr;
    // Walks the focus chain backwards to the nearest widget outside the history that Tab can
    // reach. The history's own children are passed over, since their places are what is being set.
    // The chain is a ring, so coming back to this widget means there is no such widget, and after
    // stays null.
    for (QWidget *before = previousInFocusChain(); !after && before != this; before = before->previousInFocusChain()) {
        if ((before->focusPolicy() & Qt::TabFocus) && !isAncestorOf(before))
            after = before;
    }
    for (QWidget *row : m_rows) {
        // Each raise() makes the row the last child, so raising them in list order leaves the
        // children in that order, hidden rows included.
        row->raise();
        if (!(row->focusPolicy() & Qt::TabFocus))
            continue;
        // Links each focusable row behind the one before it. If the second of three rows takes no
        // Tab focus, the third is linked to the first. With nothing before the history, the first
        // focusable row keeps its place and serves as the start for the rest.
        if (after)
            QWidget::setTabOrder(after, row);
        after = row;
    }
}

} // namespace vexlor

#include "moc_AutomationRunHistoryView.cpp"
