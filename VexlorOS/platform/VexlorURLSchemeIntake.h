#pragma once

#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <QByteArrayView>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vexlor {

class InstanceLock;

// The running app's door for its links: those of its `vexloros:` scheme and the service's https
// links. The desktop starts a second process for each link it opens; that process hands the link
// (or, without one, a plain "show yourself") to the running instance over a local socket and exits.
//
// The socket is a file in the user's runtime folder (`$XDG_RUNTIME_DIR`, mode 0700) and is itself
// open to this user only. An abstract-namespace socket would have no permissions at all and take
// links from every local user.
//
// Which process is the running instance is decided by a lock file beside the socket, never by
// whether the socket answers in time: a lock held by a live process cannot be taken over, however
// busy that process is, and only the lock's holder may replace a socket file.
class VexlorURLSchemeIntake : public QObject {
    Q_OBJECT
public:
    // The scheme of the app's own links.
    static QString scheme();
    // The socket's path: "dev.vexlor.VexlorOS.sock" in the user's runtime folder.
    static QString defaultSocketPath();

    // The longest message the socket takes, its line break included. A longer one is refused whole.
    static constexpr qsizetype maxMessageBytes = 8 * 1024;
    // How long a connection may go without anything new from its peer before it is closed.
    static constexpr std::chrono::milliseconds idleLimit{2000};

    // `wait` waits out the idle limit of each connection.
    explicit VexlorURLSchemeIntake(QString socketPath = defaultSocketPath(), IntervalWait wait = &sleepFor,
                                   QObject *parent = nullptr);
    ~VexlorURLSchemeIntake() override;

    enum class Claim {
        owner,  // this process is the running instance and listens
        taken,  // a live process holds the lock: hand links to it
        failed, // no lock or no socket could be made here: run without a door
    };
    // Tries to make this process the running instance, without waiting: takes the lock (one left
    // by a process that is gone counts as free), replaces a socket file its last holder left behind,
    // and listens. Only a live holder of the lock is another instance: a program that listens at
    // the socket's path while the lock is free is left alone, and the claim fails naming it.
    Claim claim();
    // Why the last claim() failed, in plain words naming what to remove where that helps.
    QString failure() const { return m_failure; }
    // claim() for callers that only need to know whether this process now listens.
    bool listen() { return claim() == Claim::owner; }
    bool isListening() const;
    QString socketPath() const { return m_socketPath; }
    // The lock file that decides who the running instance is.
    static QString lockPathFor(const QString &socketPath);

    // Hands `url` (without one: an activation) to the instance listening at `socketPath`. True when
    // that instance took it; false when none was listening or it did not answer within `timeout`.
    static QCoro::Task<bool> forward(QString socketPath, std::optional<QUrl> url,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds{1000});

    // Reads the link given with "-vexlor-deeplink <url>" on the command line, if any: an accepted
    // link whose message fits the socket's limit.
    static std::optional<QUrl> launchLink(const QStringList &arguments);
    // A link this door carries: one of the app's scheme, or an https link of the service.
    static bool isAcceptedLink(const QUrl &url);

    // One message on the socket, its line break removed: an accepted link to open, or an
    // activation; nothing for anything else.
    struct Message {
        std::optional<QUrl> link; // absent: an activation
    };
    static std::optional<Message> parseMessage(QByteArrayView line);

    // What the bytes received on a connection so far come to: a whole line (its break removed),
    // not yet a line, or a message over the limit.
    struct Frame {
        enum class State { incomplete, complete, tooLong };
        State state = State::incomplete;
        QByteArray line;
    };
    static Frame frameMessage(QByteArrayView received);
    // The message that hands `url` over (without one: an activation), its line break included;
    // empty when the link is not accepted or the message would be over the limit.
    static QByteArray messageFor(const std::optional<QUrl> &url);

Q_SIGNALS:
    // A link of the app's scheme arrived from another process.
    void urlReceived(const QUrl &url);
    // Another start of the app asked this one to come forward.
    void activationRequested();

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    static QCoro::Task<> closeWhenIdle(QPointer<QLocalSocket> socket, IntervalWait wait);
    // Connects `socket` to `socketPath`: true once connected, false at once when refused, or when
    // still connecting after `timeout`.
    static QCoro::Task<bool> connectTo(QLocalSocket &socket, const QString &socketPath,
                                       std::chrono::milliseconds timeout);

    QString m_socketPath;
    IntervalWait m_wait;
    std::unique_ptr<InstanceLock> m_lock;
    QString m_failure;
    QLocalServer *m_server = nullptr;
};

} // namespace vexlor
