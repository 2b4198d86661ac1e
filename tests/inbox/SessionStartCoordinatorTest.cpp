/*
 * Runs a start coordinator against fake transports: a cloud start creates one session through the
 * inbox transport, while a start that lacks an inbox, a project or a local runtime ends in a
 * StartComposerError with no create call. Each test builds its own StartRig, whose engine callback
 * counts the requests for the local runtime and answers null. The create count is read from the
 * inbox rig's fake, so the tests see what was sent as well as what was thrown.
 */
#include "VexlorOS/inbox/SessionStartCoordinator.h"

#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/StartComposerError.h"

#include "tests/inbox/AgentsInboxTestSupport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// Member order matters: starter is built from inbox.transport and composer from starter, so each
// must come after what it uses. The engine callback captures this, so a rig has to stay where it
// was constructed, or the callback would count into an object that is gone.
struct StartRig {
    InboxRig inbox{AgentsInboxScope::allRepos(), {}};
    int runtimeAsks = 0;
    SessionStartCoordinator starter{inbox.transport,
                                    std::make_shared<FakeComposerTransport>(FakeConversationFixtures::session(),
                                                                            FakeComposerFixtures::catalog(),
                                                                            FakeComposerFixtures::defaultModel()),
                                    [this]() -> LocalAgentEngine * {
                                        // Counts requests, not engines built, so a second request
                                        // shows up even though the first was answered with null.
                                        ++runtimeAsks;
                                        return nullptr; // a build without a local runtime
                                    }};
    std::unique_ptr<ComposerStore> composer = starter.makeStartComposer();

    // The kind of StartComposerError the start throws, or nothing when it starts a session.
    std::optional<StartComposerError::Kind> startFails(QPointer<AgentsInboxStore> store,
                                                       std::optional<QString> workspaceId)
    {
        // Only StartComposerError becomes a value; another exception passes through to the test.
        // The session of a successful start is dropped, as callers look only at the failure kind.
        try {
            runTask(starter.startSession(store, composer.get(), std::move(workspaceId), u"key-1"_s));
        } catch (const StartComposerError &error) {
            return error.kind;
        }
        return std::nullopt;
    }
};

} // namespace

TEST(SessionStartCoordinator, ACloudStartCreatesTheSessionWithoutTheLocalRuntime)
{
    StartRig rig;
    const QString project = FakeAgentsInboxFixtures::workspaceA().id;
    const Session session =
        runTask(rig.starter.startSession(rig.inbox.store.get(), rig.composer.get(), project, u"key-1"_s));
    EXPECT_EQ(session.workspaceId, project);
    EXPECT_EQ(rig.inbox.fake->createCalls, 1);
    EXPECT_EQ(rig.runtimeAsks, 0) << "a cloud start never builds the local runtime";
}

TEST(SessionStartCoordinator, StartsThatCannotHappenSendNothing)
{
    const QString project = FakeAgentsInboxFixtures::workspaceA().id;
    using Kind = StartComposerError::Kind;
    struct Case {
        const char *name;
        bool local;
        bool withInbox;
        std::optional<QString> workspaceId;
        Kind expected;
    };
    // The rows expect the same kind, so the name streamed into each check tells which start went
    // wrong. In the second row the inbox and the project are present, which leaves the null engine
    // as the reason for the refusal.
    const Case cases[] = {
        {"no session list to start from", false, false, project, Kind::needsWorkspace},
        {"on this computer without a local runtime", true, true, project, Kind::needsWorkspace},
        {"on this computer without a project", true, true, std::nullopt, Kind::needsWorkspace},
    };
    for (const Case &row : cases) {
        // A fresh rig for each row keeps the pending runtime and the create count of one start out
        // of the next.
        StartRig rig;
        if (row.local)
            rig.composer->setPendingStartRuntime(SessionRuntime::local);
        QPointer<AgentsInboxStore> store = row.withInbox ? rig.inbox.store.get() : nullptr;
        EXPECT_EQ(rig.startFails(store, row.workspaceId), std::optional(row.expected)) << row.name;
        EXPECT_EQ(rig.inbox.fake->createCalls, 0) << row.name;
    }
}

TEST(SessionStartCoordinator, WithoutALocalRuntimeThereIsNoFolderAndNothingToResume)
{
    StartRig rig;
    EXPECT_EQ(rig.starter.makeFolderStore(u"ws_a"_s), nullptr);
    rig.starter.resumeLocalSessions();
    // The two calls above ask for the runtime twice between them. Building the rig adds nothing,
    // as the count of 0 after the cloud start shows.
    EXPECT_EQ(rig.runtimeAsks, 2);
    const auto store = rig.starter.makeInboxStore(AgentsInboxScope::allRepos());
    EXPECT_EQ(store->scope(), AgentsInboxScope::allRepos());
}
