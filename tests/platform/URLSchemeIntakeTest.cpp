#include "VexlorOS/platform/VexlorURLSchemeIntake.h"

#include "VexlorOS/platform/InstanceLock.h"

#include "tests/support/AsPlainUser.h"
#include "tests/support/Latch.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

struct IntakeRig {
    QTemporaryDir folder;
    QString path = folder.filePath(u"links.sock"_s);
    VexlorURLSchemeIntake intake{path};
    std::vector<QUrl> received;
    int activations = 0;

    IntakeRig()
    {
        QObject::connect(&intake, &VexlorURLSchemeIntake::urlReceived,
                         [this](const QUrl &url) { received.push_back(url); });
        QObject::connect(&intake, &VexlorURLSchemeIntake::activationRequested, [this] { ++activations; });
    }
};

// The intake's idle limit when the window was busy past all of it right after accepting: the first
// pause has ended before anything else runs; every later one is `then`'s.
QCoro::Task<> endedAlready()
{
    co_return;
}

IntervalWait firstEndsAtOnce(IntervalWait then)
{
    auto calls = std::make_shared<int>(0);
    return [calls, then](std::chrono::milliseconds interval, CancelToken token) {
        return (*calls)++ == 0 ? endedAlready() : then(interval, std::move(token));
    };
}

// Connects to the intake without giving the event loop a turn, so the intake has not accepted yet.
void connectNow(QLocalSocket &peer, const QString &path)
{
    peer.connectToServer(path);
    ASSERT_TRUE(peer.waitForConnected(10000)) << peer.errorString().toStdString();
}

// Writes raw bytes to the socket the way a misbehaving local program could, then waits for the
// intake to react.
void sendRaw(const QString &path, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    socket.write(bytes);
    socket.flush();
    waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(3));
}

} // namespace

TEST(URLSchemeIntake, ForwardedLinksAndActivationsReachTheRunningInstance)
{
    IntakeRig rig;
    ASSERT_TRUE(rig.intake.listen());

    const QUrl link(u"vexloros://github/callback?installation_id=7&state=s%201"_s);
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(rig.path, link)));
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(rig.path, std::nullopt)));

    ASSERT_EQ(rig.received.size(), 1u);
    EXPECT_EQ(rig.received.front(), link);
    EXPECT_EQ(rig.received.front().toEncoded(), link.toEncoded());
    EXPECT_EQ(rig.activations, 1);
}

// A window still building its first screens may be busy past the whole idle limit right after it
// accepted a connection, before it has read anything. The link that was waiting on the connection
// is read and answered then, not dropped with it.
TEST(URLSchemeIntake, ALinkWaitingWhenTheIdleLimitRunsOutIsStillTaken)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"links.sock"_s);
    test::ManualWaits waits;
    VexlorURLSchemeIntake intake(path, firstEndsAtOnce(waits.gated()));
    std::vector<QUrl> received;
    QObject::connect(&intake, &VexlorURLSchemeIntake::urlReceived, [&](const QUrl &url) { received.push_back(url); });
    ASSERT_TRUE(intake.listen());

    // The whole message is sent before the intake's event loop has had a turn.
    QLocalSocket sender;
    connectNow(sender, path);
    const QUrl link(u"vexloros://github/callback?installation_id=7&state=s1"_s);
    sender.write("open " + link.toEncoded() + "\n");
    ASSERT_TRUE(sender.flush());
    ASSERT_EQ(sender.bytesToWrite(), 0);

    ASSERT_TRUE(waitUntil([&] { return sender.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(sender.readAll(), "ok\n");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(), link);
    // The unread message earned the connection another pause instead of its end.
    EXPECT_EQ(waits.gatedCount(), 1);
}

// The idle limit still ends a peer that says nothing, and one that stops halfway through its line
// once a whole limit has passed without a new byte.
TEST(URLSchemeIntake, APeerIsClosedOnceAWholeIdleLimitPassesWithoutANewByte)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"links.sock"_s);
    test::ManualWaits waits;
    VexlorURLSchemeIntake intake(path, waits.gated());
    int messages = 0;
    QObject::connect(&intake, &VexlorURLSchemeIntake::urlReceived, [&] { ++messages; });
    QObject::connect(&intake, &VexlorURLSchemeIntake::activationRequested, [&] { ++messages; });
    ASSERT_TRUE(intake.listen());

    for (const QByteArray &sent : {QByteArray(), QByteArray("open vexloros://session/sess_1")}) {
        SCOPED_TRACE(sent.isEmpty() ? "silent" : "half a line");
        const int asked = waits.gatedCount();
        QLocalSocket peer;
        connectNow(peer, path);
        ASSERT_TRUE(waitUntil([&] { return waits.gatedCount() == asked + 1; })) << "accepted, its limit running";
        if (!sent.isEmpty()) {
            peer.write(sent);
            ASSERT_TRUE(peer.flush());
            waits.releaseFirst();
            ASSERT_TRUE(waitUntil([&] { return waits.gatedCount() == asked + 2; })) << "a new byte, a new limit";
            EXPECT_EQ(peer.state(), QLocalSocket::ConnectedState);
        }
        waits.releaseFirst();
        ASSERT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_TRUE(peer.readAll().isEmpty());
        EXPECT_EQ(waits.pendingCount(), 0);
    }
    EXPECT_EQ(messages, 0);
}

// Nobody listening refuses at once, whatever the patience: no socket file yet, or a file that no
// process listens on (a socket an instance left behind).
TEST(URLSchemeIntake, NobodyListeningRefusesAtOnce)
{
    QTemporaryDir folder;
    const QString leftBehind = folder.filePath(u"left.sock"_s);
    QFile file(leftBehind);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString &path : {folder.filePath(u"none.sock"_s), leftBehind}) {
        SCOPED_TRACE(path.toStdString());
        // An hour's patience, and the test's own limit of seconds: only a refusal at once ends it.
        EXPECT_FALSE(runTask(VexlorURLSchemeIntake::forward(path, std::nullopt, std::chrono::hours(1))));
    }
}

TEST(URLSchemeIntake, SocketFileIsOpenToThisUserOnly)
{
    IntakeRig rig;
    ASSERT_TRUE(rig.intake.listen());
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFileInfo info(rig.path);
    ASSERT_TRUE(info.exists()) << "a file socket, not an abstract one";
    EXPECT_EQ(info.permissions() & others, QFile::Permissions{});
}

TEST(URLSchemeIntake, OnlyWellFormedLinksOfTheAppSchemeAreDelivered)
{
    IntakeRig rig;
    ASSERT_TRUE(rig.intake.listen());

    // Neither the app's scheme nor https: refused by the sender already, and by the intake when
    // sent raw.
    EXPECT_FALSE(runTask(VexlorURLSchemeIntake::forward(rig.path, QUrl(u"http://example.com/session/s"_s))));
    EXPECT_FALSE(runTask(VexlorURLSchemeIntake::forward(rig.path, QUrl(u"file:///etc/passwd"_s))));
    sendRaw(rig.path, "open file:///etc/passwd\n");
    sendRaw(rig.path, "open javascript:alert(1)\n");
    sendRaw(rig.path, "something else\n");
    sendRaw(rig.path, QByteArray(20 * 1024, 'a')); // oversized, never ends its line
    EXPECT_TRUE(rig.received.empty());
    EXPECT_EQ(rig.activations, 0);

    // The intake still serves after all that, the service's https links included.
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(rig.path, QUrl(u"vexloros://session/sess_1"_s))));
    const QUrl web(u"https://vexlor.example.com/session/sess_2"_s);
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(rig.path, web)));
    ASSERT_EQ(rig.received.size(), 2u);
    EXPECT_EQ(rig.received.back(), web);
}

TEST(URLSchemeIntake, ALiveInstanceKeepsTheDoorUntilItGoes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"links.sock"_s);
    auto first = std::make_unique<VexlorURLSchemeIntake>(path);
    int firstActivations = 0;
    QObject::connect(first.get(), &VexlorURLSchemeIntake::activationRequested, [&] { ++firstActivations; });
    ASSERT_EQ(first->claim(), VexlorURLSchemeIntake::Claim::owner);

    // Another start while the first is alive (here: in this very process): it may neither take
    // over nor remove the first one's socket.
    VexlorURLSchemeIntake second(path);
    EXPECT_EQ(second.claim(), VexlorURLSchemeIntake::Claim::taken);
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(path, std::nullopt)));
    EXPECT_EQ(firstActivations, 1) << "the first instance still owns the socket";

    // Once the first instance is gone, the waiting start becomes the instance.
    first.reset();
    EXPECT_EQ(second.claim(), VexlorURLSchemeIntake::Claim::owner);
    int secondActivations = 0;
    QObject::connect(&second, &VexlorURLSchemeIntake::activationRequested, [&] { ++secondActivations; });
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(path, std::nullopt)));
    EXPECT_EQ(secondActivations, 1);
}

TEST(URLSchemeIntake, ALockLeftByAProcessThatIsGoneIsTakenOver)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"links.sock"_s);
    // A process that has ended: its id names nobody now (or someone who is not this app).
    QProcess gone;
    gone.start(u"true"_s, {});
    ASSERT_TRUE(gone.waitForFinished(10000));
    const qint64 pid = gone.processId() ? gone.processId() : 999999;
    {
        QFile lock(VexlorURLSchemeIntake::lockPathFor(path));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        QFile socketFile(path);
        ASSERT_TRUE(socketFile.open(QIODevice::WriteOnly)); // and the socket file it left
    }
    VexlorURLSchemeIntake intake(path);
    EXPECT_EQ(intake.claim(), VexlorURLSchemeIntake::Claim::owner);
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(path, std::nullopt)));
}

TEST(URLSchemeIntake, ReplacesTheSocketFileOfAnInstanceThatDied)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"links.sock"_s);
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // what a crashed instance leaves behind
    }
    VexlorURLSchemeIntake intake(path);
    EXPECT_TRUE(intake.listen());
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(path, std::nullopt)));
}

TEST(URLSchemeIntake, LaunchLinkTable)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> link;
    };
    const std::vector<Case> cases = {
        {{u"vexloros"_s}, std::nullopt},
        {{u"vexloros"_s, u"-vexlor-deeplink"_s}, std::nullopt},
        {{u"vexloros"_s, u"-vexlor-deeplink"_s, u"vexloros://session/sess_1"_s}, u"vexloros://session/sess_1"_s},
        {{u"vexloros"_s, u"-vexlor-deeplink"_s, u"https://vexlor.example.com/session/sess_1"_s},
         u"https://vexlor.example.com/session/sess_1"_s},
        {{u"vexloros"_s, u"-vexlor-deeplink"_s, u"http://vexlor.example.com/session/sess_1"_s}, std::nullopt},
        {{u"vexloros"_s, u"-vexlor-deeplink"_s, u"file:///etc/passwd"_s}, std::nullopt},
        {{u"vexloros"_s, u"vexloros://session/sess_1"_s}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> link = VexlorURLSchemeIntake::launchLink(c.arguments);
        ASSERT_EQ(link.has_value(), c.link.has_value()) << c.arguments.join(u' ').toStdString();
        if (link) {
            EXPECT_EQ(link->toString(), *c.link);
        }
    }
}

// A message is taken whole or not at all: one up to the limit (its line break included) opens as
// sent; one byte more, or a link far longer, is refused without an answer and opens nothing,
// neither cut to the limit nor in part. The door still serves afterwards.
TEST(URLSchemeIntake, AMessageOverTheLimitIsRefusedWhole)
{
    IntakeRig rig;
    ASSERT_TRUE(rig.intake.listen());
    const QByteArray prefix = "open vexloros://session/";
    const auto message = [&](qsizetype total) -> QByteArray {
        return prefix + QByteArray(total - prefix.size() - 1, 'A') + '\n';
    };
    struct Case {
        qsizetype bytes;
        bool taken;
    };
    const qsizetype limit = VexlorURLSchemeIntake::maxMessageBytes;
    for (const Case &c : {Case{limit, true}, Case{limit + 1, false}, Case{9024, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.bytes);
        rig.received.clear();
        QLocalSocket socket;
        socket.connectToServer(rig.path);
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(message(c.bytes));
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_EQ(socket.readAll(), c.taken ? QByteArray("ok\n") : QByteArray());
        ASSERT_EQ(rig.received.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(QByteArray(rig.received.front().toEncoded() + '\n'), message(c.bytes).sliced(5));
        }
    }

    // The sender refuses such a link itself, and so does the launch argument.
    const QUrl longLink(u"vexloros://session/"_s + QString(9000, u'A'));
    EXPECT_FALSE(runTask(VexlorURLSchemeIntake::forward(rig.path, longLink)));
    EXPECT_FALSE(VexlorURLSchemeIntake::launchLink({u"vexloros"_s, u"-vexlor-deeplink"_s, longLink.toString()}));
    EXPECT_TRUE(rig.received.empty());
    EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(rig.path, QUrl(u"vexloros://session/sess_1"_s))));
    EXPECT_EQ(rig.received.size(), 1u);
}

// A lock nobody holds any more is cleared by the next start; one a live holder keeps is never
// taken, however it reads. (The real app's starts over such folders: tests/app/InstanceStartTest.)
TEST(URLSchemeIntake, ALockLeftBehindIsClearedAndAHeldOneNever)
{
    QProcess unrelated; // alive for the whole test, and not VexlorOS
    unrelated.start(u"sleep"_s, {u"600"_s});
    ASSERT_TRUE(unrelated.waitForStarted(10000));
    const QByteArray unrelatedPid = QByteArray::number(unrelated.processId());
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-60);
    struct Case {
        const char *name;
        QByteArray contents;
        QDateTime written;
        VexlorURLSchemeIntake::Claim claim;
    };
    const std::vector<Case> cases = {
        {"empty", {}, longAgo, VexlorURLSchemeIntake::Claim::owner},
        {"garbage", "\x89PNG\r\n\x1a\n\0\0", longAgo, VexlorURLSchemeIntake::Claim::owner},
        {"a process id and nothing after it", "12", longAgo, VexlorURLSchemeIntake::Claim::owner},
        {"a live process that is not VexlorOS",
         unrelatedPid + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n", QDateTime::currentDateTime(),
         VexlorURLSchemeIntake::Claim::owner},
        // A holder locks its file as it opens it: one nobody holds is free, however new.
        {"empty, just made", {}, QDateTime::currentDateTime(), VexlorURLSchemeIntake::Claim::owner},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"links.sock"_s);
        QFile lock(VexlorURLSchemeIntake::lockPathFor(path));
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        lock.write(c.contents);
        ASSERT_TRUE(lock.flush()); // before the time is set: a later write would set it anew
        ASSERT_TRUE(lock.setFileTime(c.written, QFileDevice::FileModificationTime));
        lock.close();
        VexlorURLSchemeIntake intake(path);
        EXPECT_EQ(intake.claim(), c.claim);
        EXPECT_EQ(intake.isListening(), c.claim == VexlorURLSchemeIntake::Claim::owner);
    }

    // Held by a live process that has no door yet (here this one, which is not VexlorOS either):
    // its lock on the file keeps it, whatever the file says.
    QTemporaryDir folder;
    const QString path = folder.filePath(u"links.sock"_s);
    QLockFile held(VexlorURLSchemeIntake::lockPathFor(path));
    ASSERT_TRUE(held.tryLock(0));
    {
        QFile lock(VexlorURLSchemeIntake::lockPathFor(path));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(lock.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    VexlorURLSchemeIntake intake(path);
    EXPECT_EQ(intake.claim(), VexlorURLSchemeIntake::Claim::taken);
    EXPECT_TRUE(QFile::exists(VexlorURLSchemeIntake::lockPathFor(path)));
    unrelated.kill();
    unrelated.waitForFinished(10000);
}

namespace {

// What one case leaves at the lock's and the socket's paths, and what the test keeps for it.
struct Paths {
    QTemporaryDir scratch;
    QString folder = scratch.filePath(u"run"_s);
    QString socket = folder + u"/links.sock"_s;
    QString lock = VexlorURLSchemeIntake::lockPathFor(socket);
    std::vector<std::unique_ptr<QObject>> kept; // held locks, listening servers
    std::unique_ptr<QLockFile> held;

    Paths()
    {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~Paths()
    {
        // Writable again, so that the scratch folder can go.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static QByteArray encoded(const QString &path) { return QFile::encodeName(path); }
    void file(const QString &path, const QByteArray &bytes = "999999\nvexloros\nelsewhere\n") const
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    void holdLock()
    {
        held = std::make_unique<QLockFile>(lock);
        ASSERT_TRUE(held->tryLock(0));
    }
    void pipe(const QString &path) const { ASSERT_EQ(::mkfifo(encoded(path).constData(), 0600), 0); }
    void socketFile(const QString &path) const
    {
        // A socket file nobody listens on any more.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, encoded(path).constData(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    void link(const QString &target, const QString &path) const
    {
        ASSERT_EQ(::symlink(encoded(target).constData(), encoded(path).constData()), 0);
    }
    void mode(const QString &path, mode_t mode) const { ASSERT_EQ(::chmod(encoded(path).constData(), mode), 0); }
    void otherUser(const QString &path) const { ASSERT_EQ(::chown(encoded(path).constData(), 65534, 65534), 0); }
    // Nobody holds the lock file (or there is none).
    bool isFree() const
    {
        const int fd = ::open(encoded(lock).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
    bool isKind(const QString &path, mode_t kind) const
    {
        struct stat status {};
        return ::lstat(encoded(path).constData(), &status) == 0 && (status.st_mode & S_IFMT) == kind;
    }
};

} // namespace

// Whatever is at the lock's path or at the socket's, a start knows at once whether it is the
// running instance, hands over to one that holds the lock, or says in plain words what stands in
// the way (and what to remove) — never that an instance runs where none does, and never waiting
// (a pipe at the lock's path once stopped every start for good). Nothing is followed through a
// link. Run as a user without privileges would: permissions hold.
TEST(URLSchemeIntake, EveryKindOfThingAtTheLockOrTheSocketPath)
{
    using Claim = VexlorURLSchemeIntake::Claim;
    struct Case {
        const char *name;
        std::function<void(Paths &)> prepare;
        Claim claim;
        // Texts the failure names; empty for a claim that did not fail.
        std::vector<QString> (*says)(const Paths &) = nullptr;
        // What stays: checked after the claim.
        std::function<void(const Paths &)> after = nullptr;
        bool needsRoot = false; // to make something of another user
    };
    const auto naming = [](const Paths &p) { return std::vector<QString>{p.lock, u"remove it"_s}; };
    const auto namingSocket = [](const Paths &p) { return std::vector<QString>{p.socket, u"remove it"_s}; };
    const auto namingFolder = [](const Paths &p) { return std::vector<QString>{p.folder}; };
    const std::vector<Case> cases = {
        {"nothing", [](Paths &) {}, Claim::owner},
        {"a lock nobody holds", [](Paths &p) { p.file(p.lock); }, Claim::owner},
        {"an empty lock nobody holds", [](Paths &p) { p.file(p.lock, {}); }, Claim::owner},
        {"a lock another process holds", [](Paths &p) { p.holdLock(); }, Claim::taken, nullptr,
         [](const Paths &p) { EXPECT_FALSE(QFile::exists(p.socket)); }},
        {"an unreadable lock nobody holds",
         [](Paths &p) {
             p.file(p.lock);
             p.mode(p.lock, 0);
         },
         Claim::owner},
        {"an unreadable lock another process holds",
         [](Paths &p) {
             p.holdLock();
             p.mode(p.lock, 0);
         },
         Claim::taken},
        {"a lock of another user",
         [](Paths &p) {
             p.file(p.lock);
             p.otherUser(p.lock);
         },
         Claim::failed, naming, [](const Paths &p) { EXPECT_TRUE(p.isKind(p.lock, S_IFREG)); }, true},
        {"a pipe", [](Paths &p) { p.pipe(p.lock); }, Claim::owner},
        {"a socket", [](Paths &p) { p.socketFile(p.lock); }, Claim::owner},
        {"a link to a lock another process holds",
         [](Paths &p) {
             p.lock = p.folder + u"/elsewhere.lock"_s;
             p.holdLock();
             p.lock = VexlorURLSchemeIntake::lockPathFor(p.socket);
             p.link(p.folder + u"/elsewhere.lock"_s, p.lock);
         },
         Claim::owner, nullptr,
         [](const Paths &p) {
             EXPECT_TRUE(p.isKind(p.folder + u"/elsewhere.lock"_s, S_IFREG)) << "the link's target stays";
         }},
        {"a dangling link", [](Paths &p) { p.link(p.folder + u"/nowhere"_s, p.lock); }, Claim::owner, nullptr,
         [](const Paths &p) { EXPECT_FALSE(QFile::exists(p.folder + u"/nowhere"_s)) << "not made through it"; }},
        {"an empty folder", [](Paths &p) { QDir().mkpath(p.lock); }, Claim::owner},
        {"a folder with a file in it",
         [](Paths &p) {
             QDir().mkpath(p.lock);
             p.file(p.lock + u"/kept.txt"_s, "mine");
         },
         Claim::failed, naming, [](const Paths &p) { EXPECT_TRUE(QFile::exists(p.lock + u"/kept.txt"_s)); }},
        {"a read-only folder", [](Paths &p) { p.mode(p.folder, 0500); }, Claim::failed, namingFolder},
        {"a read-only folder with the lock of a process that is gone",
         [](Paths &p) {
             p.file(p.lock);
             p.mode(p.folder, 0500);
         },
         Claim::failed, [](const Paths &p) { return std::vector<QString>{p.socket}; },
         [](const Paths &p) { EXPECT_TRUE(p.isFree()) << "let go of"; }},
        {"a folder of another user",
         [](Paths &p) {
             p.mode(p.folder, 0755);
             p.otherUser(p.folder);
         },
         Claim::failed, namingFolder, nullptr, true},
        // The socket's path, the lock being free.
        {"a socket an instance that is gone left", [](Paths &p) { p.socketFile(p.socket); }, Claim::owner},
        {"a file at the socket's path", [](Paths &p) { p.file(p.socket); }, Claim::owner},
        {"a pipe at the socket's path", [](Paths &p) { p.pipe(p.socket); }, Claim::owner},
        {"a link at the socket's path to another program's socket",
         [](Paths &p) {
             auto other = std::make_unique<QLocalServer>();
             ASSERT_TRUE(other->listen(p.folder + u"/other.sock"_s));
             p.kept.push_back(std::move(other));
             p.link(p.folder + u"/other.sock"_s, p.socket);
         },
         Claim::owner, nullptr,
         [](const Paths &p) { EXPECT_TRUE(p.isKind(p.folder + u"/other.sock"_s, S_IFSOCK)) << "left alone"; }},
        {"a dangling link at the socket's path", [](Paths &p) { p.link(p.folder + u"/gone.sock"_s, p.socket); },
         Claim::owner},
        {"an empty folder at the socket's path", [](Paths &p) { QDir().mkpath(p.socket); }, Claim::owner},
        {"a folder with a file in it at the socket's path",
         [](Paths &p) {
             QDir().mkpath(p.socket);
             p.file(p.socket + u"/kept.txt"_s, "mine");
         },
         Claim::failed, namingSocket,
         [](const Paths &p) {
             EXPECT_TRUE(QFile::exists(p.socket + u"/kept.txt"_s));
             EXPECT_TRUE(p.isFree()) << "let go of";
         }},
        // Only the lock says that an instance runs: whatever listens at the socket's path while
        // the lock is free is named and left alone, and gets no links.
        {"another program listening at the socket's path",
         [](Paths &p) {
             auto other = std::make_unique<QLocalServer>();
             ASSERT_TRUE(other->listen(p.socket));
             p.kept.push_back(std::move(other));
         },
         Claim::failed,
         [](const Paths &p) {
             return std::vector<QString>{p.socket, u"another program"_s};
         },
         [](const Paths &p) {
             EXPECT_TRUE(InstanceLock::socketAnswers(p.socket)) << "its door stays";
             EXPECT_TRUE(p.isFree()) << "let go of";
         }},
        {"a running instance whose lock file was removed",
         [](Paths &p) {
             auto running = std::make_unique<VexlorURLSchemeIntake>(p.socket);
             ASSERT_EQ(running->claim(), Claim::owner);
             ASSERT_TRUE(QFile::remove(p.lock));
             p.kept.push_back(std::move(running));
         },
         Claim::failed, [](const Paths &p) { return std::vector<QString>{p.socket}; },
         [](const Paths &p) {
             EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(p.socket, std::nullopt))) << "its door stays";
             EXPECT_TRUE(p.isFree()) << "let go of";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !AsPlainUser::isRoot())
            continue; // things of another user can only be made as root
        Paths paths;
        c.prepare(paths);
        if (testing::Test::HasFatalFailure())
            return;

        // A claim that waits is a failure: the watchdog opens every pipe for writing, which ends
        // any wait on them, and says so.
        test::Latch claimed;
        std::atomic<bool> stuck = false;
        std::thread watchdog([&] {
            if (claimed.wait(std::chrono::seconds(30)))
                return;
            stuck = true;
            for (const QString &path : {paths.lock, paths.socket})
                ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
        });
        auto intake = std::make_unique<VexlorURLSchemeIntake>(paths.socket);
        Claim claim = Claim::failed;
        {
            AsPlainUser plain;
            claim = intake->claim();
        }
        claimed.open();
        watchdog.join();
        EXPECT_FALSE(stuck) << "the claim waited";
        EXPECT_EQ(claim, c.claim);
        EXPECT_EQ(intake->isListening(), c.claim == Claim::owner);
        if (c.claim == Claim::owner) {
            EXPECT_TRUE(paths.isKind(paths.lock, S_IFREG));
            EXPECT_TRUE(paths.isKind(paths.socket, S_IFSOCK));
            EXPECT_TRUE(runTask(VexlorURLSchemeIntake::forward(paths.socket, std::nullopt)));
        }
        const QString failure = intake->failure();
        if (c.says) {
            for (const QString &text : c.says(paths)) {
                EXPECT_TRUE(failure.contains(text)) << failure.toStdString() << " names no " << text.toStdString();
            }
        } else {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        }
        if (c.after)
            c.after(paths);
        intake.reset();
        if (c.claim == Claim::owner) {
            EXPECT_FALSE(QFile::exists(paths.lock)) << "the lock goes with its holder";
        }
    }
}
