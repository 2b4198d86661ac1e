/*
 * Starts the application for widget tests and lets them draw a view under a chosen theme, turn the
 * wheel over it, and read back what it shows as pixels, rectangles, texts or announcements.
 * `runUiTests` creates the application first, then sets font, icons and theme, and only then runs
 * the tests. The theme is one global instance, so a change made by one test lasts until something
 * sets it again. Announcements are gathered through a file-level list that exists while a
 * `HeardAnnouncements` does.
 */
#include "tests/support/UiHarness.h"

#include "VexlorOS/design/widgets/VexlorAnnouncer.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWheelEvent>
#include <qtestspontaneevent.h>

#include <algorithm>

namespace vexlor::test {

int UiHarness::runUiTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Offscreen, every run draws with one pinned font. Under tests/support/with-xvfb the platform's
    // own default font stays, so a table measures text as the real window on the desktop does.
    if (!desktopFonts()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(15);
        QApplication::setFont(font);
    }
    VexlorSymbol::installIconTheme();
    VexlorTheme::instance().applyToApplication();
    // Done once for the whole program, not before each test: a test that alters the theme has to
    // pin again to undo it.
    pin();
    return RUN_ALL_TESTS();
}

bool UiHarness::desktopFonts()
{
    // An unset or non-numeric variable reads as 0, which means the pinned font.
    return qEnvironmentVariableIntValue("VEXLOR_UI_DESKTOP_FONTS") == 1;
}

void UiHarness::pin()
{
    VexlorTheme &theme = VexlorTheme::instance();
    theme.setThemeMode(VexlorTheme::ThemeMode::light);
    theme.setIncreasedContrast(false);
    theme.setReduceMotion(true);
    theme.setTextScale(1.0);
}

void UiHarness::pinScheme(const Scheme &scheme)
{
    // The scheme sets only mode and contrast, so pinning first brings text scale and reduced
    // motion back to their known values.
    pin();
    VexlorTheme::instance().setThemeMode(scheme.mode);
    VexlorTheme::instance().setIncreasedContrast(scheme.increasedContrast);
}

void UiHarness::drawAt(QWidget *view, const Look &look)
{
    // Contrast and reduced motion stay as they were, and the mode and scale set here remain after
    // the call.
    VexlorTheme::instance().setThemeMode(look.mode);
    VexlorTheme::instance().setTextScale(look.scale);
    view->resize(look.size);
    flush();
}

void UiHarness::flush()
{
    // Delivers what is already posted, such as layout requests, before the loop handles the other
    // pending events. Neither call waits for new ones.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

void UiHarness::wheel(QWidget *over, int notches)
{
    QWidget *window = over->window();
    const QPoint inWindow = over->mapTo(window, over->rect().center());
    // The wheel goes to the deepest child under the centre of `over`, as it would with a real
    // pointer there, which may be a child of `over` or something covering it.
    QWidget *target = window->childAt(inWindow);
    if (!target)
        target = window;
    const QPointF at = target->mapFrom(window, inWindow);
    // Qt counts 120 units to a wheel notch, positive when turned away from the user: -2 notches
    // give -240, which scrolls down.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As QTest sends its input: sendEvent would mark the event as the application's own.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
    flush();
}

QStringList UiHarness::objectNames(QWidget *root)
{
    QStringList names;
    if (!root->objectName().isEmpty())
        names.append(root->objectName());
    // The search covers all descendants, including objects that are not widgets. Qt names its own
    // inner parts with "qt_", such as a scroll area's viewport, and those are left out.
    for (const QObject *child : root->findChildren<QObject *>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            names.append(child->objectName());
    return names;
}

int inkOf(QWidget *widget)
{
    UiHarness::flush();
    QWidget *window = widget->window();
    // Grabs from the window, not the widget, so a background painted by a parent is in the picture
    // too.
    const QImage image = window->grab(QRect(widget->mapTo(window, QPoint()), widget->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The iterators compare by count, so this is the most frequent colour, taken as the
    // background.
    const QRgb surface = std::max_element(counts.cbegin(), counts.cend()).key();
    int ink = 0;
    // The result is the largest difference in a single channel. On a white surface, a pixel of
    // (40, 60, 80) differs by 215, 195 and 175, giving 215; one flat colour gives 0.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ink = std::max({ink, std::abs(qRed(it.key()) - qRed(surface)), std::abs(qGreen(it.key()) - qGreen(surface)),
                        std::abs(qBlue(it.key()) - qBlue(surface))});
    return ink;
}

void UiHarness::shoot(QWidget *widget, const QString &name)
{
    // Without this variable no picture is taken and the theme is not touched.
    const QString dir = qEnvironmentVariable("VEXLOR_UI_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    VexlorTheme &theme = VexlorTheme::instance();
    const VexlorTheme::ThemeMode before = theme.themeMode();
    for (const auto &[mode, suffix] :
         {std::pair{VexlorTheme::ThemeMode::light, "light"}, std::pair{VexlorTheme::ThemeMode::dark, "dark"}}) {
        theme.setThemeMode(mode);
        flush();
        // The name "inbox" gives inbox-light.png and inbox-dark.png.
        widget->grab().save(
            QDir(dir).filePath(name + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png")));
    }
    theme.setThemeMode(before);
}

QRect shownIn(QWidget *widget, QWidget *root)
{
    QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
    // Each parent clips the rectangle in turn. A widget 40 high at y 180 inside a viewport 200
    // high keeps 20, and one scrolled fully out ends up empty. `root` must be an ancestor, as
    // `mapTo` requires.
    for (QWidget *up = widget->parentWidget(); up && up != root; up = up->parentWidget())
        shown &= QRect(up->mapTo(root, QPoint(0, 0)), up->size());
    return shown & root->rect();
}

QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        // `isVisible` is also false under a hidden parent, but stays true for a widget scrolled
        // out of sight, so its text is listed.
        if (!widget->isVisible())
            continue;
        QString text;
        if (auto *label = qobject_cast<VexlorLabel *>(widget))
            text = label->text();
        else if (auto *plain = qobject_cast<QLabel *>(widget))
            text = plain->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *field = qobject_cast<QLineEdit *>(widget))
            text = field->text();
        else if (auto *editor = qobject_cast<QPlainTextEdit *>(widget))
            text = editor->toPlainText();
        else if (auto *message = qobject_cast<VexlorTextView *>(widget))
            text = message->styledText().text;
        if (!text.isEmpty())
            texts << text;
        const QString name = widget->accessibleName();
        // An accessible name equal to the text is not listed twice: a button "Save" named "Save"
        // gives one entry, and one named "Save draft" gives two.
        if (!name.isEmpty() && name != text)
            texts << name;
    }
    return texts;
}

namespace {

// `hear` is a free function and reaches the list through this pointer, so only one
// `HeardAnnouncements` may exist at a time.
QStringList *heard = nullptr;

void hear(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    // Keeps just the showing of notifications, and reads the name at once, while the event is
    // being handled.
    if (heard && iface && event->type() == QAccessible::ObjectShow && iface->role() == QAccessible::Notification)
        heard->append(iface->text(QAccessible::Name));
}

} // namespace

HeardAnnouncements::HeardAnnouncements()
{
    heard = new QStringList;
    VexlorAnnouncer::setSink(&hear);
}

HeardAnnouncements::~HeardAnnouncements()
{
    // The sink goes first, so no announcement is sent to `hear` once the list is gone.
    VexlorAnnouncer::setSink(nullptr);
    delete std::exchange(heard, nullptr);
}

QStringList HeardAnnouncements::take()
{
    // Empties the list while returning it, so each call gives what was heard since the one before.
    return heard ? std::exchange(*heard, {}) : QStringList{};
}

} // namespace vexlor::test
