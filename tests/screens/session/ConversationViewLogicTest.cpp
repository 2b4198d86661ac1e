/*
 * Pins down how a list of transcript entries becomes the conversation's rows, and the small
 * decisions around those rows: activity texts, scroll signature and target, edit reasons, bar
 * heights, question and secret state, and link filtering. The fold tests build entries with the
 * helpers at the top, fold them, and compare a compact text or the segments themselves. The refold
 * tests take a full fold of the changed entries as their reference, so they prove that both ways
 * agree, not that the rows are right; the hand-written rows stand in the first two fold tests.
 * Each test builds its own data, so the tests can run in any order.
 */
#include "VexlorOS/screens/session/ConversationViewLogic.h"

#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace conversation_view_logic_test {

namespace {

using T = TranscriptItemType;

// The default text is not blank, so a narrative built without a text counts as a shown row. The
// default date is null, so a group of such entries has no time span to report.
ConversationTranscriptEntry entry(const QString &id, T type, const QString &text = u"text"_s,
                                  const QString &createdAt = {})
{
    ConversationTranscriptEntry e;
    e.id = id;
    e.type = type;
    e.text = text;
    e.createdAt = createdAt;
    return e;
}

// Takes the entry by value and returns it, so that calls nest inside a table row without naming a
// variable. The same holds for withBlock.
ConversationTranscriptEntry withAttachment(ConversationTranscriptEntry e, std::optional<QString> id)
{
    e.attachmentId = std::move(id);
    return e;
}

ConversationTranscriptEntry withBlock(ConversationTranscriptEntry e, ConversationV2Content block)
{
    e.v2 = std::move(block);
    return e;
}

ConversationV2Content pillsBlock()
{
    return ConversationV2Content::suggestionPills({{u"p"_s, u"Go"_s, std::nullopt}});
}

ConversationV2Content planBlock()
{
    return ConversationV2Content::plan(PlanProjectionContent{std::nullopt, std::nullopt, {}});
}

// The question stays open while `answered` is empty; passing an option id, such as "a", makes it
// count as answered for scrollTarget.
ConversationV2Content questionBlock(std::vector<QString> answered = {})
{
    return ConversationV2Content::clarifyingQuestion(
        ClarifyingQuestionContent{u"q1"_s, u"Which?"_s, {{u"a"_s, u"A"_s}, {u"b"_s, u"B"_s}}, false, answered});
}

// Only the submitted flag varies: false is a request still waiting for the user, true one that no
// longer draws the scroll.
ConversationV2Content secretBlock(bool submitted)
{
    return ConversationV2Content::secretField(
        SecretFieldContent{u"f1"_s, {{u"k"_s, u"Key"_s, std::nullopt}}, submitted});
}

// "A(t1,t2) E(n)" style description of segments, so a table reads at a glance.
QString describe(const ConversationTranscriptSegments &segments)
{
    // Shots print their attachment id because that is what tells them apart, while the other kinds
    // print the ids of their entries. No segments at all give an empty string, which is what the
    // tables expect when everything is hidden. Texts are not printed, so equal descriptions do not
    // prove equal segments.
    QStringList parts;
    for (const ConversationTranscriptSegment &s : segments) {
        QStringList ids;
        for (const ConversationTranscriptEntry &e : s.entries)
            ids.append(e.id);
        switch (s.kind) {
        case ConversationTranscriptSegment::Kind::entry:
            parts.append(u"E("_s + ids.join(u',') + u')');
            break;
        case ConversationTranscriptSegment::Kind::activity:
            parts.append(u"A("_s + ids.join(u',') + u')');
            break;
        case ConversationTranscriptSegment::Kind::shot:
            parts.append(u"S("_s + s.attachmentId + u')');
            break;
        }
    }
    return parts.join(u' ');
}

struct SegmentCase {
    const char *name;
    std::vector<ConversationTranscriptEntry> entries;
    QString expected;
};

TEST(TranscriptSegments, FoldsEntriesIntoRows)
{
    // Thought and progress entries gather into one run, and a shown row closes it. The cases
    // separate what is merely left out from what closes the run: a blank narrative between t1 and
    // t2 still gives A(t1,t2), while a question block between p and s ends the run at A(p).
    // Repeated attachments are dropped within one run only, so A, B, A gives S(A) S(B), but a
    // prompt between two uses of A gives S(A) twice.
    const std::vector<SegmentCase> cases = {
        {"empty", {}, u""_s},
        {"thoughts and progress fold before a narrative",
         {entry(u"t1"_s, T::thoughtLabel), entry(u"p1"_s, T::progressLabel), entry(u"t2"_s, T::thoughtLabel),
          entry(u"n"_s, T::assistantNarrative)},
         u"A(t1,p1,t2) E(n)"_s},
        {"a blank narrative neither shows nor closes the run",
         {entry(u"t1"_s, T::thoughtLabel), entry(u"n"_s, T::assistantNarrative, u" \n "_s),
          entry(u"t2"_s, T::thoughtLabel)},
         u"A(t1,t2)"_s},
        {"a status notice inside a run is dropped",
         {entry(u"p1"_s, T::progressLabel), entry(u"s"_s, T::statusNotice), entry(u"p2"_s, T::progressLabel)},
         u"A(p1,p2)"_s},
        {"a status notice after a prompt is a row",
         {entry(u"u"_s, T::userPrompt), entry(u"s"_s, T::statusNotice)},
         u"E(u) E(s)"_s},
        {"a notice with a pills block is skipped",
         {entry(u"u"_s, T::userPrompt), withBlock(entry(u"s"_s, T::systemNotice), pillsBlock())},
         u"E(u)"_s},
        {"a stored question (a notice with a block) is a row and closes the run",
         {entry(u"p"_s, T::progressLabel), withBlock(entry(u"q"_s, T::systemNotice, u""_s), questionBlock()),
          withBlock(entry(u"s"_s, T::statusNotice), secretBlock(false))},
         u"A(p) E(q) E(s)"_s},
        {"a prompt with a pills block is skipped, with a plan block shown",
         {withBlock(entry(u"u1"_s, T::userPrompt), pillsBlock()),
          withBlock(entry(u"u2"_s, T::userPrompt), planBlock())},
         u"E(u2)"_s},
        {"hidden kinds are skipped",
         {entry(u"a"_s, T::subagentParentSummary), entry(u"b"_s, T::compactionNotice),
          entry(u"c"_s, T::suggestionPills)},
         u""_s},
        {"shots follow their run, each attachment once",
         {withAttachment(entry(u"p1"_s, T::progressLabel), u"A"_s), entry(u"p2"_s, T::progressLabel),
          withAttachment(entry(u"p3"_s, T::progressLabel), u"B"_s),
          withAttachment(entry(u"p4"_s, T::progressLabel), u"A"_s)},
         u"A(p1,p2,p3,p4) S(A) S(B)"_s},
        {"the same attachment in two runs gives a shot after each",
         {withAttachment(entry(u"p1"_s, T::progressLabel), u"A"_s), entry(u"u"_s, T::userPrompt),
          withAttachment(entry(u"p2"_s, T::progressLabel), u"A"_s)},
         u"A(p1) S(A) E(u) A(p2) S(A)"_s},
        {"an attachment of an entry row gives no shot",
         {withAttachment(entry(u"u"_s, T::userPrompt), u"A"_s)},
         u"E(u)"_s},
    };
    for (const SegmentCase &c : cases) {
        const ConversationTranscriptSegments segments = buildTranscriptSegments(c.entries);
        // The case name is streamed out because all cases share this line; without it a failure
        // would not say which one broke.
        EXPECT_EQ(describe(segments), c.expected) << c.name;
    }
}

TEST(TranscriptSegments, IdsNameTheRowKeys)
{
    const ConversationTranscriptSegments segments = buildTranscriptSegments(
        {withAttachment(entry(u"t1"_s, T::thoughtLabel), u"img"_s), entry(u"n"_s, T::assistantNarrative)});
    // An assertion, not an expectation, since the lines below index into the list and must not run
    // on a shorter one.
    ASSERT_EQ(segments.size(), 3u);
    // A run is keyed by its first entry, so entries appended to it leave its key as it was. The
    // prefixes keep a run or a shot from sharing a key with the plain entry row, which uses the
    // bare entry id.
    EXPECT_EQ(segments[0].id(), u"activity:t1"_s);
    EXPECT_EQ(segments[1].id(), u"shot:img"_s);
    EXPECT_EQ(segments[2].id(), u"n"_s);
}

// Folding again from a changed entry must give what a full fold gives, wherever the change is.
TEST(TranscriptSegments, RefoldFromAnyEntryMatchesAFullFold)
{
    // The run from t1 to p1 spans a dropped notice and a blank narrative, so the entries up to n
    // fold to E(u) A(t1,p1) S(A) E(n). Giving n0 a text splits that run into A(t1) S(A) E(n0)
    // A(p1), which means a change at index 3 must also rebuild a segment that began at index 1.
    std::vector<ConversationTranscriptEntry> entries = {
        entry(u"u"_s, T::userPrompt),     withAttachment(entry(u"t1"_s, T::thoughtLabel), u"A"_s),
        entry(u"s"_s, T::statusNotice),   entry(u"n0"_s, T::assistantNarrative, u" "_s),
        entry(u"p1"_s, T::progressLabel), entry(u"n"_s, T::assistantNarrative),
        entry(u"s2"_s, T::statusNotice),  withBlock(entry(u"q"_s, T::systemNotice), questionBlock()),
        entry(u"p2"_s, T::progressLabel),
    };
    for (qsizetype changed = 0; changed < qsizetype(entries.size()); ++changed) {
        std::vector<ConversationTranscriptEntry> next = entries;
        // The blank narrative gains text (closing the run there), any other entry changes text.
        next[size_t(changed)].text = u"changed text"_s;
        // The old segments go in and are updated in place: the refold gets the new entries, the
        // first changed index and the segments of the old entries.
        ConversationTranscriptSegments segments = buildTranscriptSegments(entries);
        refoldTranscriptSegments(next, changed, segments);
        EXPECT_EQ(describe(segments), describe(buildTranscriptSegments(next))) << "changed entry " << changed;
        // The description above makes a failure readable, but it shows ids only. This comparison
        // also catches a kept segment that still holds the old text of a changed entry.
        EXPECT_EQ(segments, buildTranscriptSegments(next)) << "changed entry " << changed;

        // From the segments' marks alone: the segments kept, then a fold from where they end.
        const ConversationTranscriptSegments before = buildTranscriptSegments(entries);
        std::vector<ConversationSegmentMark> marks;
        for (const ConversationTranscriptSegment &segment : before)
            marks.push_back(segmentMark(segment));
        // `first` is how many old segments may be kept and `start` is the entry where folding
        // resumes. The two must meet exactly: a start too late loses entries, and one too early
        // shows entries twice.
        const auto [first, start] = transcriptRefoldStart(marks, changed);
        ConversationTranscriptSegments pieced(before.begin(), before.begin() + qsizetype(first));
        for (ConversationTranscriptSegment &segment : foldTranscriptSegmentsFrom(next, start))
            pieced.push_back(std::move(segment));
        EXPECT_EQ(pieced, buildTranscriptSegments(next)) << "changed entry " << changed;
    }
    // Appending folds only the tail.
    std::vector<ConversationTranscriptEntry> longer = entries;
    // The changed index is the old size, one past the last old entry. As p2 and p9 are both
    // progress lines, the last run has to be opened again and become A(p2,p9); adding a new
    // segment after it would be wrong.
    longer.push_back(entry(u"p9"_s, T::progressLabel));
    ConversationTranscriptSegments segments = buildTranscriptSegments(entries);
    refoldTranscriptSegments(longer, qsizetype(entries.size()), segments);
    EXPECT_EQ(segments, buildTranscriptSegments(longer));
}

// The segments of `before` with each stretch folded again in place of its segments.
ConversationTranscriptSegments withRefolds(ConversationTranscriptSegments before,
                                           std::vector<ConversationRefold> refolds)
{
    // Works from the last stretch to the first, because `first` and `count` refer to the segments
    // before any replacement. If a stretch of two segments became three, every later position
    // would shift by one; going backwards leaves the earlier positions valid. This relies on the
    // stretches coming in ascending order without overlap.
    for (auto refold = refolds.rbegin(); refold != refolds.rend(); ++refold) {
        const auto first = before.begin() + qsizetype(refold->first);
        before.erase(first, first + qsizetype(refold->count));
        // The position is worked out again from begin(), since the erase above invalidates the
        // iterator `first`.
        before.insert(before.begin() + qsizetype(refold->first), refold->segments.begin(), refold->segments.end());
    }
    return before;
}

// Marks are what transcriptRefolds is given in place of the old segments, so these tests also show
// that the marks carry enough to find the stretches.
std::vector<ConversationSegmentMark> marksOf(const ConversationTranscriptSegments &segments)
{
    std::vector<ConversationSegmentMark> marks;
    for (const ConversationTranscriptSegment &segment : segments)
        marks.push_back(segmentMark(segment));
    return marks;
}

// Entries changed where they stand, one or two at a time and each in every way that moves the
// segments' bounds, with or without rows coming or going after them: the stretches folded again
// give what a fold of everything gives.
TEST(TranscriptSegments, RefoldAroundChangedEntriesMatchesAFullFold)
{
    // Eleven entries give 66 pairs with a not above b; with five kinds of change and three
    // comparisons for each, the loops below make 990 comparisons.
    const std::vector<ConversationTranscriptEntry> entries = {
        entry(u"u"_s, T::userPrompt),          withAttachment(entry(u"t1"_s, T::thoughtLabel), u"A"_s),
        entry(u"s"_s, T::statusNotice),        entry(u"n0"_s, T::assistantNarrative, u" "_s),
        entry(u"p1"_s, T::progressLabel),      entry(u"n"_s, T::assistantNarrative),
        entry(u"s2"_s, T::statusNotice),       withBlock(entry(u"q"_s, T::systemNotice), questionBlock()),
        entry(u"p2"_s, T::progressLabel),      entry(u"u2"_s, T::userPrompt),
        entry(u"n2"_s, T::assistantNarrative),
    };
    using Change = std::function<void(ConversationTranscriptEntry &)>;
    // Each change moves bounds in its own way: text on the blank n0 splits a run, blanking n lets
    // the runs around it join, a new type turns a row into part of a run or the reverse, and an
    // attachment adds or replaces a shot.
    const std::vector<std::pair<const char *, Change>> changes = {
        {"new text", [](ConversationTranscriptEntry &e) { e.text = u"changed text"_s; }},
        {"blank text", [](ConversationTranscriptEntry &e) { e.text = u" "_s; }},
        {"an activity now", [](ConversationTranscriptEntry &e) { e.type = T::thoughtLabel; }},
        {"a narrative now", [](ConversationTranscriptEntry &e) { e.type = T::assistantNarrative; }},
        {"an attachment now", [](ConversationTranscriptEntry &e) { e.attachmentId = u"B"_s; }},
    };
    const ConversationTranscriptSegments before = buildTranscriptSegments(entries);
    const qsizetype count = qsizetype(entries.size());
    for (const auto &[how, change] : changes) {
        for (qsizetype a = 0; a < count; ++a) {
            for (qsizetype b = a; b < count; ++b) {
                std::vector<ConversationTranscriptEntry> next = entries;
                change(next[size_t(a)]);
                // When a equals b the change is applied twice to one entry. That is harmless,
                // since every change sets a fixed value.
                change(next[size_t(b)]);
                // The indexes are passed with the larger one first, so transcriptRefolds must not
                // depend on being given them in ascending order.
                const std::vector<qsizetype> changed = a == b ? std::vector{a} : std::vector{b, a};
                EXPECT_EQ(withRefolds(before, transcriptRefolds(next, marksOf(before), changed, std::nullopt)),
                          buildTranscriptSegments(next))
                    << how << ", entries " << a << " and " << b;
                // Rows after the second came or went: everything from there on is folded again too.
                for (const bool added : {true, false}) {
                    std::vector<ConversationTranscriptEntry> moved = next;
                    // The cap keeps the erase below inside the list when b is the last entry.
                    // There b and `from` are both 10: an insert pushes the changed entry to 11,
                    // and an erase removes it, leaving a changed index past the end of the list.
                    // Folding everything from `from` on has to cover both.
                    const qsizetype from = std::min(b + 1, count - 1);
                    if (added)
                        moved.insert(moved.begin() + from, entry(u"new"_s, T::progressLabel));
                    else
                        moved.erase(moved.begin() + from);
                    // `from` tells the fold where rows came or went; from there on, old marks and
                    // new entries no longer line up by index. The call further up passes nullopt
                    // because its entries all kept their places.
                    EXPECT_EQ(withRefolds(before, transcriptRefolds(moved, marksOf(before), changed, from)),
                              buildTranscriptSegments(moved))
                        << how << ", entries " << a << " and " << b << (added ? ", one added" : ", one gone") << " at "
                        << from;
                }
            }
        }
    }
}

// A long conversation whose answers change one by one among its older rows (a replay of its log)
// folds the rows around them, not every row from them to its end.
TEST(TranscriptSegments, RefoldAroundChangedEntriesFoldsOnlyTheirNeighbourhood)
{
    // Three turns make seven entries, as only every third turn has a thought. Each entry becomes a
    // segment of its own, since each thought stands between a prompt and an answer, so there are
    // 467 entries and as many segments.
    std::vector<ConversationTranscriptEntry> entries;
    for (int i = 0; i < 200; ++i) {
        entries.push_back(entry(u"prompt%1"_s.arg(i), T::userPrompt));
        if (i % 3 == 0)
            entries.push_back(entry(u"thought%1"_s.arg(i), T::thoughtLabel));
        entries.push_back(entry(u"answer%1"_s.arg(i), T::assistantNarrative));
    }
    const ConversationTranscriptSegments before = buildTranscriptSegments(entries);
    std::vector<ConversationTranscriptEntry> next = entries;
    // By the pattern of seven, 41 and 300 are answers, 43 is a thought and 45 a prompt. The first
    // three lie close together, so their stretches may touch, while 300 is far from them and from
    // the end.
    const std::vector<qsizetype> changed = {41, 43, 45, 300};
    for (const qsizetype index : changed)
        next[size_t(index)].text = u"the stored answer"_s;
    const std::vector<ConversationRefold> refolds = transcriptRefolds(next, marksOf(before), changed, std::nullopt);
    EXPECT_EQ(withRefolds(before, refolds), buildTranscriptSegments(next));
    size_t folded = 0;
    for (const ConversationRefold &refold : refolds) {
        folded += refold.segments.size();
        // A stretch reaching the last segment would mean that everything after a change was folded
        // again. The result would still be correct, so the comparison above could not notice it.
        EXPECT_LT(refold.first + refold.count, before.size()) << "a stretch from " << refold.first << " to the end";
    }
    // Allows two segments for each changed entry, here 8 out of 467. Raising this bound gives up
    // the saving the test is there to protect.
    EXPECT_LE(folded, 2 * changed.size());
}

// `busy` is passed beside the entries because a group can count as working even when none of its
// entries is streaming.
struct SummaryCase {
    const char *name;
    std::vector<ConversationTranscriptEntry> entries;
    bool busy;
    QString summary;
};

TEST(ActivityTexts, GroupSummary)
{
    // Used with busy false, so the flag on the entry alone has to bring out the working text.
    auto streaming = entry(u"t"_s, T::thoughtLabel);
    streaming.isStreaming = true;
    // The time is the span between the entries' dates, in whole seconds: 10:00:00 to 10:02:05 is
    // 125 seconds, shown as 2m 5s. Minutes are not turned into hours, so 2 hours, 3 minutes and 5
    // seconds read 123m 5s. A span that is zero, negative or unreadable falls back to counting
    // steps. An empty first date does too, even though the two later entries lie a minute apart:
    // the start is not taken from the next dated entry.
    const std::vector<SummaryCase> cases = {
        {"one minute",
         {entry(u"a"_s, T::thoughtLabel, u"x"_s, u"2026-01-01T10:00:00Z"_s),
          entry(u"b"_s, T::progressLabel, u"x"_s, u"2026-01-01T10:01:00Z"_s)},
         false,
         u"Worked for 1m"_s},
        {"minutes and seconds",
         {entry(u"a"_s, T::thoughtLabel, u"x"_s, u"2026-01-01T10:00:00Z"_s),
          entry(u"b"_s, T::progressLabel, u"x"_s, u"2026-01-01T10:02:05Z"_s)},
         false,
         u"Worked for 2m 5s"_s},
        {"seconds",
         {entry(u"a"_s, T::thoughtLabel, u"x"_s, u"2026-01-01T10:00:00Z"_s),
          entry(u"b"_s, T::progressLabel, u"x"_s, u"2026-01-01T10:00:42Z"_s)},
         false,
         u"Worked for 42s"_s},
        {"no hours",
         {entry(u"a"_s, T::thoughtLabel, u"x"_s, u"2026-01-01T10:00:00Z"_s),
          entry(u"b"_s, T::progressLabel, u"x"_s, u"2026-01-01T12:03:05Z"_s)},
         false,
         u"Worked for 123m 5s"_s},
        {"fractions truncate to zero",
         {entry(u"a"_s, T::thoughtLabel, u"x"_s, u"2026-01-01T10:00:00.100Z"_s),
          entry(u"b"_s, T::progressLabel, u"x"_s, u"2026-01-01T10:00:00.300Z"_s)},
         false,
         u"2 steps"_s},
        {"empty first date",
         {entry(u"a"_s, T::thoughtLabel, u"x"_s, u""_s),
          entry(u"b"_s, T::progressLabel, u"x"_s, u"2026-01-01T10:01:00Z"_s),
          entry(u"c"_s, T::progressLabel, u"x"_s, u"2026-01-01T10:02:00Z"_s)},
         false,
         u"3 steps"_s},
        {"negative span",
         {entry(u"a"_s, T::thoughtLabel, u"x"_s, u"2026-01-01T10:01:00Z"_s),
          entry(u"b"_s, T::progressLabel, u"x"_s, u"2026-01-01T10:00:00Z"_s)},
         false,
         u"2 steps"_s},
        {"one step, unparsable", {entry(u"a"_s, T::thoughtLabel, u"x"_s, u"yesterday"_s)}, false, u"1 step"_s},
        {"busy", {entry(u"a"_s, T::thoughtLabel)}, true, u"Working\u2026"_s},
        {"streaming", {streaming}, false, u"Working\u2026"_s},
    };
    for (const SummaryCase &c : cases)
        EXPECT_EQ(activityGroupSummary(c.entries, c.busy), c.summary) << c.name;
}

TEST(ActivityTexts, LiveLine)
{
    auto streaming = entry(u"s"_s, T::thoughtLabel);
    streaming.isStreaming = true;
    // A thought stands last on purpose: the live line of a busy group is its newest progress line,
    // p2, and not simply its last entry.
    const std::vector<ConversationTranscriptEntry> progress = {
        entry(u"p1"_s, T::progressLabel), entry(u"p2"_s, T::progressLabel), entry(u"t"_s, T::thoughtLabel)};
    EXPECT_EQ(activityLiveEntryId(progress, false), std::nullopt);
    EXPECT_EQ(activityLiveEntryId(progress, true), u"p2"_s);
    EXPECT_EQ(activityLiveEntryId({entry(u"t"_s, T::thoughtLabel)}, true), std::nullopt)
        << "busy without a streaming entry or a progress line: nothing is live";
    // A streaming entry is live even when the group is not busy, and it wins over a later progress
    // line.
    EXPECT_EQ(activityLiveEntryId({streaming, entry(u"p"_s, T::progressLabel)}, false), u"s"_s);
}

TEST(ActivityTexts, LineTitles)
{
    // Exactly at the limit: 48 characters are still shown as the title, and one more falls back to
    // "Thought".
    const QString fortyEight(48, u'x');
    // Shows that the limit counts characters as a reader sees them. Comparing QString::size() with
    // 48 would refuse this text, because the emoji takes two units.
    const QString withEmoji = QString(47, u'x') + u"\U0001F600"_s; // 48 characters, 49 UTF-16 units
    // A thought is its own title only if, once trimmed, it is a single line within the limit;
    // U+2028 counts as a line break like \n. Trimming comes first, so "\n short \n" passes as
    // "short". Progress lines are trimmed too but keep their inner line breaks, and only a blank
    // one falls back to "Activity".
    const struct {
        ConversationTranscriptEntry entry;
        QString title;
    } cases[] = {
        {entry(u"a"_s, T::thoughtLabel, fortyEight + u'x'), u"Thought"_s},
        {entry(u"a"_s, T::thoughtLabel, fortyEight), fortyEight},
        {entry(u"a"_s, T::thoughtLabel, withEmoji), withEmoji},
        {entry(u"a"_s, T::thoughtLabel, u"two\nwords"_s), u"Thought"_s},
        {entry(u"a"_s, T::thoughtLabel, u"two\u2028words"_s), u"Thought"_s},
        {entry(u"a"_s, T::thoughtLabel, u"\n short \n"_s), u"short"_s},
        {entry(u"a"_s, T::thoughtLabel, u"  "_s), u"Thought"_s},
        {entry(u"a"_s, T::progressLabel, u" "_s), u"Activity"_s},
        {entry(u"a"_s, T::progressLabel, u" Reading files\nand more "_s), u"Reading files\nand more"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(activityRowTitle(c.entry), c.title) << c.entry.text.toStdString();
}

TEST(ActivityTexts, SpokenTextLeavesOutOnlyEmptyTexts)
{
    // Texts are joined with a comma and a space and are not trimmed, hence the blank before the
    // comma in " one , two". An empty text adds no separator either.
    EXPECT_EQ(
        activityGroupSpokenText({entry(u"a"_s, T::thoughtLabel, u" one "_s), entry(u"b"_s, T::thoughtLabel, u""_s),
                                 entry(u"c"_s, T::progressLabel, u"two"_s)}),
        u" one , two"_s);
    EXPECT_EQ(activityGroupSpokenText({entry(u"a"_s, T::thoughtLabel, u""_s)}), u""_s);
}

// The signature is the last entry's id, a number and its streaming flag. While streaming, the
// number is the character count divided by 48 and rounded down: 47 gives 0, 48 and 95 both give 1.
// So it stays the same for most small additions instead of changing with each of them.
TEST(ScrollLogic, TailSignatureStepsEvery48Characters)
{
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "through a character counter" : "counted whole");
        // One counter lives through the whole pass and sees the same text grow, so its remembered
        // count is exercised and not just a first count. A null counter must give the same
        // signatures.
        GrowingTextCharacters characters;
        GrowingTextCharacters *counter = counted ? &characters : nullptr;
        EXPECT_EQ(tailSignature({}, counter), u""_s);
        auto last = entry(u"n"_s, T::assistantNarrative, QString(47, u'a'));
        last.isStreaming = true;
        EXPECT_EQ(tailSignature({last}, counter), u"n:0:true"_s);
        last.text += u'a'; // the 48th character
        EXPECT_EQ(tailSignature({last}, counter), u"n:1:true"_s);
        last.text += QString(47, u'a');
        EXPECT_EQ(tailSignature({last}, counter), u"n:1:true"_s);
        last.isStreaming = false; // the end of the stream changes it once more
        EXPECT_EQ(tailSignature({last}, counter), u"n:95:false"_s);
        // A finished text rewritten changes it too, even when it reads as as many characters.
        last.text += u'\u0301';
        // Once finished, the number is the text's length in UTF-16 units. The combining accent
        // joins the last letter, so a character count would stay at 95 and the rewrite would go
        // unseen.
        EXPECT_EQ(tailSignature({last}, counter), u"n:96:false"_s);
    }
}

// A streaming answer grows, has its unsettled end rewritten, and is now and then replaced: the
// counter must give what counting the whole text gives, whatever the pieces split.
TEST(ScrollLogic, AGrowingTextIsCountedAsTheWholeText)
{
    // The plain reference: the finder starts at position 0 and each step passes one character,
    // until -1 marks the end. An empty text gives 0.
    const auto wholeCount = [](const QString &text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype count = 0;
        while (finder.toNextBoundary() != -1)
            ++count;
        return count;
    };
    // Pieces whose characters join across a cut: CR LF, combining marks, emoji with modifiers and
    // joiners, flags (regional indicator pairs, which the finder reads with state), Hangul
    // syllables, lone surrogates, a pictograph below U+0300.
    const QString pieces[] = {
        u"a"_s,
        u"b c"_s,
        u"\r"_s,
        u"\n"_s,
        u"\u0301"_s,
        u"e\u0301"_s,
        u"\U0001F44D"_s,
        u"\U0001F3FD"_s,
        u"\u200D"_s,
        u"\U0001F469"_s,
        u"\U0001F1E9"_s,
        u"\U0001F1EA"_s,
        u"\u1100"_s,
        u"\u1161"_s,
        u"\u11A8"_s,
        QString(QChar(0xD83D)),
        QString(QChar(0xDC4D)),
        u"\u0600"_s,
        u"\u00E9"_s,
        u"x\uFE0F"_s,
        u"\u00A9"_s,
    };
    // A fixed seed makes each run produce the same texts, so the step number in a failure message
    // is enough to reach the same state again.
    quint32 seed = 7;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper half of the seed, because the low bits of such a generator repeat after
        // short cycles. `below` must not be zero, so callers add 1 or check for an empty text
        // first.
        return (seed >> 16) % below;
    };
    GrowingTextCharacters characters;
    QString text;
    for (int step = 0; step < 4000; ++step) {
        // Most steps append, 70 in 100, and another 25 rewrite the end, so the counter mostly
        // meets the growth it has to follow cheaply. The rarer steps make it notice that its
        // remembered count no longer applies.
        const quint32 roll = next(100);
        if (roll < 70) {
            for (quint32 n = next(4) + 1; n > 0; --n)
                text += pieces[next(std::size(pieces))];
        } else if (roll < 95) {
            // Drops between 0 and 6 units, never more than the text has; on an empty text the
            // range is only 0. The cut is made in units, so it can split a surrogate pair or take
            // an accent off its letter.
            text.truncate(text.size() - qsizetype(next(quint32(std::min<qsizetype>(text.size(), 6)) + 1)));
            text += pieces[next(std::size(pieces))];
        } else if (roll < 97 && !text.isEmpty()) {
            // One unit anywhere changes: what was counted before it no longer holds.
            text[qsizetype(next(quint32(text.size())))] = pieces[next(std::size(pieces))].at(0);
        } else if (roll < 98) {
            text = QString(text); // the same words in another buffer
            text.detach();
        } else {
            text = pieces[next(std::size(pieces))];
        }
        // Stops at the first mismatch, since the counter carries its state on and one wrong count
        // could spoil the steps after it.
        ASSERT_EQ(characters.count(text), wholeCount(text)) << "step " << step << ": " << text.toStdString();
    }
}

TEST(ScrollLogic, TargetIsTheNewestWaitingBlock)
{
    // A block waits while its question has no answer or its secret is not submitted. The newest
    // waiting block is the target even when later entries follow it, as with q before the
    // narrative n. With nothing waiting, the target is the key for the bottom.
    const struct {
        const char *name;
        std::vector<ConversationTranscriptEntry> entries;
        QString target;
    } cases[] = {
        {"empty", {}, conversationBottomKey},
        {"open question in the middle",
         {entry(u"u"_s, T::userPrompt), withBlock(entry(u"q"_s, T::clarifyingQuestion), questionBlock()),
          entry(u"n"_s, T::assistantNarrative)},
         u"q"_s},
        {"answered question and submitted secret are skipped",
         {withBlock(entry(u"q"_s, T::clarifyingQuestion), questionBlock({u"a"_s})),
          withBlock(entry(u"s"_s, T::secretField), secretBlock(true)), entry(u"n"_s, T::assistantNarrative)},
         conversationBottomKey},
        {"the newest of two waiting blocks",
         {withBlock(entry(u"q"_s, T::clarifyingQuestion), questionBlock()),
          withBlock(entry(u"s"_s, T::secretField), secretBlock(false))},
         u"s"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scrollTarget(c.entries), c.target) << c.name;
}

TEST(EditLogic, StoreReasonWinsOverASendInFlight)
{
    // A reason that is already there is returned unchanged in any case tested here; the phase is
    // only asked when there is none. Of the phases, admitting and interrupting block editing,
    // while offline and idle do not.
    const QString gate = u"Answer the question above to continue."_s;
    EXPECT_EQ(editBlockedReason(gate, ComposerUIPhase::admitting()), gate);
    EXPECT_EQ(editBlockedReason(std::nullopt, ComposerUIPhase::admitting()), textWaitForSend);
    EXPECT_EQ(editBlockedReason(std::nullopt, ComposerUIPhase::interrupting()), textWaitForSend);
    EXPECT_EQ(editBlockedReason(std::nullopt, ComposerUIPhase::offline()), std::nullopt);
    EXPECT_EQ(editBlockedReason(std::nullopt, ComposerUIPhase::idle()), std::nullopt);
}

TEST(WorkingBars, HeightsAtTimeZero)
{
    const std::vector<double> heights = workingBarHeights(0, 4, 4, 12);
    // The first bar stands at 8, midway between 4 and 12, and the fourth reaches 12. The values
    // are rounded to one decimal, which is why the tolerance below is 0.05.
    const double expected[] = {8.0, 10.1, 11.6, 12.0};
    ASSERT_EQ(heights.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(heights[i], expected[i], 0.05) << "bar " << i;
}

TEST(QuestionLogic, AnsweredSummary)
{
    // The answer lists b before a while the options list a first, so the expected text can only
    // come from walking the options.
    ClarifyingQuestionContent q{u"q"_s, u"?"_s, {{u"a"_s, u"Alpha"_s}, {u"b"_s, u"Beta"_s}}, true, {u"b"_s, u"a"_s}};
    EXPECT_EQ(answeredSummary(q), u"Answered: Alpha, Beta"_s) << "labels follow the option order";
    // An id that matches no option has no label to show, so the text shrinks to the bare word,
    // without a colon.
    q.answeredOptionIds = {u"zzz"_s};
    EXPECT_EQ(answeredSummary(q), u"Answered"_s);
}

TEST(SecretLogic, BlankValuesDoNotComplete)
{
    // Every field needs a value with something other than white space in it: " \n" fails, while "
    // y " passes with its blanks around it. A request without fields is complete at once, as
    // nothing remains to be filled in.
    const SecretFieldContent request{u"f"_s, {{u"a"_s, u"A"_s, std::nullopt}, {u"b"_s, u"B"_s, std::nullopt}}, false};
    EXPECT_FALSE(secretsComplete(request, {{u"a"_s, u"x"_s}, {u"b"_s, u" \n"_s}}));
    EXPECT_TRUE(secretsComplete(request, {{u"a"_s, u"x"_s}, {u"b"_s, u" y "_s}}));
    EXPECT_TRUE(secretsComplete(SecretFieldContent{u"f"_s, {}, false}, {}));
}

} // namespace

namespace {

// Agent text is untrusted: of its links only web and mail links may open; the app's own scheme,
// files and scripts stay text.
TEST(AgentTextLinks, OnlyWebAndMailLinksOpen)
{
    const StyledText text = MarkdownAttr::render(
        u"[a](https://example.com) [b](mailto:me@example.com) [c](file:///etc/passwd) [d](vexloros://open) "
        "[e](javascript:alert(1)) [f](http://example.com)"_s,
        false);
    // Collects the links in the order of the runs, so the comparison below is exact: it fails when
    // a refused link gets through and also when an allowed one is lost.
    QStringList links;
    for (const StyledRun &run : text.runs) {
        if (!run.link.isEmpty())
            links.append(run.link);
    }
    EXPECT_EQ(links, (QStringList{u"https://example.com"_s, u"mailto:me@example.com"_s, u"http://example.com"_s}));
    // And the text view's own gate, for a link that reaches it some other way.
    for (const char *url : {"file:///etc/passwd", "vexloros://open", "javascript:alert(1)", "relative/path"})
        EXPECT_FALSE(VexlorTextView::isOpenableLink(QUrl(QString::fromUtf8(url)))) << url;
}

} // namespace

} // namespace conversation_view_logic_test
