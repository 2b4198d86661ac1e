#include "VexlorOS/client/KeychainCredentialStore.h"

#include "VexlorOS/client/CredentialStoreError.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoroSignal>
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
