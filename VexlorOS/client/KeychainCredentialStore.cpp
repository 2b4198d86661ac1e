#include "VexlorOS/client/KeychainCredentialStore.h"

#include "VexlorOS/client/ClientLogging.h"
#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/platform/async/Detached.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <QCoroSignal>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The application's id in reverse-DNS form, as desktop files and D-Bus names use it.
constexpr auto applicationId = u"dev.vexlor.VexlorOS";

// Jobs are owned here (not auto-deleted), so the finished job can still be asked for its result.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template <class Job> using JobPtr = std::unique_ptr<Job, JobDeleter>;

template <class Job> JobPtr<Job> makeJob(const QString &service, const QString &account)
{
    JobPtr<Job> job(new Job(service));
    job->setAutoDelete(false);
    // Never keep a credential in a plaintext file when no keychain is available.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Starts the job and resumes when it has finished, without blocking the thread.
QCoro::Task<> run(QKeychain::Job *job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

// Whether the Secret Service still holds the item of `account`, locked or not; absent when it
// cannot say (no Secret Service on the session bus, or another keychain backend). The attributes
// are the ones QtKeychain gives its items.
QCoro::Task<std::optional<bool>> secretServiceHolds(QString service, QString account)
{
    using Attributes = QMap<QString, QString>;
    static const bool registered = (qDBusRegisterMetaType<Attributes>(), true);
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                         u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
    search << QVariant::fromValue(
        Attributes{{u"xdg:schema"_s, u"org.qt.keychain"_s}, {u"server"_s, service}, {u"user"_s, account}});
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(search));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found = watcher;
    if (found.isError())
        co_return std::nullopt;
    // Unlocked items, then locked ones.
    co_return !found.argumentAt<0>().isEmpty() || !found.argumentAt<1>().isEmpty();
}

} // namespace

QString KeychainCredentialStore::liveService()
{
    return QString::fromUtf16(applicationId) + u".credentials"_s;
}

QCoro::Task<std::shared_ptr<KeychainCredentialStore>> KeychainCredentialStore::open(QString service, EntryReader reader)
{
    auto state = std::make_shared<State>();
    state->service = service;
    state->reader = reader ? std::move(reader) : EntryReader(&KeychainCredentialStore::readEntry);
    for (const QString &account : {CredentialAccount::modelKey(), CredentialAccount::deploymentProof()}) {
        Entry entry = co_await state->reader(service, account);
        std::lock_guard hold(state->lock);
        state->entries[account] = std::move(entry);
    }
    co_return std::shared_ptr<KeychainCredentialStore>(new KeychainCredentialStore(std::move(state)));
}

QCoro::Task<KeychainCredentialStore::Entry> KeychainCredentialStore::readEntry(QString service, QString account)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError: {
        // Bytes that are not valid UTF-8 read as no credential rather than as a failure.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(job->binaryData());
        if (decoder.hasError())
            co_return Entry{};
        co_return Entry{std::move(text), std::nullopt};
    }
    case QKeychain::EntryNotFound:
        co_return Entry{};
    default:
        co_return Entry{std::nullopt, qint32(job->error())};
    }
}

std::optional<QString> KeychainCredentialStore::read(const QString &account) const
{
    std::lock_guard hold(m_state->lock);
    const auto entry = m_state->entries.find(account);
    if (entry == m_state->entries.end())
        return std::nullopt;
    if (entry->second.readFailure) {
        reread(m_state, account);
        throw CredentialStoreError::unexpectedStatus(*entry->second.readFailure);
    }
    return entry->second.value;
}

void KeychainCredentialStore::reread(const std::shared_ptr<State> &state, const QString &account)
{
    // Called with the lock held.
    if (!state->rereading.insert(account).second)
        return;
    // Reads may come from any thread; the keychain is asked from the application's thread.
    QObject *app = QCoreApplication::instance();
    if (!app) {
        state->rereading.erase(account);
        return;
    }
    QMetaObject::invokeMethod(
        app, [state, account] { startDetached(rereadTask(state, account), lcClient(), "keychain read"); },
        Qt::QueuedConnection);
}

QCoro::Task<> KeychainCredentialStore::rereadTask(std::shared_ptr<State> state, QString account)
{
    Entry entry;
    try {
        entry = co_await state->reader(state->service, account);
    } catch (...) {
        std::lock_guard hold(state->lock);
        state->rereading.erase(account);
        throw; // logged by the detached-task helper
    }
    std::lock_guard hold(state->lock);
    state->rereading.erase(account);
    Entry &current = state->entries[account];
    // A save that succeeded meanwhile knows better than this read.
    if (current.readFailure)
        current = std::move(entry);
}

QCoro::Task<> KeychainCredentialStore::write(std::shared_ptr<State> state, QString account,
                                             std::optional<QString> value)
{
    if (!value || value->isEmpty()) {
        co_await remove(std::move(state), std::move(account));
        co_return;
    }
    // One write replaces the stored item in place. Deleting first would lose the stored credential
    // whenever the write then failed.
    auto job = makeJob<QKeychain::WritePasswordJob>(state->service, account);
    job->setTextData(*value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw CredentialStoreError::unexpectedStatus(qint32(job->error()));
    std::lock_guard hold(state->lock);
    state->entries[account] = Entry{std::move(value), std::nullopt};
}

QCoro::Task<> KeychainCredentialStore::remove(std::shared_ptr<State> state, QString account)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(state->service, account);
    co_await run(job.get());
    // A missing item is what was asked for. Any other failure left the item where it was, and the
    // next start would read it again: the copy keeps it too, so this process goes on as the
    // keyring has it, and the caller hears of the failure.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw CredentialStoreError::unexpectedStatus(qint32(job->error()));
    // A locked keyring whose unlock prompt was dismissed (or could not be shown) deletes nothing,
    // and the job still reports success: the Secret Service says whether the item is gone.
    // Named first: g++ 12 may resume a freed frame for a co_await on a temporary task inside a
    // condition.
    const std::optional<bool> stillHeld = co_await secretServiceHolds(state->service, account);
    if (stillHeld == true)
        throw CredentialStoreError::unexpectedStatus(qint32(QKeychain::CouldNotDeleteEntry));
    std::lock_guard hold(state->lock);
    state->entries[account] = Entry{};
}

std::optional<QString> KeychainCredentialStore::readModelKey() const
{
    return read(CredentialAccount::modelKey());
}

QCoro::Task<> KeychainCredentialStore::saveModelKey(std::optional<QString> value)
{
    return write(m_state, CredentialAccount::modelKey(), std::move(value));
}

std::optional<QString> KeychainCredentialStore::readDeploymentProof() const
{
    return read(CredentialAccount::deploymentProof());
}

QCoro::Task<> KeychainCredentialStore::saveDeploymentProof(std::optional<QString> value)
{
    return write(m_state, CredentialAccount::deploymentProof(), std::move(value));
}

QCoro::Task<> KeychainCredentialStore::clearAll()
{
    // Held locally: the store may be gone once the first delete resumes.
    auto state = m_state;
    // Never fails: a delete the keyring refused leaves that credential stored (and read), and the
    // other one is still deleted.
    for (const QString &account : {CredentialAccount::modelKey(), CredentialAccount::deploymentProof()}) {
        try {
            co_await remove(state, account);
        } catch (const CredentialStoreError &error) {
            qCWarning(lcClient) << "keychain: could not delete a credential; status" << error.status;
        }
    }
}

} // namespace vexlor
