#include "VexlorOS/client/KeychainCredentialStore.h"

#include "VexlorOS/client/CredentialStoreError.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUuid>

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

// Runs against the Secret Service of the private D-Bus session that scripts/test starts; never
// against the user's own keyring.
class KeychainCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VEXLOR_TEST_KEYRING") == u"1"_s)
            return;
        // Under scripts/test the keyring is part of the run: one that did not start is a failure.
        if (qEnvironmentVariable("VEXLOR_TEST_KEYRING_REQUIRED") == u"1"_s)
            FAIL() << "the test keyring did not start";
        GTEST_SKIP() << "needs the test keyring (run through scripts/test)";
    }

    static std::shared_ptr<KeychainCredentialStore> open(const QString &service)
    {
        return runTask(KeychainCredentialStore::open(service));
    }

    // A service name of this test only, fresh for every run.
    const QString service =
        u"dev.vexlor.VexlorOS.test-"_s + QUuid::createUuid().toString(QUuid::Id128) + u".credentials"_s;
};

// The same against a keyring of its own (tests/support/with-private-keyring, as the ctest entry
// test_client_locked_keyring runs it), since it locks the keyring.
class KeychainLockedKeyringTest : public KeychainCredentialStoreTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VEXLOR_TEST_PRIVATE_KEYRING") != u"1"_s)
            GTEST_SKIP() << "locks its keyring: runs alone as test_client_locked_keyring";
        KeychainCredentialStoreTest::SetUp();
    }

    // Locks the collection the items are written to, as a screen lock or the user does. Nothing
    // can unlock it again here: that takes a prompt, and this keyring has no display to show one.
    static void lockKeyring()
    {
        QDBusMessage lock = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                           u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath(u"/org/freedesktop/secrets/aliases/default"_s)});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    }
};

QCoro::Task<> writeRawBytes(QString service, QString account, QByteArray bytes)
{
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(bytes);
    auto finished = qCoro(job.get(), &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    EXPECT_EQ(job->error(), QKeychain::NoError);
}

} // namespace

TEST_F(KeychainCredentialStoreTest, SavesReadsReplacesAndClearsBothAccounts)
{
    auto store = open(service);
    EXPECT_EQ(store->readModelKey(), std::nullopt);
    EXPECT_EQ(store->readDeploymentProof(), std::nullopt);

    runTask(store->saveModelKey(u"key-1"_s));
    runTask(store->saveDeploymentProof(u"proof-1 ✓"_s));
    EXPECT_EQ(store->readModelKey(), u"key-1"_s);
    EXPECT_EQ(store->readDeploymentProof(), u"proof-1 ✓"_s);
    {
        // A second store reads what the keychain holds, not what the first one remembers.
        auto reopened = open(service);
        EXPECT_EQ(reopened->readModelKey(), u"key-1"_s);
        EXPECT_EQ(reopened->readDeploymentProof(), u"proof-1 ✓"_s);
    }

    runTask(store->saveModelKey(u"key-2"_s));
    runTask(store->saveModelKey(u"key-2"_s));
    EXPECT_EQ(open(service)->readModelKey(), u"key-2"_s);

    // Saving an empty text or absent removes the item.
    runTask(store->saveModelKey(u""_s));
    EXPECT_EQ(store->readModelKey(), std::nullopt);
    EXPECT_EQ(open(service)->readModelKey(), std::nullopt);
    runTask(store->saveDeploymentProof(std::nullopt));
    EXPECT_EQ(open(service)->readDeploymentProof(), std::nullopt);

    runTask(store->saveModelKey(u"key-3"_s));
    runTask(store->saveDeploymentProof(u"proof-3"_s));
    runTask(store->clearAll());
    EXPECT_EQ(store->readModelKey(), std::nullopt);
    EXPECT_EQ(store->readDeploymentProof(), std::nullopt);
    auto cleared = open(service);
    EXPECT_EQ(cleared->readModelKey(), std::nullopt);
    EXPECT_EQ(cleared->readDeploymentProof(), std::nullopt);
    // Clearing what is already empty succeeds.
    runTask(cleared->clearAll());
}

TEST_F(KeychainCredentialStoreTest, BytesThatAreNotUTF8ReadAsAbsent)
{
    runTask(writeRawBytes(service, u"vexlor_model_key"_s, QByteArray("\xff\xfe\x80", 3)));
    auto store = open(service);
    EXPECT_EQ(store->readModelKey(), std::nullopt);
    runTask(store->clearAll());
}

TEST(KeychainCredentialStoreRecovery, AFailedReadAtStartIsTriedAgainByALaterRead)
{
    // The keyring is locked (or its service not up yet) at start, and readable later.
    struct Keychain {
        int reads = 0;
        bool available = false;
    };
    auto keychain = std::make_shared<Keychain>();
    auto reader = [keychain](QString, QString account) -> QCoro::Task<KeychainCredentialStore::Entry> {
        ++keychain->reads;
        if (!keychain->available)
            co_return KeychainCredentialStore::Entry{std::nullopt, 9};
        co_return KeychainCredentialStore::Entry{account == u"vexlor_model_key"_s ? u"key-1"_s : u"proof-1"_s,
                                                 std::nullopt};
    };
    auto store = runTask(KeychainCredentialStore::open(u"svc"_s, reader));
    EXPECT_EQ(keychain->reads, 2);

    // Still failing: every read reports the failure and asks again, one request at a time.
    EXPECT_THROW(store->readModelKey(), CredentialStoreError);
    EXPECT_THROW(store->readModelKey(), CredentialStoreError);
    ASSERT_TRUE(waitUntil([&] { return keychain->reads == 3; }));
    // One read after the one in flight ended: had the second call asked too, this would be the fifth.
    EXPECT_THROW(store->readModelKey(), CredentialStoreError);
    ASSERT_TRUE(waitUntil([&] { return keychain->reads >= 4; }));
    ASSERT_TRUE(waitForPostedEvents());
    EXPECT_EQ(keychain->reads, 4);

    keychain->available = true;
    EXPECT_THROW(store->readModelKey(), CredentialStoreError); // the answer comes later
    ASSERT_TRUE(waitUntil([&] { return keychain->reads == 5; }));
    ASSERT_TRUE(waitUntil([&] {
        try {
            return store->readModelKey() == u"key-1"_s;
        } catch (const CredentialStoreError &) {
            return false;
        }
    }));
    EXPECT_THROW(store->readDeploymentProof(), CredentialStoreError);
    ASSERT_TRUE(waitUntil([&] {
        try {
            return store->readDeploymentProof() == u"proof-1"_s;
        } catch (const CredentialStoreError &) {
            return false;
        }
    }));
}

// A locked keyring deletes nothing (its unlock prompt cannot be shown), though the keychain job
// reports success: the removal fails, and the store goes on with the key the keyring still holds
// instead of acting as if it were gone until the next start brings it back.
TEST_F(KeychainLockedKeyringTest, ARemovalTheLockedKeyringRefusesFailsAndKeepsTheKey)
{
    auto store = open(service);
    runTask(store->saveModelKey(u"key-1"_s));
    runTask(store->saveDeploymentProof(u"proof-1"_s));
    lockKeyring();

    for (const std::optional<QString> &removal : {std::optional<QString>(), std::optional<QString>(u""_s)}) {
        try {
            runTask(store->saveModelKey(removal));
            ADD_FAILURE() << "the removal reported success";
        } catch (const CredentialStoreError &error) {
            EXPECT_EQ(error.kind, CredentialStoreError::Kind::unexpectedStatus);
            EXPECT_EQ(error.status, qint32(QKeychain::CouldNotDeleteEntry));
        }
        EXPECT_EQ(store->readModelKey(), u"key-1"_s);
    }

    // Clearing never fails, and keeps what it could not delete.
    EXPECT_NO_THROW(runTask(store->clearAll()));
    EXPECT_EQ(store->readModelKey(), u"key-1"_s);
    EXPECT_EQ(store->readDeploymentProof(), u"proof-1"_s);

    // Deleting what the keyring does not hold still succeeds while it is locked.
    auto empty = open(service + u".empty"_s);
    EXPECT_NO_THROW(runTask(empty->saveModelKey(std::nullopt)));
    EXPECT_EQ(empty->readModelKey(), std::nullopt);
}
