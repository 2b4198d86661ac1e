/*
 * Paints and animates the small controls of the prompt composer: a round button that can show a
 * symbol or a spinner, its dictation variant with a pulsing ring, a text button with a chevron,
 * the attachment chip and the outline for a drop. State setters store the look and call update();
 * the paint handlers then derive all geometry from the current size and theme. Animation hangs on
 * one motion clock shared through the theme: a widget subscribes while it has something to animate
 * on screen, unsubscribes otherwise, and computes its frame from elapsed time.
 */
#include "VexlorOS/screens/session/ComposerControls.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

VexlorMotionClock &clock()
{
    return VexlorTheme::instance().motionClock();
}

// Asked of the theme at each call and not stored, so the next paint uses whatever size the theme
// gives by then.
int iconPixels()
{
    return VexlorTheme::instance().font(VexlorTypography::Icon::action).pixelSize();
}

} // namespace

// ---- ComposerRoundButton ------------------------------------------------------------------------

ComposerRoundButton::ComposerRoundButton(QWidget *parent) : VexlorButtonBase(VexlorPressStyle::none, parent)
{
    // Tab reaches the button but a click does not focus it, so pressing it leaves the keyboard
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // The clock is shared, so its tick also arrives when another widget is the one that
    // subscribed. The m_spinning test keeps a still button from repainting, and only the spinner's
    // part is invalidated.
    connect(&clock(), &VexlorMotionClock::tick, this, [this] {
        if (m_spinning)
            update(spinnerRect());
    });
}

// Must stay in step with paintSpinner(): the box is centred as in paintEvent(), and its inset of 5
// is one less than the 6 used for drawing. If the spinner were drawn larger without changing this,
// ticks would leave stale pixels at its edge.
QRect ComposerRoundButton::spinnerRect() const
{
    const double d = ComposerLayout::controlDiameter;
    QRectF box(0, 0, d, d);
    box.moveCenter(QRectF(rect()).center());
    // A pixel beyond the spinner's box for its antialiased edge.
    return box.adjusted(5, 5, -5, -5).toAlignedRect();
}

void ComposerRoundButton::followSpinner()
{
    // The spinner turns only on screen: a hidden composer keeps no clock running.
    if (m_spinning && isVisible())
        clock().subscribe(this, true);
    else
        clock().unsubscribe(this);
}

void ComposerRoundButton::showEvent(QShowEvent *event)
{
    VexlorButtonBase::showEvent(event);
    followSpinner();
}

// Unsubscribes outright instead of going through followSpinner(): Qt also sends a hide event when
// the window is minimised, and isVisible() stays true there.
void ComposerRoundButton::hideEvent(QHideEvent *event)
{
    VexlorButtonBase::hideEvent(event);
    clock().unsubscribe(this);
}

// An empty fill draws no circle, and while spinning is set the symbol is not drawn.
// followSpinner() has to come after m_spinning is stored, since it decides from that field whether
// to hold the clock.
void ComposerRoundButton::setLook(const QString &symbol, bool spinning, VexlorColor symbolColor,
                                  std::optional<VexlorColor> fill, double fillOpacity, double opacity)
{
    m_symbol = symbol;
    m_spinning = spinning;
    m_symbolColor = symbolColor;
    m_fill = fill;
    m_fillOpacity = fillOpacity;
    m_opacity = opacity;
    followSpinner();
    update();
}

QSize ComposerRoundButton::sizeHint() const
{
    return {ComposerLayout::minimumTarget, ComposerLayout::minimumTarget};
}

void ComposerRoundButton::paintSpinner(QPainter &painter, const QRectF &box, const QColor &) const
{
    VexlorPainting::spinner(painter, box.adjusted(6, 6, -6, -6), m_symbolColor, clock().elapsedMs());
}

void ComposerRoundButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const VexlorTheme &theme = VexlorTheme::instance();
    const double d = ComposerLayout::controlDiameter;
    QRectF box(0, 0, d, d);
    box.moveCenter(QRectF(rect()).center());
    if (m_shrinks && isDown() && !theme.reduceMotion()) {
        const QPointF c = box.center();
        // setSize() keeps the top left corner, so the centre is saved first and restored, which
        // makes the circle shrink towards its middle.
        box.setSize(box.size() * 0.92);
        box.moveCenter(c);
    }
    if (m_fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(*m_fill, m_fillOpacity));
        painter.drawEllipse(box);
    }
    if (m_spinning)
        paintSpinner(painter, box, theme.color(m_symbolColor));
    else if (!m_symbol.isEmpty())
        VexlorPainting::symbol(painter, box, m_symbol, iconPixels(), m_symbolColor);
}

void ComposerRoundButton::paintFocusRing(QPainter &painter) const
{
    // Around the circle, on its fill's edge: the send circle's primary fill gets the ring's lining.
    VexlorPainting::focusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, true, m_fill);
}

// ---- DictationMicLabel -------------------------------------------------------------------------

DictationMicLabel::DictationMicLabel(QWidget *parent) : ComposerRoundButton(parent)
{
    // Repaints the whole widget, because the ring lies outside the spinner's rectangle that the
    // base class refreshes. Both connections exist side by side, each with its own guard.
    connect(&clock(), &VexlorMotionClock::tick, this, [this] {
        if (m_listening)
            update();
    });
    setState(false, false);
}

QSize DictationMicLabel::sizeHint() const
{
    return {ComposerLayout::minimumTarget, ComposerLayout::minimumTarget};
}

// Busy wins over listening for the symbol and fill, but the ring depends on m_listening alone and
// is still painted under the spinner when both are set.
void DictationMicLabel::setState(bool listening, bool busy)
{
    // Compared before the field is overwritten. A repeated call with the same listening value,
    // such as one that changes only busy, lets the pulse run on without a jump.
    const bool changed = listening != m_listening;
    m_listening = listening;
    m_busy = busy;
    if (changed)
        m_pulseStart = clock().elapsedMs(); // the pulse starts over from its rest look
    if (busy)
        setLook(QString(), true, VexlorColorTokens::textSecondary, VexlorColorTokens::fillQuiet, 1.0, opacity());
    else if (listening)
        setLook(u"stop.fill"_s, false, VexlorColorTokens::textPrimary, VexlorColorTokens::danger, 0.85, opacity());
    else
        setLook(u"mic"_s, false, VexlorColorTokens::textSecondary, VexlorColorTokens::fillQuiet, 1.0, opacity());
    // Has to follow setLook(): with no spinner, setLook() ends in followSpinner() dropping the
    // subscription, and the pulse needs it taken again here.
    followClock();
}

// The busy test protects the spinner's subscription, which followSpinner() took for the same
// widget. Without it, a label that is busy but not listening would have its spinner stopped.
void DictationMicLabel::followClock()
{
    // The ring pulses only while listening on screen; the clock stops itself under reduce motion.
    if (m_listening && isVisible())
        clock().subscribe(this);
    else if (!m_busy)
        clock().unsubscribe(this);
}

void DictationMicLabel::showEvent(QShowEvent *event)
{
    ComposerRoundButton::showEvent(event);
    followClock();
}

void DictationMicLabel::hideEvent(QHideEvent *event)
{
    ComposerRoundButton::hideEvent(event);
    clock().unsubscribe(this);
}

double DictationMicLabel::pulsePhase() const
{
    if (!m_listening || VexlorTheme::instance().reduceMotion())
        return 0;
    // Ease in and out over 0.85 s, then back: a repeating, reversing animation.
    constexpr double period = 850.0;
    // The remainder over a full 1700 ms cycle, divided by 850, gives t from 0 up to 2, and the
    // second half is mirrored. At 1275 ms t is 1.5, linear is 0.5 and the eased phase is 0.5.
    const double t = std::fmod(double(clock().elapsedMs() - m_pulseStart), 2 * period) / period;
    const double linear = t <= 1 ? t : 2 - t;
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(linear);
}

double DictationMicLabel::ringScale() const
{
    return 1.0 + 0.2 * pulsePhase();
}

// Fades as the ring grows: 0.7 at phase 0, 0.425 at phase 0.5 and 0.15 at phase 1.
double DictationMicLabel::ringOpacity() const
{
    return 0.7 + (0.15 - 0.7) * pulsePhase();
}

void DictationMicLabel::paintEvent(QPaintEvent *event)
{
    // The ring goes first so that the circle lies over it. Its diameter runs from 40 to 48. The
    // painter ends with this block because Qt allows one active painter per widget, and the base
    // class opens its own.
    if (m_listening) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity() * ringOpacity());
        const double side = 40 * ringScale();
        QRectF ring(0, 0, side, side);
        ring.moveCenter(QRectF(rect()).center());
        QColor color = VexlorTheme::instance().color(VexlorColorTokens::danger, 0.45);
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
    }
    ComposerRoundButton::paintEvent(event);
}

// ---- ComposerMenuButton ------------------------------------------------------------------------

ComposerMenuButton::ComposerMenuButton(QWidget *parent) : VexlorButtonBase(VexlorPressStyle::none, parent)
{
    setFocusPolicy(Qt::TabFocus);
}

// The preferred width depends on both the text and the symbol, so the layout is told to ask for it
// again; update() alone would repaint at the old size.
void ComposerMenuButton::setContent(const QString &leadingSymbol, const QString &text)
{
    m_leading = leadingSymbol;
    setVexlorButtonText(this, text);
    updateGeometry();
    update();
}

namespace {

// Before the first item and after the chevron: clear of the focus ring drawn a point inside the
// edge (1.5 wide), with a point to spare, so the ring never crosses the first letter.
constexpr int menuEdge = 4;
constexpr int menuSpacing = 4; // between the symbol, the text and the chevron

int menuSymbolPixels()
{
    return VexlorTheme::instance().font(VexlorTypography::caption2).pixelSize();
}

} // namespace

// With a symbol size of 11 the text starts at 4 + 11 + 4 = 19, and without a leading symbol at 4.
qreal ComposerMenuButton::textLeft() const
{
    return menuEdge + (m_leading.isEmpty() ? 0 : menuSymbolPixels() + menuSpacing);
}

// What is left for the text once the chevron and its margins are kept free. With a leading symbol
// of size 11 and a width of 100, that is 100 - 19 - 4 - 11 - 4 = 62. A very narrow button gives 0,
// not a negative width.
qreal ComposerMenuButton::textRoom() const
{
    return std::max<qreal>(0, width() - textLeft() - menuSpacing - menuSymbolPixels() - menuEdge);
}

QString ComposerMenuButton::shownText() const
{
    // Measured as drawn, in fractions: a whole-pixel advance can come out short of the text and
    // cut a name that fits.
    const QFontMetricsF metrics(VexlorTheme::instance().font(VexlorTypography::caption));
    const qreal room = textRoom();
    if (metrics.horizontalAdvance(text()) <= room)
        return text();
    return metrics.elidedText(text(), Qt::ElideRight, room);
}

// Adds up the same parts that textRoom() subtracts, and rounds up so the text fits uncut at this
// width. With symbols of size 11 and a text 50.3 wide, 88.3 becomes 89, which leaves room for 51.
// A part changed here must be changed there too.
QSize ComposerMenuButton::sizeHint() const
{
    const QFontMetricsF caption(VexlorTheme::instance().font(VexlorTypography::caption));
    const qreal width = textLeft() + caption.horizontalAdvance(text()) + menuSpacing + menuSymbolPixels() + menuEdge;
    return {int(std::ceil(width)), std::max(ComposerLayout::minimumTarget, int(std::ceil(caption.height())))};
}

// Much smaller than the preferred size on purpose of layout: the button may be squeezed below its
// text, and shownText() then shortens it with an ellipsis.
QSize ComposerMenuButton::minimumSizeHint() const
{
    return {ComposerLayout::minimumTarget, ComposerLayout::minimumTarget};
}

void ComposerMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VexlorTheme &theme = VexlorTheme::instance();
    const int symbol = menuSymbolPixels();
    const QFont font = theme.font(VexlorTypography::caption);
    const QFontMetricsF metrics(font);
    const double mid = height() / 2.0;
    if (!m_leading.isEmpty())
        VexlorPainting::symbol(painter, QRectF(menuEdge, mid - symbol / 2.0, symbol, symbol), m_leading, symbol,
                               VexlorColorTokens::textTertiary);
    const QString shown = shownText();
    double x = textLeft();
    const qreal shownWidth = metrics.horizontalAdvance(shown);
    painter.setFont(font);
    painter.setPen(theme.color(VexlorColorTokens::textTertiary));
    // The rectangle is at least as wide as the string, since drawText() clips to it and the room
    // can be smaller than even the shortened text.
    painter.drawText(QRectF(x, 0, std::max(textRoom(), shownWidth), height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    // The chevron follows the end of the shown text, not the right edge, so spare width in a
    // stretched button stays behind the chevron.
    x += shownWidth + menuSpacing;
    VexlorPainting::symbol(painter, QRectF(x, mid - symbol / 2.0, symbol, symbol), u"chevron.up.chevron.down"_s, symbol,
                           VexlorColorTokens::textTertiary);
}

void ComposerMenuButton::paintFocusRing(QPainter &painter) const
{
    VexlorPainting::focusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 6, true);
}

// ---- ComposerAttachmentChip --------------------------------------------------------------------

namespace {

// A fixed-size picture that lets mouse events through, so a press on it is handled by the chip
// beneath.
class ChipSymbol : public QWidget {
public:
    ChipSymbol(QString name, VexlorColor color, QWidget *parent)
        : QWidget(parent), m_name(std::move(name)), m_color(color)
    {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        VexlorPainting::symbol(painter, rect(), m_name, 12, m_color);
    }

private:
    QString m_name;
    VexlorColor m_color;
};

// The Tab stop of a chip: the attachment strip searches its chips for widgets with this focus
// policy when it orders the stops. Without Qt::TabFocus the button would drop out of that order.
class ChipRemoveButton : public VexlorButtonBase {
public:
    explicit ChipRemoveButton(QWidget *parent) : VexlorButtonBase(VexlorPressStyle::none, parent)
    {
        setFixedSize(16, 16);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        VexlorPainting::symbol(painter, rect(), u"xmark.circle.fill"_s, 14, VexlorColorTokens::textTertiary);
    }
};

} // namespace

// The id is what the strip matches on to keep a chip across updates. onRemove must hold a
// callable, because the click calls it without a check and an empty std::function throws. The chip
// does not remove itself; that is left to the callback's owner.
ComposerAttachmentChip::ComposerAttachmentChip(const QString &id, const QString &fileName,
                                               std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_id(id)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(VexlorSpacing::xs, VexlorSpacing::xs, VexlorSpacing::sm, VexlorSpacing::xs);
    layout->setSpacing(VexlorSpacing::xs);
    auto *photo = new ChipSymbol(u"photo"_s, VexlorColorTokens::textSecondary, this);
    layout->addWidget(photo);
    auto *name = new VexlorLabel(fileName, VexlorTypography::caption, VexlorColorTokens::textSecondary, this);
    name->setLineLimit(1);
    name->setObjectName(u"composer.attachment.name"_s);
    layout->addWidget(name);
    m_remove = new ChipRemoveButton(this);
    m_remove->setObjectName(u"composer.attachment.remove"_s);
    // The button paints only a symbol, so this name is what tells assistive tools which file it
    // removes, for example "Remove cat.png".
    m_remove->setAccessibleName(u"Remove "_s + fileName);
    connect(m_remove, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    layout->addWidget(m_remove);
}

void ComposerAttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the height as the radius gives fully rounded ends: 12 for a chip 24 high.
    VexlorPainting::roundedBox(painter, rect(), height() / 2.0, VexlorColorTokens::fillQuiet);
}

// ---- ComposerDropHighlight ---------------------------------------------------------------------

ComposerDropHighlight::ComposerDropHighlight(QWidget *parent) : QWidget(parent)
{
    // The highlight lies over other content, so it passes mouse events through and stays out of
    // the focus order.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ComposerDropHighlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(ComposerLayout::horizontalInset, 4, -ComposerLayout::horizontalInset,
                                               -ComposerLayout::bottomInset);
    // No fill is given, so only the outline is drawn and what lies under it stays readable.
    VexlorPainting::roundedBox(painter, box, VexlorRadius::md, std::nullopt,
                               VexlorColor(VexlorColorTokens::fillPrimary), 2.0, 0.85);
}

} // namespace vexlor

#include "moc_ComposerControls.cpp"
