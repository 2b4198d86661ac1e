#include "VexlorOS/design/widgets/VexlorAlert.h"

#include "VexlorOS/design/widgets/VexlorScrim.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace vexlor {

VexlorAlert::VexlorAlert(const QString &title, const QString &message, QWidget *parent)
    : QMessageBox(parent),
      // Without a dimmed window (and without a window manager's frame) a confirmation over a
      // transcript reads as a hole in the text, not as a question.
      m_scrim(new VexlorDialogScrim(this, QStringLiteral("alert.scrim")))
{
    setWindowModality(Qt::WindowModal);
    setTextFormat(Qt::PlainText);
    // The box lays both out whole, at showing, at every change of its size and at every paint: a
    // name or a server's message of megabytes froze the window for seconds to minutes.
    setText(boundedWholeText(title));
    setInformativeText(boundedWholeText(message));
    // The box makes the message's label once it has one, after its buttons: readers go through a
    // window's parts in the order they were made, and would hear the answers before the question's
    // message. It goes back beside the title (the two do not overlap, so nothing draws otherwise).
    if (auto *informative = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        if (auto *answers = findChild<QDialogButtonBox *>())
            informative->stackUnder(answers);
    // The informative label follows textFormat only in some Qt versions: make every label plain.
    for (QLabel *label : findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] {
        for (QAbstractButton *button : buttons())
            if (buttonRole(button) == DestructiveRole)
                tintDestructive(button);
        update();
    });
}

void VexlorAlert::tintDestructive(QAbstractButton *button)
{
    // Like the design system's destructive button: the title in the danger colour, so an action
    // that archives or deletes never looks like Cancel beside it.
    QPalette palette = button->palette();
    const QColor danger = VexlorTheme::instance().color(VexlorColorTokens::danger);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, danger);
    button->setPalette(palette);
}

QAbstractButton *VexlorAlert::addAction(const QString &text, ButtonRole role, std::function<void()> action)
{
    auto *button = new QPushButton(vexlorMenuText(text), this);
    button->setAccessibleName(boundedWholeText(text));
    // Connected before the message box takes the button: slots run in the order they were
    // connected, so the action runs before the box handles the click and closes.
    if (action)
        connect(button, &QAbstractButton::clicked, this, [this, action = std::move(action)] { runAction(action); });
    addButton(button, role);
    if (role == DestructiveRole)
        tintDestructive(button);
    keepDestructiveOffDefault();
    return button;
}

void VexlorAlert::keepDestructiveOffDefault()
{
    // Left to itself the box makes the first button in the focus chain the default, and on this
    // desktop's button order that is the destructive one: one Return would archive or delete.
    QPushButton *cancel = nullptr;
    bool destructive = false;
    for (QAbstractButton *button : buttons()) {
        destructive = destructive || buttonRole(button) == DestructiveRole;
        if (buttonRole(button) == RejectRole && !cancel)
            cancel = qobject_cast<QPushButton *>(button);
    }
    if (destructive && cancel)
        setDefaultButton(cancel);
}

QAbstractButton *VexlorAlert::addCancel(const QString &text)
{
    return addAction(text, QMessageBox::RejectRole);
}

void VexlorAlert::runAction(const std::function<void()> &action)
{
    const QPointer<VexlorAlert> self(this);
    ++m_runningActions;
    action();
    if (self)
        --m_runningActions;
}

void VexlorAlert::done(int result)
{
    // Asked by the action of the button being clicked: the click closes the alert itself next.
    if (m_runningActions > 0)
        return;
    QMessageBox::done(result);
}

void VexlorAlert::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const VexlorTheme &theme = VexlorTheme::instance();
    painter.fillRect(event->rect(), theme.color(VexlorColorTokens::canvas));
    // The sheets' edge: the alert keeps its outline where no window manager draws one.
    painter.setPen(QPen(theme.color(VexlorColorTokens::border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QWidget *VexlorAlert::scrim() const
{
    return m_scrim->scrim();
}

} // namespace vexlor

#include "moc_VexlorAlert.cpp"
