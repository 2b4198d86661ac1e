#pragma once

#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace vexlor {

struct SystemAppearance;
class SystemAppearanceSource;

// One clock for every repeating animation (spinners, pulses). It ticks at most 30 times a second
// and only while somebody listens; under reduce motion only the subscribers marked `essential`
// (spinners, which keep turning like the platform's) keep it running. Subscribers leave when
// hidden, and are dropped when destroyed.
class VexlorMotionClock : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMs = 33;

    explicit VexlorMotionClock(QObject *parent = nullptr);

    void subscribe(QObject *subscriber, bool essential = false);
    void unsubscribe(QObject *subscriber);
    bool isRunning() const { return m_timer.isActive(); }
    // Milliseconds since the clock was made; the phase repeating animations draw from.
    qint64 elapsedMs() const;
    void setReduceMotion(bool reduce);

Q_SIGNALS:
    void tick(qint64 elapsedMs);

private:
    void updateTimer();

    QTimer m_timer;
    QHash<QObject *, bool> m_subscribers; // subscriber → essential
    bool m_reduceMotion = false;
    qint64 m_start = 0;
};

// The process-wide look: colour scheme, increased contrast, reduce motion and text scale, with one
// `changed(Aspects)` signal. Paint code resolves tokens through `color()` on every paint, so a
// scheme change repaints without rebuilding anything. Fonts are the type scale's point sizes times
// `textScale`, as pixel sizes.
class VexlorTheme : public QObject {
    Q_OBJECT

public:
    enum class Aspect { colors = 0x1, contrast = 0x2, motion = 0x4, textScale = 0x8 };
    Q_DECLARE_FLAGS(Aspects, Aspect)
    // The user's theme setting: follow the desktop, or force one scheme.
    enum class ThemeMode { system, light, dark };
    // What a control that cannot act now multiplies into its look: a disabled button as a whole, a
    // disabled field's placeholder.
    static constexpr double disabledDim = 0.4;

    static VexlorTheme &instance();

    VexlorAppearance colorScheme() const { return m_scheme; }
    bool increasedContrast() const { return m_increasedContrast; }
    bool reduceMotion() const { return m_reduceMotion; }
    double textScale() const { return m_textScale; }
    // The text sizes counted as accessibility sizes (rows lift their line limits there).
    bool isAccessibilitySize() const { return m_textScale >= VexlorTypography::accessibilityScale; }
    ThemeMode themeMode() const { return m_mode; }

    void setThemeMode(ThemeMode mode);
    // The desktop's scheme; it decides while the mode is `system`. Unknown draws light.
    void setSystemScheme(VexlorAppearance scheme);
    void setIncreasedContrast(bool increased);
    void setReduceMotion(bool reduce);
    void setTextScale(double scale);
    // Takes the desktop's scheme, contrast and motion settings from `source`, now and on change.
    void followSystem(SystemAppearanceSource *source);
    void applySystemAppearance(const SystemAppearance &appearance);

    // The colour of a token (or contrast pair) in the current scheme, its opacity multiplied by
    // `dim` (dimmed composites multiply their factor in).
    QColor color(const VexlorColor &color, double dim = 1.0) const;
    static QColor toQColor(VexlorRgba rgba, double dim = 1.0);
    // A type-scale font at the current text scale.
    QFont font(VexlorFontToken token) const;
    // A font whose size the design fixes (the chrome symbol, the sheet header): not scaled. A
    // fractional size (a session title's 12.5) is kept: it goes in as points at the screen's dpi.
    static QFont fixedFont(double pixelSize, VexlorFontWeight weight);
    // Desktop font pixels ÷ 14.67 (11 pt at 96 dpi).
    static double textScaleForFont(const QFont &desktopFont);

    VexlorMotionClock &motionClock() { return m_clock; }

    // The token-derived palette for Qt's own widgets (line edits, menus, message boxes).
    QPalette palette() const;
    // Sets the application's style (Fusion, its scroll bars drawn from the tokens: VexlorStyle)
    // and pushes the palette to the application; the palette again on scheme changes.
    void applyToApplication();

Q_SIGNALS:
    void changed(vexlor::VexlorTheme::Aspects aspects);

private:
    VexlorTheme();
    void setScheme(VexlorAppearance scheme);

    ThemeMode m_mode = ThemeMode::system;
    VexlorAppearance m_systemScheme = VexlorAppearance::light;
    VexlorAppearance m_scheme = VexlorAppearance::light;
    bool m_increasedContrast = false;
    bool m_reduceMotion = false;
    double m_textScale = 1.0;
    bool m_appliesToApplication = false;
    VexlorMotionClock m_clock;
    QPointer<SystemAppearanceSource> m_source;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VexlorTheme::Aspects)

} // namespace vexlor
