/*
 * Supplies the shared geometry of two-line rows led by a status dot, and a row with an action that
 * uses it. twoLineHeight() and dotFrame() only calculate from text and fonts, so a widget that
 * paints itself can use them too. DotRow hands its dot and optional caption to the base row when
 * constructed, then corrects the dot's height after a resize, a theme change or new parts.
 */
#include "VexlorOS/screens/AutomationRows.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QFontMetricsF>

#include <cmath>

namespace vexlor::AutomationRows {

QWidget *screenContent()
{
    // Has no parent yet, so whoever receives it must give it one or delete it.
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return content;
}

int twoLineHeight(const QString &first, const QString &second, qreal width)
{
    const VexlorTheme &theme = VexlorTheme::instance();
    const qreal content = VexlorText::height(first, theme.font(VexlorTypography::body), width, std::nullopt) +
                          VexlorSpacing::xxs +
                          VexlorText::height(second, theme.font(VexlorTypography::caption), width, std::nullopt);
    // Rounded up before the padding is added, so a fractional text height is not cut off: 32.7
    // becomes 33, and 8 twice makes 49. A content height of 26 would give 42 and is raised to 44.
    return std::max(VexlorLayout::minHitTarget, int(std::ceil(content)) + 2 * VexlorSpacing::sm);
}

QRectF dotFrame(qreal textTop, const QFont &titleFont)
{
    const qreal baseline = textTop + QFontMetricsF(titleFont).ascent();
    // Were the frame 10 high, text at 8 with an ascent of 15 would have its baseline at 23 and the
    // dot's box from 18 to 28.
    const qreal half = VexlorStatusDot::frame / 2.0;
    return {0, baseline - half, qreal(VexlorStatusDot::frame), qreal(VexlorStatusDot::frame)};
}

namespace {
VexlorLabel *makeTrailing(const std::optional<QString> &text)
{
    if (!text)
        return nullptr;
    auto *label = new VexlorLabel(*text, VexlorTypography::caption, VexlorColorTokens::textTertiary);
    label->setLineLimit(1);
    return label;
}
} // namespace

DotRow::DotRow(const QString &title, const QString &subtitle, VexlorStatusKind status,
               const std::optional<QString> &trailing, bool showsDivider, const QString &summary,
               std::function<void()> action, QWidget *parent)
    : VexlorCompactRow(title,
                       Options{subtitle, true, showsDivider, std::nullopt, std::nullopt, summary,
                               new VexlorStatusDot(status), makeTrailing(trailing)},
                       std::move(action), parent),
      m_summary(summary)
{
    // While the base constructor runs, virtual calls do not reach this class's override, so the
    // name is set here, once m_summary has its value.
    updateAccessibility();
    placeDot();
}

VexlorStatusDot *DotRow::dot() const
{
    return static_cast<VexlorStatusDot *>(leading());
}

VexlorLabel *DotRow::trailingLabel() const
{
    return static_cast<VexlorLabel *>(trailing());
}

void DotRow::setParts(const QString &title, const QString &subtitle, VexlorStatusKind status, const QString &trailing,
                      bool showsDivider, const QString &summary)
{
    dot()->setStatus(status);
    // A row built without a trailing text has no label, and the text passed here is then dropped.
    if (VexlorLabel *label = trailingLabel())
        label->setText(trailing);
    m_summary = summary;
    setShowsDivider(showsDivider);
    setTitle(title);
    setSubtitle(subtitle);
    placeDot();
}

void DotRow::updateAccessibility()
{
    // One element whose label is the summary; the parts are not read again as a value.
    setAccessibleName(boundedWholeText(m_summary));
    setVexlorAccessibleValue(this, QString());
}

void DotRow::resizeEvent(QResizeEvent *event)
{
    // The base goes first: its layout centres the dot, which would undo placeDot().
    VexlorCompactRow::resizeEvent(event);
    placeDot();
}

void DotRow::themeChanged(VexlorTheme::Aspects aspects)
{
    VexlorCompactRow::themeChanged(aspects);
    placeDot();
}

// The row centres its leading widget; the dot belongs on the title's first line instead.
void DotRow::placeDot()
{
    const QRectF frame = dotFrame(titleRect().top(), VexlorTheme::instance().font(VexlorTypography::body));
    dot()->move(dot()->x(), qRound(frame.top()));
}

} // namespace vexlor::AutomationRows

#include "moc_AutomationRows.cpp"
