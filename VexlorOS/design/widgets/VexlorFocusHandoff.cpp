#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace vexlor {

namespace {

constexpr const char *firstControlProperty = "vexlorFirstControl";
constexpr const char *opensOnWayBackProperty = "vexlorOpensOnWayBack";
// On a screen another was pushed over: the control that held the focus then, and whether it showed
// keyboard focus.
constexpr const char *coveredFocusProperty = "vexlorCoveredFocus";
constexpr const char *coveredByKeyboardProperty = "vexlorCoveredByKeyboard";
// The child of a screen that names its stand-in (setVexlorStandIn).
constexpr const char *standInSourceName = "vexlorStandIn";

constexpr const char *replacementProperty = "vexlorReplacement";

// Opens QWidget's focusNextPrevChild, which Qt calls on a control that goes under the focus, to
// ask the same containers again once the turn that made it go has ended.
struct FocusChain : QWidget {
    using QWidget::focusNextPrevChild;
};

bool canHoldFocus(const QWidget *focus)
{
    return focus->isVisible() && focus->isEnabled();
}

bool canTakeFocus(const QWidget *control)
{
    return control && control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) &&
           !control->focusProxy();
}

// What the user last pressed (a key or a pointer's button), and why the last control to take the
// focus took it, for every window of the application; and the windows whose focused control went
// (hidden or disabled, also while another window is in front), to hand their focus on as the
// turn of the event loop that made it go ends.
class InputWatcher : public QObject {
public:
    bool keyboard = false;
    Qt::FocusReason lastFocusIn = Qt::OtherFocusReason;
    // While the focus of the windows noted is handed on: containers decide then.
    int settling = 0;

    // Notes that `window`'s focus went, with the controls that could take it then (the first time
    // in a turn): the nearest control the focus goes on to is one of those, never one shown in the
    // same turn (Reconnect, once Revoke goes), unless the screen names it the replacement.
    void noteFocusGoing(QWidget *window)
    {
        if (std::none_of(m_windows.cbegin(), m_windows.cend(),
                         [window](const Noted &n) { return n.window == window; })) {
            Noted noted{window, {}};
            for (const QWidget *control : window->findChildren<QWidget *>())
                if (canTakeFocus(control))
                    noted.standing.insert(control);
            m_windows.append(std::move(noted));
        }
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            this, [this] { settle(); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        // A key a shortcut takes never arrives as a key press: the override asked first does.
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            keyboard = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            keyboard = false;
            break;
        case QEvent::FocusIn:
            lastFocusIn = static_cast<QFocusEvent *>(event)->reason();
            break;
        // Qt hands the focus on from a control hidden under it only in the active window; the
        // window's own focus, which it gives back once active, is handed on here for the others.
        case QEvent::Hide:
        case QEvent::EnabledChange:
            if (!event->spontaneous())
                if (auto *widget = qobject_cast<QWidget *>(watched); widget && !widget->isWindow()) {
                    QWidget *focus = widget->window()->focusWidget();
                    if (focus && (focus == widget || widget->isAncestorOf(focus)) && !canHoldFocus(focus))
                        noteFocusGoing(widget->window());
                }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Asks the containers of each noted window's focus, from the innermost out, as Qt does when a
    // control goes, now that the screen has done changing.
    void settle()
    {
        m_posted = false;
        const QList<Noted> windows = std::exchange(m_windows, {});
        for (const Noted &noted : windows) {
            QWidget *focus = noted.window ? noted.window->focusWidget() : nullptr;
            if (!focus || canHoldFocus(focus))
                continue;
            QWidget *from = focus == noted.window ? focus : focus->parentWidget();
            ++settling;
            m_standing = &noted.standing;
            (from->*(&FocusChain::focusNextPrevChild))(true);
            m_standing = nullptr;
            --settling;
        }
    }

public:
    // While a window's focus is handed on: whether `control` could take the focus as it went.
    bool stoodBefore(const QWidget *control) const { return !m_standing || m_standing->contains(control); }

private:
    struct Noted {
        QPointer<QWidget> window;
        QSet<const QWidget *> standing;
    };
    QList<Noted> m_windows;
    const QSet<const QWidget *> *m_standing = nullptr;
    bool m_posted = false;
};

QPointer<InputWatcher> &inputWatcher()
{
    static QPointer<InputWatcher> watcher;
    return watcher;
}

void watchInput()
{
    // The core application's own pointer: this also runs in programs without widgets, where qApp
    // (a QApplication) would name an object of another type.
    QCoreApplication *application = QCoreApplication::instance();
    if (inputWatcher() || !application)
        return;
    inputWatcher() = new InputWatcher;
    inputWatcher()->setParent(application);
    application->installEventFilter(inputWatcher());
}

} // namespace
} // namespace vexlor

// From the application's start, so that the first press is seen.
static void vexlorWatchInputFromTheStart()
{
    vexlor::watchInput();
}
Q_COREAPP_STARTUP_FUNCTION(vexlorWatchInputFromTheStart)

namespace vexlor {
namespace {

class StandInSource : public QObject {
public:
    StandInSource(QWidget *screen, std::function<QWidget *()> find) : QObject(screen), find(std::move(find))
    {
        setObjectName(QLatin1String(standInSourceName));
    }
    std::function<QWidget *()> find;
};

bool inside(const QWidget *screen, const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && (widget == screen || screen->isAncestorOf(widget));
}

// The control named for the screen, or for the screen inside it (a conversation in the page that
// holds it), whether it can take the focus now or not; null when none is named.
QWidget *namedControl(QWidget *screen)
{
    QList<QWidget *> holders = screen->findChildren<QWidget *>();
    holders.prepend(screen);
    for (QWidget *holder : std::as_const(holders)) {
        const auto named = holder->property(firstControlProperty).value<QPointer<QWidget>>();
        if (named && inside(screen, named))
            return named.data();
    }
    return nullptr;
}

// The first of the screen's Tab order that can take the focus now.
QWidget *firstInTabOrder(QWidget *screen)
{
    for (QWidget *widget = screen->nextInFocusChain(); widget && widget != screen;
         widget = widget->nextInFocusChain()) {
        if (inside(screen, widget) && canTakeFocus(widget))
            return widget;
    }
    return nullptr;
}

// The control that stands in for a named one that cannot take the focus: the first that can, as
// the screen reads, top to bottom and then leading to trailing, among those in sight. The chain
// of Tab stops follows the order in which controls were made (a conversation's composer before
// the transcript rows above it), not where they stand. A control holding others that can take
// the focus (a list of rows) gives way to them.
QWidget *firstInReadingOrder(QWidget *screen)
{
    // In sight: some of it inside each of its parents up to the screen (a row a list keeps above
    // or below its viewport is not).
    const auto inSight = [screen](const QWidget *widget) {
        QRect area = widget->rect();
        for (const QWidget *at = widget; at != screen && !area.isEmpty(); at = at->parentWidget())
            area = area.translated(at->pos()) & at->parentWidget()->rect();
        return !area.isEmpty();
    };
    QList<QWidget *> candidates;
    for (QWidget *widget : screen->findChildren<QWidget *>()) {
        if (canTakeFocus(widget) && inSight(widget))
            candidates.append(widget);
    }
    QWidget *best = nullptr;
    QPoint bestAt;
    for (QWidget *widget : std::as_const(candidates)) {
        const bool holdsOthers = std::any_of(candidates.cbegin(), candidates.cend(), [widget](const QWidget *other) {
            return other != widget && widget->isAncestorOf(other);
        });
        if (holdsOthers)
            continue;
        const QPoint at = widget->mapTo(screen, QPoint(0, 0));
        if (!best || at.y() < bestAt.y() || (at.y() == bestAt.y() && at.x() < bestAt.x())) {
            best = widget;
            bestAt = at;
        }
    }
    return best;
}

// The stand-in the screen (or the screen inside it) names, when it can take the focus now.
QWidget *namedStandIn(QWidget *screen)
{
    for (QObject *found : screen->findChildren<QObject *>(QLatin1String(standInSourceName))) {
        auto *source = dynamic_cast<StandInSource *>(found);
        QWidget *standIn = source && source->find ? source->find() : nullptr;
        if (canTakeFocus(standIn) && inside(screen, standIn))
            return standIn;
    }
    return nullptr;
}

// A screen not laid out yet has nothing in sight: its Tab order then.
QWidget *standInFor(QWidget *screen)
{
    if (QWidget *named = namedStandIn(screen))
        return named;
    QWidget *first = firstInReadingOrder(screen);
    return first ? first : firstInTabOrder(screen);
}

// The focus a stand-in holds is where the keyboard now is, though the user did not Tab there:
// it shows, as focus from the keyboard does (a named control taking the focus is what the user
// expects of the screen and shows no ring).
void lendFocus(QWidget *standIn)
{
    standIn->setFocus(Qt::ShortcutFocusReason);
}

// A handoff not finished at once: the arriving screen has no control that can take the focus yet,
// or its named control cannot and another holds the focus in its stead. It gives the focus to the
// named control once that can take it (or, with none named, to the first control that can), so
// long as the user has not put the focus anywhere meanwhile. Qt moving the focus on because the
// control holding it was disabled or hidden (an option row once the question is answered) is not
// the user's doing. It goes with its screen.
class PendingFocus : public QObject {
public:
    // `standInChosen`: the caller chose the stand-in (the transcript after an answer), which the
    // screen's own stand-in coming later does not take the focus from.
    PendingFocus(QWidget *screen, QWidget *standIn, bool fromKeyboard, bool standInChosen = false)
        : QObject(screen), m_screen(screen), m_named(namedControl(screen)), m_standIn(standIn),
          m_fromKeyboard(fromKeyboard), m_standInChosen(standInChosen)
    {
        connect(qApp, &QApplication::focusChanged, this, &PendingFocus::focusMoved);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            // The window coming up puts the focus on its first control when nothing holds it: not
            // the user's doing, and no reason to give up.
            m_activated = static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason
                              ? qobject_cast<QWidget *>(watched)
                              : nullptr;
            break;
        case QEvent::EnabledChange:
        case QEvent::Show:
        case QEvent::ParentChange:
            if (m_screen && inside(m_screen, watched))
                offer();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void offer()
    {
        if (!m_named)
            m_named = namedControl(m_screen);
        QWidget *named = m_named;
        if (canTakeFocus(named)) {
            finish();
            named->setFocus(vexlorFocusReason(named, m_fromKeyboard));
            return;
        }
        if (QWidget *focus = vexlorWindowFocus(m_screen)) {
            // What stood in before the screen's own stand-in came inside it (the transcript,
            // before the waiting question's row): the focus moves on to that one, as it would
            // have gone there at once.
            QWidget *better = named && !m_standInChosen && focus == m_standIn ? namedStandIn(m_screen) : nullptr;
            if (better && focus->isAncestorOf(better)) {
                m_standIn = better;
                lendFocus(better);
            }
            return;
        }
        QWidget *first = named ? standInFor(m_screen) : firstInTabOrder(m_screen);
        if (!first)
            return;
        // With a control named, the first one only stands in for it; with none, it is the one.
        if (named) {
            m_standIn = first;
            lendFocus(first);
            return;
        }
        finish();
        first->setFocus(vexlorFocusReason(first, m_fromKeyboard));
    }

    void focusMoved(QWidget *old, QWidget *now)
    {
        // Focus let go (its holder deleted, the window left) puts it nowhere new.
        if (!now || now == m_standIn)
            return;
        const bool byActivation = now == std::exchange(m_activated, nullptr);
        if (byActivation && m_screen && now->window() == m_screen->window() && !inside(m_screen, now)) {
            // Taken back at once: the screen's control, or what stands in for it.
            QWidget *named = m_named ? m_named.data() : namedControl(m_screen);
            QWidget *to = canTakeFocus(named) ? named : (named ? standInFor(m_screen) : firstInTabOrder(m_screen));
            if (!to)
                return; // nothing of the screen's can take it yet: `offer` gives it once one can
            m_standIn = to;
            to->setFocus(Qt::OtherFocusReason);
            if (to == named || !named)
                finish();
            return;
        }
        const bool carriedOn = old && old == m_standIn && (!old->isEnabled() || !old->isVisible());
        if (carriedOn) {
            m_standIn = now;
            return;
        }
        finish();
    }

    void finish()
    {
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_named;
    QPointer<QWidget> m_standIn;
    QPointer<QWidget> m_activated; // took the focus as its window came up
    bool m_fromKeyboard = false;
    bool m_standInChosen = false;
};

} // namespace

QWidget *vexlorWindowFocus(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    // Hidden while its window was not active (a page covered behind an alert), the control gives
    // the window nothing back: Qt passes an activated window's focus to its first control then.
    QWidget *focus = widget->window()->focusWidget();
    return focus && focus->isVisible() ? focus : nullptr;
}

bool vexlorKeyboardInUse()
{
    return inputWatcher() && inputWatcher()->keyboard;
}

Qt::FocusReason vexlorFocusReason(const QWidget *control, bool fromKeyboard)
{
    if (!fromKeyboard)
        return Qt::OtherFocusReason;
    // A line edit selects all it holds for focus from a shortcut, and a typed key would replace it.
    if (qobject_cast<const QLineEdit *>(control))
        return Qt::OtherFocusReason;
    return Qt::ShortcutFocusReason;
}

bool vexlorFocusCameBack()
{
    if (!inputWatcher())
        return false;
    const Qt::FocusReason reason = inputWatcher()->lastFocusIn;
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

void setVexlorStandIn(QWidget *screen, std::function<QWidget *()> standIn)
{
    for (QObject *old : screen->findChildren<QObject *>(QLatin1String(standInSourceName), Qt::FindDirectChildrenOnly))
        delete old;
    new StandInSource(screen, std::move(standIn));
}

QWidget *vexlorStandIn(QWidget *screen)
{
    return screen ? standInFor(screen) : nullptr;
}

void setVexlorReplacement(QWidget *control, QWidget *replacement)
{
    control->setProperty(replacementProperty, QVariant::fromValue(QPointer<QWidget>(replacement)));
}

void setVexlorAlternatives(std::initializer_list<QWidget *> controls)
{
    const std::vector<QWidget *> ring(controls);
    for (size_t i = 0; i < ring.size(); ++i)
        setVexlorReplacement(ring[i], ring[(i + 1) % ring.size()]);
}

namespace {

// The replacement named for the control or for what holds it (or the one named for that, in
// turn) that can take the focus now.
QWidget *replacementOf(QWidget *focus)
{
    for (QWidget *up = focus; up && !up->isWindow(); up = up->parentWidget()) {
        QSet<QWidget *> seen{up};
        auto named = up->property(replacementProperty).value<QPointer<QWidget>>();
        while (named && named->window() == focus->window() && !seen.contains(named)) {
            if (canTakeFocus(named))
                return named.data();
            seen.insert(named);
            named = named->property(replacementProperty).value<QPointer<QWidget>>();
        }
    }
    return nullptr;
}

} // namespace

bool vexlorStoodBefore(const QWidget *control)
{
    return !inputWatcher() || inputWatcher()->stoodBefore(control);
}

QWidget *vexlorNearestStop(QWidget *within, QWidget *gone)
{
    QWidget *window = within->window();
    QList<QWidget *> order;
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain())
        if (inside(within, widget))
            order.append(widget);
    const qsizetype at = order.indexOf(gone);
    if (at < 0)
        return nullptr;
    const auto takes = [](const QWidget *stop) { return canTakeFocus(stop) && vexlorStoodBefore(stop); };
    for (qsizetype next = at + 1; next < order.size(); ++next)
        if (takes(order.at(next)))
            return order.at(next);
    for (qsizetype before = at - 1; before >= 0; --before)
        if (takes(order.at(before)))
            return order.at(before);
    return nullptr;
}

bool vexlorCarryFocusOn(QWidget *container, const std::function<QWidget *(QWidget *focus)> &nearest)
{
    // The window's own focus, hidden or disabled as it is now: Qt asks also while another window
    // is in front (a control disabled behind an alert).
    QWidget *focus = container ? container->window()->focusWidget() : nullptr;
    if (!container || !focus || !inside(container, focus) || canHoldFocus(focus))
        return false;
    watchInput();
    if (inputWatcher() && !inputWatcher()->settling) {
        // The screen is still changing: decided as the turn ends, where the focus stays till then.
        inputWatcher()->noteFocusGoing(container->window());
        return true;
    }
    const bool fromKeyboard = vexlorKeyboardInUse();
    QWidget *heir = replacementOf(focus);
    if (!heir && nearest)
        heir = nearest(focus);
    if (heir) {
        heir->setFocus(vexlorFocusReason(heir, fromKeyboard));
        return true;
    }
    // The screen the control is part of, still shown: one that names its first control, a screen's
    // scaffold, a sheet. A control hidden with its whole screen (one stack page replacing another)
    // is no business of this: the screen's handoff gives the focus a place.
    QWidget *screen = nullptr;
    for (QWidget *up = focus->parentWidget(); up && !screen; up = up->parentWidget()) {
        if (up->isVisible() &&
            (up->property(firstControlProperty).isValid() ||
             up->findChild<QObject *>(QLatin1String(standInSourceName), Qt::FindDirectChildrenOnly) ||
             up->inherits("vexlor::VexlorScreenScaffold") || qobject_cast<QDialog *>(up)))
            screen = up;
        if (up->isWindow())
            break;
    }
    if (!screen)
        return false;
    if (namedControl(screen)) {
        vexlorPassFocusOn(screen, nullptr, fromKeyboard, true);
        return screen->window()->focusWidget() != focus;
    }
    if (QWidget *stop = vexlorNearestStop(screen, focus)) {
        stop->setFocus(vexlorFocusReason(stop, fromKeyboard));
        return true;
    }
    return false;
}

void setVexlorOpensOnWayBack(QWidget *screen)
{
    screen->setProperty(opensOnWayBackProperty, true);
}

bool vexlorOpensOnWayBack(const QWidget *screen)
{
    return screen && screen->property(opensOnWayBackProperty).toBool();
}

void setVexlorFirstControl(QWidget *screen, QWidget *control)
{
    screen->setProperty(firstControlProperty, QVariant::fromValue(QPointer<QWidget>(control)));
}

QWidget *vexlorFirstControl(QWidget *screen)
{
    if (!screen)
        return nullptr;
    // A named control that cannot take the focus yet is waited for, not passed over.
    if (QWidget *named = namedControl(screen))
        return canTakeFocus(named) ? named : nullptr;
    return firstInTabOrder(screen);
}

void vexlorFocusFirstControl(QWidget *screen)
{
    if (!screen)
        return;
    if (QWidget *control = vexlorFirstControl(screen)) {
        control->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *standIn = namedControl(screen) ? standInFor(screen) : nullptr;
    new PendingFocus(screen, standIn, false);
    if (standIn)
        lendFocus(standIn);
}

void vexlorPassFocusOn(QWidget *screen, QWidget *standIn, bool fromKeyboard, bool thenFirstControl)
{
    if (!screen)
        return;
    QWidget *named = thenFirstControl ? namedControl(screen) : nullptr;
    if (canTakeFocus(named)) {
        named->setFocus(vexlorFocusReason(named, fromKeyboard));
        return;
    }
    const bool chosen = canTakeFocus(standIn) && inside(screen, standIn);
    if (!chosen)
        standIn = standInFor(screen);
    if (!standIn)
        return;
    standIn->setFocus(vexlorFocusReason(standIn, fromKeyboard));
    if (named)
        new PendingFocus(screen, standIn, fromKeyboard, chosen);
}

VexlorFocusHandoff::VexlorFocusHandoff(QWidget *leaving, QWidget *alsoLeaving)
{
    // The window's own focus: the screens change behind another window, a sheet or an alert too.
    QWidget *focus = vexlorWindowFocus(leaving ? leaving : alsoLeaving);
    if (!focus || !((leaving && inside(leaving, focus)) || (alsoLeaving && inside(alsoLeaving, focus))))
        return;
    m_heldFocus = true;
    m_control = focus;
    // Whether the control showed its focus ring, as keyboard focus does: it shows again on return.
    const auto *button = qobject_cast<const VexlorButtonBase *>(focus);
    m_fromKeyboard = button && button->showsFocusRing();
    // Not from the control's ring, which a stand-in shows though the user never pressed a key.
    m_byKeyboard = vexlorKeyboardInUse();
    focus->clearFocus();
}

void VexlorFocusHandoff::covers(QWidget *covered) const
{
    if (!covered || !m_heldFocus)
        return;
    covered->setProperty(coveredFocusProperty, QVariant::fromValue(m_control));
    covered->setProperty(coveredByKeyboardProperty, m_fromKeyboard);
}

void VexlorFocusHandoff::back(QWidget *arriving, QWidget *from) const
{
    QWidget *focus = vexlorWindowFocus(arriving ? arriving : from);
    const bool fromOutside = from && focus == from;
    // With the focus nowhere (the leaving screen had no control that could take it, Context while
    // it compacts), the covered screen's control takes it back all the same.
    if (focus && !fromOutside)
        return;
    if (!arriving)
        return;
    const auto control = arriving->property(coveredFocusProperty).value<QPointer<QWidget>>();
    const bool keyboard = arriving->property(coveredByKeyboardProperty).toBool();
    arriving->setProperty(coveredFocusProperty, QVariant());
    // The control may stand outside the screen (the toolbar's, which shows again with it).
    if (control && control->window() == arriving->window() && canTakeFocus(control)) {
        control->setFocus(keyboard ? Qt::ShortcutFocusReason : Qt::OtherFocusReason);
        return;
    }
    if (!fromOutside)
        to(arriving);
}

void VexlorFocusHandoff::to(QWidget *arriving) const
{
    if (!m_heldFocus || !arriving || vexlorWindowFocus(arriving))
        return;
    // A screen the keyboard brought shows where its focus is, as Tab would.
    if (QWidget *control = vexlorFirstControl(arriving)) {
        control->setFocus(vexlorFocusReason(control, m_byKeyboard));
        return;
    }
    // The named control cannot take the focus yet (a prompt field disabled while a question waits):
    // the first control that can holds it meanwhile, so the keyboard stays in the arriving screen.
    QWidget *standIn = namedControl(arriving) ? standInFor(arriving) : nullptr;
    new PendingFocus(arriving, standIn, m_byKeyboard);
    if (standIn)
        lendFocus(standIn);
}

} // namespace vexlor
