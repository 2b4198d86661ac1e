/*
 * Lays out and paints list rows, sections and dividers, and aligns labels in a horizontal layout
 * on one baseline. A compact row works out its arrangement from a width in one const function; its
 * height, painting, child placement and line counts all read that result and so agree. Changes of
 * text, text scale, width or child visibility go through relayout, which tells the parent and
 * places the child views again. The list row adds a status dot as the leading view. The baseline
 * layout lets the box layout place its items, then moves the labels vertically.
 */
#include "VexlorOS/design/widgets/VexlorRows.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace vexlor {

namespace {
// At accessibility sizes the subtitle keeps at most this many lines.
constexpr int accessibilitySubtitleLines = 3;

// Its pixel size is the side of the chevron's square, so the chevron follows the caption font.
QFont chevronFont()
{
    QFont font = VexlorTheme::instance().font(VexlorTypography::caption);
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

VexlorCompactRow::VexlorCompactRow(const QString &title, Options options, std::function<void()> action, QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::rowPress, parent), m_title(title), m_options(std::move(options))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask for heightForWidth, and a title that wraps
    // would not get its extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAction(std::move(action));
    adopt(m_options.leading);
    adopt(m_options.trailing);
    updateAccessibility();
}

VexlorCompactRow::VexlorCompactRow(const QString &title, const std::optional<QString> &subtitle, bool showsChevron,
                                   bool showsDivider, std::function<void()> action, QWidget *parent)
    : VexlorCompactRow(title, Options{subtitle, showsChevron, showsDivider, {}, {}, {}, nullptr, nullptr},
                       std::move(action), parent)
{
}

void VexlorCompactRow::adopt(QWidget *child)
{
    if (!child)
        return;
    // The row owns the view from here on: Qt deletes it together with its parent.
    child->setParent(this);
    // The row is one button: clicks anywhere on it, children included, press the row.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The row places its views itself, with no layout to notice when one comes or goes: it
    // watches them, so a view shown later (a check mark moving to the chosen row) is placed
    // where the row puts it, not left wherever it was while hidden.
    child->installEventFilter(this);
    // setParent hides a widget, so the view has to be shown again. Whoever wants it hidden must
    // hide it after the row is constructed, as the list row does with its dot.
    child->show();
}

bool VexlorCompactRow::eventFilter(QObject *watched, QEvent *event)
{
    // These two events follow the view's own hidden state, so they arrive even while the row
    // itself is not on screen.
    if ((watched == m_options.leading || watched == m_options.trailing) &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        relayout();
    return VexlorButtonBase::eventFilter(watched, event);
}

bool VexlorCompactRow::event(QEvent *event)
{
    // A view of the row asked for another size (its text changed): Qt tells a parent without a
    // layout so, and the row places its views again.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return VexlorButtonBase::event(event);
}

void VexlorCompactRow::setTitle(const QString &title)
{
    m_title = title;
    updateAccessibility();
    // The new text may wrap to another number of lines, so a repaint alone would leave the row at
    // the wrong height.
    relayout();
}

void VexlorCompactRow::setSubtitle(const std::optional<QString> &subtitle)
{
    m_options.subtitle = subtitle;
    updateAccessibility();
    relayout();
}

void VexlorCompactRow::setShowsDivider(bool shows)
{
    m_options.showsDivider = shows;
    // The divider takes no part in geometryFor, so a repaint is enough.
    update();
}

void VexlorCompactRow::updateAccessibility()
{
    // A summary speaks for the whole row: it replaces the title as the name, and the value is
    // emptied so that the subtitle is not given beside it.
    setAccessibleName(m_options.accessibilitySummary ? boundedWholeText(*m_options.accessibilitySummary)
                                                     : boundedText(m_title));
    setVexlorAccessibleValue(this, m_options.accessibilitySummary ? QString() : m_options.subtitle.value_or(QString()));
}

void VexlorCompactRow::relayout()
{
    // This notifies the row's parent, not the row, so calling relayout from the row's own
    // LayoutRequest does not loop. If the parent then gives the row another size, resizeEvent
    // comes back here.
    updateGeometry();
    const Geometry g = geometryFor(width());
    // A hidden view is given an empty rectangle; its real place comes when the event filter sees
    // it shown.
    if (m_options.leading)
        m_options.leading->setGeometry(g.leading);
    if (m_options.trailing)
        m_options.trailing->setGeometry(g.trailing);
    update();
}

void VexlorCompactRow::themeChanged(VexlorTheme::Aspects aspects)
{
    VexlorButtonBase::themeChanged(aspects);
    if (aspects & VexlorTheme::Aspect::textScale)
        relayout();
}

void VexlorCompactRow::resizeEvent(QResizeEvent *event)
{
    VexlorButtonBase::resizeEvent(event);
    // The trailing view hangs on the right edge and the text wraps by the width, so a new size
    // places everything again.
    relayout();
}

std::optional<int> VexlorCompactRow::effectiveTitleLineLimit() const
{
    if (VexlorTheme::instance().isAccessibilitySize())
        return std::nullopt;
    return m_options.titleLineLimit;
}

// At accessibility sizes the fixed cap replaces the row's own limit, whether that was smaller,
// larger or not set: a limit of 1 becomes 3.
std::optional<int> VexlorCompactRow::effectiveSubtitleLineLimit() const
{
    if (VexlorTheme::instance().isAccessibilitySize())
        return accessibilitySubtitleLines;
    return m_options.subtitleLineLimit;
}

// Stores nothing and reads the width from its argument, not from the widget, so a parent can ask
// for the height at a width the row does not have yet.
VexlorCompactRow::Geometry VexlorCompactRow::geometryFor(int width) const
{
    const VexlorTheme &theme = VexlorTheme::instance();
    const QFont titleFont = theme.font(VexlorTypography::body);
    const QFont subtitleFont = theme.font(VexlorTypography::subheadline);
    const int spacing = VexlorSpacing::md;

    // A leading or trailing view that is hidden takes no place (a list row without a status).
    const bool hasLeading = m_options.leading && !m_options.leading->isHidden();
    const bool hasTrailing = m_options.trailing && !m_options.trailing->isHidden();
    // An absent view leaves a size of -1 by -1. Its height cannot win the maximum below, and its
    // width is not read.
    const QSize leadingSize = hasLeading ? m_options.leading->sizeHint() : QSize();
    const QSize trailingSize = hasTrailing ? m_options.trailing->sizeHint() : QSize();
    const int chevronSide = m_options.showsChevron ? chevronFont().pixelSize() : 0;

    // The content keeps clear of the focus ring along the sides.
    const int contentLeft = VexlorLayout::focusRingSpace;
    const int contentRight = width - VexlorLayout::focusRingSpace;
    // The text gets what the other parts leave. For example, with a ring space of 4, a spacing of
    // 12, a leading view 10 wide and a chevron of 14, a row 300 wide has its text from 26 to 270.
    int textLeft = contentLeft;
    if (hasLeading)
        textLeft += leadingSize.width() + spacing;
    int textRight = contentRight;
    if (m_options.showsChevron)
        textRight -= chevronSide + spacing;
    if (hasTrailing)
        textRight -= trailingSize.width() + spacing;
    // At least 1, so a row narrower than its fixed parts still measures text at a positive width.
    const qreal textWidth = qMax(1, textRight - textLeft);

    const qreal titleHeight = VexlorText::height(m_title, titleFont, textWidth, effectiveTitleLineLimit());
    qreal subtitleHeight = 0;
    if (m_options.subtitle)
        subtitleHeight = VexlorText::height(*m_options.subtitle, subtitleFont, textWidth, effectiveSubtitleLineLimit());
    // A subtitle that is present but empty still adds the gap; one that is not set adds nothing.
    const qreal textHeight = titleHeight + (m_options.subtitle ? VexlorSpacing::xxs + subtitleHeight : 0);
    const qreal contentHeight =
        std::max({textHeight, qreal(leadingSize.height()), qreal(trailingSize.height()), qreal(chevronSide)});

    Geometry g;
    // Rounded up before the padding, so a fraction of a line is not cut off. With a padding of 12,
    // content 40.2 tall gives 41 + 24 = 65.
    g.height = qMax(VexlorLayout::minHitTarget, int(std::ceil(contentHeight)) + 2 * VexlorSpacing::md);
    const qreal middle = g.height / 2.0;
    // Title and subtitle are centred as one block, on the same middle line as the views and the
    // chevron.
    const qreal textTop = middle - textHeight / 2;
    g.title = QRectF(textLeft, textTop, textWidth, titleHeight);
    g.subtitle = QRectF(textLeft, textTop + titleHeight + VexlorSpacing::xxs, textWidth, subtitleHeight);
    if (hasLeading)
        g.leading =
            QRect(contentLeft, qRound(middle - leadingSize.height() / 2.0), leadingSize.width(), leadingSize.height());
    // Starts one spacing after the text and so ends one spacing before the chevron, or at the
    // content's edge without one. When the text is held at its minimum width, the view moves right
    // instead of covering it.
    if (hasTrailing)
        g.trailing = QRect(qRound(textLeft + textWidth + spacing), qRound(middle - trailingSize.height() / 2.0),
                           trailingSize.width(), trailingSize.height());
    if (m_options.showsChevron)
        g.chevron = QRectF(contentRight - chevronSide, middle - chevronSide / 2.0, chevronSide, chevronSide);
    return g;
}

QRectF VexlorCompactRow::titleRect() const
{
    return geometryFor(width()).title;
}
// Empty when the row shows no chevron.
QRectF VexlorCompactRow::chevronRect() const
{
    return geometryFor(width()).chevron;
}

int VexlorCompactRow::titleLineCount() const
{
    // Counted with the width, font and limit that the painting uses, so the count matches the
    // lines drawn.
    const Geometry g = geometryFor(width());
    return VexlorText::lineCount(m_title, VexlorTheme::instance().font(VexlorTypography::body), g.title.width(),
                                 effectiveTitleLineLimit());
}

int VexlorCompactRow::subtitleLineCount() const
{
    if (!m_options.subtitle)
        return 0;
    const Geometry g = geometryFor(width());
    return VexlorText::lineCount(*m_options.subtitle, VexlorTheme::instance().font(VexlorTypography::subheadline),
                                 g.subtitle.width(), effectiveSubtitleLineLimit());
}

QSize VexlorCompactRow::sizeHint() const
{
    // A row that is still narrow hints at the height for 200, not at the tall one its text would
    // wrap to.
    const int width = qMax(200, this->width());
    return {width, heightForWidth(width)};
}

QSize VexlorCompactRow::minimumSizeHint() const
{
    // No minimum width: the row may shrink, and its text wraps within what is left.
    return {0, VexlorLayout::minHitTarget};
}

int VexlorCompactRow::heightForWidth(int width) const
{
    return geometryFor(width).height;
}

void VexlorCompactRow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // A long title laid out in steps draws, and lays out first, only what the paint shows.
    painter.setClipRect(event->rect());
    const VexlorTheme &theme = VexlorTheme::instance();
    const double opacity = paintPress(painter, rect());
    // Holds for the text, chevron and divider below. The leading and trailing views are widgets
    // that paint themselves and do not take it from this painter.
    painter.setOpacity(opacity);
    const Geometry g = geometryFor(width());
    painter.setPen(theme.color(VexlorColorTokens::textPrimary));
    VexlorText::draw(painter, g.title, m_title, theme.font(VexlorTypography::body), effectiveTitleLineLimit());
    if (m_options.subtitle) {
        painter.setPen(theme.color(VexlorColorTokens::textSecondary));
        VexlorText::draw(painter, g.subtitle, *m_options.subtitle, theme.font(VexlorTypography::subheadline),
                         effectiveSubtitleLineLimit());
    }
    // symbol multiplies the painter's opacity by its own dim, 1 here, so the chevron fades with
    // the text.
    if (m_options.showsChevron)
        VexlorPainting::symbol(painter, g.chevron, QStringLiteral("chevron.right"), int(g.chevron.height()),
                               VexlorColorTokens::textTertiary);
    // Drawn last, over the press look, and across the full width instead of the inset content.
    if (m_options.showsDivider)
        VexlorPainting::hairline(painter, rect());
}

// The dot goes into the options, so the base constructor adopts it as the leading view and shows
// it; that is why it can be hidden only afterwards. Without a status it is created as idle.
VexlorListRow::VexlorListRow(const QString &title, const std::optional<QString> &subtitle,
                             std::optional<VexlorStatusKind> status, bool showsDivider, std::function<void()> action,
                             QWidget *parent)
    : VexlorCompactRow(title,
                       Options{subtitle,
                               true,
                               showsDivider,
                               {},
                               {},
                               {},
                               new VexlorStatusDot(status.value_or(VexlorStatusKind::idle)),
                               nullptr},
                       std::move(action), parent),
      m_status(status)
{
    // The dot exists from the start and is shown only with a status; hidden, it takes no place.
    dot()->setVisible(m_status.has_value());
    // The base constructor ran its own version, before the status was stored; this call adds the
    // status to the value.
    updateAccessibility();
}

VexlorStatusDot *VexlorListRow::dot() const
{
    // The cast holds because the constructor puts a VexlorStatusDot in the leading place.
    return static_cast<VexlorStatusDot *>(leading());
}

void VexlorListRow::setStatus(std::optional<VexlorStatusKind> status)
{
    m_status = status;
    // Without a status the hidden dot keeps its last kind.
    if (status)
        dot()->setStatus(*status);
    dot()->setVisible(status.has_value());
    updateAccessibility();
    // Going from one kind to another shows or hides nothing, so the event filter would not lay the
    // row out.
    relayout();
}

void VexlorListRow::updateAccessibility()
{
    setAccessibleName(boundedText(title()));
    QStringList parts;
    if (subtitle())
        parts.append(*subtitle());
    if (m_status)
        parts.append(label(*m_status));
    // A subtitle "Kitchen" with a status labelled "Running" gives "Kitchen, Running"; with
    // neither, the value is empty.
    setVexlorAccessibleValue(this, parts.join(QStringLiteral(", ")));
}

VexlorFlatSection::VexlorFlatSection(const std::optional<QString> &title, QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(VexlorSpacing::sm);
    // Without a title no label is created, and the content starts at the section's top.
    if (title) {
        m_titleLabel = new VexlorLabel(*title, VexlorTypography::sectionTitle, VexlorColorTokens::textPrimary, this);
        layout->addWidget(m_titleLabel);
    }
    // Adding the content to the layout also makes the section its parent, and so its owner.
    layout->addWidget(content);
}

VexlorGroupedContainer::VexlorGroupedContainer(QWidget *content, QWidget *parent)
    : VexlorFlatSection(std::nullopt, content, parent)
{
}

VexlorHairlineDivider::VexlorHairlineDivider(QWidget *parent) : QWidget(parent)
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", QStringLiteral("hidden"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One point is room enough for the line, which hairline lays along the bottom edge.
    setFixedHeight(1);
    // The colour is looked up at each paint, so a theme change needs just a repaint. With `this`
    // as context the connection ends with the divider.
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void VexlorHairlineDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    VexlorPainting::hairline(painter, rect());
}

namespace {

// How far below the label's top its first line stands on its baseline.
qreal firstBaseline(const VexlorLabel *label)
{
    return label->contentsMargins().top() + QFontMetricsF(label->currentFont()).ascent();
}

// Spacers, nested layouts and widgets of other types fail the cast and are passed over, so they
// stay where the box layout put them.
template <class Visit> void forEachShownLabel(const QLayout *layout, Visit visit)
{
    for (int i = 0; i < layout->count(); ++i) {
        auto *label = qobject_cast<VexlorLabel *>(layout->itemAt(i)->widget());
        if (label && !label->isHidden())
            visit(label);
    }
}

} // namespace

void VexlorBaselineRowLayout::setGeometry(const QRect &rect)
{
    // Runs first because the labels' horizontal places and widths are taken from its result.
    QHBoxLayout::setGeometry(rect);
    struct Placed {
        VexlorLabel *label;
        QRect across; // where the box put it across; its height comes from its width
        int height;
        qreal baseline;
    };
    std::vector<Placed> placed;
    qreal above = 0; // from the group's top to the shared baseline
    qreal below = 0; // from the shared baseline to the group's bottom
    forEachShownLabel(this, [&](VexlorLabel *label) {
        const QRect across = label->geometry();
        const int height = label->heightForWidth(across.width());
        const qreal baseline = firstBaseline(label);
        above = std::max(above, baseline);
        below = std::max(below, height - baseline);
        placed.push_back({label, across, height, baseline});
    });
    // With no label shown, the box layout's arrangement stands.
    if (placed.empty())
        return;
    const QRect contents = rect.marginsRemoved(contentsMargins());
    // Centres the group as a whole. Labels 30 and 16 tall with baselines at 22 and 12 give 22
    // above and 8 below; in contents 40 tall from 0 the baseline lies at 27, and the labels start
    // at 5 and 15.
    const qreal baselineY = contents.top() + (contents.height() - (above + below)) / 2 + above;
    for (const Placed &item : placed)
        item.label->setGeometry(item.across.x(), int(std::lround(baselineY - item.baseline)), item.across.width(),
                                item.height);
}

// The height that aligning may add to the tallest label. Labels 30 and 28 tall with baselines at
// 22 and 12 need 22 + 16 = 38, and 30 plus the spread of 10 covers that.
int VexlorBaselineRowLayout::baselineSpread() const
{
    qreal highest = 0;
    qreal lowest = std::numeric_limits<qreal>::max();
    forEachShownLabel(this, [&](const VexlorLabel *label) {
        const qreal baseline = firstBaseline(label);
        highest = std::max(highest, baseline);
        lowest = std::min(lowest, baseline);
    });
    // With no label shown, `lowest` is still at its starting maximum, and nothing is added.
    return lowest > highest ? 0 : int(std::ceil(highest - lowest));
}

QSize VexlorBaselineRowLayout::sizeHint() const
{
    return QHBoxLayout::sizeHint() + QSize(0, baselineSpread());
}

QSize VexlorBaselineRowLayout::minimumSize() const
{
    // The minimum grows as well, or a row squeezed to it would have no room for the shifted
    // labels.
    return QHBoxLayout::minimumSize() + QSize(0, baselineSpread());
}

int VexlorBaselineRowLayout::heightForWidth(int width) const
{
    const int height = QHBoxLayout::heightForWidth(width);
    // A negative height means there is no height for width; adding the spread could turn it into
    // one that looks real.
    return height < 0 ? height : height + baselineSpread();
}

int VexlorBaselineRowLayout::minimumHeightForWidth(int width) const
{
    const int height = QHBoxLayout::minimumHeightForWidth(width);
    return height < 0 ? height : height + baselineSpread();
}

} // namespace vexlor

#include "moc_VexlorRows.cpp"
