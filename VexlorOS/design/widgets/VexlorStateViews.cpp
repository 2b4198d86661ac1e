#include "VexlorOS/design/widgets/VexlorStateViews.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"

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
      m_message(new VexlorLabel(message, VexlorTypography::message, VexlorColorTokens::textSecondary))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, VexlorSpacing::xxl, 0, VexlorSpacing::xxl);
    outer->setSpacing(VexlorSpacing::md);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(VexlorSpacing::sm);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    outer->addLayout(texts);
    if (primaryTitle && primaryAction) {
        m_primary = new VexlorPrimaryButton(*primaryTitle, std::move(primaryAction));
        // Its own 4 points above, on top of the stack spacing.
        auto *holder = new QVBoxLayout;
        holder->setContentsMargins(0, VexlorSpacing::xs, 0, 0);
        holder->addWidget(m_primary);
        outer->addLayout(holder);
    }
    if (secondaryTitle && secondaryAction) {
        m_secondary = new VexlorQuietButton(*secondaryTitle, std::move(secondaryAction));
        outer->addWidget(m_secondary);
    }
}

VexlorSkeletonRows::VexlorSkeletonRows(int count, QWidget *parent) : QWidget(parent), m_count(qMax(0, count))
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", QStringLiteral("label"));
    setAccessibleName(QStringLiteral("Loading"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightFor(m_count));
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void VexlorSkeletonRows::setCount(int count)
{
    m_count = qMax(0, count);
    setFixedHeight(heightFor(m_count));
    update();
}

int VexlorSkeletonRows::heightFor(int count)
{
    count = qMax(0, count);
    const int rows = count * skeletonRowHeight + qMax(0, count - 1) * VexlorSpacing::md;
    return rows + 2 * VexlorSpacing::lg;
}

QSize VexlorSkeletonRows::sizeHint() const
{
    return {200, heightFor(m_count)};
}

void VexlorSkeletonRows::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < m_count; ++i) {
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
    connect(&VexlorTheme::instance().motionClock(), &VexlorMotionClock::tick, this, [this] { update(spinnerRect()); });
}

QRect VexlorLoadingState::spinnerRect() const
{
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
    VexlorTheme::instance().motionClock().unsubscribe(this);
}

void VexlorLoadingState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    VexlorPainting::spinner(painter, spinnerRect(), VexlorColorTokens::textSecondary,
                            VexlorTheme::instance().motionClock().elapsedMs());
}

VexlorInlineError::VexlorInlineError(const QString &title, const QString &message,
                                     const std::optional<QString> &retryTitle, std::function<void()> retryAction,
                                     const std::optional<QString> &accessibilityID,
                                     const std::optional<QString> &retryAccessibilityID, QWidget *parent)
    : QWidget(parent)
{
    installVexlorAccessibility();
    // One element for assistive technologies: the title names it, the message is its value.
    setProperty("vexlorAccessibleKind", QStringLiteral("group"));
    setAccessibleName(title);
    setVexlorAccessibleValue(this, message);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(VexlorSpacing::xs);
    stack->addWidget(new VexlorLabel(title, VexlorTypography::button, VexlorColorTokens::danger));
    auto *detail = new VexlorLabel(message, VexlorTypography::subheadline, VexlorColorTokens::danger);
    detail->setOpacity(0.9);
    stack->addWidget(detail);
    if (retryTitle && retryAction) {
        m_retry = new VexlorTextButton(*retryTitle, std::move(retryAction), VexlorButtonStyles::inlineLink);
        m_retry->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        setVexlorId(m_retry, retryAccessibilityID);
        stack->addWidget(m_retry, 0, Qt::AlignLeft);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new VexlorFlatSection(std::nullopt, content));
    setVexlorId(this, accessibilityID);
}

} // namespace vexlor
