// Links whose optional id is written empty ("workspaceId=", "subagentId="), opened in the live app
// against a control plane on this machine: the empty id names nothing, and each link opens its
// target as it would without it, never the "unavailable" road back to the start pane.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/navigation/AppRoute.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/shell/RootShellView.h"

#include <gtest/gtest.h>

#include <QUrl>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace empty_link_id_test {

namespace {

const QString projectId = u"ws_links"_s;
const QString sessionId = u"ses_links"_s;
const QString answer = u"The link opened this conversation."_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Links"_s));
    controlPlane.putSession(session(sessionId, projectId, u"Follow the link"_s));
    controlPlane.setTranscript(sessionId,
                               {item(u"l1"_s, TranscriptItemType::userPrompt, u"Open me"_s, timestamp(61)),
                                item(u"l2"_s, TranscriptItemType::assistantNarrative, answer, timestamp(62))});
}

class EmptyLinkId : public LiveAppTest {
protected:
    EmptyLinkId() : LiveAppTest(&seed) {}
    void SetUp() override
    {
        LiveAppTest::SetUp();
        ASSERT_TRUE(eventually([&] {
            QWidget *row = app->window()->findChild<QWidget *>(u"sidebar.project."_s + projectId);
            return row && row->isVisible();
        })) << "the window shows "
            << app->shell()->topScreenID().toStdString();
    }
};

} // namespace

TEST_F(EmptyLinkId, EachLinkFormWithAnEmptyOptionalIdOpensItsTarget)
{
    struct Case {
        QString link;
        QString screen; // the screen on top once the link is opened
        bool conversation;
    };
    const QString id = sessionId;
    const std::vector<Case> cases = {
        {u"vexloros://session/"_s + id + u"?workspaceId="_s, u"S-CONVERSATION"_s, true},
        {u"vexloros://open/sessions/"_s + id + u"?workspaceId="_s, u"S-CONVERSATION"_s, true},
        {u"vexloros://la/"_s + id + u"?workspaceId="_s, u"S-CONVERSATION"_s, true},
        {u"vexloros://open/la/"_s + id + u"?subagentId="_s, u"S-CONVERSATION"_s, true},
        {u"vexloros://automations?workspaceId="_s, u"S-AUTOMATIONS"_s, false},
    };
    AppNavigationController *navigation = app->environment()->navigation();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        // From the project list each time, as the user comes to a link.
        app->environment()->openURL(QUrl(u"vexloros://workspaces"_s));
        ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() != c.screen; }))
            << "on top: " << app->shell()->topScreenID().toStdString();
        app->environment()->openURL(QUrl(c.link));
        EXPECT_TRUE(eventually([&] { return app->shell()->topScreenID() == c.screen; }))
            << "on top: " << app->shell()->topScreenID().toStdString();
        if (c.conversation) {
            EXPECT_TRUE(eventually([&] {
                ConversationScreen *screen = app->conversation(sessionId);
                return screen && screen->isVisible() && app->shows(answer);
            })) << "the conversation never opened";
        } else {
            ASSERT_FALSE(navigation->path().empty());
            EXPECT_EQ(navigation->path().back(), AppRoute(AppRoute::Automations{}));
        }
    }
}

} // namespace empty_link_id_test
