#pragma once

#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <chrono>

namespace vexlor::test {

// Every text on screen under `root`, itself included: labels, buttons, fields, message views, and
// accessible names that differ from the text shown.
QStringList visibleTexts(QWidget *root);

// The part of `widget` that its ancestors up to `root` leave in view (scrolled into view, not cut
// by a clipping parent), in `root`'s coordinates.
QRect shownIn(QWidget *widget, QWidget *root);

// How far what `widget` shows (a field's text or placeholder) stands from the surface under it, as
// its window draws it: the largest difference of a channel of any pixel from the commonest colour.
// A text dimmed to a fraction of its opacity keeps about that fraction of its ink.
int inkOf(QWidget *widget);

// The fixed environment of offscreen UI tests: the DejaVu Sans font, the light scheme, reduce
// motion on, text scale 1, normal contrast and the Adwaita icons, so every run lays out and draws
// the same. UI test programs start through `runUiTests` (their own main, with a QApplication);
// headless test programs never link this library.
class UiHarness {
public:
    // One way of drawing a screen in a table of drawing checks: its size, scheme and text size.
    struct Look {
        const char *name;
        QSize size;
        VexlorTheme::ThemeMode mode;
        double scale;
    };
    // Gives `view` the look's scheme, text size and size, and lets it lay out and draw.
    static void drawAt(QWidget *view, const Look &look);
    // The schemes a colour check is made in: light and dark, each with and without increased
    // contrast. `pinScheme` puts the theme back to the pinned state in that scheme.
    struct Scheme {
        const char *name;
        VexlorTheme::ThemeMode mode;
        bool increasedContrast;
    };
    static constexpr Scheme schemes[] = {{"light", VexlorTheme::ThemeMode::light, false},
                                         {"dark", VexlorTheme::ThemeMode::dark, false},
                                         {"light, increased contrast", VexlorTheme::ThemeMode::light, true},
                                         {"dark, increased contrast", VexlorTheme::ThemeMode::dark, true}};
    static void pinScheme(const Scheme &scheme);

    // Creates the QApplication, pins the environment and runs every test.
    static int runUiTests(int argc, char **argv);
    // Puts the theme back to the pinned state (call in SetUp of tests that change it).
    static void pin();
    // True under tests/support/with-xvfb: the X11 platform and the desktop's default fonts, not the
    // pinned offscreen font.
    static bool desktopFonts();

    // Runs the event loop (deferred deletions included) until `predicate` holds, failing the test when `limit` passes
    // first.
    template <class Predicate>
    static bool settle(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        QDeadlineTimer deadline(limit);
        while (!predicate()) {
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the UI did not settle in time";
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            // deleteLater() is not run by processEvents at this level: run it, as the loop would.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(1);
        }
        return true;
    }
    // Processes the events posted so far (queued renders, layout requests).
    static void flush();
    // Turns the mouse wheel by `notches` (positive: away from the user) with the pointer over the
    // middle of `over`, as the window system delivers it: to the widget under the pointer, as a
    // spontaneous event, so Qt gives the focus to a control that takes it from the wheel and passes
    // what a widget leaves on to its parents (the page it sits in).
    static void wheel(QWidget *over, int notches);

    // The descendant of `root` with objectName `id`; fails the test and lists the names present.
    template <class T = QWidget> static T *find(QWidget *root, const QString &id)
    {
        T *found = root->findChild<T *>(id);
        if (!found && root->objectName() == id)
            found = qobject_cast<T *>(root);
        if (!found)
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " \"" << id.toStdString()
                          << "\"; present: " << objectNames(root).join(QStringLiteral(", ")).toStdString();
        return found;
    }
    static QStringList objectNames(QWidget *root);

    // With VEXLOR_UI_SHOTS=<dir>, saves `widget` as <dir>/<name>-light.png and -dark.png for people
    // to review. Never compared automatically.
    static void shoot(QWidget *widget, const QString &name);
};

// What screens speak through their announcers, heard for as long as this lives: each text a
// notification showed with, oldest first. Only one listens at a time.
class HeardAnnouncements {
public:
    HeardAnnouncements();
    ~HeardAnnouncements();
    HeardAnnouncements(const HeardAnnouncements &) = delete;
    HeardAnnouncements &operator=(const HeardAnnouncements &) = delete;

    // The texts heard since the last call.
    QStringList take();
};

} // namespace vexlor::test
