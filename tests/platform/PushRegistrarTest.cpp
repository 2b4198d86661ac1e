/*
 * Checks how VexlorPushRegistrar turns platform callbacks into state and posts: a device token
 * becomes hex text, a foreground notification gets its presentation options, and the deepLink
 * entry of a tapped one leaves through a VexlorNotificationHub as the pushDeepLink signal. The
 * tests call the registrar directly, listen on the hub and then turn the event loop, since the
 * post is queued and arrives after the completion callback. The last test covers the shared hub
 * and a hub destroyed before its post is delivered.
 */
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/VexlorPushRegistrar.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Received {
    std::vector<QUrl> urls;
    int completions = 0;
    // Stays -1 until the completion runs, so a completion that never came can't pass for the
    // expected 0.
    int postedBeforeCompletion = -1;
};

} // namespace

TEST(VexlorPushRegistrar, TokenHexForm)
{
    VexlorNotificationHub hub;
    VexlorPushRegistrar registrar(&hub);
    EXPECT_EQ(registrar.lastRegisteredTokenHex(), std::nullopt);

    struct Case {
        QByteArray token;
        QString hex;
    };
    QByteArray longToken;
    // Bytes 0x00, 0x08 up to 0xf8. From i = 16 (0x80) on the top bit is set, so a conversion that
    // sign-extends char would show.
    for (int i = 0; i < 32; ++i)
        longToken.append(char(i * 8));
    // The explicit length 3 keeps the trailing zero byte, which a plain C string would lose.
    const std::vector<Case> cases = {
        {QByteArray("\x0a\xff\x00", 3), u"0aff00"_s},
        {QByteArray(), u""_s},
        {longToken, u"0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8"_s},
    };
    // One registrar takes every token in turn, so each must replace the last: the empty one has to
    // give an empty string, neither the earlier "0aff00" nor nullopt, which means that nothing was
    // registered.
    for (const Case &c : cases) {
        registrar.registerToken(c.token);
        EXPECT_EQ(registrar.lastRegisteredTokenHex(), c.hex);
    }

    registrar.start();
    registrar.start();
    registrar.requestNotificationPermission();
    EXPECT_TRUE(registrar.started());
    EXPECT_FALSE(registrar.prompting());
}

TEST(VexlorPushRegistrar, ForegroundNotificationsShowAsBannerWithSound)
{
    VexlorNotificationHub hub;
    VexlorPushRegistrar registrar(&hub);
    std::optional<VexlorNotificationPresentation> shown;
    registrar.willPresentNotification([&](VexlorNotificationPresentation options) { shown = options; });
    // No event loop turn comes in between, so the handler has to be called before
    // willPresentNotification returns.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->toInt(), 18);
}

// A tapped notification is acknowledged at once; only a string holding a valid URL reaches the
// hub, once, from the event loop.
TEST(VexlorPushRegistrar, TappedNotificationPostsItsLink)
{
    struct Case {
        const char *name;
        QVariantMap userInfo;
        std::optional<QUrl> posted;
    };
    const std::vector<Case> cases = {
        {"a link",
         {{u"deepLink"_s, u"vexloros://la/sess_1?subagentId=child_1"_s}},
         QUrl(u"vexloros://la/sess_1?subagentId=child_1"_s)},
        {"no link", {{u"other"_s, u"vexloros://key"_s}}, std::nullopt},
        {"a number", {{u"deepLink"_s, 42}}, std::nullopt},
        {"a URL value that is no string", {{u"deepLink"_s, QUrl(u"vexloros://key"_s)}}, std::nullopt},
        {"an unparsable string", {{u"deepLink"_s, u"http://exa mple.com/%zz"_s}}, std::nullopt},
        {"an empty string", {{u"deepLink"_s, u""_s}}, std::nullopt},
    };
    for (const Case &c : cases) {
        VexlorNotificationHub hub;
        VexlorPushRegistrar registrar(&hub);
        Received received;
        QObject::connect(&hub, &VexlorNotificationHub::pushDeepLink,
                         [&](const QUrl &url) { received.urls.push_back(url); });
        registrar.didReceiveNotification(c.userInfo, [&] {
            ++received.completions;
            received.postedBeforeCompletion = int(received.urls.size());
        });
        // Checked before the event loop runs: the completion must come within the call itself,
        // ahead of the queued post.
        EXPECT_EQ(received.completions, 1) << c.name;
        EXPECT_EQ(received.postedBeforeCompletion, 0) << c.name;
        ASSERT_TRUE(test::waitForPostedEvents()) << c.name; // the post is queued, if there is one
        if (c.posted) {
            ASSERT_EQ(received.urls.size(), 1u) << c.name;
            EXPECT_EQ(received.urls.front(), *c.posted) << c.name;
        } else {
            EXPECT_TRUE(received.urls.empty()) << c.name;
        }
    }
}

TEST(VexlorNotificationHub, SharedHubAndGoneHub)
{
    EXPECT_EQ(VexlorNotificationHub::shared(), VexlorNotificationHub::shared());
    EXPECT_EQ(VexlorNotificationHub::pushDeepLinkName, u"vexlor.os.push.deeplink"_s);
    // A registrar without a hub of its own posts on the shared one.
    std::vector<QUrl> urls;
    // Ends the connection with this test. The shared hub outlives it, and a later post would
    // otherwise write into a vector that is gone.
    QObject guard;
    QObject::connect(VexlorNotificationHub::shared(), &VexlorNotificationHub::pushDeepLink, &guard,
                     [&](const QUrl &url) { urls.push_back(url); });
    VexlorPushRegistrar registrar;
    registrar.didReceiveNotification({{u"deepLink"_s, u"vexloros://key"_s}}, [] {});
    EXPECT_TRUE(test::waitUntil([&] { return urls.size() == 1; }));

    // A hub that goes before the post is delivered drops it.
    auto hub = std::make_unique<VexlorNotificationHub>();
    VexlorPushRegistrar orphan(hub.get());
    orphan.didReceiveNotification({{u"deepLink"_s, u"vexloros://key"_s}}, [] {});
    // The first post is still queued here, and the registrar is left pointing at a hub that no
    // longer exists.
    hub.reset();
    ASSERT_TRUE(test::waitForPostedEvents());
    // Posting after the hub has gone must neither crash nor fall back to the shared hub, where
    // urls would show it.
    orphan.didReceiveNotification({{u"deepLink"_s, u"vexloros://key"_s}}, [] {});
    // A post on the shared hub, queued after the orphan's: once it is in, the orphan's would be.
    registrar.didReceiveNotification({{u"deepLink"_s, u"vexloros://later"_s}}, [] {});
    // At least two, not exactly two, so that a stray link ends the wait as well and the comparison
    // below reports it.
    ASSERT_TRUE(test::waitUntil([&] { return urls.size() >= 2; }));
    EXPECT_EQ(urls, (std::vector<QUrl>{QUrl(u"vexloros://key"_s), QUrl(u"vexloros://later"_s)}));
}
