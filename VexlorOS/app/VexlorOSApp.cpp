#include "VexlorOS/app/VexlorOSApp.h"

#include "VexlorOS/app/AppEnvironment.h"
#include "VexlorOS/app/AppLogging.h"
#include "VexlorOS/app/AppTheme.h"
#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/app/HeldLinks.h"
#include "VexlorOS/client/LiveActivityControlling.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/platform/DesktopEntryRegistration.h"
#include "VexlorOS/platform/LaunchSecrets.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/VexlorURLSchemeIntake.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/notifications/VexlorNotificationPresenter.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/platform/theme/SystemAppearanceSource.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QElapsedTimer &startClock()
{
    static QElapsedTimer clock;
    return clock;
}

// The peak resident memory of this process in kB, from /proc; 0 where there is none.
qint64 peakResidentKilobytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void collectAccessibleNames(QAccessibleInterface *node, QStringList &names, int depth)
{
    if (!node || depth > 64)
        return;
    const QString name = node->text(QAccessible::Name);
    if (!name.isEmpty())
        names << name;
    for (int index = 0; index < node->childCount(); ++index)
        collectAccessibleNames(node->child(index), names, depth + 1);
}

// For checks of the real program on a display server: the window as the server has it, and the
// names its accessibility tree exposes (one a line).
void saveFirstFrame(QWidget *window, const QString &path)
{
    if (QScreen *screen = window->screen())
        screen->grabWindow(window->winId()).save(path, "PNG");
    QStringList names;
    collectAccessibleNames(QAccessible::queryAccessibleInterface(window), names, 0);
    QFile list(path + u".names"_s);
    if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        list.write(names.join(u'\n').toUtf8());
}

// The write end of the pipe a termination signal is told on; -1 until the loop listens.
volatile std::sig_atomic_t quitSignalPipe = -1;

void tellQuitSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (quitSignalPipe >= 0)
        (void)::write(quitSignalPipe, &number, 1);
    errno = saved;
}

// SIGTERM (a logout, `kill`) and SIGINT (Ctrl+C in a terminal) end the app as a quit does: the
// event loop returns and everything is torn down in order, so what goes at quit (the sample
// data's temporary folder, the link socket and its lock) goes then too. The handler only writes a
// byte to a pipe, all a signal handler may safely do; the loop reads it and quits. A second signal
// finds the default action again and ends the process at once, should the quit itself hang.
void quitOnTerminationSignals()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier, readEnd = ends[0]] {
        unsigned char drained[16];
        while (::read(readEnd, drained, sizeof drained) > 0) {
        }
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    quitSignalPipe = ends[1];
    struct sigaction action {};
    action.sa_handler = &tellQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

int VexlorOSApp::run(int argc, char **argv)
{
    startClock().start();
    // First of all, before any thread or child process: the credentials leave the environment
    // this process started with (readable by any process of the user while it runs) and the one
    // every child inherits, kept for the keychain's seeding only.
    LaunchSecrets::restartWithoutThem(argv);
    LaunchSecrets::withdrawFromEnvironment();
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"VexlorOS"_s);
    QApplication::setOrganizationName(u"Vexlor"_s);
    QApplication::setDesktopFileName(u"dev.vexlor.VexlorOS"_s);
    QApplication::setQuitOnLastWindowClosed(true);
    // Before the event loop: a screen reader may ask for the application's element as soon as the
    // accessibility bridge starts, and Qt keeps the first one it makes.
    installVexlorAccessibility();
    quitOnTerminationSignals();
    VexlorOSApp app(QCoreApplication::arguments());
    return application.exec();
}

VexlorOSApp::VexlorOSApp(QStringList arguments, Setup setup, QObject *parent)
    : QObject(parent), m_arguments(std::move(arguments)), m_makeLive(std::move(setup.makeLive)),
      m_intake(std::make_unique<VexlorURLSchemeIntake>(
          setup.socketPath.value_or(VexlorURLSchemeIntake::defaultSocketPath()))),
      m_links(std::make_unique<HeldLinks>(m_intake.get()))
{
    if (!m_makeLive)
        m_makeLive = [] { return AppEnvironment::makeLive(); };
    QTimer::singleShot(0, this, [this] { startDetached(startUp(), lcApp(), "start-up"); });
}

VexlorOSApp::~VexlorOSApp()
{
    delete m_window.data();
}

QCoro::Task<> VexlorOSApp::startUp()
{
    QPointer<VexlorOSApp> self(this);
    const std::optional<QUrl> link = VexlorURLSchemeIntake::launchLink(m_arguments);
    const Start start = co_await becomeInstanceOrHandOver(m_intake.get(), link);
    if (!self)
        co_return;
    switch (start) {
    case Start::handedOver:
        QCoreApplication::exit(0);
        co_return;
    case Start::unanswered:
        std::fputs("vexloros: VexlorOS is already running but does not answer; try again\n", stderr);
        QCoreApplication::exit(1);
        co_return;
    case Start::withoutDoor: {
        // Says what stands in the way, and what to remove where that mends it.
        const QString why = m_intake->failure();
        std::fprintf(stderr, "vexloros: %s; links open in a new window only\n",
                     qPrintable(why.isEmpty() ? u"could not open the link socket"_s : why));
        break;
    }
    case Start::instance:
        break;
    }

    const AppEnvironment::Choice choice =
        AppEnvironment::choose(m_arguments, QProcessEnvironment::systemEnvironment(), AppConfig::mainPropertyList());
    if (choice.kind == AppEnvironment::Kind::sample) {
        std::fprintf(stderr, "vexloros: running on sample data (%s); set VEXLOR_CP_URL to use a control plane\n",
                     qPrintable(choice.reason));
        m_environment = AppEnvironment::makeUITest();
    } else {
        std::unique_ptr<AppEnvironment> live = co_await m_makeLive();
        if (!self)
            co_return;
        std::fprintf(stderr, "vexloros: using the control plane at %s\n",
                     qPrintable(live->config().controlPlaneBaseURL.toString()));
        m_environment = std::move(live);
    }

    VexlorSymbol::installIconTheme();
    VexlorTheme &theme = VexlorTheme::instance();
    theme.applyToApplication();
    m_appearance = std::make_unique<SystemAppearanceSource>();
    theme.followSystem(m_appearance.get());
    m_appearance->start();
    followThemeSetting(m_environment->composition()->themeSetting(), theme);

    connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::pushDeepLink, this, &VexlorOSApp::openURL);
    // An activated desktop notification reaches openURL through the registrar and the hub.
    m_notifications =
        std::make_unique<VexlorNotificationPresenter>(QDBusConnection::sessionBus(), m_environment->pushRegistrar());
    connectActivity(m_environment->composition()->activity(), m_environment.get(), this);

    showWindow();
    // Sign-in and the GitHub authorization come back through the desktop as `vexloros:` links. Two
    // small files, read (and written only when they changed) once the window is up.
    DesktopEntryRegistration::registerSchemeHandler(
        QCoreApplication::applicationFilePath(),
        DesktopEntryRegistration::standardFolders(QProcessEnvironment::systemEnvironment()));
    startDetached(m_environment->liveActivity()->restoreActivities(), lcApp(), "restore live activities");
    // The launch argument's link opens once per process, before those handed over meanwhile by
    // later starts.
    if (link && !m_launchLinkOpened) {
        m_launchLinkOpened = true;
        openURL(*link);
    }
    releaseLinks(m_links.get(), m_environment.get(), [this] { raiseWindow(); });
    if (qEnvironmentVariable("VEXLOR_EXIT_AFTER_FIRST_FRAME") == u"1"_s)
        exitAfterFirstFrame();
}

QCoro::Task<VexlorOSApp::Start> VexlorOSApp::becomeInstanceOrHandOver(VexlorURLSchemeIntake *intake,
                                                                      std::optional<QUrl> link,
                                                                      std::chrono::milliseconds patience)
{
    // One app per user. Whoever holds the intake's lock is the running instance; this start hands
    // its link (or a plain activation) to it and ends. The holder may be busy, or still starting
    // and not yet listening: keep asking for a while, and take over if it goes meanwhile.
    QPointer<VexlorURLSchemeIntake> door(intake);
    const QString socketPath = intake->socketPath();
    const CancelToken never;
    QElapsedTimer asking;
    asking.start();
    bool told = false;
    for (;;) {
        if (!door)
            co_return Start::unanswered;
        switch (door->claim()) {
        case VexlorURLSchemeIntake::Claim::owner:
            co_return Start::instance;
        case VexlorURLSchemeIntake::Claim::failed:
            co_return Start::withoutDoor;
        case VexlorURLSchemeIntake::Claim::taken:
            if (!told) {
                told = true;
                qCInfo(lcApp) << "VexlorOS is already running; handing over to it";
            }
            break;
        }
        // Once the message is sent, wait for the answer as long as patience lasts: sending it again
        // would open the link twice when the busy instance catches up.
        const std::chrono::milliseconds left{std::max<qint64>(patience.count() - asking.elapsed(), 1)};
        const bool handedOver = co_await VexlorURLSchemeIntake::forward(socketPath, link, left);
        if (handedOver)
            co_return Start::handedOver;
        if (asking.elapsed() >= patience.count())
            co_return Start::unanswered;
        // Not listening yet: the holder is still starting. Ask again shortly.
        const std::chrono::milliseconds pause{100};
        co_await sleepFor(pause, never);
    }
}

void VexlorOSApp::connectLinks(VexlorURLSchemeIntake *intake, AppEnvironment *environment, QObject *context,
                               std::function<void()> raise)
{
    releaseLinks(new HeldLinks(intake, context), environment, std::move(raise));
}

void VexlorOSApp::releaseLinks(HeldLinks *links, AppEnvironment *environment, std::function<void()> raise)
{
    links->release([environment = QPointer(environment), raise = std::move(raise)](const std::optional<QUrl> &link) {
        raise();
        if (link && environment)
            environment->openURL(*link);
    });
}

void VexlorOSApp::connectActivity(ApplicationActivity *activity, AppEnvironment *environment, QObject *context)
{
    QObject::connect(activity, &ApplicationActivity::becameActive, context, [environment = QPointer(environment)] {
        if (environment)
            startDetached(environment->sceneDidBecomeActive(), lcApp(), "became active");
    });
}

std::unique_ptr<QWidget> VexlorOSApp::makeWindow(FeatureCompositionRoot *composition)
{
    // A main window rather than a bare widget: a screen reader announces a bare top-level widget as
    // a pane without a name.
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(u"main"_s);
    window->setWindowTitle(u"Vexlor"_s);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setCentralWidget(new RootShellView(composition, window.get()));
    // At a large text scale (or a small laptop screen) the preferred size can exceed the screen,
    // which would put the composer's Send off its bottom edge.
    const QScreen *screen = window->screen();
    const QSize available =
        screen ? roomInPoints(screen->availableGeometry().size(), screen->devicePixelRatio()) : preferredWindowSize;
    window->resize(firstWindowSize(available, window->minimumSizeHint()));
    return window;
}

QSize VexlorOSApp::roomInPoints(const QSize &available, qreal devicePixelRatio)
{
    if (!(devicePixelRatio > 0) || devicePixelRatio == 1.0)
        return available;
    const auto fit = [devicePixelRatio](int points) {
        if (points <= 0)
            return points;
        // The screen reports its device pixels divided by the ratio and rounded (as Qt rounds: half
        // away from zero): the fewest pixels that give `points` are what is surely there.
        int pixels = int(std::floor((points - 1) * devicePixelRatio));
        while (qRound(pixels / devicePixelRatio) < points)
            ++pixels;
        // A window of n points covers n times the ratio device pixels, rounded the same way.
        int fitting = int(std::floor(pixels / devicePixelRatio)) + 1;
        while (fitting > 0 && qRound(fitting * devicePixelRatio) > pixels)
            --fitting;
        return fitting;
    };
    return {fit(available.width()), fit(available.height())};
}

QSize VexlorOSApp::firstWindowSize(const QSize &available, const QSize &minimum)
{
    return preferredWindowSize.boundedTo(available).expandedTo(minimum);
}

void VexlorOSApp::showWindow()
{
    QWidget *window = makeWindow(m_environment->composition()).release();
    m_window = window;
    window->show();
}

void VexlorOSApp::raiseWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VexlorOSApp::openURL(const QUrl &url)
{
    if (m_environment)
        m_environment->openURL(url);
}

void VexlorOSApp::exitAfterFirstFrame()
{
    // Done when the window has drawn the project list: projects loaded and the sidebar built.
    auto *poll = new QTimer(this);
    poll->setInterval(2);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        if (!m_window || m_environment->composition()->workspacesStore()->rows().empty())
            return;
        const QString firstId = m_environment->composition()->workspacesStore()->rows().front().id;
        if (!m_window->findChild<QWidget *>(u"sidebar.project."_s + firstId))
            return;
        poll->stop();
        m_window->repaint();
        const QString shot = qEnvironmentVariable("VEXLOR_FIRST_FRAME_SHOT");
        if (!shot.isEmpty())
            saveFirstFrame(m_window, shot);
        // The window's size in points, and the room its screen offers.
        const QScreen *screen = m_window->screen();
        const QSize room = screen ? screen->availableGeometry().size() : QSize();
        std::fprintf(stdout, "first_frame %.3f s VmHWM %lld kB window %dx%d minimum %dx%d screen %dx%d\n",
                     startClock().nsecsElapsed() / 1e9, static_cast<long long>(peakResidentKilobytes()),
                     m_window->width(), m_window->height(), m_window->minimumSizeHint().width(),
                     m_window->minimumSizeHint().height(), room.width(), room.height());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll->start();
}

} // namespace vexlor

#include "moc_VexlorOSApp.cpp"
