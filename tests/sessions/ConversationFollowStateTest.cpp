/*
 * Checks when changed rows count as unseen by a reader who is not following the end of a
 * conversation. A tail is taken from the rows before a change and handed back with the rows after
 * it, so the order of the two calls matters, and so does the follow mode at each of them.
 */
#include "VexlorOS/sessions/ConversationFollowState.h"

#include "tests/sessions/SessionsTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using T = TranscriptItemType;
using EntryRows = std::vector<ConversationTranscriptEntry>;

TEST(ConversationFollowState, OnlyAChangedEndOfTheRowsIsUnseenWhileTheReaderLooksElsewhere)
{
    // Id and text of the last row both count: "b2" with the same text "Wor" is unseen, while a
    // change to row a alone is not.
    const EntryRows before{row(u"a"_s, T::userPrompt, u"Go"_s), row(u"b"_s, T::assistantNarrative, u"Wor"_s)};
    struct Case {
        const char *name;
        EntryRows after;
        bool expectUnseen;
    };
    const Case cases[] = {
        {"nothing changed", before, false},
        {"an earlier row changed", EntryRows{row(u"a"_s, T::userPrompt, u"Go!"_s), before[1]}, false},
        {"the last row's text grew", EntryRows{before[0], row(u"b"_s, T::assistantNarrative, u"Work"_s)}, true},
        {"a row was added", EntryRows{before[0], before[1], row(u"c"_s, T::progressLabel, u"Reading"_s)}, true},
        {"the last row was replaced", EntryRows{before[0], row(u"b2"_s, T::assistantNarrative, u"Wor"_s)}, true},
        {"every row went", EntryRows{}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so that unseen content from one cannot carry over into the
        // next.
        ConversationFollowState follow;
        follow.setFollowMode(false);
        const auto tail = follow.tailBefore(before);
        follow.noteRowsChanged(tail, c.after);
        EXPECT_EQ(follow.hasUnseenContent(), c.expectUnseen);
    }
}

TEST(ConversationFollowState, AFollowingReaderSeesEverything)
{
    const EntryRows before{row(u"a"_s, T::userPrompt, u"Go"_s)};
    const EntryRows after{before[0], row(u"b"_s, T::assistantNarrative, u"Done"_s)};
    ConversationFollowState follow;
    int notified = 0;
    QObject::connect(&follow, &ConversationFollowState::hasUnseenContentChanged, [&] { ++notified; });
    EXPECT_FALSE(follow.tailBefore(before).has_value()); // nothing copied while following
    follow.noteRowsChanged(follow.tailBefore(before), after);
    EXPECT_FALSE(follow.hasUnseenContent());

    // The reader went back to the end while the rows changed: nothing is unseen either.
    follow.setFollowMode(false);
    // This tail has a value, since it is taken while away. Follow mode is on again before the
    // change is noted, and that later mode decides.
    const auto tail = follow.tailBefore(before);
    follow.setFollowMode(true);
    follow.noteRowsChanged(tail, after);
    EXPECT_FALSE(follow.hasUnseenContent());
    // The flag stayed false throughout, so its change signal must not have fired.
    EXPECT_EQ(notified, 0);
}

} // namespace
