// The first start on a machine whose keyring holds nothing yet, with the credentials handed over
// in the environment: the app opens on the projects, talks to the control plane with them, and
// keeps them in the keyring for the next start.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/client/KeychainCredentialStore.h"
#include "VexlorOS/shell/RootShellView.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

class LiveFirstStart : public ::testing::Test {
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

    // A keyring entry of this test only, fresh for every run.
    const QString service =
        u"dev.vexlor.VexlorOS.e2e-"_s + QUuid::createUuid().toString(QUuid::Id128) + u".credentials"_s;
};

TEST_F(LiveFirstStart, SeededCredentialsOpenTheProjectsNotKeyOnboarding)
{
    const QString proof = u"proof-from-the-environment"_s;
    const QString key = u"vx-key-from-the-environment"_s;
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(u"ws_first"_s, u"First project"_s));

    std::shared_ptr<KeychainCredentialStore> keyring = runTask(KeychainCredentialStore::open(service));
    ASSERT_EQ(keyring->readModelKey(), std::nullopt) << "the keyring entry must start empty";
    QProcessEnvironment seeds;
    // Quoted and padded as people paste them into a shell profile.
    seeds.insert(u"VEXLOR_DEPLOYMENT_PROOF"_s, u" \""_s + proof + u"\" "_s);
    seeds.insert(u"VEXLOR_MODEL_KEY"_s, key);
    {
        LiveApp app(controlPlane, keyring, seeds);
        app.show();
        ASSERT_TRUE(eventually([&] { return app.window()->findChild<QWidget *>(u"sidebar.project.ws_first"_s); }))
            << "the window shows " << app.shell()->topScreenID().toStdString();
        EXPECT_EQ(app.shell()->topScreenID(), u"S-WORKSPACES"_s);
        const QWidget *onboarding = app.window()->findChild<QWidget *>(u"keyOnboard.field"_s);
        EXPECT_TRUE(!onboarding || !onboarding->isVisible());

        // The seeded proof is what the control plane was asked with.
        const std::vector<ControlPlaneRequest> lists = controlPlane.requests("workspace.list");
        ASSERT_FALSE(lists.empty());
        EXPECT_EQ(lists.front().raw.header("X-Deployment-Proof"), proof.toStdString());
        std::cout << "requests per operation:\n" << controlPlane.describeCounts() << std::flush;
    }

    // The next start finds them in the keyring.
    ASSERT_TRUE(eventually([&] {
        std::shared_ptr<KeychainCredentialStore> again = runTask(KeychainCredentialStore::open(service));
        return again->readModelKey() == key && again->readDeploymentProof() == proof;
    }));
    runTask(runTask(KeychainCredentialStore::open(service))->clearAll());
}

} // namespace
