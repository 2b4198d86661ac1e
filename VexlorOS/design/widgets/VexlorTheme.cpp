/*
 * Holds the appearance the widgets draw with (scheme, contrast, motion and text scale), turns
 * design tokens into Qt colours, fonts and a palette, and runs a shared animation clock. Values
 * arrive through the setters, called directly or fed from a system appearance source. A setter
 * stores the new value and updates what depends on it before it emits changed with the aspect, so
 * a listener that reads the theme back sees the new state; an unchanged value emits nothing. The
 * application's palette follows the scheme once applyToApplication has run.
 */
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include "VexlorOS/design/widgets/VexlorStyle.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/platform/theme/SystemAppearanceSource.h"

#include <QApplication>
#include <QDateTime>
#include <QScreen>
#include <QtMath>

#include <cmath>

namespace vexlor {

VexlorMotionClock::VexlorMotionClock(QObject *parent) : QObject(parent), m_start(QDateTime::currentMSecsSinceEpoch())
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    // Coarse timers may fire a little early or late, so a tick carries the elapsed time:
    // subscribers that compute their frame from it stay in step with each other, which counting
    // ticks would not ensure.
    connect(&m_timer, &QTimer::timeout, this, [this] { Q_EMIT tick(elapsedMs()); });
}

qint64 VexlorMotionClock::elapsedMs() const
{
    return QDateTime::currentMSecsSinceEpoch() - m_start;
}

// Subscribing again only replaces the essential flag. The destroyed connection is made on the
// first call alone, and drops a subscriber that dies without unsubscribing.
void VexlorMotionClock::subscribe(QObject *subscriber, bool essential)
{
    if (!subscriber)
        return;
    if (!m_subscribers.contains(subscriber))
        connect(subscriber, &QObject::destroyed, this, &VexlorMotionClock::unsubscribe);
    m_subscribers.insert(subscriber, essential);
    updateTimer();
}

// Also runs from the subscriber's destroyed signal, so the pointer serves only as a key and to
// disconnect, never as the subclass it was.
void VexlorMotionClock::unsubscribe(QObject *subscriber)
{
    if (m_subscribers.remove(subscriber) == 0)
        return;
    disconnect(subscriber, &QObject::destroyed, this, &VexlorMotionClock::unsubscribe);
    updateTimer();
}

void VexlorMotionClock::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    updateTimer();
}

// Keeps the timer running only while somebody needs it. With motion reduced, two ordinary
// subscribers leave it stopped; one essential subscriber starts it again, and ticks then go out to
// everyone connected.
void VexlorMotionClock::updateTimer()
{
    bool needed = false;
    for (auto it = m_subscribers.cbegin(); it != m_subscribers.cend() && !needed; ++it)
        needed = !m_reduceMotion || it.value();
    // A running timer is left alone, because start() would begin its interval anew and frequent
    // subscriptions could keep putting off the next tick.
    if (needed && !m_timer.isActive())
        m_timer.start();
    else if (!needed)
        m_timer.stop();
}

VexlorTheme &VexlorTheme::instance()
{
    static VexlorTheme theme;
    return theme;
}

// Runs at the first instance() call. The desktop font is read only if the application object
// exists by then; otherwise the scale keeps its initial value until setTextScale.
VexlorTheme::VexlorTheme()
{
    if (qApp)
        m_textScale = textScaleForFont(QApplication::font());
}

void VexlorTheme::setScheme(VexlorAppearance scheme)
{
    // Anything but dark draws the light values.
    if (scheme != VexlorAppearance::dark)
        scheme = VexlorAppearance::light;
    if (scheme == m_scheme)
        return;
    // Stored before the palette is built, since palette() resolves its tokens through m_scheme.
    m_scheme = scheme;
    // Tinted symbols of the old scheme will not be drawn again.
    VexlorSymbol::clearCache();
    if (m_appliesToApplication)
        QApplication::setPalette(palette());
    Q_EMIT changed(Aspect::colors);
}

void VexlorTheme::setThemeMode(ThemeMode mode)
{
    m_mode = mode;
    setScheme(mode == ThemeMode::light  ? VexlorAppearance::light
              : mode == ThemeMode::dark ? VexlorAppearance::dark
                                        : m_systemScheme);
}

// The system's scheme is remembered in every mode. If it turns light while the mode is dark,
// nothing is redrawn, but a later switch to system mode goes to light at once.
void VexlorTheme::setSystemScheme(VexlorAppearance scheme)
{
    m_systemScheme = scheme;
    if (m_mode == ThemeMode::system)
        setScheme(scheme);
}

void VexlorTheme::setIncreasedContrast(bool increased)
{
    if (increased == m_increasedContrast)
        return;
    m_increasedContrast = increased;
    Q_EMIT changed(Aspect::contrast);
}

void VexlorTheme::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    m_clock.setReduceMotion(reduce);
    Q_EMIT changed(Aspect::motion);
}

void VexlorTheme::setTextScale(double scale)
{
    // Written as a negated test so that NaN is refused along with zero and negative scales.
    if (!(scale > 0) || qFuzzyCompare(scale, m_textScale))
        return;
    m_textScale = scale;
    Q_EMIT changed(Aspect::textScale);
}

// Replaces the source followed so far. With null the theme stops following and keeps the values it
// last took.
void VexlorTheme::followSystem(SystemAppearanceSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (!source)
        return;
    connect(source, &SystemAppearanceSource::changed, this, &VexlorTheme::applySystemAppearance);
    // Takes the present values now instead of waiting for the source's first signal.
    applySystemAppearance(source->current());
}

// Any scheme other than dark counts as light. The setters ignore unchanged values, so a report
// that differs only in contrast emits only the contrast aspect.
void VexlorTheme::applySystemAppearance(const SystemAppearance &appearance)
{
    setSystemScheme(appearance.scheme == SystemAppearance::Scheme::dark ? VexlorAppearance::dark
                                                                        : VexlorAppearance::light);
    setIncreasedContrast(appearance.increasedContrast);
    setReduceMotion(appearance.reduceMotion);
}

// `dim` scales the token's own opacity: 0.8 dimmed by 0.5 gives 0.4.
QColor VexlorTheme::toQColor(VexlorRgba rgba, double dim)
{
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue), float(rgba.opacity * dim));
}

QColor VexlorTheme::color(const VexlorColor &color, double dim) const
{
    return toQColor(VexlorColorTokens::resolve(color, m_scheme), dim);
}

QFont VexlorTheme::fixedFont(double pixelSize, VexlorFontWeight weight)
{
    QFont font = qApp ? QApplication::font() : QFont();
    // A whole size is set in pixels directly. A fractional one goes through points: 13.5 pixels at
    // 96 dpi becomes 13.5 * 72 / 96 = 10.125 points.
    if (pixelSize == std::floor(pixelSize)) {
        font.setPixelSize(int(pixelSize));
    } else {
        // Pixel sizes are whole numbers; a point size is not, and a widget turns it into pixels
        // at its screen's logical dpi.
        const QScreen *screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPointSizeF(pixelSize * 72.0 / dpi);
    }
    font.setWeight(weight == VexlorFontWeight::semibold ? QFont::DemiBold
                   : weight == VexlorFontWeight::medium ? QFont::Medium
                                                        : QFont::Normal);
    return font;
}

// Rounds the scaled size to whole pixels, so fixedFont takes its pixel branch: 13 at a scale of
// 1.1 is 14.3, drawn at 14. The floor of 1 is there because Qt refuses a pixel size of zero.
QFont VexlorTheme::font(VexlorFontToken token) const
{
    return fixedFont(qMax(1, qRound(VexlorTypography::pointSize(token.style) * m_textScale)), token.weight);
}

double VexlorTheme::textScaleForFont(const QFont &desktopFont)
{
    // pixelSize() is -1 for a font set in points, which is then converted at 96 dpi: 11 points are
    // about 14.67 pixels, a scale of about 1. A font with neither size gives 1.0.
    double pixels = desktopFont.pixelSize();
    if (pixels <= 0)
        pixels = desktopFont.pointSizeF() * 96.0 / 72.0;
    return pixels > 0 ? pixels / 14.67 : 1.0;
}

QPalette VexlorTheme::palette() const
{
    // Qt's own widgets draw opaque colours: translucent tokens are flattened onto the canvas.
    const QColor canvas = color(VexlorColorTokens::canvas);
    // Blends a token onto the canvas by its alpha and returns it opaque: red 0.2 at alpha 0.5 over
    // a canvas red of 1.0 gives 0.6. Tokens passed to color() directly keep their own alpha.
    const auto over = [&](VexlorColor token) {
        const QColor c = color(token);
        const double a = c.alphaF();
        return QColor::fromRgbF(float(c.redF() * a + canvas.redF() * (1 - a)),
                                float(c.greenF() * a + canvas.greenF() * (1 - a)),
                                float(c.blueF() * a + canvas.blueF() * (1 - a)));
    };
    QPalette p;
    p.setColor(QPalette::Window, canvas);
    p.setColor(QPalette::WindowText, over(VexlorColorTokens::textPrimary));
    p.setColor(QPalette::Base, color(VexlorColorTokens::surfaceRaised));
    p.setColor(QPalette::AlternateBase, over(VexlorColorTokens::fillSubtle));
    p.setColor(QPalette::Text, over(VexlorColorTokens::textPrimary));
    p.setColor(QPalette::PlaceholderText, over(VexlorColorTokens::textTertiary));
    p.setColor(QPalette::Button, over(VexlorColorTokens::fillQuiet));
    p.setColor(QPalette::ButtonText, over(VexlorColorTokens::textPrimary));
    p.setColor(QPalette::Highlight, color(VexlorColorTokens::accent));
    p.setColor(QPalette::HighlightedText, color(VexlorColorTokens::textOnPrimary));
    p.setColor(QPalette::Link, color(VexlorColorTokens::accent));
    p.setColor(QPalette::ToolTipBase, color(VexlorColorTokens::surfaceRaised));
    p.setColor(QPalette::ToolTipText, over(VexlorColorTokens::textPrimary));
    p.setColor(QPalette::Mid, over(VexlorColorTokens::border));
    p.setColor(QPalette::Disabled, QPalette::Text, over(VexlorColorTokens::textTertiary));
    p.setColor(QPalette::Disabled, QPalette::WindowText, over(VexlorColorTokens::textTertiary));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, over(VexlorColorTokens::textTertiary));
    // A disabled field's placeholder is fainter than an enabled one's, which is already tertiary:
    // left alike, a field that takes no typing (a submitted secret) looked as if it took it. Kept
    // translucent, so it is dimmed against the field's own surface, not the canvas.
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, color(VexlorColorTokens::textTertiary, disabledDim));
    // Fusion etches disabled menu text with this colour; left at Qt's default (near white) it
    // drew a bright shadow under every disabled item in dark mode.
    p.setColor(QPalette::Disabled, QPalette::Light, canvas);
    return p;
}

void VexlorTheme::applyToApplication()
{
    // From here on setScheme renews the application's palette at each change of scheme; before
    // this call it leaves the palette alone. QApplication takes ownership of the new style.
    m_appliesToApplication = true;
    QApplication::setStyle(new VexlorStyle);
    QApplication::setPalette(palette());
}

} // namespace vexlor

#include "moc_VexlorTheme.cpp"
