#include "VexlorOS/design/widgets/VexlorComposerKit.h"

#include "VexlorOS/design/widgets/VexlorComposerShell.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace vexlor {

namespace {

const char *const focusedProperty = "vexlorComposerFocused";

// Sent up a publisher's parents when its value changes, so observers above it refresh.
QEvent::Type focusChangeEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

struct FocusChangeEvent : QEvent {
    explicit FocusChangeEvent(QWidget *publisher) : QEvent(focusChangeEventType()), publisher(publisher) {}
    QWidget *publisher;
};

void announceUpward(QWidget *publisher)
{
    for (QWidget *widget = publisher; widget; widget = widget->parentWidget()) {
        FocusChangeEvent event(publisher);
        QCoreApplication::sendEvent(widget, &event);
    }
}

VexlorComposerHandle::Clock steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

} // namespace

const QString &ComposerCollapseNotice::name()
{
    return VexlorNotificationHub::composerCollapseName;
}

void ComposerCollapseNotice::post()
{
    VexlorNotificationHub::shared()->postComposerCollapse();
}

const QString &ComposerExpandNotice::name()
{
    return VexlorNotificationHub::composerExpandName;
}

void ComposerExpandNotice::post()
{
    VexlorNotificationHub::shared()->postComposerExpand();
}

void ComposerFocusedKey::publish(QWidget *publisher, bool focused)
{
    const QVariant previous = publisher->property(focusedProperty);
    publisher->setProperty(focusedProperty, focused);
    if (!previous.isValid() || previous.toBool() != focused)
        announceUpward(publisher);
}

void ComposerFocusedKey::withdraw(QWidget *publisher)
{
    if (!publisher->property(focusedProperty).isValid())
        return;
    publisher->setProperty(focusedProperty, QVariant());
    announceUpward(publisher);
}

bool ComposerFocusedKey::value(const QWidget *subtree)
{
    bool combined = defaultValue;
    const auto valueOf = [](const QWidget *widget) { return widget->property(focusedProperty).toBool(); };
    combined = reduce(combined, [&] { return valueOf(subtree); });
    const QList<QWidget *> publishers = subtree->findChildren<QWidget *>();
    for (const QWidget *widget : publishers) {
        if (combined)
            break;
        combined = reduce(combined, [&] { return valueOf(widget); });
    }
    return combined;
}

ComposerFocusObserver::ComposerFocusObserver(QWidget *subtree) : QObject(subtree), m_subtree(subtree)
{
    subtree->installEventFilter(this);
    const QList<QWidget *> widgets = subtree->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        track(widget);
    track(subtree);
    refresh();
}

// Publishers are remembered with their values, so a publisher that goes away (alone or with its
// container) is dropped without walking a subtree that is being torn down.
void ComposerFocusObserver::track(QWidget *publisher)
{
    const QVariant value = publisher->property(focusedProperty);
    if (!value.isValid()) {
        m_values.remove(publisher);
        return;
    }
    if (!m_values.contains(publisher)) {
        connect(publisher, &QObject::destroyed, this, [this](QObject *gone) {
            m_values.remove(gone);
            refresh();
        });
    }
    m_values.insert(publisher, value.toBool());
}

bool ComposerFocusObserver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_subtree)
        return QObject::eventFilter(watched, event);
    if (event->type() == focusChangeEventType()) {
        track(static_cast<FocusChangeEvent *>(event)->publisher);
        refresh();
    } else if (event->type() == QEvent::ChildRemoved) {
        // Publishers moved out of the subtree no longer count.
        for (auto it = m_values.begin(); it != m_values.end();) {
            auto *widget = static_cast<QWidget *>(const_cast<QObject *>(it.key()));
            it = (widget == m_subtree || m_subtree->isAncestorOf(widget)) ? std::next(it) : m_values.erase(it);
        }
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

void ComposerFocusObserver::refresh()
{
    bool value = ComposerFocusedKey::defaultValue;
    for (auto it = m_values.cbegin(); it != m_values.cend() && !value; ++it)
        value = ComposerFocusedKey::reduce(value, [&] { return it.value(); });
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed(value);
}

VexlorComposerHandle::VexlorComposerHandle(std::function<void()> onDismiss, QWidget *parent, Clock clock)
    : QAbstractButton(parent), m_onDismiss(std::move(onDismiss)), m_clock(clock ? std::move(clock) : steadyClock())
{
    setFocusPolicy(Qt::NoFocus); // never takes the keyboard from the composer's field
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    setAccessibleName(QStringLiteral("Collapse composer"));
    setAccessibleDescription(QStringLiteral("Swipe down or double tap to dismiss the keyboard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

QSize VexlorComposerHandle::sizeHint() const
{
    // The bar with 16 points above it and 4 below.
    return {VexlorComposerMetrics::handleWidth,
            VexlorComposerMetrics::handleTopInset + VexlorComposerMetrics::handleHeight + 4};
}

double VexlorComposerHandle::barOffset() const
{
    if (VexlorTheme::instance().reduceMotion())
        return 0;
    return dragFollowFactor * std::min(m_dragY, double(maximumDragFollow));
}

void VexlorComposerHandle::setDragY(double y)
{
    if (y == m_dragY)
        return;
    m_dragY = y;
    update();
}

void VexlorComposerHandle::record(double translation)
{
    const qint64 now = m_clock();
    m_samples.push_back({now, translation});
    // Velocity is read from the last tenth of a second of movement.
    while (m_samples.size() > 2 && now - m_samples.front().ms > 100)
        m_samples.pop_front();
}

double VexlorComposerHandle::predictedEndTranslation(double translation) const
{
    const qint64 now = m_clock();
    if (m_samples.size() < 2 || now - m_samples.back().ms > 100)
        return translation;
    const Sample &first = m_samples.front();
    const Sample &last = m_samples.back();
    const double elapsed = double(std::max<qint64>(1, last.ms - first.ms));
    const double velocity = (last.y - first.y) / elapsed; // points per millisecond
    // A flick coasts on, losing 0.2 % of its speed every millisecond: it travels v·r/(1−r) further.
    constexpr double rate = 0.998;
    return translation + velocity * rate / (1 - rate);
}

void VexlorComposerHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractButton::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_start = event->position();
    m_samples.clear();
    record(0);
}

void VexlorComposerHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return QAbstractButton::mouseMoveEvent(event);
    const QPointF delta = event->position() - m_start;
    if (!m_dragging && std::hypot(delta.x(), delta.y()) < minimumDragDistance)
        return;
    m_dragging = true;
    record(delta.y());
    setDragY(std::max(0.0, delta.y()));
}

void VexlorComposerHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QAbstractButton::mouseReleaseEvent(event);
    m_pressed = false;
    const double translation = event->position().y() - m_start.y();
    bool dismiss = true; // a tap dismisses
    if (m_dragging) {
        record(translation);
        dismiss = translation > VexlorComposerMetrics::dismissDistance ||
                  predictedEndTranslation(translation) > predictedDismissDistance;
    }
    m_dragging = false;
    m_samples.clear();
    setDragY(0);
    if (dismiss)
        click();
}

void VexlorComposerHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar((width() - VexlorComposerMetrics::handleWidth) / 2.0,
                     VexlorComposerMetrics::handleTopInset + barOffset(), VexlorComposerMetrics::handleWidth,
                     VexlorComposerMetrics::handleHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VexlorTheme::instance().color(VexlorColorTokens::textTertiary, 0.55));
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
}

ComposerOutsideDismiss::ComposerOutsideDismiss(QWidget *content, bool active, std::function<void()> dismiss)
    : QObject(content), m_content(content), m_active(active), m_dismiss(std::move(dismiss))
{
    // An application filter sees the click whichever child takes it, and lets it through. It also
    // sees the focus leave the composer before the press that took it is delivered.
    qApp->installEventFilter(this);
}

ComposerOutsideDismiss::~ComposerOutsideDismiss()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ComposerOutsideDismiss::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusOut:
        // While active the composer holds the focus: a mouse reason means a press is taking it,
        // and this filter sees that press next, at the widget it lands on.
        if (m_active && static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
            m_focusTakenByPress = true;
        return false;
    case QEvent::Wheel:
        // A wheel can move the focus too (with the same reason); no press follows it.
        if (watched->isWidgetType())
            m_focusTakenByPress = false;
        return false;
    case QEvent::MouseButtonPress:
        break;
    default:
        return false;
    }
    // The window sees a press before any widget does, and before the focus moves.
    if (!watched->isWidgetType())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (m_seenPress && mouse->timestamp() == m_lastTimestamp)
        return false; // the same press, passed on to a parent
    m_seenPress = true;
    m_lastTimestamp = mouse->timestamp();
    const bool focusTaken = std::exchange(m_focusTakenByPress, false);
    auto *widget = static_cast<QWidget *>(watched);
    if (!(m_active || focusTaken) || !m_content || mouse->button() != Qt::LeftButton ||
        (widget != m_content && !m_content->isAncestorOf(widget)))
        return false;
    if (m_dismiss)
        m_dismiss();
    else
        ComposerCollapseNotice::post();
    return false;
}

ComposerOutsideDismiss *composerOutsideDismiss(QWidget *content, bool active)
{
    return new ComposerOutsideDismiss(content, active);
}

} // namespace vexlor

#include "moc_VexlorComposerKit.cpp"
