/*
 * Pins down how a subagent from the service becomes what the inbox shows and speaks: its card, its
 * transcript lines, its labels and its place in the list. SubagentMapper builds the values, and
 * SubagentStatusCopy turns a status, a mode or a whole card into text. The checks are plain input
 * and output with no service or event loop. Many of them turn on the difference between an absent
 * string, which gets a fallback, and an empty one, which mostly does not.
 */
#include "VexlorOS/inbox/SubagentCardModel.h"
#include "VexlorOS/inbox/SubagentStatusCopy.h"
#include "VexlorOS/model/AccessibleText.h"

#include "tests/inbox/SubagentTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;
using S = LifecycleStatusChild;
using K = VexlorStatusKind;

TEST(SubagentStatus, TwelveCaseTable)
{
    // Two rules hold in every row: a status can be cancelled exactly when it is not terminal, and
    // retried exactly when it is. The paused states are neither running nor terminal, so running
    // cannot be derived from terminal.
    struct Row {
        S status;
        const char *label;
        K kind;
        bool running, terminal, cancellable, retryable;
    };
    const std::vector<Row> rows = {
        {S::settingUp, "Setting up", K::running, true, false, true, false},
        {S::queued, "Queued", K::running, true, false, true, false},
        {S::running, "Running", K::running, true, false, true, false},
        {S::retrying, "Retrying", K::running, true, false, true, false},
        {S::saving, "Saving", K::waiting, true, false, true, false},
        {S::syncing, "Syncing", K::waiting, true, false, true, false},
        {S::pausedSync, "Needs attention", K::warning, false, false, true, false},
        {S::pausedConflict, "Needs attention", K::warning, false, false, true, false},
        {S::completed, "Completed", K::success, false, true, false, true},
        {S::failed, "Failed", K::danger, false, true, false, true},
        {S::cancelled, "Cancelled", K::idle, false, true, false, true},
        {S::timedOut, "Timed out", K::danger, false, true, false, true},
    };
    // Fails when a status is added to the enum without a row here, so a new status needs its
    // label, kind and flags decided.
    ASSERT_EQ(rows.size(), allCases<S>().size());
    for (const Row &row : rows) {
        const auto card = SubagentMapper::cardFromSubagent(test::makeSubagent(u"a"_s, row.status), std::nullopt,
                                                           std::nullopt, std::nullopt);
        const std::string name = toRaw(row.status).toStdString();
        EXPECT_EQ(SubagentStatusCopy::statusLabel(row.status), QString::fromUtf8(row.label)) << name;
        EXPECT_EQ(card.statusKind(), row.kind) << name;
        EXPECT_EQ(card.isRunning(), row.running) << name;
        EXPECT_EQ(card.isTerminal(), row.terminal) << name;
        EXPECT_EQ(card.canCancel, row.cancellable) << name;
        EXPECT_EQ(card.canRetry, row.retryable) << name;
    }
}

TEST(SubagentMapper, CardFromSubagent)
{
    Subagent s = test::makeSubagent(u"sub_1"_s, S::running, u"2026-07-12T09:00:00.000Z"_s, u"Fix tests"_s);
    s.mode = SubagentMode::writing;
    s.model = ModelRef{u"m"_s, u"p"_s, std::nullopt};
    s.generation = 3;
    s.syncStatus = SyncStatus::syncing;
    // The expected card takes nothing from this time or from resumeFromId. Its updatedAt is 09:00,
    // the subagent's last update, not 08:00.
    s.createdAt = u"2026-07-12T08:00:00.000Z"_s;
    s.resumeFromId = u"older"_s;
    const auto card = SubagentMapper::cardFromSubagent(s, u"Do it"_s, std::nullopt, u"Done"_s);
    SubagentCardModel expected;
    expected.id = u"sub_1"_s;
    expected.parentSessionId = u"sess_1"_s;
    expected.workspaceId = u"ws_a"_s;
    expected.title = u"Fix tests"_s;
    expected.status = S::running;
    expected.mode = SubagentMode::writing;
    expected.model = s.model;
    expected.teaser = u"Done"_s; // no teaser given: the outcome summary
    expected.generation = 3;
    expected.syncStatus = SyncStatus::syncing;
    expected.updatedAt = u"2026-07-12T09:00:00.000Z"_s;
    expected.prompt = u"Do it"_s;
    expected.outcomeSummary = u"Done"_s;
    // Follows from the running status. canRetry keeps its default, which the comparison covers as
    // well.
    expected.canCancel = true;
    EXPECT_EQ(card, expected);
    EXPECT_TRUE(card.isWriting());
    EXPECT_TRUE(card.hasModel());

    struct TitleCase {
        std::optional<QString> title;
        QString shown;
    };
    // Only an absent title falls back to "Subagent"; an empty one stays empty. The card loader's
    // hint behaves differently, as there an empty string falls back too.
    for (const auto &c : std::vector<TitleCase>{{std::nullopt, u"Subagent"_s}, {u""_s, u""_s}, {u"X"_s, u"X"_s}})
        EXPECT_EQ(
            SubagentMapper::cardFromSubagent(test::makeSubagent(u"a"_s, S::queued, {}, c.title), {}, {}, {}).title,
            c.shown);

    struct TeaserCase {
        std::optional<QString> teaser, outcome, shown;
    };
    // The outcome fills in only for an absent teaser. In the last row the empty teaser wins over
    // "O", so emptiness is not treated as absence.
    for (const auto &c : std::vector<TeaserCase>{{u"T"_s, u"O"_s, u"T"_s},
                                                 {std::nullopt, u"O"_s, u"O"_s},
                                                 {std::nullopt, std::nullopt, std::nullopt},
                                                 {u""_s, u"O"_s, u""_s}})
        EXPECT_EQ(SubagentMapper::cardFromSubagent(s, std::nullopt, c.teaser, c.outcome).teaser, c.shown);
}

TEST(SubagentMapper, LinesFromTranscript)
{
    auto item = [](const char *id, std::optional<QString> text,
                   TranscriptItemType type = TranscriptItemType::statusNotice) {
        TranscriptItem i;
        i.id = QString::fromUtf8(id);
        i.text = std::move(text);
        i.type = type;
        // Derived from the id, so "kept" gives "t_kept" and a line that took its time from another
        // item would not match.
        i.createdAt = u"t_"_s + i.id;
        return i;
    };
    // The first three items are dropped: one has no text and two hold only white space, the second
    // of them made of Unicode spaces. The others are trimmed at both ends but not inside, so "Two
    // words" keeps its double space. The last loses a no-break space in front and an ideographic
    // space behind.
    const std::vector<TranscriptItem> items = {
        item("no-text", std::nullopt),
        item("blank", u" \t\n\r\n "_s),
        item("unicode-blank", u"\u00a0\u2003\u2028"_s),
        item("kept", u"\n  Two  words \t\n"_s, TranscriptItemType::userPrompt),
        item("card", u"x"_s, TranscriptItemType::subagentCard),
        item("nbsp", u"\u00a0Saving\u3000"_s, TranscriptItemType::progressLabel),
    };
    // Items that survive keep their id, type, time and relative order. The type does not decide
    // what is kept: a prompt, a card and a progress label all pass.
    const SubagentTranscriptLines expected = {
        {u"kept"_s, u"Two  words"_s, TranscriptItemType::userPrompt, u"t_kept"_s},
        {u"card"_s, u"x"_s, TranscriptItemType::subagentCard, u"t_card"_s},
        {u"nbsp"_s, u"Saving"_s, TranscriptItemType::progressLabel, u"t_nbsp"_s},
    };
    EXPECT_EQ(SubagentMapper::linesFromTranscript(items), expected);
    EXPECT_TRUE(SubagentMapper::linesFromTranscript({}).empty());
}

TEST(SubagentStatusCopy, Texts)
{
    EXPECT_EQ(SubagentStatusCopy::modeLabel(SubagentMode::writing), u"Writing"_s);
    EXPECT_EQ(SubagentStatusCopy::modeLabel(SubagentMode::readOnly), u"Read-only"_s);
    EXPECT_EQ(SubagentStatusCopy::runningAnnouncement(u"Fix"_s), u"Subagent Fix running"_s);
    EXPECT_EQ(SubagentStatusCopy::workingLabel(0), u"0 Working"_s);
    EXPECT_EQ(SubagentStatusCopy::workingLabel(12), u"12 Working"_s);

    auto card =
        SubagentMapper::cardFromSubagent(test::makeSubagent(u"a"_s, S::pausedConflict, {}, u"Fix"_s), {}, {}, {});
    // There is no teaser yet, so the text ends after the mode. The empty teaser set next gives the
    // same text, without a trailing comma.
    EXPECT_EQ(SubagentStatusCopy::accessibilityLabel(card), u"Subagent Fix, Needs attention, Read-only"_s);
    card.teaser = u""_s;
    EXPECT_EQ(SubagentStatusCopy::accessibilityLabel(card), u"Subagent Fix, Needs attention, Read-only"_s);
    card.teaser = u" Half done "_s; // not trimmed
    card.mode = SubagentMode::writing;
    // Of the two spaces after "Writing," one belongs to the separator and the other to the teaser
    // itself.
    EXPECT_EQ(SubagentStatusCopy::accessibilityLabel(card), u"Subagent Fix, Needs attention, Writing,  Half done "_s);

    // A title of megabytes reads as its start, cut after a word, with the status and mode after it.
    card.title = u"Fix the build "_s.repeated(200'000);
    const QString spoken = SubagentStatusCopy::accessibilityLabel(card);
    EXPECT_TRUE(spoken.startsWith(u"Subagent Fix the build Fix"_s)) << spoken.left(40).toStdString();
    EXPECT_TRUE(spoken.contains(u"build\u2026, Needs attention, Writing,  Half done "_s))
        << spoken.right(80).toStdString();
    // The allowance covers what surrounds the shortened title: "Subagent " is 9 characters, the
    // ellipsis 1, the status with its comma 17, the mode 9 and the teaser 13. That makes 49, which
    // leaves 11 to spare.
    EXPECT_LE(spoken.size(), boundedTextLength + 60);
}

TEST(SubagentMapper, CardOrderIsLatestFirstAndStable)
{
    SubagentCards cards;
    // Three cards share 08:00. After d at 10:00 and b at 09:00 they must follow as a, c, e, the
    // order in which they were added, so equal times do not make cards swap places.
    for (const auto &[id, at] : std::vector<std::pair<QString, QString>>{{u"a"_s, u"2026-07-12T08:00:00Z"_s},
                                                                         {u"b"_s, u"2026-07-12T09:00:00Z"_s},
                                                                         {u"c"_s, u"2026-07-12T08:00:00Z"_s},
                                                                         {u"d"_s, u"2026-07-12T10:00:00Z"_s},
                                                                         {u"e"_s, u"2026-07-12T08:00:00Z"_s}})
        cards.push_back(SubagentMapper::cardFromSubagent(test::makeSubagent(id, S::running, at), {}, {}, {}));
    QStringList order;
    for (const auto &card : SubagentMapper::inCardOrder(cards))
        order.append(card.id);
    EXPECT_EQ(order, (QStringList{u"d"_s, u"b"_s, u"a"_s, u"c"_s, u"e"_s}));
}
