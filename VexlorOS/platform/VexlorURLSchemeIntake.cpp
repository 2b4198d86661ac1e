#include "VexlorOS/platform/VexlorURLSchemeIntake.h"

#include "VexlorOS/platform/InstanceLock.h"
#include "VexlorOS/platform/PlatformLogging.h"
#include "VexlorOS/platform/async/Detached.h"

#include <QCoroLocalSocket>
#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// One message per connection: "open <url>\n" or "activate\n", answered with "ok\n".
const QByteArray openPrefix = QByteArrayLiteral("open ");
const QByteArray activateMessage = QByteArrayLiteral("activate");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");

// What the peer has sent that this process has not read yet: it waits in the kernel until the
// event loop comes round to the socket.
qint64 unreadBytes(const QLocalSocket *socket)
{
    int queued = 0;
    if (::ioctl(static_cast<int>(socket->socketDescriptor()), FIONREAD, &queued) != 0)
        return 0;
    return queued;
}

// Why no socket could be made at `path`: Qt words the system's error poorly (a read-only folder
// reads "Unknown error"), so the folder is asked first.
QString whyNoSocket(const QString &path, const QString &fromQt)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return u"cannot make the link socket "_s + path + u": "_s +
               QString::fromLocal8Bit(std::system_category().message(errno));
    return u"cannot listen on "_s + path + u": "_s + fromQt;
}

} // namespace

bool VexlorURLSchemeIntake::isAcceptedLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme.compare(VexlorURLSchemeIntake::scheme(), Qt::CaseInsensitive) == 0)
        return true;
    return scheme.compare(u"https"_s, Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

QString VexlorURLSchemeIntake::scheme()
{
    return u"vexloros"_s;
}

QString VexlorURLSchemeIntake::defaultSocketPath()
{
    // Qt gives $XDG_RUNTIME_DIR when it is set and private to this user, else a private folder of
    // its own under the temporary folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(u"dev.vexlor.VexlorOS.sock"_s);
}

VexlorURLSchemeIntake::VexlorURLSchemeIntake(QString socketPath, IntervalWait wait, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_wait(std::move(wait))
{
}

VexlorURLSchemeIntake::~VexlorURLSchemeIntake()
{
    if (m_server)
        m_server->close(); // removes the socket file, so the next start does not find a dead door
    // m_lock unlocks as it goes, after the socket is gone.
}

QString VexlorURLSchemeIntake::lockPathFor(const QString &socketPath)
{
    return socketPath + u".lock"_s;
}

VexlorURLSchemeIntake::Claim VexlorURLSchemeIntake::claim()
{
    if (isListening())
        return Claim::owner;
    m_failure.clear();
    if (!m_lock)
        m_lock = std::make_unique<InstanceLock>(lockPathFor(m_socketPath));
    if (!m_lock->isLocked()) {
        switch (m_lock->tryLock()) {
        case InstanceLock::Result::held:
            break;
        case InstanceLock::Result::taken:
            return Claim::taken;
        case InstanceLock::Result::failed:
            m_failure = m_lock->failure();
            return Claim::failed;
        }
        // Free, yet something answers at the door: only the lock says that an instance runs, so
        // this is another program (or an instance whose lock file was removed by hand), whose
        // door it is not ours to take or to hand links to. It is left as it is, and named.
        if (InstanceLock::socketAnswers(m_socketPath)) {
            m_failure = u"another program listens at "_s + m_socketPath +
                        u", where the link socket belongs: it is left as it is"_s;
            m_lock->unlock(); // let a later start look again
            return Claim::failed;
        }
    }

    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &VexlorURLSchemeIntake::accept);
    }
    // Holding the lock, whatever is at the socket's path was left there by an instance that has
    // gone, or put there by something else: made room for, a folder with files in it excepted.
    const InstanceLock::Cleared cleared = InstanceLock::clearPath(m_socketPath, false, u"the link socket"_s);
    if (!cleared.failure && !cleared.busy && m_server->listen(m_socketPath))
        return Claim::owner;
    m_failure = cleared.failure.value_or(whyNoSocket(m_socketPath, m_server->errorString()));
    m_lock->unlock(); // let another start try
    return Claim::failed;
}

bool VexlorURLSchemeIntake::isListening() const
{
    return m_server && m_server->isListening();
}

void VexlorURLSchemeIntake::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        startDetached(closeWhenIdle(socket, m_wait), lcPlatform(), "link socket idle limit");
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

QCoro::Task<> VexlorURLSchemeIntake::closeWhenIdle(QPointer<QLocalSocket> socket, IntervalWait wait)
{
    // A peer that connects and says nothing does not keep its connection for ever. The limit
    // counts from the last byte the peer sent, not from the accept: a window still building its
    // first screens may be busy past the limit right after accepting, and the message that
    // arrived meanwhile must be read, not dropped with the connection (its sender would see the
    // door close without an answer).
    CancelToken gone;
    QObject::connect(socket.data(), &QObject::destroyed, gone.state(), [gone] { gone.cancel(); });
    // Everything received and not yet taken as a message, read or not: it only grows until the
    // message is complete, when the connection ends.
    const auto received = [](const QLocalSocket *peer) { return peer->bytesAvailable() + unreadBytes(peer); };
    qint64 seen = received(socket);
    for (;;) {
        const bool ranOut = co_await waitOut(wait, idleLimit, gone);
        if (!ranOut || !socket || socket->state() != QLocalSocket::ConnectedState)
            co_return;
        // Bytes this process has not yet had a turn to read keep the connection too.
        const qint64 now = received(socket);
        if (now == seen && unreadBytes(socket) == 0) {
            socket->abort();
            co_return;
        }
        seen = now;
    }
}

void VexlorURLSchemeIntake::readFrom(QLocalSocket *socket)
{
    const Frame frame = frameMessage(socket->peek(maxMessageBytes));
    if (frame.state == Frame::State::incomplete)
        return;
    socket->disconnect(this); // one message per connection
    if (frame.state == Frame::State::tooLong) {
        // Refused whole, unanswered: a cut-off link would open something nobody sent.
        socket->abort();
        return;
    }
    socket->skip(frame.line.size() + 1);
    socket->write(acknowledgement);
    socket->disconnectFromServer();

    const std::optional<Message> message = parseMessage(frame.line.trimmed());
    if (!message)
        return;
    if (message->link)
        Q_EMIT urlReceived(*message->link);
    else
        Q_EMIT activationRequested();
}

VexlorURLSchemeIntake::Frame VexlorURLSchemeIntake::frameMessage(QByteArrayView received)
{
    const qsizetype end = received.first(std::min(received.size(), maxMessageBytes)).indexOf('\n');
    if (end >= 0)
        return {Frame::State::complete, received.first(end).toByteArray()};
    // No line break within the limit: whatever follows, the message is over it.
    return {received.size() >= maxMessageBytes ? Frame::State::tooLong : Frame::State::incomplete, {}};
}

QByteArray VexlorURLSchemeIntake::messageFor(const std::optional<QUrl> &url)
{
    QByteArray message = activateMessage;
    if (url) {
        if (!isAcceptedLink(*url))
            return {};
        message = openPrefix + url->toEncoded();
    }
    message += '\n';
    if (message.size() > maxMessageBytes)
        return {};
    return message;
}

std::optional<VexlorURLSchemeIntake::Message> VexlorURLSchemeIntake::parseMessage(QByteArrayView line)
{
    if (line == activateMessage)
        return Message{};
    if (!line.startsWith(openPrefix))
        return std::nullopt;
    const QUrl url(QString::fromUtf8(line.sliced(openPrefix.size())), QUrl::StrictMode);
    if (!isAcceptedLink(url))
        return std::nullopt;
    return Message{url};
}

QCoro::Task<bool> VexlorURLSchemeIntake::connectTo(QLocalSocket &socket, const QString &socketPath,
                                                   std::chrono::milliseconds timeout)
{
    // A door that is not open yet (no socket file, or nobody listening: the running instance holds
    // the lock but is still starting) refuses at once. Say so at once, so the caller can ask again
    // shortly: waiting out `timeout` for a connection that cannot come would spend a starting
    // instance's whole patience on one refusal. Only a connection still being made is waited for.
    QElapsedTimer waited;
    waited.start();
    socket.connectToServer(socketPath, QIODevice::ReadWrite);
    while (socket.state() == QLocalSocket::ConnectingState) {
        const std::chrono::milliseconds left{timeout.count() - waited.elapsed()};
        if (left.count() <= 0)
            break;
        const auto changed = co_await qCoro(&socket, &QLocalSocket::stateChanged, left);
        if (!changed)
            break;
    }
    co_return socket.state() == QLocalSocket::ConnectedState;
}

QCoro::Task<bool> VexlorURLSchemeIntake::forward(QString socketPath, std::optional<QUrl> url,
                                                 std::chrono::milliseconds timeout)
{
    const QByteArray message = messageFor(url);
    if (message.isEmpty())
        co_return false;

    auto socket = std::make_unique<QLocalSocket>();
    if (!co_await connectTo(*socket, socketPath, timeout))
        co_return false;
    socket->write(message);
    // The running instance answers once it has read the whole message, then closes.
    co_await qCoro(socket.get()).waitForDisconnected(timeout);
    co_return socket->readAll().startsWith(acknowledgement.trimmed());
}

std::optional<QUrl> VexlorURLSchemeIntake::launchLink(const QStringList &arguments)
{
    const qsizetype index = arguments.indexOf(u"-vexlor-deeplink"_s);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    const QUrl url(arguments.at(index + 1), QUrl::StrictMode);
    // One the socket would refuse is refused here too, whichever process ends up opening it.
    if (messageFor(url).isEmpty())
        return std::nullopt;
    return url;
}

} // namespace vexlor

#include "moc_VexlorURLSchemeIntake.cpp"
