/*
 * Builds the widgets a screen shows in place of its content: nothing there yet, rows on their way,
 * a whole area loading, or a failure. The empty state and the inline error make each button the
 * first time a title and a closure arrive together, and afterwards only retitle, rewire, show or
 * hide it. The skeleton rows and the spinner paint themselves from their own geometry functions
 * and repaint on signals from the shared theme: its change signal for the rows, its motion clock
 * for the spinner. The spinner is subscribed to that clock only between its show and hide events.
 */
#include "VexlorOS/design/widgets/VexlorStateViews.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vexlor {

namespace {
constexpr int skeletonRowHeight = 44;
constexpr int skeletonRadius = 4;
} // namespace

VexlorEmptyState::VexlorEmptyState(const QString &title, const QString &message,
                                   const std::optional<QString> &primaryTitle, std::function<void()> primaryAction,
                                   const std::optional<QString> &secondaryTitle, std::function<void()> secondaryAction,
                                   QWidget *parent)
    : QWidget(parent), m_title(new VexlorLabel(title, VexlorTypography::title, VexlorColorTokens::textPrimary)),
      m_message(new VexlorLabel(message, VexlorTypography::message, VexlorColorTokens::textSecondary)),
      m_outer(new QVBoxLayout(this)), m_primaryHolder(new QVBoxLayout)
{
    m_outer->setContentsMargins(0, VexlorSpacing::xxl, 0, VexlorSpacing::xxl);
    m_outer->setSpacing(VexlorSpacing::md);
    // A nested layout gives the two labels their own gap, separate from the spacing between the
    // text block and the actions.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(VexlorSpacing::sm);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    m_outer->addLayout(texts);
    // Its own 4 points above, on top of the stack spacing. Empty, the holder takes no room.
    m_primaryHolder->setContentsMargins(0, VexlorSpacing::xs, 0, 0);
    // The holder takes its place now, while still empty, so the primary button stays above the
    // quiet one even when the secondary action is given first. It must be in the outer layout
    // before a button is added, as that is how the button finds its parent widget.
    m_outer->addLayout(m_primaryHolder);
    setPrimaryAction(primaryTitle, std::move(primaryAction));
    setSecondaryAction(secondaryTitle, std::move(secondaryAction));
}

void VexlorEmptyState::setTitle(const QString &title)
{
    m_title->setText(title);
}

void VexlorEmptyState::setMessage(const QString &message)
{
    m_message->setText(message);
}

void VexlorEmptyState::setPrimaryAction(const std::optional<QString> &title, std::function<void()> action)
{
    // Read before the closure is moved from. An empty title string still counts as given; an empty
    // std::function does not.
    const bool shown = title && action;
    if (shown && !m_primary) {
        m_primary = new VexlorPrimaryButton(*title, std::move(action));
        m_primaryHolder->addWidget(m_primary);
        return;
    }
    // No action was ever complete, so there is no button to hide.
    if (!m_primary)
        return;
    // When the pair is incomplete the button keeps its old title and closure while hidden; the
    // next complete pair replaces both before it shows again.
    if (shown) {
        m_primary->setTitle(*title);
        m_primary->setAction(std::move(action));
    }
    m_primary->setVisible(shown);
}

void VexlorEmptyState::setSecondaryAction(const std::optional<QString> &title, std::function<void()> action)
{
    const bool shown = title && action;
    if (shown && !m_secondary) {
        m_secondary = new VexlorQuietButton(*title, std::move(action));
        // Appended to the end of the outer layout, which puts it below the primary holder.
        m_outer->addWidget(m_secondary);
        return;
    }
    if (!m_secondary)
        return;
    if (shown) {
        m_secondary->setTitle(*title);
        m_secondary->setAction(std::move(action));
    }
    m_secondary->setVisible(shown);
}

VexlorSkeletonRows::VexlorSkeletonRows(int count, QWidget *parent) : QWidget(parent), m_count(qMax(0, count))
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", QStringLiteral("label"));
    setAccessibleName(QStringLiteral("Loading"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightFor(m_count));
    // The fill colour is looked up while painting, so a repaint is enough to follow the theme.
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void VexlorSkeletonRows::setCount(int count)
{
    m_count = qMax(0, count);
    // The fixed height must change together with the count, or the bars drawn by paintEvent would
    // no longer match the room the layout gives them.
    setFixedHeight(heightFor(m_count));
    update();
}

int VexlorSkeletonRows::heightFor(int count)
{
    // Callers can reach this static function without going through the constructor or setCount, so
    // it clamps for itself.
    count = qMax(0, count);
    // Gaps lie only between rows: three rows give 3 * 44 + 2 * 12 = 156, and the margins of 16
    // make 188. For no rows the inner qMax keeps the gap count at 0 instead of -1, leaving just
    // the 32 of margins.
    const int rows = count * skeletonRowHeight + qMax(0, count - 1) * VexlorSpacing::md;
    return rows + 2 * VexlorSpacing::lg;
}

QSize VexlorSkeletonRows::sizeHint() const
{
    // The width is only a starting wish, since the horizontal policy is Expanding; the height
    // equals the fixed one.
    return {200, heightFor(m_count)};
}

void VexlorSkeletonRows::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < m_count; ++i) {
        // Bars start 44 + 12 = 56 apart: at 16, 72 and 128 for three rows. The last ends at 172,
        // which leaves the lower margin of 16 within the height of 188.
        const QRectF bar(0, VexlorSpacing::lg + i * (skeletonRowHeight + VexlorSpacing::md), width(),
                         skeletonRowHeight);
        VexlorPainting::roundedBox(painter, bar, skeletonRadius, VexlorColor(VexlorColorTokens::fillQuiet));
    }
}

VexlorLoadingState::VexlorLoadingState(const QString &label, QWidget *parent) : QWidget(parent)
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", QStringLiteral("label"));
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The connection lasts as long as the widget, while showEvent and hideEvent handle the clock
    // subscription. Just the spinner's square is repainted, as nothing else here is drawn.
    connect(&VexlorTheme::instance().motionClock(), &VexlorMotionClock::tick, this, [this] { update(spinnerRect()); });
}

QRect VexlorLoadingState::spinnerRect() const
{
    // Whole pixels: a width of 201 puts the left edge at 181 / 2 = 90. Below 20 the offset turns
    // negative, so a width of 10 gives -5 and the spinner is cut equally on both sides.
    return {(width() - spinnerSide) / 2, (height() - spinnerSide) / 2, spinnerSide, spinnerSide};
}

void VexlorLoadingState::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    VexlorTheme::instance().motionClock().subscribe(this, true);
}

void VexlorLoadingState::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Balances the subscription made in showEvent, so a hidden loading state does not stay
    // subscribed to the clock.
    VexlorTheme::instance().motionClock().unsubscribe(this);
}

void VexlorLoadingState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The phase comes from the clock's elapsed time; no frame counter is kept here, so a missed
    // repaint does not set the spinner back.
    VexlorPainting::spinner(painter, spinnerRect(), VexlorColorTokens::textSecondary,
                            VexlorTheme::instance().motionClock().elapsedMs());
}

VexlorInlineError::VexlorInlineError(const QString &title, const QString &message,
                                     const std::optional<QString> &retryTitle, std::function<void()> retryAction,
                                     const std::optional<QString> &accessibilityID,
                                     const std::optional<QString> &retryAccessibilityID, QWidget *parent)
    : QWidget(parent), m_title(new VexlorLabel(title, VexlorTypography::button, VexlorColorTokens::danger)),
      m_message(new VexlorLabel(message, VexlorTypography::subheadline, VexlorColorTokens::danger)),
      m_retryAccessibilityID(retryAccessibilityID)
{
    installVexlorAccessibility();
    // One element for assistive technologies: the title names it, the message is its value.
    setProperty("vexlorAccessibleKind", QStringLiteral("group"));
    setAccessibleName(boundedText(title));
    setVexlorAccessibleValue(this, message);

    auto *content = new QWidget;
    m_stack = new QVBoxLayout(content);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(VexlorSpacing::xs);
    m_stack->addWidget(m_title);
    m_message->setOpacity(0.9);
    m_stack->addWidget(m_message);
    // Needs m_stack in place, because a complete retry adds its button there, under the message.
    setRetry(retryTitle, std::move(retryAction));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new VexlorFlatSection(std::nullopt, content));
    setVexlorId(this, accessibilityID);
}

QString VexlorInlineError::title() const
{
    return m_title->text();
}

QString VexlorInlineError::message() const
{
    return m_message->text();
}

void VexlorInlineError::setTitle(const QString &title)
{
    m_title->setText(title);
    // The label and the accessible name are separate copies of the title, so both are set here to
    // keep the spoken text in step with the drawn one.
    setAccessibleName(boundedText(title));
}

void VexlorInlineError::setMessage(const QString &message)
{
    m_message->setText(message);
    // The message is spoken as the value of the whole group, so it has to be renewed along with
    // the label.
    setVexlorAccessibleValue(this, message);
}

void VexlorInlineError::setRetry(const std::optional<QString> &title, std::function<void()> action)
{
    const bool shown = title && action;
    if (shown && !m_retry) {
        m_retry = new VexlorTextButton(*title, std::move(action), VexlorButtonStyles::inlineLink);
        // With the left alignment below, this keeps the link at its own width instead of
        // stretching it across the column.
        m_retry->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        // The button may be made long after construction, which is why the identifier is kept in a
        // member. It is attached once, as later calls reuse the same button.
        setVexlorId(m_retry, m_retryAccessibilityID);
        m_stack->addWidget(m_retry, 0, Qt::AlignLeft);
        return;
    }
    if (!m_retry)
        return;
    if (shown) {
        m_retry->setTitle(*title);
        m_retry->setAction(std::move(action));
    }
    m_retry->setVisible(shown);
}

} // namespace vexlor

#include "moc_VexlorStateViews.cpp"
