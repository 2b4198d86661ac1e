#include "tests/app/AppTestRig.h"

#include "VexlorOS/app/AppLogging.h"
#include "VexlorOS/inbox/AgentsInboxStore.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/SidebarHost.h"
#include "VexlorOS/shell/StartPane.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

TEST(StartUp, EachListAndTheGithubConnectionAreAskedForOnceAtStart)
{
    LiveAppRig rig;
    RootShellView window(rig.root());
    window.resize(1100, 760);
    window.show();
    // The activation that follows the window's first show, as the application runs it.
    startDetached(rig.environment->sceneDidBecomeActive(), lcApp(), "became active");

    // Answer one round trip after the other until the window has built what it shows at start.
    auto atRest = [&] {
        if (rig.transport->pending() > 0) {
            rig.transport->releaseRound();
            return false;
        }
        const StartPane *pane = window.startPane();
        return rig.root()->workspacesStore()->phase() == WorkspacesLoadPhase::ready &&
               window.sidebarHost()->inbox()->hasLoadedOnce() && pane && pane->inbox()->hasLoadedOnce();
    };
    ASSERT_TRUE(UiHarness::settle(atRest));

    std::map<QString, int> perOperation;
    for (const QString &request : rig.transport->requests())
        ++perOperation[request];
    for (const auto &[request, count] : perOperation)
        std::cout << "  start-up request " << count << "x " << request.toStdString() << '\n';
    // The sidebar and the activation ask for the project list and the GitHub connection together:
    // one request each.
    auto asked = [&](const QString &request) { return rig.transport->count(request); };
    EXPECT_EQ(asked(u"GET /workspaces?limit=10"_s), 1);
    EXPECT_EQ(asked(u"GET /github/connection"_s), 1);
    // The sidebar and the start pane show one list of sessions (with the project names it needs).
    EXPECT_EQ(asked(u"GET /workspaces?limit=100"_s), 1);
    EXPECT_EQ(asked(u"GET /sessions?limit=50&order=updated_at_desc"_s), 1);

    // Shared only while in flight: a reload asked for now is a request of its own.
    startDetached(rig.root()->workspacesStore()->load(true), lcApp(), "reload");
    EXPECT_EQ(asked(u"GET /workspaces?limit=10"_s), 2);
    rig.transport->releaseRound();
}
