#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/VexlorMotion.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QVariantAnimation>

namespace vexlor {

void setVexlorButtonText(QAbstractButton *button, const QString &plainText)
{
    if (!qobject_cast<VexlorButtonBase *>(button)) {
        button->setText(vexlorMenuText(plainText));
        return;
    }
    // Buttons measure and draw their whole title, at every layout and paint.
    button->setText(boundedWholeText(plainText));
    // setText has just bound the text's mnemonic, if it has one: unbind it.
    button->setShortcut(QKeySequence());
}

bool pressesOnReturn(QAbstractButton *button, QKeyEvent *event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!returnKey || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (!event->isAutoRepeat() && button->isEnabled())
        button->click();
    event->accept();
    return true;
}

VexlorButtonBase::VexlorButtonBase(VexlorPressStyle style, QWidget *parent)
    : QAbstractButton(parent), m_pressStyle(style)
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", QStringLiteral("button"));
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { setPressProgress(1); });
    connect(this, &QAbstractButton::released, this, [this] { setPressProgress(0); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this,
            [this](VexlorTheme::Aspects aspects) { themeChanged(aspects); });
}

namespace {

// The focus leaves for a popup (a context menu) or another window (a sheet, an alert) and comes
// back when it closes: the control still holds its window's focus all the while.
bool isPassingFocus(Qt::FocusReason reason)
{
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

} // namespace

void VexlorButtonBase::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    // Focus that comes back shows as it did before it left. The focus a window gives its first
    // control as it opens shows when the keyboard opened it (a sheet by a shortcut or Return).
    if (reason == Qt::ActiveWindowFocusReason && !m_heldWindowFocus)
        m_keyboardFocus = vexlorKeyboardInUse();
    else if (!isPassingFocus(reason))
        m_keyboardFocus =
            reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    m_heldWindowFocus = true;
    QAbstractButton::focusInEvent(event);
    update();
}

void VexlorButtonBase::keyPressEvent(QKeyEvent *event)
{
    if (!pressesOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

void VexlorButtonBase::focusOutEvent(QFocusEvent *event)
{
    if (!isPassingFocus(event->reason())) {
        m_keyboardFocus = false;
        m_heldWindowFocus = false;
    }
    QAbstractButton::focusOutEvent(event);
    update();
}

void VexlorButtonBase::setPressStyle(VexlorPressStyle style)
{
    m_pressStyle = style;
    update();
}

void VexlorButtonBase::setQuietFillShape(VexlorQuietFillShape shape)
{
    m_shape = shape;
    update();
}

void VexlorButtonBase::setPressProgress(double target)
{
    if (m_pressAnimation)
        m_pressAnimation->stop();
    QPointer<VexlorButtonBase> self(this);
    m_pressAnimation = vexlorAnimate(this, m_pressProgress, target, VexlorMotion::quick, [self](double value) {
        if (!self)
            return;
        self->m_pressProgress = value;
        self->update();
    });
}

void VexlorButtonBase::themeChanged(VexlorTheme::Aspects aspects)
{
    if ((aspects & VexlorTheme::Aspect::motion) && VexlorTheme::instance().reduceMotion() && m_pressAnimation) {
        // Finish at once: under reduce motion nothing keeps moving.
        m_pressAnimation->setCurrentTime(m_pressAnimation->duration());
        m_pressAnimation->stop();
    }
    if (aspects & VexlorTheme::Aspect::textScale)
        updateGeometry();
    update();
}

double VexlorButtonBase::paintPress(QPainter &painter, const QRectF &rect) const
{
    const VexlorTheme &theme = VexlorTheme::instance();
    switch (m_pressStyle) {
    case VexlorPressStyle::none:
        return isEnabled() ? 1.0 : VexlorTheme::disabledDim;
    case VexlorPressStyle::quietFill:
        VexlorPainting::quietFill(painter, rect, m_shape, m_pressProgress);
        return (1.0 - 0.04 * m_pressProgress) * (isEnabled() ? 1.0 : VexlorTheme::disabledDim);
    case VexlorPressStyle::rowPress:
        if (m_pressProgress > 0)
            painter.fillRect(rect, theme.color(VexlorColorTokens::fillHighlight, m_pressProgress));
        return isEnabled() ? 1.0 : VexlorTheme::disabledDim;
    case VexlorPressStyle::primaryPress:
        return (1.0 - 0.3 * m_pressProgress) * (isEnabled() ? 1.0 : VexlorTheme::disabledDim);
    }
    return 1.0;
}

void VexlorButtonBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPress(painter, rect());
}

bool VexlorButtonBase::event(QEvent *event)
{
    const bool handled = QAbstractButton::event(event);
    // Still inside the paint event: the control's own painting is done, the ring goes on top.
    if (event->type() == QEvent::Paint && showsFocusRing()) {
        QPainter painter(this);
        paintFocusRing(painter);
    }
    return handled;
}

void VexlorButtonBase::paintFocusRing(QPainter &painter) const
{
    VexlorPainting::focusRing(painter, rect(), VexlorRadius::sm, true);
}

} // namespace vexlor

#include "moc_VexlorButtonBase.cpp"
