/*
 * Checks how a conversation's header settles on the state it shows. A session's list signal is
 * brought into line with its lifecycle, loosely typed JSON values are read as integers or refused,
 * and a held session goes on showing as running until the hold ends. The last test is one sequence
 * on a single header, in which each announcement depends on what was shown before.
 */
#include "VexlorOS/sessions/ConversationHeader.h"

#include "tests/sessions/ConversationStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using L = LifecycleStatusParent;

TEST(ConversationHeader, NormalisedSessions)
{
    struct Case {
        ListSignal signal;
        L lifecycle;
        ListSignal expected;
        bool readNow;
    };
    for (const Case &c : {Case{ListSignal::unread, L::busy, ListSignal::old, true},
                          Case{ListSignal::running, L::awaitingSecret, ListSignal::needsDecision, false},
                          Case{ListSignal::running, L::failed, ListSignal::danger, false},
                          Case{ListSignal::running, L::paused, ListSignal::old, false},
                          Case{ListSignal::running, L::retrying, ListSignal::running, false},
                          Case{ListSignal::danger, L::idle, ListSignal::danger, false}}) {
        Session session = sessionWith(c.lifecycle, c.signal);
        // Cleared so that a read time found afterwards can only come from the normalising. Just
        // the unread case gets one, and it equals the session's own update time, not the current
        // time.
        session.lastReadAt.reset();
        const Session normalized = ConversationHeader::normalizedSession(session);
        EXPECT_EQ(normalized.listSignal, c.expected) << toRaw(c.lifecycle).toStdString();
        EXPECT_EQ(normalized.lastReadAt.has_value(), c.readNow);
        if (c.readNow) {
            EXPECT_EQ(normalized.lastReadAt, session.updatedAt);
        }
    }
}

TEST(ConversationHeader, IntegerReading)
{
    struct Case {
        JSONValue value;
        std::optional<qint64> expected;
    };
    // Text must be a whole number and nothing else, so a lone sign or a leading space is refused.
    // 9223372036854775808 is one more than a qint64 can hold, and 1e19 is beyond it too. Fractions
    // are cut towards zero: -3.7 gives -3, not -4.
    const Case cases[] = {{JSONValue(u"42"_s), 42},
                          {JSONValue(u"-7"_s), -7},
                          {JSONValue(u"+"_s), std::nullopt},
                          {JSONValue(u""_s), std::nullopt},
                          {JSONValue(u" 4"_s), std::nullopt},
                          {JSONValue(u"9223372036854775808"_s), std::nullopt},
                          {JSONValue(-3.7), -3},
                          {JSONValue(1e19), std::nullopt},
                          {JSONValue(true), std::nullopt},
                          {JSONValue(nullptr), std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(ConversationHeader::integerValue(&c.value), c.expected);
    // A null pointer gives no value, the same result as a JSON null.
    EXPECT_EQ(ConversationHeader::integerValue(nullptr), std::nullopt);
}

TEST(ConversationHeader, AHeldSessionShowsRunningAndAnnouncesOnlyChanges)
{
    ConversationHeader header;
    const auto noReply = [](const std::optional<QString> &) { return false; };
    EXPECT_FALSE(header.applyStatusEvent(obj(R"({"lifecycleStatus":"busy"})"), noReply)); // nothing shown yet
    EXPECT_EQ(header.statusAccessibilityLabel(), u"Status unknown"_s);

    header.showSession(sessionWith(L::idle, ListSignal::old, u"Work"_s));
    EXPECT_FALSE(header.isRunning());
    EXPECT_FALSE(header.statusAnnouncement().has_value()); // a load announces nothing

    // The session itself is still idle; the hold, anchored at p1, is what makes the header run.
    // The title is the same as before, so only the status is announced.
    header.applySession(sessionWith(L::idle, ListSignal::old, u"Work"_s), true, u"p1"_s, noReply);
    EXPECT_TRUE(header.isRunning());
    EXPECT_EQ(header.busyHold().anchorId(), u"p1"_s);
    EXPECT_EQ(header.statusAnnouncement(), u"Agent running"_s);
    EXPECT_FALSE(header.titleAnnouncement().has_value());

    // A status event during the hold keeps the header running, and renames it.
    EXPECT_TRUE(header.applyStatusEvent(obj(R"({"lifecycleStatus":"idle","title":"Work 2"})"), noReply));
    // The event said idle, but the hold outweighs it; its new title is taken all the same.
    EXPECT_TRUE(header.isRunning());
    EXPECT_EQ(header.titleAnnouncement(), u"Session title updated to Work 2"_s);

    // Applied without a hold or an anchor, the completed session releases the earlier hold, and
    // the header announces the session's own status again.
    header.applySession(sessionWith(L::completed, ListSignal::old, u"Work 2"_s), false, std::nullopt, noReply);
    EXPECT_FALSE(header.isRunning());
    EXPECT_FALSE(header.busyHold().isHeld());
    EXPECT_EQ(header.statusAnnouncement(), header.chrome()->status.accessibilityLabel);
}

} // namespace
