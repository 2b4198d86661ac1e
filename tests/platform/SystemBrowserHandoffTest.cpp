/*
 * Exercises the browser authorization handoff: openAuthorizationURL gives a page to an opener,
 * then its coroutine waits until offerCallback brings a link with the pending state, or until a
 * cancel, the expiry, a newer authorization or the handoff's destruction ends the wait without a
 * URL. HandoffRig stands in for the browser with a lambda that records each URL, and authorize()
 * turns the ending into an Outcome that the tests poll with waitUntil. The rig's expiry is short
 * and real; the expiry table uses ManualWaits instead, so a pause can be ended on demand. The last
 * test checks separately which URLs count as web pages.
 */
#include "VexlorOS/platform/ui/VexlorSystemBrowserHandoff.h"
#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <memory>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// How one authorization ended. An empty callback alone is ambiguous: with done unset the wait is
// still on, with done set it ended by cancel, expiry or replacement. A failure is kept apart in
// failed and message.
struct Outcome {
    bool done = false;
    std::optional<QUrl> callback;
    bool failed = false;
    QString message;
};

// The URL and the state are taken by value because the coroutine outlives the caller's
// temporaries. The outcome is shared, so it stays valid however long the wait lasts. The bare
// handoff pointer is used only to make the call, which lets a test destroy the handoff while this
// is suspended.
QCoro::Task<> authorize(VexlorSystemBrowserHandoff *handoff, QUrl url, QString state, std::shared_ptr<Outcome> out)
{
    // Only BrowserHandoffError counts as a failed outcome. Another exception would skip the last
    // line, leave done false and make the test's wait run out.
    try {
        out->callback = co_await handoff->openAuthorizationURL(std::move(url), std::move(state));
    } catch (const BrowserHandoffError &error) {
        out->failed = true;
        out->message = QString::fromUtf8(error.what());
    }
    out->done = true;
}

// The opener captures this, so a rig must not be moved once built. The handoff is declared last
// and therefore destroyed first, while the members its opener uses still exist.
struct HandoffRig {
    std::vector<QUrl> opened;
    bool browserStarts = true;
    std::unique_ptr<VexlorSystemBrowserHandoff> handoff = std::make_unique<VexlorSystemBrowserHandoff>(
        [this](const QUrl &url) {
            // Recorded before the answer, so an attempt that fails to start the browser is counted
            // too.
            opened.push_back(url);
            return browserStarts;
        },
        200ms);

    // Runs authorize() up to its first suspension and returns; the rest follows from the event
    // loop. The opener has therefore been called by the time a test looks at opened.
    std::shared_ptr<Outcome> start(const QString &state,
                                   const QUrl &url = QUrl(u"https://github.com/apps/vexlor/installations/new"_s))
    {
        auto out = std::make_shared<Outcome>();
        (void)authorize(handoff.get(), url, state, out);
        return out;
    }
};

const QUrl ownCallback(u"vexloros://github/callback?installation_id=42&setup_action=install&state=st-1"_s);

} // namespace

TEST(SystemBrowserHandoff, CallbackWithItsOwnStateIsReturnedExactly)
{
    HandoffRig rig;
    auto out = rig.start(u"st-1"_s);
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_TRUE(rig.handoff->isWaiting());
    EXPECT_EQ(rig.handoff->pendingState(), u"st-1"_s);

    EXPECT_TRUE(rig.handoff->offerCallback(ownCallback));
    ASSERT_TRUE(waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->callback.has_value());
    // The encoded forms are compared, so a callback that was decoded, reordered or rebuilt on the
    // way would not pass.
    EXPECT_EQ(out->callback->toEncoded(), ownCallback.toEncoded());
    EXPECT_EQ(rig.handoff->pendingState(), u"st-1"_s) << "the state outlives a completed authorization";
    EXPECT_FALSE(rig.handoff->offerCallback(ownCallback)) << "used once";
}

TEST(SystemBrowserHandoff, ForeignOrStatelessLinksNeitherCompleteNorEndTheWait)
{
    HandoffRig rig;
    auto out = rig.start(u"st-1"_s);
    // In turn: no state, another state, a state that merely begins with the pending one (st-10
    // against st-1), and the right state on a foreign scheme and host. The third would get through
    // a prefix comparison, the last a check of the state alone.
    for (const QString &link :
         {u"vexloros://github/callback?installation_id=42"_s,
          u"vexloros://github/callback?installation_id=42&state=other"_s,
          u"vexloros://auth/callback?code=abc&state=st-10"_s, u"https://evil.example/callback?state=st-1"_s}) {
        EXPECT_FALSE(rig.handoff->offerCallback(QUrl(link))) << link.toStdString();
    }
    EXPECT_TRUE(rig.handoff->isWaiting());
    // Still waiting: the flow's own callback is the one that completes it.
    EXPECT_TRUE(rig.handoff->offerCallback(ownCallback));
    ASSERT_TRUE(waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->callback.has_value());
    EXPECT_EQ(out->callback->toEncoded(), ownCallback.toEncoded());
}

TEST(SystemBrowserHandoff, CancelExpiryAndNewerAuthorizationsAnswerWithNothing)
{
    {
        HandoffRig rig;
        auto out = rig.start(u"st-1"_s);
        rig.handoff->cancel();
        ASSERT_TRUE(waitUntil([&] { return out->done; }));
        EXPECT_FALSE(out->callback.has_value());
        // A cancel forgets the state, whereas an expiry, checked in the next block, keeps it.
        EXPECT_FALSE(rig.handoff->pendingState().has_value());
    }
    {
        HandoffRig rig; // expires after the injected 200 ms
        auto out = rig.start(u"st-1"_s);
        // The 5 s are only a ceiling for a slow machine; the wait should end after about 200 ms.
        ASSERT_TRUE(waitUntil([&] { return out->done; }, 5s));
        EXPECT_FALSE(out->callback.has_value());
        EXPECT_EQ(rig.handoff->pendingState(), u"st-1"_s);
    }
    {
        HandoffRig rig;
        auto first = rig.start(u"st-1"_s);
        // Started without cancelling the first: the newer authorization itself has to answer the
        // older one and replace its state.
        auto second = rig.start(u"st-2"_s);
        ASSERT_TRUE(waitUntil([&] { return first->done; }));
        EXPECT_FALSE(first->callback.has_value());
        EXPECT_FALSE(rig.handoff->offerCallback(ownCallback)) << "st-1 is no longer pending";
        EXPECT_TRUE(rig.handoff->offerCallback(QUrl(u"vexloros://github/callback?state=st-2"_s)));
        ASSERT_TRUE(waitUntil([&] { return second->done; }));
        EXPECT_TRUE(second->callback.has_value());
    }
    {
        HandoffRig rig;
        auto out = rig.start(u"st-1"_s);
        rig.handoff.reset(); // the caller is still answered, once
        ASSERT_TRUE(waitUntil([&] { return out->done; }));
        EXPECT_FALSE(out->callback.has_value());
    }
}

// A sign-in whose page the user closed sends nothing back, and the desktop does not say the tab
// went: the wait ends with no URL (the caller's "cancelled") after one pause of the handoff's
// expiry, long enough for a sign-in typed without haste yet within what a user watching
// "Authorizing…" waits. The pause belongs to the wait it was started for: an answer, a cancel or a
// newer authorization ends it, and a pause left over never ends a later wait.
TEST(SystemBrowserHandoff, AnAuthorizationNobodyAnswersEndsAfterTheExpiryAsCancelled)
{
    using Expiry = VexlorSystemBrowserHandoff;
    EXPECT_GE(Expiry::defaultExpiry, std::chrono::minutes{2}) << "time for a password and a second factor";
    EXPECT_LE(Expiry::defaultExpiry, std::chrono::minutes{3}) << "what a user waits on \"Authorizing…\"";

    enum class Then { nothing, callback, cancel, newer };
    const struct {
        const char *name;
        Then then;
        bool answered; // the first wait got its callback
    } cases[] = {
        {"nothing comes back", Then::nothing, false},
        {"the callback came first", Then::callback, true},
        {"cancelled first", Then::cancel, false},
        {"a newer authorization", Then::newer, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualWaits waits;
        std::vector<QUrl> opened;
        VexlorSystemBrowserHandoff handoff(
            [&](const QUrl &url) {
                opened.push_back(url);
                return true;
            },
            Expiry::defaultExpiry, waits.gated());
        auto first = std::make_shared<Outcome>();
        (void)authorize(&handoff, QUrl(u"https://vexlor.example/oauth/authorize"_s), u"st-1"_s, first);
        // The pause must have been asked for before the switch below, or releaseFirst() would have
        // nothing to release.
        ASSERT_TRUE(waitUntil([&] { return waits.pendingCount() == 1; }));
        EXPECT_EQ(waits.intervals(), std::vector<std::chrono::milliseconds>{Expiry::defaultExpiry});
        EXPECT_FALSE(first->done) << "still waiting while the expiry runs";

        std::shared_ptr<Outcome> second;
        switch (c.then) {
        case Then::nothing:
            // Stands for the whole expiry passing, without any real time going by.
            waits.releaseFirst();
            break;
        case Then::callback:
            ASSERT_TRUE(handoff.offerCallback(ownCallback));
            break;
        case Then::cancel:
            handoff.cancel();
            break;
        case Then::newer:
            second = std::make_shared<Outcome>();
            (void)authorize(&handoff, QUrl(u"https://vexlor.example/oauth/authorize"_s), u"st-2"_s, second);
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return first->done; }));
        EXPECT_EQ(first->callback.has_value(), c.answered);
        EXPECT_FALSE(first->failed);
        if (!second) {
            // Reached by the release in the first case and by the handoff dropping its pause in
            // the others. A pause still pending here could later end a wait it does not belong to.
            EXPECT_TRUE(waitUntil([&] { return waits.pendingCount() == 0; })) << "the expiry ended with its wait";
            EXPECT_FALSE(handoff.isWaiting());
            continue;
        }
        // The first wait's pause is over; the newer wait has one of its own, and only that ends it.
        ASSERT_TRUE(waitUntil([&] { return waits.gatedCount() == 2 && waits.pendingCount() == 1; }));
        EXPECT_TRUE(handoff.isWaiting());
        waits.releaseFirst();
        ASSERT_TRUE(waitUntil([&] { return second->done; }));
        EXPECT_FALSE(second->callback.has_value());
    }
}

// Failures arrive as an exception with a message, unlike a cancel or an expiry, which answer with
// an empty result.
TEST(SystemBrowserHandoff, BrowserThatDoesNotStartOrANonWebPageFails)
{
    HandoffRig rig;
    rig.browserStarts = false;
    auto out = rig.start(u"st-1"_s);
    ASSERT_TRUE(waitUntil([&] { return out->done; }));
    EXPECT_TRUE(out->failed);
    EXPECT_EQ(out->message, u"Could not start browser authorization."_s);

    // The browser would start now, so the second failure can only come from the URL.
    rig.browserStarts = true;
    auto local = rig.start(u"st-2"_s, QUrl(u"file:///etc/passwd"_s));
    ASSERT_TRUE(waitUntil([&] { return local->done; }));
    EXPECT_TRUE(local->failed);
    // The single entry is the first attempt, recorded although its browser did not start.
    EXPECT_EQ(rig.opened.size(), 1u) << "a file URL never reaches the opener";
}

TEST(SystemBrowserHandoff, CancelWithNothingRunningOnlyClearsTheState)
{
    HandoffRig rig;
    rig.handoff->cancel();
    EXPECT_FALSE(rig.handoff->pendingState().has_value());
    EXPECT_FALSE(rig.handoff->isWaiting());
}

TEST(URLOpener, OnlyWebPagesAreOpenable)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {u"https://github.com/settings/installations"_s, true},
        {u"http://example.com"_s, true},
        {u"HTTPS://EXAMPLE.COM/x"_s, true},
        {u"mailto:a@example.com"_s, false},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"vexloros://session/x"_s, false},
        {u"/relative/path"_s, false},
        {u"https://"_s, false},
    };
    for (const auto &[text, openable] : cases)
        EXPECT_EQ(isOpenableWebURL(QUrl(text)), openable) << text.toStdString();
}
