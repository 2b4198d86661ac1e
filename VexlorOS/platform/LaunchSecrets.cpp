#include "VexlorOS/platform/LaunchSecrets.h"

#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace vexlor::LaunchSecrets {

namespace {

struct Kept {
    std::mutex lock;
    QProcessEnvironment values;
};

Kept &kept()
{
    static Kept instance;
    return instance;
}

// Names the descriptor the first process handed the credentials over on; the start it became
// reads them from there. Only a number: it says nothing a reader of the environment could use.
constexpr const char *handOverVariable = "VEXLOR_LAUNCH_SECRETS_FD";

bool isCredential(const char *entry)
{
    for (const QString &name : variables()) {
        const QByteArray encoded = name.toLatin1();
        if (std::strncmp(entry, encoded.constData(), size_t(encoded.size())) == 0 && entry[encoded.size()] == '=')
            return true;
    }
    return false;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        written += put;
    }
    return true;
}

// Takes the credentials from the descriptor the first process wrote them to ("NAME=value", each
// ended by a zero byte), and closes it: nothing of them is left readable from outside.
void takeHandedOver(Kept &store)
{
    const QByteArray named = qgetenv(handOverVariable);
    qunsetenv(handOverVariable);
    bool ok = false;
    const int fd = named.toInt(&ok);
    // Only the pipe the first process made (never one of the standard streams).
    struct stat status {};
    if (!ok || fd <= STDERR_FILENO || ::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    QByteArray received;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(chunk, got);
    }
    ::close(fd);
    for (const QByteArray &entry : received.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals <= 0)
            continue;
        const QString name = QString::fromLatin1(entry.first(equals));
        if (variables().contains(name))
            store.values.insert(name, QString::fromLocal8Bit(entry.sliced(equals + 1)));
    }
    std::memset(received.data(), 0, size_t(received.size()));
}

} // namespace

QStringList variables()
{
    return {u"VEXLOR_DEPLOYMENT_PROOF"_s, u"VEXLOR_MODEL_KEY"_s};
}

void restartWithoutThem(char **argv)
{
    if (qEnvironmentVariableIsSet(handOverVariable))
        return; // this is the start that took them over
    QByteArray payload;
    std::vector<char *> others;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (isCredential(*entry))
            payload.append(*entry).append('\0');
        else
            others.push_back(*entry);
    }
    if (payload.isEmpty())
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    // Written whole before the new program runs, so the pipe must hold it all.
    if (::fcntl(ends[1], F_GETPIPE_SZ) < payload.size())
        ::fcntl(ends[1], F_SETPIPE_SZ, int(payload.size()));
    const bool handed = ::fcntl(ends[1], F_GETPIPE_SZ) >= payload.size() && writeAll(ends[1], payload);
    std::memset(payload.data(), 0, size_t(payload.size()));
    ::close(ends[1]);
    // The reading end goes over to the new program; nothing else does.
    if (!handed || ::fcntl(ends[0], F_SETFD, 0) != 0) {
        ::close(ends[0]);
        return;
    }
    const QByteArray marker = QByteArray(handOverVariable) + '=' + QByteArray::number(ends[0]);
    others.push_back(const_cast<char *>(marker.constData()));
    others.push_back(nullptr);
    // The same program, arguments and process id; only the environment it starts with differs.
    // The program's own path, not /proc/self/exe: the kernel names a process after the file it
    // runs, and "exe" is what task managers and `ps` would show.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        self[length] = '\0';
        ::execve(self, argv, others.data());
    }
    ::execve("/proc/self/exe", argv, others.data());
    // Not started again: the credentials stay in this process's first environment, and only leave
    // what children inherit.
    ::close(ends[0]);
}

void withdrawFromEnvironment()
{
    Kept &store = kept();
    std::lock_guard hold(store.lock);
    if (qEnvironmentVariableIsSet(handOverVariable))
        takeHandedOver(store);
    for (const QString &name : variables()) {
        const QByteArray encoded = name.toLatin1();
        if (!qEnvironmentVariableIsSet(encoded.constData()))
            continue;
        store.values.insert(name, qEnvironmentVariable(encoded.constData()));
        qunsetenv(encoded.constData());
    }
}

QProcessEnvironment withdrawn()
{
    Kept &store = kept();
    std::lock_guard hold(store.lock);
    return store.values;
}

} // namespace vexlor::LaunchSecrets
