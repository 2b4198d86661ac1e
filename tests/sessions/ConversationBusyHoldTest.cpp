/*
 * Checks the hold that keeps a conversation shown as running between sending a prompt and seeing
 * its reply. A hold starts with begin, may carry an anchor id, and ends on a reply or a final
 * lifecycle. Each rule method gets a callback that says whether the anchor has been answered;
 * Replies supplies it. Both the returned answer and the hold left behind are checked, because they
 * can differ.
 */
#include "VexlorOS/sessions/ConversationBusyHold.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

using L = LifecycleStatusParent;

// Answers "replied?" from a fixed set of anchors, and remembers the anchor it was asked about.
struct Replies {
    bool replied = false;
    std::optional<QString> askedAbout;
    // The lambda captures this, so the Replies object must outlive it. It gives the current flag
    // for whichever anchor it receives.
    ConversationBusyHold::Replied reader()
    {
        return [this](const std::optional<QString> &anchorId) {
            askedAbout = anchorId;
            return replied;
        };
    }
};

TEST(ConversationBusyHold, SessionRules)
{
    struct Case {
        const char *name;
        bool heldBefore;
        L lifecycle;
        bool expectingReply;
        bool replied;
        bool expectRunning;
        bool expectHeld;
    };
    // Expecting a reply starts a hold even when the lifecycle is completed, though the session is
    // not then shown as running. Without that expectation, interrupted and failed end an existing
    // hold.
    const Case cases[] = {
        {"expecting a reply, idle", false, L::idle, true, false, true, true},
        {"expecting a reply, interrupted", false, L::interrupted, true, false, true, true},
        {"expecting a reply, completed", false, L::completed, true, false, false, true},
        {"expecting a reply, busy stands", false, L::busy, true, true, false, true},
        {"held, idle before the reply", true, L::idle, false, false, true, true},
        {"held, paused before the reply", true, L::paused, false, false, true, true},
        {"held, idle after the reply", true, L::idle, false, true, false, false},
        {"held, interrupted is final", true, L::interrupted, false, false, false, false},
        {"held, failed is final", true, L::failed, false, false, false, false},
        {"held, busy keeps the hold", true, L::busy, false, false, false, true},
        {"not held, idle", false, L::idle, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationBusyHold hold;
        if (c.heldBefore)
            hold.begin(u"p1"_s);
        Replies replies{c.replied, std::nullopt};
        // False means the lifecycle is left to stand, not that the session is idle: busy returns
        // false and keeps its hold.
        EXPECT_EQ(hold.keepsSessionRunning(c.lifecycle, c.expectingReply, u"p2"_s, replies.reader()), c.expectRunning);
        EXPECT_EQ(hold.isHeld(), c.expectHeld);
    }
}

TEST(ConversationBusyHold, EventRules)
{
    struct Case {
        const char *name;
        std::optional<L> lifecycle;
        bool replied;
        bool expectRunning;
        bool expectHeld;
    };
    // A missing lifecycle is treated like idle: the reply alone decides whether the hold
    // continues.
    const Case cases[] = {
        {"working lifecycles stand", L::retrying, false, false, true},
        {"awaiting an answer stands", L::awaitingQuestion, false, false, true},
        {"final ends the hold", L::completed, false, false, false},
        {"idle before the reply shows running", L::idle, false, true, true},
        {"idle after the reply ends the hold", L::idle, true, false, false},
        {"no lifecycle before the reply shows running", std::nullopt, false, true, true},
        {"no lifecycle after the reply ends the hold", std::nullopt, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationBusyHold hold;
        hold.begin(u"p1"_s);
        Replies replies{c.replied, std::nullopt};
        EXPECT_EQ(hold.keepsEventRunning(c.lifecycle, replies.reader()), c.expectRunning);
        EXPECT_EQ(hold.isHeld(), c.expectHeld);
    }

    // Without a hold nothing is consulted.
    ConversationBusyHold free;
    Replies replies{true, std::nullopt};
    EXPECT_FALSE(free.keepsEventRunning(L::idle, replies.reader()));
    EXPECT_FALSE(replies.askedAbout.has_value());
}

TEST(ConversationBusyHold, TheFirstAnchorStaysUntilTheHoldEnds)
{
    ConversationBusyHold hold;
    // Being held and having an anchor are separate, so a hold can begin before any row is known.
    hold.begin(std::nullopt);
    EXPECT_TRUE(hold.isHeld());
    EXPECT_FALSE(hold.anchorId().has_value());
    hold.anchorAt(u"answer-row"_s);
    hold.begin(u"last-prompt"_s); // a later admit keeps the anchor it finds
    EXPECT_EQ(hold.anchorId(), u"answer-row"_s);

    Replies replies{false, std::nullopt};
    hold.releaseIfReplied(replies.reader());
    EXPECT_EQ(replies.askedAbout, u"answer-row"_s);
    EXPECT_TRUE(hold.isHeld());
    // The same object is reused with its flag flipped, so only the reply can explain the release.
    replies.replied = true;
    hold.releaseIfReplied(replies.reader());
    EXPECT_FALSE(hold.isHeld());
    EXPECT_FALSE(hold.anchorId().has_value());
    // Release cleared the old anchor, so this begin sets its own, unlike the one made during the
    // hold.
    hold.begin(u"last-prompt"_s);
    EXPECT_EQ(hold.anchorId(), u"last-prompt"_s);
}

} // namespace
