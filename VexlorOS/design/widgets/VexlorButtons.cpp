/*
 * Sizes, paints and wires up the themed push buttons, the window chrome's icon button, the GitHub
 * mark and the on/off switch. The text buttons share one base: a style picks surface, colour and
 * alignment, and a single placement calculation serves painting, the public title rectangle and
 * the primary button's leading view. Colours are looked up from the theme while painting, so a
 * repaint is enough to follow a colour change. The switch keeps an animated knob position apart
 * from its checked state, and whatever sets one has to bring the other along.
 */
#include "VexlorOS/design/widgets/VexlorButtons.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/VexlorMotion.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace vexlor {

namespace {
// The leading view and its gap take 18 + 8 = 26 points. The reserved width and the view's position
// both use these two constants, so they stay in step.
constexpr int leadingSide = 18;
constexpr int leadingSpacing = VexlorSpacing::sm;
} // namespace

VexlorTextButton::VexlorTextButton(const QString &title, std::function<void()> action, const VexlorButtonStyle &style,
                                   QWidget *parent)
    : VexlorButtonBase(style.press, parent), m_style(style)
{
    setQuietFillShape(VexlorQuietFillShape::rounded(VexlorRadius::control));
    // With the height-for-width flag, a layout settles the width first and then asks
    // heightForWidth(), so a wrapped title gets the height its lines need.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTitle(title);
    setAction(std::move(action));
}

void VexlorTextButton::setTitle(const QString &title)
{
    setVexlorButtonText(this, title);
    setAccessibleName(boundedText(title));
    // The size hints are worked out from the title, so the layout has to ask for them again;
    // update() alone would repaint inside the old geometry.
    updateGeometry();
    update();
}

QSize VexlorTextButton::sizeHint() const
{
    const QFont font = VexlorTheme::instance().font(m_style.font);
    // Rounded up because cutting off a fraction would leave the title slightly too narrow and make
    // it wrap: a natural width of 61.2 reserves 62.
    const int width = int(std::ceil(VexlorText::naturalWidth(text(), font))) + leadingWidth() + 2 * VexlorSpacing::lg;
    return {width, heightForWidth(width)};
}

QSize VexlorTextButton::minimumSizeHint() const
{
    // The title's width is left out on purpose of layout: a narrow column may squeeze the button
    // below its natural width, and the title then wraps.
    return {leadingWidth() + VexlorSpacing::lg, m_style.minHitTarget ? VexlorLayout::minHitTarget : 0};
}

bool VexlorTextButton::titleLeads(qreal naturalTitleWidth) const
{
    // A link-like title is set against the leading edge where the button is given more width than
    // it asks for (a column's whole width); at its own width (a toolbar's Save, a sheet's Done) it
    // sits evenly inside, as any button's, rather than against the ring with the padding all after it.
    if (!(m_style.alignment & Qt::AlignLeft))
        return false;
    // What is left for both sides together. At the hinted width a 61.2 title was given 62, so room
    // is 2 × lg + 0.8, under the + 1 limit, and the title stays centred; one more pixel of width
    // makes it lead.
    const qreal room = width() - leadingWidth() - naturalTitleWidth;
    // Squeezed below its own width the title fills it (wrapped) from the leading edge too.
    // (Its own width rounds the title up to a whole pixel.)
    return room >= 2 * VexlorSpacing::lg + 1 || room <= 2 * ringInset();
}

int VexlorTextButton::ringInset() const
{
    // A title set against the leading edge keeps clear of the band the focus ring is stroked in,
    // as a row's does; a centred one is far from it.
    return (m_style.alignment & Qt::AlignLeft) ? VexlorLayout::focusRingSpace : 0;
}

int VexlorTextButton::heightForWidth(int width) const
{
    const QFont font = VexlorTheme::instance().font(m_style.font);
    // Measures at the same width titlePlacement() wraps to; if the two differed, the button would
    // be given a height for a different number of lines. The floor of 1 keeps the width positive
    // when the button is narrower than its insets.
    const int textHeight =
        int(VexlorText::height(text(), font, qMax(1, width - leadingWidth() - 2 * ringInset()), std::nullopt));
    const int height = textHeight + 2 * m_style.verticalPadding;
    return m_style.minHitTarget ? qMax(height, VexlorLayout::minHitTarget) : height;
}

QRectF VexlorTextButton::titleRect() const
{
    return titlePlacement().rect;
}

VexlorTextButton::TitlePlacement VexlorTextButton::titlePlacement() const
{
    const QFont font = VexlorTheme::instance().font(m_style.font);
    const qreal available = qMax(1, width() - leadingWidth() - 2 * ringInset());
    const qreal naturalWidth = VexlorText::naturalWidth(text(), font);
    const qreal titleWidth = qMin<qreal>(available, naturalWidth);
    const qreal textHeight = VexlorText::height(text(), font, available, std::nullopt);
    // Goes negative when the text is taller than the button, so the overflow is shared evenly
    // between top and bottom.
    const qreal top = (height() - textHeight) / 2;
    if (titleLeads(naturalWidth))
        return {{qreal(leadingWidth() + ringInset()), top, available, textHeight}, true};
    // Centred as a group with the leading view; each wrapped line centred in the title's width.
    const qreal groupLeft = (width() - titleWidth - leadingWidth()) / 2;
    return {{groupLeft + leadingWidth(), top, titleWidth, textHeight}, false};
}

void VexlorTextButton::resizeEvent(QResizeEvent *event)
{
    VexlorButtonBase::resizeEvent(event);
    // The leading view is a child widget, not part of the painting, so it is moved here from the
    // same placement the title is drawn with.
    layoutLeading(titleRect().toAlignedRect());
}

void VexlorTextButton::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // A long title laid out in steps draws, and lays out first, only what the paint shows.
    painter.setClipRect(event->rect());
    painter.setRenderHint(QPainter::Antialiasing);
    const VexlorTheme &theme = VexlorTheme::instance();
    const QRectF box = rect();
    // Comes before the surface and the title, so anything it paints lies beneath them; the opacity
    // it returns then applies to both.
    const double opacity = paintPress(painter, box);
    painter.setOpacity(opacity);
    const bool increased = theme.increasedContrast();
    switch (m_style.surface) {
    case VexlorButtonStyle::Surface::none:
        break;
    case VexlorButtonStyle::Surface::primaryFill:
        VexlorPainting::roundedBox(painter, box, VexlorRadius::control, VexlorColor(VexlorColorTokens::fillPrimary));
        break;
    case VexlorButtonStyle::Surface::secondaryFill:
        VexlorPainting::roundedBox(painter, box, VexlorRadius::control, VexlorContrast::fillQuiet(increased),
                                   VexlorContrast::border(increased), 1.0);
        break;
    }
    painter.setPen(theme.color(m_style.textColor));
    const TitlePlacement title = titlePlacement();
    VexlorText::draw(painter, title.rect, text(), theme.font(m_style.font), std::nullopt,
                     title.leads ? Qt::AlignLeft : Qt::AlignHCenter);
}

void VexlorTextButton::paintFocusRing(QPainter &painter) const
{
    // The ring lies on the button's own fill, where the plain ring would nearly vanish.
    std::optional<VexlorColor> under;
    const bool increased = VexlorTheme::instance().increasedContrast();
    switch (m_style.surface) {
    case VexlorButtonStyle::Surface::none:
        if (pressStyle() == VexlorPressStyle::quietFill)
            under = VexlorContrast::fillQuiet(increased);
        break;
    case VexlorButtonStyle::Surface::primaryFill:
        under = VexlorColorTokens::fillPrimary;
        break;
    case VexlorButtonStyle::Surface::secondaryFill:
        under = VexlorContrast::fillQuiet(increased);
        break;
    }
    // The radius is capped at half the height, so a low button gets round ends: at a height of 20
    // it is at most 10.
    VexlorPainting::focusRing(painter, rect(), qMin<qreal>(VexlorRadius::control, height() / 2.0), true, under);
}

VexlorPrimaryButton::VexlorPrimaryButton(const QString &title, std::function<void()> action, QWidget *parent)
    : VexlorPrimaryButton(title, nullptr, std::move(action), parent)
{
}

VexlorPrimaryButton::VexlorPrimaryButton(const QString &title, QWidget *leading, std::function<void()> action,
                                         QWidget *parent)
    : VexlorTextButton(title, std::move(action), VexlorButtonStyles::primary, parent), m_leading(leading)
{
    if (m_leading) {
        // Reparenting hands ownership to the button and also hides the widget, which is why show()
        // is needed below.
        m_leading->setParent(this);
        // Presses on the leading view fall through to the button, keeping the whole rectangle
        // clickable.
        m_leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_leading->setFixedSize(leadingSide, leadingSide);
        // The leading view takes the button's text colour.
        if (auto *mark = qobject_cast<GitHubMark *>(m_leading))
            mark->setColor(VexlorColorTokens::textOnPrimary);
        m_leading->show();
    }
}

int VexlorPrimaryButton::leadingWidth() const
{
    return m_leading ? leadingSide + leadingSpacing : 0;
}

void VexlorPrimaryButton::layoutLeading(const QRect &titleRect)
{
    if (!m_leading)
        return;
    // Steps back from the title by the reserved width: a title at 76 puts the view at 50. In a
    // button 44 high it sits 13 from the top.
    m_leading->move(titleRect.left() - leadingWidth(), (height() - leadingSide) / 2);
}

// Like the quiet and destructive buttons below, it differs from its base only in the style it
// passes; behaviour shared by them belongs in VexlorTextButton.
VexlorSecondaryButton::VexlorSecondaryButton(const QString &title, std::function<void()> action, QWidget *parent)
    : VexlorTextButton(title, std::move(action), VexlorButtonStyles::secondary, parent)
{
}

VexlorQuietButton::VexlorQuietButton(const QString &title, std::function<void()> action, QWidget *parent)
    : VexlorTextButton(title, std::move(action), VexlorButtonStyles::quiet, parent)
{
}

VexlorDestructiveButton::VexlorDestructiveButton(const QString &title, std::function<void()> action, QWidget *parent)
    : VexlorTextButton(title, std::move(action), VexlorButtonStyles::destructive, parent)
{
}

VexlorChromeButton::VexlorChromeButton(const QString &systemName, const QString &label, std::function<void()> action,
                                       QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::primaryPress, parent), m_systemName(systemName)
{
    setFixedSize(side, side);
    setAccessibleName(boundedText(label));
    setAction(std::move(action));
}

void VexlorChromeButton::setSystemName(const QString &name)
{
    // Only the picture changes. The accessible name stays as it was, so a caller whose new symbol
    // means something else sets that too.
    m_systemName = name;
    update();
}

void VexlorChromeButton::setLook(const Look &look)
{
    m_look = look;
    // The frame is also the click area and the size hint, so the fixed size has to follow each new
    // look.
    setFixedSize(look.frame);
    update();
}

void VexlorChromeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The opacity is handed to the symbol call instead of being set on the painter, so it is
    // applied once.
    const double opacity = paintPress(painter, rect());
    VexlorPainting::symbol(painter, rect(), m_systemName, m_look.symbolPixels, m_look.color, opacity);
}

void VexlorChromeButton::paintFocusRing(QPainter &painter) const
{
    VexlorPainting::focusRing(painter, rect(), 6, true);
}

GitHubMark::GitHubMark(QWidget *parent) : QWidget(parent)
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", QStringLiteral("hidden"));
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void GitHubMark::setColor(VexlorColor color)
{
    m_color = color;
    update();
}

QRectF GitHubMark::markRect() const
{
    const qreal side = qMin(width(), height());
    // A frame of 30 × 18 gives an 18-point square starting at x = 6.
    return {(width() - side) / 2.0, (height() - side) / 2.0, side, side};
}

void GitHubMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF target = markRect();
    if (target.isEmpty())
        return;
    // Render the artwork, then colour its opaque pixels in the caller's colour.
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels to stay sharp: 18 points at a ratio of 1.5 make 27 pixels. Setting
    // the ratio on the image lets the drawing below keep using points.
    QImage image((target.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised pixels, and any leftover alpha would be coloured in along
    // with the mark.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QSvgRenderer renderer(QStringLiteral(":/vexlor/symbols/GitHubMark.svg"));
        renderer.render(&p, QRectF(QPointF(0, 0), target.size()));
        // SourceIn keeps the fill in proportion to the alpha already there, so smooth edges stay
        // smooth. The enclosing block ends this painter before the image is drawn.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), target.size()), VexlorTheme::instance().color(m_color));
    }
    painter.drawImage(target.topLeft(), image);
}

VexlorToggle::VexlorToggle(const QString &accessibleLabel, QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::none, parent)
{
    setCheckable(true);
    setAccessibleName(accessibleLabel);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        QPointer<VexlorToggle> self(this);
        // Starts from the knob's present position, so a switch flipped back halfway turns round
        // there without jumping to an end. The guarded pointer covers a step that arrives after
        // the toggle is destroyed.
        vexlorAnimate(this, m_knob, on ? 1.0 : 0.0, VexlorMotion::quick, [self](double v) {
            if (!self)
                return;
            self->m_knob = v;
            self->update();
        });
    });
}

void VexlorToggle::setCheckedImmediately(bool checked)
{
    // Blocks toggled for every listener, not just the animation, so code that waits for the signal
    // hears nothing of this change. The knob is therefore set by hand below.
    const QSignalBlocker blocker(this);
    setChecked(checked);
    m_knob = checked ? 1 : 0;
    update();
}

void VexlorToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VexlorTheme &theme = VexlorTheme::instance();
    painter.setOpacity(isEnabled() ? 1.0 : VexlorTheme::disabledDim);
    const QRectF track = trackRect();
    const qreal radius = track.height() / 2;
    const QColor off = theme.color(VexlorContrast::fillQuietPressed(theme.increasedContrast()));
    const QColor on = theme.color(VexlorColorTokens::toggleTint);
    painter.setPen(Qt::NoPen);
    painter.setBrush(off);
    painter.drawRoundedRect(track, radius, radius);
    // The tint is laid over the off track with its alpha scaled by the knob position, so the
    // colour fades in as the knob travels; at 0.5 it has half its strength.
    if (m_knob > 0) {
        QColor tinted = on;
        tinted.setAlphaF(float(on.alphaF() * m_knob));
        painter.setBrush(tinted);
        painter.drawRoundedRect(track, radius, radius);
    }
    const qreal knob = track.height() - 4;
    // On the 36 × 20 track the knob is 16 wide and travels 36 − 16 − 4 = 16, keeping 2 points
    // clear at either end: x runs from 5 to 21 with the band of 3 included.
    const qreal x = track.left() + 2 + (track.width() - knob - 4) * m_knob;
    painter.setBrush(theme.color(VexlorColorTokens::surfaceRaised));
    painter.setPen(QPen(theme.color(VexlorColorTokens::border), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

QRectF VexlorToggle::trackRect() const
{
    // Undoes what sizeHint() adds: 42 × 26 less 3 on each side is the 36 × 20 track.
    return QRectF(rect()).adjusted(ringBand, ringBand, -ringBand, -ringBand);
}

// At a height of 26 the ring's radius is 13, the track's 10 plus the band's 3, so the two curves
// run parallel.
void VexlorToggle::paintFocusRing(QPainter &painter) const
{
    // Around the capsule track, with a gap of the canvas between: touching the tinted "on" track
    // the ring would hardly stand out from it (the ring's colour is chosen against the canvas).
    VexlorPainting::focusRing(painter, rect(), height() / 2.0, true);
}

} // namespace vexlor

#include "moc_VexlorButtons.cpp"
