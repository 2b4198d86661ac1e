#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

#include <algorithm>
#include <utility>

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

// What the user last pressed (a key or a pointer's button), and why the last control to take the
// focus took it, for every window of the application.
class InputWatcher : public QObject {
public:
    bool keyboard = false;
    Qt::FocusReason lastFocusIn = Qt::OtherFocusReason;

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
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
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

bool canTakeFocus(const QWidget *control)
{
    return control && control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) &&
           !control->focusProxy();
}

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

bool vexlorCarryFocusOn(QWidget *container)
{
    // The window's own focus, hidden or disabled as it is now: Qt asks also while another window
    // is in front (a control disabled behind an alert).
    QWidget *focus = container ? container->window()->focusWidget() : nullptr;
    if (!container || !focus || !inside(container, focus) || (focus->isEnabled() && focus->isVisible()))
        return false;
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
    const bool fromKeyboard = vexlorKeyboardInUse();
    if (namedControl(screen)) {
        vexlorPassFocusOn(screen, nullptr, fromKeyboard, true);
        return screen->window()->focusWidget() != focus;
    }
    // The screen's next Tab stop after the control, round to its first.
    for (QWidget *next = focus->nextInFocusChain(); next && next != focus; next = next->nextInFocusChain()) {
        if (inside(screen, next) && canTakeFocus(next)) {
            next->setFocus(vexlorFocusReason(next, fromKeyboard));
            return true;
        }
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
