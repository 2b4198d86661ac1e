#pragma once

#include <QByteArrayView>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vexlor {

// The running app's door for links of its `vexloros:` scheme. The desktop starts a second process
// for each link it opens; that process hands the link (or, without one, a plain "show yourself")
// to the running instance over a local socket and exits.
//
// The socket is a file in the user's runtime folder (`$XDG_RUNTIME_DIR`, mode 0700) and is itself
// open to this user only. An abstract-namespace socket would have no permissions at all and take
// links from every local user.
class VexlorURLSchemeIntake : public QObject {
    Q_OBJECT
public:
    // The scheme of the app's own links.
    static QString scheme();
    // The socket's path: "dev.vexlor.VexlorOS.sock" in the user's runtime folder.
    static QString defaultSocketPath();

    explicit VexlorURLSchemeIntake(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~VexlorURLSchemeIntake() override;

    // Makes this process the running instance. A socket file left behind by an instance that died
    // is replaced; call it only after forward() found nobody listening. False when listening failed.
    bool listen();
    bool isListening() const;
    QString socketPath() const { return m_socketPath; }

    // Hands `url` (without one: an activation) to the instance listening at `socketPath`. True when
    // that instance took it; false when none answered within `timeout`.
    static QCoro::Task<bool> forward(QString socketPath, std::optional<QUrl> url,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds{1000});

    // Reads the link given with "-vexlor-deeplink <url>" on the command line, if any.
    static std::optional<QUrl> launchLink(const QStringList &arguments);

    // One message on the socket, its line break removed: a link of the app's scheme to open, or
    // an activation; nothing for anything else.
    struct Message {
        std::optional<QUrl> link; // absent: an activation
    };
    static std::optional<Message> parseMessage(QByteArrayView line);

Q_SIGNALS:
    // A link of the app's scheme arrived from another process.
    void urlReceived(const QUrl &url);
    // Another start of the app asked this one to come forward.
    void activationRequested();

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};

} // namespace vexlor
