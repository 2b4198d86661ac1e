#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QWidget>

namespace vexlor {

class AppEnvironment;
class FeatureCompositionRoot;
class ApplicationActivity;
class HeldLinks;
class RootShellView;
class SystemAppearanceSource;
class VexlorNotificationPresenter;
class VexlorURLSchemeIntake;

// The running app: one instance per user, one window "main" whose content is the window shell,
// the environment chosen at start (sample data or live), the theme, and every incoming link routed
// to the environment.
class VexlorOSApp : public QObject {
    Q_OBJECT

public:
    // Creates the application object, runs the event loop, returns the exit code.
    static int run(int argc, char **argv);

    // What a start takes from this machine, for tests to replace: the link door's socket (the
    // user's runtime folder when absent) and how the live environment is made (over the user's
    // keychain when absent).
    struct Setup {
        std::optional<QString> socketPath;
        std::function<QCoro::Task<std::unique_ptr<AppEnvironment>>()> makeLive;
    };

    explicit VexlorOSApp(QStringList arguments, Setup setup = {}, QObject *parent = nullptr);
    ~VexlorOSApp() override;

    // How a start ends up: the running instance (with or without its link socket), or a start
    // that handed its link to the instance already running, or one that found that instance
    // not answering.
    enum class Start { instance, withoutDoor, handedOver, unanswered };
    // Makes this process the running instance, or hands `link` to the one that is; a live
    // instance that does not take the link within `patience` leaves this start `unanswered`, so
    // a busy window is never joined by a second one.
    static QCoro::Task<Start> becomeInstanceOrHandOver(VexlorURLSchemeIntake *intake, std::optional<QUrl> link,
                                                       std::chrono::milliseconds patience = std::chrono::seconds{30});

    // Links from a second start go to the environment (after raising the window); a bare second
    // start only raises it.
    static void connectLinks(VexlorURLSchemeIntake *intake, AppEnvironment *environment, QObject *context,
                             std::function<void()> raise);
    // The same for what `links` held while the app started, then for every later one.
    static void releaseLinks(HeldLinks *links, AppEnvironment *environment, std::function<void()> raise);
    // Each time the application becomes active again, one run of the environment's activation
    // steps; runs started in quick succession go on independently.
    static void connectActivity(ApplicationActivity *activity, AppEnvironment *environment, QObject *context);

    // The window's first size, in points, where the screen has room for it.
    static constexpr QSize preferredWindowSize{1100, 760};
    // The first size on a screen whose work area is `available`: the preferred size within it, yet
    // never below the window's `minimum` (a screen smaller than that leaves the window larger).
    static QSize firstWindowSize(const QSize &available, const QSize &minimum);
    // The room a screen's work area holds for a window, in points whose size in device pixels fits
    // it: `available` is the work area in points as the screen reports it, rounded to the nearest
    // point from device pixels, so at a fractional ratio it may be half a point more than there is.
    // The bound is taken down to the fewest device pixels that round to it, then to whole points
    // within those.
    static QSize roomInPoints(const QSize &available, qreal devicePixelRatio);
    // The window "main" over the window shell of `composition`, titled "Vexlor", at its first size
    // for the screen it opens on; assistive technologies see it as a window of that name.
    static std::unique_ptr<QWidget> makeWindow(FeatureCompositionRoot *composition);

    AppEnvironment *environment() const { return m_environment.get(); }
    QWidget *window() const { return m_window; }

private:
    QCoro::Task<> startUp();
    void showWindow();
    void raiseWindow();
    void openURL(const QUrl &url);
    void exitAfterFirstFrame();

    QStringList m_arguments;
    std::function<QCoro::Task<std::unique_ptr<AppEnvironment>>()> m_makeLive;
    std::unique_ptr<VexlorURLSchemeIntake> m_intake;
    // Listens from the first moment the door may open; released once the window is up.
    std::unique_ptr<HeldLinks> m_links;
    std::unique_ptr<SystemAppearanceSource> m_appearance;
    std::unique_ptr<AppEnvironment> m_environment;
    // Holds the environment's push registrar by pointer, so it goes first.
    std::unique_ptr<VexlorNotificationPresenter> m_notifications;
    QPointer<QWidget> m_window;
    bool m_launchLinkOpened = false;
};

} // namespace vexlor
