/*
 * Runs the notification presenter against a fake notification server on a private D-Bus daemon,
 * checking what it sends and which signals coming back open a link. Three connections share the
 * bus: one owns the service name and answers Notify, one sends the same signals without owning the
 * name, and one belongs to the presenter. A notification travels from present() into the fake's
 * record, and its id returns through the presented signal. An accepted activation leaves the hub
 * as pushDeepLink and lands in opened. Replies and signals arrive through the event loop, so the
 * tests wait on ids, arrived and opened before they check.
 */
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/VexlorPushRegistrar.h"
#include "VexlorOS/platform/notifications/VexlorNotificationPresenter.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStandardPaths>

#include <memory>

using namespace vexlor;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A stand-in for the desktop's notification server: records every Notify, numbers the
// notifications from 42, and announces activations and closes when the test says so.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The Notify arguments the tests look at; the replaced id, the icon and the timeout are not
    // kept.
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    std::vector<Shown> shown;
    // Read anew at each GetCapabilities call, so a change reaches only a presenter that asks
    // afterwards. The markup test therefore edits the list before it builds its next presenter.
    QStringList capabilities{u"actions"_s, u"body"_s, u"body-markup"_s, u"sound"_s};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // The parameter types and their order make up the D-Bus signature susssasa{sv}i that callers
    // address, so the unnamed parameters have to stay.
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        // Stored before the id is worked out: the first notification makes the size 1 and gets 41
        // + 1 = 42. An id is thus never 0, which present() returns when none has come.
        shown.push_back({appName, summary, body, actions, hints});
        return uint(41 + shown.size());
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

// Counts the server-side signals that reach a connection, whoever sent them.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    // Never reset, so a test with several cases has to compare it with a running total.
    int count = 0;
public Q_SLOTS:
    void seen() { ++count; }
};

class NotificationPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_FALSE(bus->address().isEmpty());
        // Qt keeps bus connections by name for the whole process, and connectToBus with a known
        // name returns the existing one. The number gives each test its own set: server1,
        // intruder1 and app1, then server2 and so on.
        static int serial = 0;
        ++serial;
        for (const char *role : {"server", "intruder", "app"})
            names << QString::fromLatin1(role) + QString::number(serial);
        server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus->address(), names[0]));
        intruder = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus->address(), names[1]));
        ASSERT_TRUE(server->isConnected() && intruder->isConnected());
        // The slots flag makes Notify callable over the bus; the signals flag sends out what the
        // test emits on the object, from the connection it is registered on.
        const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;
        ASSERT_TRUE(server->registerObject(VexlorNotificationPresenter::path, &fake, exported));
        ASSERT_TRUE(server->registerService(VexlorNotificationPresenter::service));
        // Another program on the bus that imitates the server's signals.
        ASSERT_TRUE(intruder->registerObject(VexlorNotificationPresenter::path, &impostor, exported));

        QObject::connect(&hub, &VexlorNotificationHub::pushDeepLink, [this](const QUrl &url) { opened << url; });
        presenter = std::make_unique<VexlorNotificationPresenter>(
            QDBusConnection::connectToBus(bus->address(), names[2]), &registrar);
        QObject::connect(presenter.get(), &VexlorNotificationPresenter::presented, [this](uint id) { ids << id; });
        // On the presenter's own connection: a signal counted here was handed to the presenter
        // at the same moment.
        QDBusConnection app = QDBusConnection::connectToBus(bus->address(), names[2]);
        // The empty service name accepts any sender, so the impostor's signals are counted as well
        // as the server's.
        for (const QString &name : {u"ActionInvoked"_s, u"NotificationClosed"_s})
            ASSERT_TRUE(app.connect(QString(), VexlorNotificationPresenter::path,
                                    VexlorNotificationPresenter::interface, name, &arrived, SLOT(seen())));
        previousAppName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(u"VexlorOS"_s);
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationName(previousAppName);
        // A connection closes only when no QDBusConnection object refers to it any more, so the
        // holders go first, then the names are released, and the bus they talk to goes last.
        presenter.reset();
        server.reset();
        intruder.reset();
        for (const QString &name : names)
            QDBusConnection::disconnectFromBus(name);
        bus.reset();
    }

    // Shows one notification and returns the id the server gave it.
    uint present(const VexlorDesktopNotification &notification)
    {
        // Ids pile up over a test, so the wait is for one more than before, not for any id at all.
        const qsizetype before = ids.size();
        presenter->present(notification);
        EXPECT_TRUE(test::waitUntil([&] { return ids.size() > before; }));
        return ids.isEmpty() ? 0 : ids.back();
    }

    std::unique_ptr<test::PrivateBus> bus;
    QStringList names;
    std::unique_ptr<QDBusConnection> server, intruder;
    FakeNotificationServer fake, impostor;
    // Declared before the registrar, which holds its address, and the presenter, which is given
    // the registrar's. Members are destroyed in reverse order, so each outlives its user.
    VexlorNotificationHub hub;
    VexlorPushRegistrar registrar{&hub};
    std::unique_ptr<VexlorNotificationPresenter> presenter;
    QList<uint> ids;
    QList<QUrl> opened;
    SignalCounter arrived;
    QString previousAppName;
};

TEST_F(NotificationPresenterTest, NotifyCarriesTheAppNameTextsDefaultActionAndSound)
{
    const QUrl link(u"vexloros://session/sess_1"_s);
    present({u"Session finished"_s, u"Tests pass"_s, link});
    present({u"No link"_s, u"Nothing to open"_s, std::nullopt});
    ASSERT_EQ(fake.shown.size(), 2u);
    const FakeNotificationServer::Shown &first = fake.shown[0];
    EXPECT_EQ(first.appName, u"VexlorOS"_s);
    EXPECT_EQ(first.summary, u"Session finished"_s);
    EXPECT_EQ(first.body, u"Tests pass"_s);
    // The list is flat, a key followed by its label: one action, default, shown as Open.
    EXPECT_EQ(first.actions, (QStringList{u"default"_s, u"Open"_s}));
    EXPECT_EQ(first.hints.value(u"sound-name"_s).toString(), u"message-new-instant"_s);
    // The link itself stays with the app.
    for (const QVariant &hint : first.hints)
        EXPECT_FALSE(hint.toString().contains(u"sess_1"_s));
    // Without a link there is nothing to activate.
    EXPECT_TRUE(fake.shown[1].actions.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(NotificationPresenterTest, TheBodyIsPlainTextWhetherOrNotTheServerReadsMarkup)
{
    struct Case {
        bool serverReadsMarkup;
        QString expectedBody;
    };
    const QString body = u"<a href=\"file:///etc\">x</a> & <img src=y>"_s;
    // The markup case has to come first, since the capability removed for the second is not put
    // back.
    const Case cases[] = {
        {true, u"&lt;a href=\"file:///etc\"&gt;x&lt;/a&gt; &amp; &lt;img src=y&gt;"_s},
        {false, body},
    };
    for (const Case &c : cases) {
        if (!c.serverReadsMarkup)
            fake.capabilities.removeAll(u"body-markup"_s);
        presenter = std::make_unique<VexlorNotificationPresenter>(
            QDBusConnection::connectToBus(bus->address(), names[2]), &registrar);
        // The connection made in SetUp went with the presenter just replaced; without a new one
        // present() would see no ids.
        QObject::connect(presenter.get(), &VexlorNotificationPresenter::presented, [this](uint id) { ids << id; });
        // The capabilities were asked first, so their answer is in before the first Notify's.
        present({u"warm-up"_s, QString(), std::nullopt});
        present({u"Agent says"_s, body, std::nullopt});
        EXPECT_EQ(fake.shown.back().body, c.expectedBody) << c.serverReadsMarkup;
    }
}

TEST_F(NotificationPresenterTest, OnlyOurDefaultActionFromTheIssuingServerOpensTheLinkOnce)
{
    enum class From { server, intruder };
    enum class Kind { action, closed };
    struct Step {
        From from;
        Kind kind;
        QString action = u"default"_s;
        bool unknownId = false;
        // A running total for the case, not a count per step: a second activation that opens
        // nothing still expects 1.
        int openedAfter = 0; // links opened for this case once the step was handled
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"default opens the link", {{From::server, Kind::action, u"default"_s, false, 1}}},
        {"reported twice, opened once",
         {{From::server, Kind::action, u"default"_s, false, 1}, {From::server, Kind::action, u"default"_s, false, 1}}},
        {"an unknown id opens nothing", {{From::server, Kind::action, u"default"_s, true, 0}}},
        {"another action opens nothing, and the id stays ours",
         {{From::server, Kind::action, u"reply"_s, false, 0}, {From::server, Kind::action, u"default"_s, false, 1}}},
        {"another sender opens nothing",
         {{From::intruder, Kind::action, u"default"_s, false, 0},
          {From::server, Kind::action, u"default"_s, false, 1}}},
        {"closed, then activated: nothing",
         {{From::server, Kind::closed, {}, false, 0}, {From::server, Kind::action, u"default"_s, false, 0}}},
        {"a close from another sender forgets nothing",
         {{From::intruder, Kind::closed, {}, false, 0}, {From::server, Kind::action, u"default"_s, false, 1}}},
    };
    int serial = 0;
    int signalsSent = 0;
    for (const Case &c : cases) {
        // Each case has its own link, sess_1, sess_2 and so on, so one opened late for an earlier
        // case fails the comparison below.
        const QUrl link(u"vexloros://session/sess_"_s + QString::number(++serial));
        const uint id = present({u"Done"_s, QString(), link});
        ASSERT_NE(id, 0u) << c.name;
        opened.clear();
        for (const Step &step : c.steps) {
            FakeNotificationServer &sender = step.from == From::server ? fake : impostor;
            // Ids are handed out one by one from 42, so seven cases end at 48 and an id 1000
            // higher was never issued.
            const uint target = step.unknownId ? id + 1000 : id;
            if (step.kind == Kind::action)
                Q_EMIT sender.ActionInvoked(target, step.action);
            else
                Q_EMIT sender.NotificationClosed(target, 2);
            // Once the signal is in, so is the presenter's delivery of it, queued beside ours.
            ASSERT_TRUE(test::waitUntil([&] { return arrived.count == signalsSent + 1; })) << c.name;
            ++signalsSent;
            // The presenter's handling of the signal can still be a turn or more behind ours (it was
            // seen to be, under load): a link that should open is waited for. One that must not is
            // checked behind everything queued so far; a late one would still show in a later count.
            if (int(opened.size()) < step.openedAfter) {
                ASSERT_TRUE(test::waitUntil([&] { return int(opened.size()) >= step.openedAfter; })) << c.name;
            }
            ASSERT_TRUE(test::waitForPostedEvents()) << c.name;
            ASSERT_EQ(opened.size(), step.openedAfter) << c.name;
        }
        for (const QUrl &url : opened)
            EXPECT_EQ(url, link) << c.name;
    }
}

} // namespace

#include "NotificationPresenterTest.moc"
