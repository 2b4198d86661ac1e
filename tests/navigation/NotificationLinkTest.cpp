#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/navigation/DeepLinkRouter.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/VexlorPushRegistrar.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

// A tapped notification's link travels through the hub to the router and the navigation, as the
// root window wires it; a link with an unusable id lands on the project list.
TEST(NotificationLink, ReachesTheNavigation)
{
    struct Case {
        QString link;
        AppScreenID screen;
        AppRoutePath path;
    };
    const std::vector<Case> cases = {
        {u"vexloros://la/sess_1?subagentId=child_1"_s,
         AppScreenID::subagent,
         {AppRoute::SessionsAll{}, AppRoute::Conversation{u"sess_1"_s}, AppRoute::Subagent{u"sess_1"_s, u"child_1"_s}}},
        {u"vexloros://session/..?subagentId=child_1"_s, AppScreenID::workspaces, {}},
    };
    for (const Case &c : cases) {
        VexlorNotificationHub hub;
        AppNavigationController navigation;
        navigation.push(AppRoute::Settings{});
        const DeepLinkRouter router(u"vexloros"_s);
        QObject::connect(&hub, &VexlorNotificationHub::pushDeepLink, &navigation,
                         [&](const QUrl &url) { navigation.apply(router.parse(url)); });
        VexlorPushRegistrar registrar(&hub);
        registrar.didReceiveNotification({{u"deepLink"_s, c.link}}, [] {});
        ASSERT_TRUE(test::waitUntil([&] { return navigation.topScreenID() == c.screen; })) << c.link.toStdString();
        EXPECT_EQ(navigation.path(), c.path);
    }
}
