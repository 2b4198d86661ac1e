#include "VexlorOS/design/widgets/VexlorAnnouncer.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QAccessible>

namespace vexlor {

namespace {

VexlorAnnouncer::Sink sink = &QAccessible::updateAccessibility;

// One announcement: never shown as a widget (Qt would then tell of it on its own, a second
// time), a notification to assistive technologies all the same.
class Announcement : public QWidget {
public:
    Announcement(const QString &text, QWidget *parent) : QWidget(parent)
    {
        setProperty("vexlorAccessibleKind", QStringLiteral("announcement"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
        hide();
        setAccessibleName(boundedWholeText(text));
    }
};

} // namespace

VexlorAnnouncer::VexlorAnnouncer(QWidget *screen) : QWidget(screen)
{
    installVexlorAccessibility();
    // A holder with nothing to read of its own; the announcements answer for themselves.
    setProperty("vexlorAccessibleKind", QStringLiteral("hidden"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
}

void VexlorAnnouncer::setSink(Sink to)
{
    sink = to ? to : &QAccessible::updateAccessibility;
}

void VexlorAnnouncer::announce(const QString &text)
{
    if (text.isEmpty())
        return;
    // The announcer holds nothing but its announcements, in the order they came.
    const QList<QWidget *> held = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i + kept <= held.size(); ++i)
        delete held.at(i);
    auto *announcement = new Announcement(text, this);
    QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
    sink(&shown);
    QAccessibleEvent alert(announcement, QAccessible::Alert);
    sink(&alert);
}

QStringList VexlorAnnouncer::spoken() const
{
    QStringList texts;
    for (const QWidget *announcement : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        texts.append(announcement->accessibleName());
    return texts;
}

} // namespace vexlor

#include "moc_VexlorAnnouncer.cpp"
