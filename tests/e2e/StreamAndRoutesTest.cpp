// The composed app against a control plane on this machine: the open conversation keeps its live
// stream when the sidebar is hidden and shown again, and its context ring opens the context screen
// as a route of its own.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/client/SessionStreamCoordinator.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/screens/session/ContextDetailsView.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using namespace vexlor::test;

namespace stream_and_routes_test {

namespace {

const QString projectId = u"ws_docs"_s;
const QString sessionA = u"ses_watch"_s;
const QString titleA = u"Write the release notes"_s;
const QString shownA = u"Collecting the merged changes."_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Docs"_s));
    controlPlane.putSession(session(sessionA, projectId, titleA));
    controlPlane.setTranscript(
        sessionA, {item(u"w1"_s, TranscriptItemType::userPrompt, u"Draft the notes for 2.4"_s, timestamp(61)),
                   item(u"w2"_s, TranscriptItemType::assistantNarrative, shownA, timestamp(62))});
}

JSONObject narrative(const QString &itemId, const QString &text)
{
    return JSONObject{{u"itemId"_s, JSONValue(itemId)}, {u"text"_s, JSONValue(text)}};
}

class StreamAndRoutes : public LiveAppTest {
protected:
    StreamAndRoutes() : LiveAppTest(&seed) {}

    SessionStreamCoordinator *coordinator() const { return app->environment()->streamCoordinator(); }

    // Opens the session from the sidebar and waits until its transcript shows and its stream is open.
    void openWatchedSession()
    {
        ASSERT_TRUE(app->openSessionFromSidebar(titleA));
        ASSERT_TRUE(eventually([&] { return app->shows(shownA); }));
        ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionA) == 1; }))
            << "no stream of the session opened";
    }
};

TEST_F(StreamAndRoutes, ShowingTheSidebarAgainLeavesTheOpenConversationLive)
{
    openWatchedSession();
    QAbstractButton *toggle = app->shell()->toolbar()->sidebarToggle();
    const size_t streamsBefore = controlPlane.streamRequests();

    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_FALSE(app->shell()->sidebarVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(app->shell()->sidebarVisible());
    ASSERT_TRUE(eventually([&] { return app->sessionRow(titleA) != nullptr; })) << "the sidebar lists its sessions";

    // The agent goes on working while the user watches: what it says shows at once.
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA,
                           narrative(u"n_watch"_s, u"Grouped the fixes by area."_s));
    EXPECT_TRUE(eventually([&] { return app->shows(u"Grouped the fixes by area."_s); }, 10s))
        << "the conversation stopped hearing its session after the sidebar came back";
    EXPECT_EQ(coordinator()->activeScope(), SessionStreamCoordinator::Scope::session(sessionA));
    EXPECT_EQ(controlPlane.openStreamsFor(sessionA), 1u);
    EXPECT_EQ(controlPlane.openStreams(), 1u);
    EXPECT_EQ(controlPlane.streamRequests(), streamsBefore) << "the sidebar opened no stream of its own";

    // A session started elsewhere meanwhile: the sidebar hears nothing of it while the conversation
    // holds the stream, and catches up once it has the stream back.
    const QString titleLater = u"Tag the release"_s;
    controlPlane.putSession(ControlPlaneData::session(u"ses_later"_s, projectId, titleLater));
    auto *newAgent = app->window()->findChild<QAbstractButton *>(u"sidebar.newAgent"_s);
    ASSERT_NE(newAgent, nullptr);
    QTest::mouseClick(newAgent, Qt::LeftButton);
    EXPECT_TRUE(eventually([&] {
        return coordinator()->activeScope() == SessionStreamCoordinator::Scope::inbox() &&
               controlPlane.openStreamsFor(sessionA) == 0 && controlPlane.openStreams() == 1;
    })) << "the stream did not go back to the sidebar";
    EXPECT_TRUE(eventually([&] { return app->sessionRow(titleLater) != nullptr; }))
        << "the sidebar did not reload when it got the stream back";
}

TEST_F(StreamAndRoutes, TheContextRingOpensTheContextScreenOfTheOpenSession)
{
    openWatchedSession();
    QWidget *ring = nullptr;
    ASSERT_TRUE(eventually([&] {
        ring = app->shell()->toolbar()->contextRing();
        return ring && ring->isVisible();
    }));
    ASSERT_EQ(ring->accessibleName(), u"Context usage"_s);
    const size_t fetchesBefore = controlPlane.count("session.context.get");

    QTest::mouseClick(ring, Qt::LeftButton, {}, ring->rect().center());
    AppNavigationController *navigation = app->environment()->navigation();
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-CONTEXT"_s; }))
        << "the top screen is " << app->shell()->topScreenID().toStdString();
    EXPECT_EQ(navigation->path(), AppRoutePath{(AppRoute::Context{sessionA, std::nullopt})});

    // The context feature's own screen, on screen in the detail pane, with its own fetch of the
    // session's usage; no sheet of the ring's.
    ContextDetailsView *details = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (ContextDetailsView *view : app->window()->findChildren<ContextDetailsView *>())
            if (view->isVisible())
                details = view;
        return details != nullptr;
    }));
    EXPECT_EQ(details->objectName(), u"S-CONTEXT"_s);
    EXPECT_NE(details->store(), app->shell()->sessionChrome()->contextStore()) << "a store of the screen's own";
    ASSERT_TRUE(details->store());
    EXPECT_EQ(details->store()->sessionId(), sessionA);
    EXPECT_FALSE(details->store()->subagentId().has_value());
    ASSERT_TRUE(eventually([&] { return details->store()->projection().used == 1200; })) << "the fetched usage";
    ASSERT_TRUE(eventually([&] { return visibleTexts(details).contains(u"1200"_s); }));
    const std::vector<ControlPlaneRequest> fetches = controlPlane.requests("session.context.get");
    ASSERT_GT(fetches.size(), fetchesBefore);
    EXPECT_EQ(fetches.back().pathParameters.at("sessionId"), sessionA.toStdString());
    UiHarness::flush();
    UiHarness::shoot(app->window(), u"context-screen"_s);

    // Back: the conversation again, live.
    QTest::keySequence(app->shell(), QKeySequence::Back);
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-CONVERSATION"_s; }));
    EXPECT_TRUE(navigation->path().empty());
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionA) == 1; }));
    controlPlane.emitEvent(EventType::assistantTextDelta, sessionA,
                           narrative(u"n_back"_s, u"Back from the context."_s));
    EXPECT_TRUE(eventually([&] { return app->shows(u"Back from the context."_s); }, 10s));
}

} // namespace

} // namespace stream_and_routes_test
