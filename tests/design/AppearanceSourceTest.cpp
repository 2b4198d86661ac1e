/*
 * Tests how SystemAppearanceSource combines the palette's answer with the desktop settings portal.
 * Each fixture test runs a private D-Bus daemon with two connections, one for a fake portal and
 * one for the source. Values put into the fake portal travel back through asynchronous Read
 * replies or SettingChanged signals, and each appearance the source publishes is recorded in
 * order. A test therefore sets its values first, publishes the portal, starts the source, and
 * waits for the bus before it counts what was published.
 */
#include "VexlorOS/platform/theme/SystemAppearanceSource.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStandardPaths>

#include <map>
#include <memory>

using namespace vexlor;
using Scheme = SystemAppearance::Scheme;

namespace {

// A stand-in for the desktop's settings portal: answers Read with the value wrapped in a variant
// inside a variant (as the real portal does) and can announce SettingChanged.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Settings by namespace and key. Changing an entry tells nobody, so a test that wants a live
    // change emits SettingChanged itself.
    std::map<std::pair<QString, QString>, QVariant> values;

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        const auto it = values.find({nameSpace, key});
        if (it == values.end()) {
            // An unset key is answered with a D-Bus error. Once the error is sent, the empty value
            // returned below is not used as the reply.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        // A stored 2 leaves as a variant holding a variant holding 2, so the reading side has to
        // strip both layers before it can compare the number.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(it->second)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};

// Gives each test its own bus, a connected but not yet published portal, and a way to start the
// source. Tests decide themselves whether the portal appears, which is how the case without one is
// covered.
class AppearanceSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here still runs TearDown, with the bus and the portal connection never made.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_FALSE(bus->address().isEmpty());
        // QtDBus keeps connections by name for the whole process, so each test takes new names:
        // portal1 and app1, then portal2 and app2.
        static int serial = 0;
        ++serial;
        portalName = QStringLiteral("portal%1").arg(serial);
        appName = QStringLiteral("app%1").arg(serial);
        portalConnection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus->address(), portalName));
        ASSERT_TRUE(portalConnection->isConnected());
    }
    void TearDown() override
    {
        // The source goes first because it works on the app connection, then the connections are
        // closed, and the bus they talk to goes last.
        source.reset();
        // Null when SetUp skipped the test; there is then no connection to close.
        if (portalConnection) {
            portalConnection.reset();
            QDBusConnection::disconnectFromBus(portalName);
            QDBusConnection::disconnectFromBus(appName);
        }
        bus.reset();
    }

    void publishPortal()
    {
        // The object is registered before the service name is claimed, so a caller who sees the
        // name finds the object already there.
        ASSERT_TRUE(
            portalConnection->registerObject(SystemAppearanceSource::portalPath, &portal,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(portalConnection->registerService(SystemAppearanceSource::portalService));
    }

    // Creates the source on the app connection with a fixed palette answer, and starts it. The
    // returned reference is valid until source is reset or start is called again.
    SystemAppearanceSource &start(bool paletteDark)
    {
        source = std::make_unique<SystemAppearanceSource>(QDBusConnection::connectToBus(bus->address(), appName),
                                                          [paletteDark] { return paletteDark; });
        // Connected before start, because the source publishes the palette's answer during that
        // call and the tests count it.
        QObject::connect(source.get(), &SystemAppearanceSource::changed,
                         [this](const SystemAppearance &a) { published.push_back(a); });
        source->start();
        return *source;
    }

    // A call of our own on the source's connection, answered after every call the source sent
    // before it; its answer is delivered behind theirs, so once it is in, so are they.
    void roundTrip()
    {
        // Asking for the same connection name again returns the existing connection, which is what
        // puts this call in line behind the source's own.
        QDBusConnection app = QDBusConnection::connectToBus(bus->address(), appName);
        QDBusMessage call =
            QDBusMessage::createMethodCall(SystemAppearanceSource::portalService, SystemAppearanceSource::portalPath,
                                           SystemAppearanceSource::settingsInterface, QStringLiteral("Read"));
        // No test stores this key, so the answer is an error. That is enough, since the watcher
        // also finishes on errors, and so it works without a portal too.
        call << QStringLiteral("org.example") << QStringLiteral("round-trip");
        QDBusPendingCallWatcher watcher(app.asyncCall(call));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
        ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    }

    void setValue(const char *nameSpace, const char *key, QVariant value)
    {
        portal.values[{QString::fromLatin1(nameSpace), QString::fromLatin1(key)}] = std::move(value);
    }

    std::unique_ptr<test::PrivateBus> bus;
    QString portalName, appName;
    std::unique_ptr<QDBusConnection> portalConnection;
    FakePortal portal;
    std::unique_ptr<SystemAppearanceSource> source;
    // Every appearance the source announced, oldest first. The tests check its length to show that
    // nothing was published needlessly.
    std::vector<SystemAppearance> published;
};

TEST_F(AppearanceSourceTest, ThePortalsColourSchemeWinsOverThePalette)
{
    struct Case {
        uint portalValue;
        bool paletteDark;
        Scheme expected;
    };
    // 1 dark, 2 light, 0 (no preference) leaves the palette's answer.
    const Case cases[] = {{1, false, Scheme::dark}, {2, true, Scheme::light}, {0, true, Scheme::dark}};
    publishPortal();
    for (const Case &c : cases) {
        // Stored before the source starts, so its first read already meets the value. It stays an
        // unsigned integer on the way.
        setValue("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(c.portalValue));
        published.clear();
        SystemAppearanceSource &s = start(c.paletteDark);
        // The portal answers asynchronously; until then the palette decides.
        roundTrip();
        // With 1 and a light palette the source publishes light, then dark: two entries. With 0
        // and a dark palette the portal's answer changes nothing, so the palette's single entry
        // remains.
        EXPECT_EQ(published.size(), c.portalValue == 0 ? 1u : 2u) << c.portalValue;
        EXPECT_EQ(s.current().scheme, c.expected) << c.portalValue;
        // The source is destroyed before its connection is closed, and the next round opens a new
        // one under the same name.
        source.reset();
        QDBusConnection::disconnectFromBus(appName);
    }
}

TEST_F(AppearanceSourceTest, SettingChangedFlipsTheScheme)
{
    setValue("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(2u));
    publishPortal();
    SystemAppearanceSource &s = start(false);
    // Light is also what the palette says here, so this wait alone does not prove that the portal
    // has answered. The round trip below does.
    ASSERT_TRUE(test::waitUntil([&] { return s.current().scheme == Scheme::light && published.size() >= 1; }));
    // Let the reads finish before flipping, so a late answer cannot be mistaken for the change.
    roundTrip();

    Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                 QDBusVariant(QVariant::fromValue(1u)));
    EXPECT_TRUE(test::waitUntil([&] { return s.current().scheme == Scheme::dark; }));
    // Flips back as well, so the test shows that the source follows each signal and not just the
    // first.
    Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                 QDBusVariant(QVariant::fromValue(2u)));
    EXPECT_TRUE(test::waitUntil([&] { return s.current().scheme == Scheme::light; }));
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().scheme, Scheme::light);
}

TEST_F(AppearanceSourceTest, AnimationsOffMeansReduceMotionAndHighContrastIsRead)
{
    // The setting says whether animations are on, so it is inverted on the way: false gives
    // reduceMotion true.
    setValue("org.gnome.desktop.interface", "enable-animations", false);
    setValue("org.gnome.desktop.a11y.interface", "high-contrast", true);
    publishPortal();
    SystemAppearanceSource &s = start(false);
    EXPECT_TRUE(test::waitUntil([&] { return s.current().reduceMotion && s.current().increasedContrast; }));

    Q_EMIT portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                 QDBusVariant(true));
    EXPECT_TRUE(test::waitUntil([&] { return !s.current().reduceMotion; }));
    // A key the source does not know changes nothing.
    const size_t before = published.size();
    Q_EMIT portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("font-name"),
                                 QDBusVariant(QStringLiteral("Sans 11")));
    // A known key sent after it: signals from one sender arrive in order.
    Q_EMIT portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                 QDBusVariant(false));
    ASSERT_TRUE(test::waitUntil([&] { return s.current().reduceMotion; }));
    // Two signals were sent and one entry was added, so the unknown key caused no publication. The
    // known key arriving behind it proves that the unknown one had already been handled.
    EXPECT_EQ(published.size(), before + 1);
}

TEST_F(AppearanceSourceTest, WithoutAPortalThePaletteDecidesAtOnce)
{
    // The portal is never published here, so nobody owns its service name and the reads fail.
    SystemAppearanceSource &s = start(true);
    // Published before any D-Bus answer could arrive.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.front().scheme, Scheme::dark);
    EXPECT_FALSE(published.front().reduceMotion);
    // The failed reads leave it so.
    roundTrip();
    EXPECT_EQ(s.current().scheme, Scheme::dark);
    // Still one entry: failed reads neither change the appearance nor publish the same one again.
    EXPECT_EQ(published.size(), 1u);
}

// Needs no bus, so it stands outside the fixture and runs even where dbus-daemon is missing.
TEST(AppearanceSourceUnwrapTest, NestedVariantsAreUnwrapped)
{
    // Two layers around 7, the shape the fake portal's Read sends. The second check passes a bare
    // value, which must come back unchanged.
    const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(7u)))));
    EXPECT_EQ(SystemAppearanceSource::unwrap(nested), QVariant(7u));
    EXPECT_EQ(SystemAppearanceSource::unwrap(QVariant(true)), QVariant(true));
}

} // namespace

#include "AppearanceSourceTest.moc"
