/*
 * Checks how raw context token counts become the figures, words and colours shown to a user, then
 * checks the sample usages and the fixture service. Most mapper tests build a usage with
 * mapperUsageOf, project it with projectOf or project, and compare the result with expected
 * values. The announcement and accessibility tests pass such projections on, because those
 * functions read the projection rather than the usage. The shared policy and owner are constants,
 * so no test depends on another. Inside the service test the order of calls does matter, since the
 * service records compactions and changes what it answers.
 */
#include "VexlorOS/sessions/ContextUsageMapper.h"
#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/sessions/ContextStore.h"

#include "VexlorOS/model/JSONCoding.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace context_usage_mapper_test {
namespace mapper = ContextUsageMapper;
using State = ContextDisplayState;
using Phase = ContextCompactionPhase;

namespace vexlor {
void PrintTo(const ContextUsage &u, std::ostream *os)
{
    *os << encodeJSON(u).toStdString();
}
} // namespace vexlor

namespace {

// Passed to each direct call of project, so the expected states rest on its bands: 69 percent is
// normal, 70 is warning and 95 is critical. A change to the default bands means revisiting the
// tables below.
const ContextThresholdPolicy mapperPolicy = ContextThresholdBands::defaultPolicy;
const ContextOwnerRef sessionOwner{ContextOwnerKind::session, u"sess_1"_s, std::nullopt, u"Fix login"_s};

// The phase stays raw text because parsing it is part of what is tested. The fixed time and the
// trailing 10 and 20 are expected again in ProjectionCarriesTheRestOfTheUsage, as updatedAt and
// the first two lifetime totals, so change them together.
ContextUsage mapperUsageOf(qint64 used, qint64 limit, qint64 reserved = 0, std::optional<QString> phase = std::nullopt)
{
    return ContextFixtures::usage(used, limit, reserved, ModelRef{u"m1"_s, u"vexlor"_s, std::nullopt}, std::move(phase),
                                  std::nullopt, u"2026-07-12T09:00:00Z"_s, 10, 20);
}

// Fixes stale to false and passes no display name. The optional arguments run in the opposite
// order to project: canCompact comes before error here, after it there.
ContextProjection projectOf(const ContextUsage &usage, bool canCompact = true,
                            std::optional<QString> error = std::nullopt)
{
    return mapper::project(usage, sessionOwner, false, error, std::nullopt, canCompact, mapperPolicy);
}

} // namespace

// Walks the points where the arithmetic meets a zero limit, a negative number or a total beyond
// the window.
TEST(ContextUsageMapperTest, ProjectsUsageAtTheEdges)
{
    struct Case {
        const char *name;
        ContextUsage usage;
        // Not capped, unlike the percentage: 150 of 100 gives a ratio of 1.5 but 100 percent. Both
        // are absent when the limit is zero or the count is negative.
        std::optional<double> ratio;
        std::optional<int> percent;
        State state;
        // The limit less the reserve, where a negative reserve counts as zero: 100 with a reserve
        // of 30 leaves 70, while a reserve of -10 leaves 100.
        qint64 budget;
        // The limit less the used tokens, never below zero: 80 of 100 leaves 20 and 150 of 100
        // leaves 0. A negative count is not clamped first, so -5 of 100 leaves 105.
        qint64 remainingWindow;
        // The same sum against the budget. With 80 used and a reserve of 30 it is 70 - 80, floored
        // to 0, although the window still has 20 tokens free.
        qint64 remainingBudget;
        // True when the used tokens strictly exceed the budget: 100 of 100 is false, 80 against a
        // budget of 70 is true. It is worked out in the unknown state too, so 40 against a zero
        // limit counts as invading and -40 does not.
        bool invading;
    };
    // A zero limit or a negative count outranks a started compaction and gives unknown. With
    // usable counts the phase outranks the bands, so 50 of 100 in progress is compacting, not
    // normal.
    const Case cases[] = {
        {"limit 0", mapperUsageOf(40, 0), std::nullopt, std::nullopt, State::unknown, 0, 0, 0, true},
        {"limit 0 while compacting", mapperUsageOf(40, 0, 0, u"started"_s), std::nullopt, std::nullopt, State::unknown,
         0, 0, 0, true},
        {"limit 0, negative used", mapperUsageOf(-40, 0), std::nullopt, std::nullopt, State::unknown, 0, 40, 40, false},
        {"negative used", mapperUsageOf(-5, 100), std::nullopt, std::nullopt, State::unknown, 100, 105, 105, false},
        {"negative used while compacting", mapperUsageOf(-5, 100, 0, u"STARTED"_s), std::nullopt, std::nullopt,
         State::unknown, 100, 105, 105, false},
        {"warning band", mapperUsageOf(70, 100), 0.7, 70, State::warning, 100, 30, 30, false},
        {"just below", mapperUsageOf(69, 100), 0.69, 69, State::normal, 100, 31, 31, false},
        {"critical band", mapperUsageOf(95, 100), 0.95, 95, State::critical, 100, 5, 5, false},
        {"full", mapperUsageOf(100, 100), 1.0, 100, State::critical, 100, 0, 0, false},
        {"over the limit", mapperUsageOf(150, 100), 1.5, 100, State::critical, 100, 0, 0, true},
        {"into the reserve", mapperUsageOf(80, 100, 30), 0.8, 80, State::warning, 70, 20, 0, true},
        {"negative reserve", mapperUsageOf(80, 100, -10), 0.8, 80, State::warning, 100, 20, 20, false},
        {"compacting", mapperUsageOf(50, 100, 0, u"in_progress"_s), 0.5, 50, State::compacting, 100, 50, 50, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = projectOf(c.usage);
        // Exact equality of doubles works here because one IEEE division, such as 70.0 / 100,
        // rounds to the same value as the literal 0.7.
        EXPECT_EQ(p.occupancyRatio, c.ratio);
        EXPECT_EQ(p.percentage, c.percent);
        EXPECT_EQ(p.displayState, c.state);
        EXPECT_EQ(p.effectiveBudget, c.budget);
        EXPECT_EQ(p.remainingWindow, c.remainingWindow);
        EXPECT_EQ(p.remainingBudget, c.remainingBudget);
        EXPECT_EQ(p.invadingReserved, c.invading);
        EXPECT_EQ(p.used, c.usage.promptContextTokens);
        EXPECT_EQ(p.limit, c.usage.contextLimit);
        EXPECT_EQ(p.reserved, c.usage.reservedOutputTokens); // as sent, even when negative
    }
}

// Covers the fields that are copied, parsed or joined into text rather than computed from the
// token counts.
TEST(ContextUsageMapperTest, ProjectionCarriesTheRestOfTheUsage)
{
    // The mixed-case phase and the upper-case reason below show that project runs the raw words
    // through the lenient parsers.
    auto usage = mapperUsageOf(70, 100, 10, u"Complete"_s);
    usage.compactionReason = u"OVERFLOW"_s;
    usage.model.variant = u"thinking"_s;
    const auto p = mapper::project(usage, sessionOwner, true, std::nullopt, std::nullopt, true, mapperPolicy);
    EXPECT_EQ(p.owner, sessionOwner);
    EXPECT_EQ(p.model, usage.model);
    // The variant goes in brackets after the two ids. This needs the variant to be set before
    // project is called, since the label is stored in the projection.
    EXPECT_EQ(p.modelDisplayName, u"vexlor/m1 (thinking)"_s);
    EXPECT_EQ(p.compactionPhase, Phase::ended);
    EXPECT_EQ(p.compactionReason, ContextCompactionReason::overflow);
    EXPECT_EQ(p.updatedAt, u"2026-07-12T09:00:00Z"_s);
    EXPECT_TRUE(p.stale);
    // 10 and 20 come from mapperUsageOf; 50 and 100 are filled in by ContextFixtures::usage, which
    // is given no such arguments.
    EXPECT_EQ(p.lifetime, (ContextLifetimeTotals{10, 20, 50, 100}));
    EXPECT_TRUE(p.manualCompactAvailable);
    // The same usage with only the caller's permission withdrawn, so an ended compaction alone is
    // not enough to offer another.
    EXPECT_FALSE(projectOf(usage, false).manualCompactAvailable);
    // A started compaction cannot be started again, whatever the caller allows.
    EXPECT_FALSE(projectOf(mapperUsageOf(70, 100, 0, u"started"_s), true).manualCompactAvailable);
    // A display name wins over the ids.
    EXPECT_EQ(
        mapper::project(usage, sessionOwner, false, std::nullopt, u"Agent"_s, true, mapperPolicy).modelDisplayName,
        u"Agent"_s);
}

TEST(ContextUsageMapperTest, ErrorsWithAndWithoutUsage)
{
    // An empty message with a usage: the thresholds decide.
    EXPECT_EQ(projectOf(mapperUsageOf(70, 100), true, QString()).displayState, State::warning);
    // A real message outranks the bands: 70 of 100 would otherwise be a warning, as the line above
    // shows.
    EXPECT_EQ(projectOf(mapperUsageOf(70, 100), true, u"down"_s).displayState, State::error);

    // The same empty message without a usage: error.
    const auto empty = mapper::project(std::nullopt, sessionOwner, true, QString(), std::nullopt, true, mapperPolicy);
    EXPECT_EQ(empty.displayState, State::error);
    // With neither a usage nor an error the state is unknown, not error, so a missing usage alone
    // is not reported as a failure.
    const auto none =
        mapper::project(std::nullopt, sessionOwner, false, std::nullopt, std::nullopt, true, mapperPolicy);
    // Only the fields that differ from a default projection are set. Manual compaction is not
    // among them, although the call passes true for canCompact: without a usage that permission
    // changes nothing.
    ContextProjection expected;
    expected.owner = sessionOwner;
    expected.model = ModelRef{u"unknown"_s, u"unknown"_s, std::nullopt};
    expected.modelDisplayName = u"Unavailable"_s;
    expected.displayState = State::unknown;
    EXPECT_EQ(none, expected);
}

// Both parsers ignore case but want the exact word otherwise.
TEST(ContextUsageMapperTest, ReadsPhaseAndReasonWordsLeniently)
{
    // Several words share a phase, such as completed and complete for ended. Nothing is trimmed or
    // normalised, so a leading space, or a space in place of the underscore, falls through to
    // none.
    const std::pair<std::optional<QString>, Phase> phases[] = {
        {std::nullopt, Phase::none},        {u"started"_s, Phase::started},     {u"Compacting"_s, Phase::started},
        {u"IN_PROGRESS"_s, Phase::started}, {u"In_Progress"_s, Phase::started}, {u"ended"_s, Phase::ended},
        {u"completed"_s, Phase::ended},     {u"CoMpLeTe"_s, Phase::ended},      {u"Preview"_s, Phase::preview},
        {u"scheduled"_s, Phase::preview},   {u"none"_s, Phase::none},           {QString(), Phase::none},
        {u"in progress"_s, Phase::none},    {u" started"_s, Phase::none},
    };
    for (const auto &[text, phase] : phases)
        EXPECT_EQ(mapper::parseCompactionPhase(text), phase) << text.value_or(u"<absent>"_s).toStdString();

    // The enumerator ends in an underscore because auto is a C++ keyword.
    EXPECT_EQ(mapper::parseCompactionReason(u"Auto"_s), ContextCompactionReason::auto_);
    EXPECT_EQ(mapper::parseCompactionReason(u"MANUAL"_s), ContextCompactionReason::manual);
    EXPECT_EQ(mapper::parseCompactionReason(u"overflow"_s), ContextCompactionReason::overflow);
    // An unrecognised reason gives an empty optional, whereas an unrecognised phase gives the real
    // value Phase::none.
    EXPECT_FALSE(mapper::parseCompactionReason(u"user"_s));
    EXPECT_FALSE(mapper::parseCompactionReason(std::nullopt));
}

TEST(ContextUsageMapperTest, LabelsModelsAndCounts)
{
    // The ids appear in the label in the reverse of their order here: m1 then vexlor becomes
    // vexlor/m1.
    const ModelRef plain{u"m1"_s, u"vexlor"_s, std::nullopt};
    EXPECT_EQ(mapper::modelLabel(plain, std::nullopt), u"vexlor/m1"_s);
    EXPECT_EQ(mapper::modelLabel(plain, QString()), u"vexlor/m1"_s); // an empty name is ignored
    EXPECT_EQ(mapper::modelLabel(ModelRef{u"m1"_s, u"vexlor"_s, QString()}, std::nullopt), u"vexlor/m1"_s);
    EXPECT_EQ(mapper::modelLabel(ModelRef{u"m1"_s, u"vexlor"_s, u"fast"_s}, std::nullopt), u"vexlor/m1 (fast)"_s);
    EXPECT_EQ(mapper::modelLabel(plain, u"Agent One"_s), u"Agent One"_s);

    // Counts are plain digits with a minus sign when needed. A thousands separator would break the
    // seven-digit case.
    EXPECT_EQ(mapper::formatTokens(0), u"0"_s);
    EXPECT_EQ(mapper::formatTokens(1234567), u"1234567"_s);
    EXPECT_EQ(mapper::formatTokens(-42), u"-42"_s);
}

// An announcement depends on the pair of states, not on the new state alone.
TEST(ContextUsageMapperTest, DecidesWhichChangesToAnnounce)
{
    struct Case {
        State from;
        State to;
        bool announce;
    };
    // The rows give these rules: an unchanged state is silent, leaving error is silent even
    // towards critical, and easing from critical to high is silent. The other changes listed are
    // announced, including recovery from compacting and entry into error.
    const Case cases[] = {
        {State::unknown, State::normal, true},         {State::error, State::critical, false},
        {State::critical, State::compacting, true},    {State::compacting, State::normal, true},
        {State::normal, State::normal, false},         {State::normal, State::warning, true},
        {State::critical, State::high, false},         {State::high, State::critical, true},
        {State::normal, State::unknown, true},         {State::error, State::normal, false},
        {State::warning, State::error, true},          {State::error, State::error, false},
        {State::compacting, State::compacting, false}, {State::compacting, State::warning, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mapper::shouldAnnounce(c.from, c.to), c.announce)
            << toRaw(c.from).toStdString() << " → " << toRaw(c.to).toStdString();
}

// The state argument picks the wording and the projection supplies the numbers, so the two need
// not agree.
TEST(ContextUsageMapperTest, AnnouncementTexts)
{
    const auto warning = projectOf(mapperUsageOf(700, 1000));
    EXPECT_EQ(mapper::announcementText(State::warning, warning), u"Context warning: 700 of 1000 tokens"_s);
    EXPECT_EQ(mapper::announcementText(State::critical, warning), u"Context critical: 700 of 1000 tokens"_s);
    // A default projection holds no counts, and each missing one is spoken as unknown rather than
    // as 0.
    EXPECT_EQ(mapper::announcementText(State::high, ContextProjection{}), u"Context high: unknown of unknown tokens"_s);
    EXPECT_EQ(mapper::announcementText(State::compacting, warning), u"Context compaction started"_s);
    EXPECT_EQ(mapper::announcementText(State::error, warning), u"Context usage error"_s);
    // No text here even though shouldAnnounce accepts normal to unknown, so a caller has to handle
    // an empty result after a positive answer.
    EXPECT_EQ(mapper::announcementText(State::unknown, warning), std::nullopt);
    EXPECT_EQ(mapper::announcementText(State::normal, warning), std::nullopt);
    // Normal has a text only when the projection's phase is ended; the earlier normal case, with
    // no phase, stays silent.
    const auto compacted = projectOf(mapperUsageOf(100, 1000, 0, u"ended"_s));
    EXPECT_EQ(mapper::announcementText(State::normal, compacted), u"Context compaction finished"_s);
}

TEST(ContextUsageMapperTest, AccessibilityLabels)
{
    // 700 of 1000 is 70 percent, which lands exactly on the warning band and supplies both words
    // in the label.
    auto stale =
        mapper::project(mapperUsageOf(700, 1000), sessionOwner, true, std::nullopt, std::nullopt, true, mapperPolicy);
    EXPECT_EQ(
        mapper::accessibilityLabel(stale),
        u"Context usage, 700 of 1000 tokens, 70 percent, warning, model vexlor/m1, stale, Double tap to open details"_s);
    // Editing the projection in place shows that the label is built from its current fields: the
    // stale part disappears, while a missing percentage is still mentioned as unknown.
    stale.stale = false;
    stale.percentage.reset();
    EXPECT_EQ(
        mapper::accessibilityLabel(stale),
        u"Context usage, 700 of 1000 tokens, unknown percent, warning, model vexlor/m1, Double tap to open details"_s);

    // Without a usage there is no model, so the label falls back to the name Unavailable and adds
    // the message.
    auto error = mapper::project(std::nullopt, sessionOwner, false, u"Context usage unavailable"_s, std::nullopt, true,
                                 mapperPolicy);
    EXPECT_EQ(mapper::accessibilityLabel(error),
              u"Context window usage error for Unavailable: Context usage unavailable. Double tap to open details."_s);
    // The state stays error when the message is removed, and the word failed takes its place.
    error.errorMessage.reset();
    EXPECT_EQ(mapper::accessibilityLabel(error),
              u"Context window usage error for Unavailable: failed. Double tap to open details."_s);
    // A zero limit gives the unknown state, whose label leaves out the counts but still names the
    // model.
    EXPECT_EQ(mapper::accessibilityLabel(projectOf(mapperUsageOf(5, 0))),
              u"Context window usage unavailable for vexlor/m1. Double tap to open details."_s);
}

TEST(ContextUsageMapperTest, StatusKindColourAndRingOfEachState)
{
    struct Case {
        State state;
        VexlorStatusKind kind;
        ContextProjection::ColorToken token;
        double fraction; // for a ratio of 1.5
    };
    using Token = ContextProjection::ColorToken;
    // Critical and error share the danger kind and colour; the ring tells them apart, full for
    // critical and empty for error.
    const Case cases[] = {
        {State::normal, VexlorStatusKind::idle, Token::progress, 1.0},
        {State::warning, VexlorStatusKind::warning, Token::warning, 1.0},
        {State::high, VexlorStatusKind::high, Token::high, 1.0},
        {State::critical, VexlorStatusKind::danger, Token::danger, 1.0},
        {State::compacting, VexlorStatusKind::compact, Token::compact, 1.0},
        {State::unknown, VexlorStatusKind::waiting, Token::track, 0.0},
        {State::error, VexlorStatusKind::danger, Token::danger, 0.0},
    };
    for (const auto &c : cases) {
        // Built by hand so that every state meets the same ratio. 1.5 is capped at a full ring of
        // 1.0, while unknown and error ignore the ratio and return 0.
        ContextProjection p;
        p.displayState = c.state;
        p.occupancyRatio = 1.5;
        EXPECT_EQ(statusKind(c.state), c.kind) << toRaw(c.state).toStdString();
        EXPECT_EQ(p.colorToken(), c.token) << toRaw(c.state).toStdString();
        EXPECT_EQ(p.ringFraction(), c.fraction) << toRaw(c.state).toStdString();
    }
    ContextProjection p;
    p.displayState = State::normal;
    EXPECT_EQ(p.ringFraction(), 0.0); // no ratio
    p.occupancyRatio = 0.42;
    EXPECT_EQ(p.ringFraction(), 0.42);
}

TEST(ContextFixturesTest, SamplesProjectToTheirStates)
{
    struct Case {
        const char *name;
        ContextUsage usage;
        State state;
        int percent;
        qint64 remainingWindow;
        qint64 remainingBudget;
        bool invading;
        bool canCompact;
    };
    // These samples have a limit of 1000 and a reserve of 200, hence the budget of 800 checked
    // below. For normal, 200 used leaves 800 in the window and 600 in the budget; for high, 900
    // used leaves 100 and 0 and invades the reserve.
    const Case cases[] = {
        {"normal", ContextFixtures::normal(), State::normal, 20, 800, 600, false, true},
        {"warning", ContextFixtures::warning(), State::warning, 70, 300, 100, false, true},
        {"high", ContextFixtures::high(), State::high, 90, 100, 0, true, true},
        {"critical", ContextFixtures::critical(), State::critical, 96, 40, 0, true, true},
        {"overLimit", ContextFixtures::overLimit(), State::critical, 100, 0, 0, true, true},
        {"compacting", ContextFixtures::compacting(), State::compacting, 92, 80, 0, true, false},
        {"compacted", ContextFixtures::compacted(), State::normal, 40, 600, 400, false, true},
        {"subagent", ContextFixtures::subagent(), State::high, 90, 100, 0, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = ContextFixtures::projection(c.usage, ContextOwnerKind::session, u"sess_1"_s);
        EXPECT_EQ(p.displayState, c.state);
        // Comparing an optional with a plain int also fails when the percentage is absent, so no
        // separate check is needed.
        EXPECT_EQ(p.percentage, c.percent);
        EXPECT_EQ(p.effectiveBudget, 800);
        EXPECT_EQ(p.remainingWindow, c.remainingWindow);
        EXPECT_EQ(p.remainingBudget, c.remainingBudget);
        EXPECT_EQ(p.invadingReserved, c.invading);
        EXPECT_EQ(p.manualCompactAvailable, c.canCompact);
        EXPECT_EQ(p.lifetime, (ContextLifetimeTotals{5000, 1200, 50, 100}));
        EXPECT_FALSE(p.owner.title);
    }
    EXPECT_EQ(ContextFixtures::subagent().model.modelID, ContextFixtures::model().modelID + u"-fast"_s);

    // Each variation edits one field of a fresh sample, so the changed result can be traced to
    // that field.
    auto zero = ContextFixtures::normal();
    zero.contextLimit = 0;
    EXPECT_EQ(ContextFixtures::projection(zero, ContextOwnerKind::session, u"s"_s).displayState, State::unknown);
    auto negative = ContextFixtures::normal();
    negative.promptContextTokens = -1;
    // The optional fourth argument becomes the owner's parent id, after the owner's own id.
    const auto p = ContextFixtures::projection(negative, ContextOwnerKind::subagent, u"c"_s, u"s"_s);
    EXPECT_EQ(p.displayState, State::unknown);
    EXPECT_FALSE(p.percentage);
    EXPECT_EQ(p.owner, (ContextOwnerRef{ContextOwnerKind::subagent, u"c"_s, u"s"_s, std::nullopt}));
    auto freeReserve = ContextFixtures::normal();
    freeReserve.reservedOutputTokens = -5;
    EXPECT_EQ(ContextFixtures::projection(freeReserve, ContextOwnerKind::session, u"s"_s).effectiveBudget, 1000);
}

// The steps build on one another: the recorded calls accumulate and a compaction changes later
// answers.
TEST(FixtureContextUsageServiceTest, AnswersByKeyAndRecordsCompactions)
{
    // The first usage answers for the session and the second for its subagents under the known
    // keys.
    auto service = ContextFixtures::makeService(ContextFixtures::high(), ContextFixtures::subagent());
    EXPECT_EQ(test::runTask(service->usage(u"sess_1"_s, std::nullopt)), ContextFixtures::high());
    EXPECT_EQ(test::runTask(service->usage(u"sess_1"_s, u"child_1"_s)), ContextFixtures::subagent());
    EXPECT_EQ(test::runTask(service->usage(u"sess_parent"_s, u"sub_child"_s)), ContextFixtures::subagent());
    // The key is plain text: a session id that looks like a subagent key finds that entry.
    EXPECT_EQ(test::runTask(service->usage(u"sess_parent:sub_child"_s, std::nullopt)), ContextFixtures::subagent());
    // A try block is used instead of EXPECT_THROW because the error's kind is checked too;
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        test::runTask(service->usage(u"sess_1"_s, u"other"_s));
        ADD_FAILURE() << "expected unavailable";
    } catch (const ContextStoreError &error) {
        EXPECT_EQ(error.kind(), ContextStoreError::Kind::unavailable);
    }

    test::runTask(service->compact(u"sess_1"_s, std::nullopt));
    // ASSERT stops the test here, since indexing an empty list on the next line would be undefined
    // behaviour.
    ASSERT_EQ(service->compactCalls.size(), 1u);
    EXPECT_EQ(service->compactCalls[0], std::make_pair(u"sess_1"_s, std::optional<QString>()));
    // Compacting rewrites the stored entry with raw phase and reason words, which the projection
    // below then reads as compacting.
    const auto marked = test::runTask(service->usage(u"sess_1"_s, std::nullopt));
    EXPECT_EQ(marked.compactionPhase, u"started"_s);
    EXPECT_EQ(marked.compactionReason, u"manual"_s);
    const auto p = ContextFixtures::projection(marked, ContextOwnerKind::session, u"sess_1"_s);
    EXPECT_EQ(p.displayState, State::compacting);
    EXPECT_FALSE(p.manualCompactAvailable);
    EXPECT_EQ(ContextFixtures::high().compactionPhase, std::nullopt); // the sample itself is untouched

    // A failing compaction is still recorded, which brings the count to 2, but it leaves the
    // subagent's entry unmarked.
    service->shouldFailCompact = true;
    EXPECT_THROW(test::runTask(service->compact(u"sess_1"_s, u"child_1"_s)), ContextStoreError);
    EXPECT_EQ(service->compactCalls.size(), 2u);
    EXPECT_EQ(test::runTask(service->usage(u"sess_1"_s, u"child_1"_s)), ContextFixtures::subagent());

    // Compacting an id with no entry succeeds and is recorded as the third call, unlike asking for
    // a missing usage, which throws.
    service->shouldFailCompact = false;
    EXPECT_NO_THROW(test::runTask(service->compact(u"nobody"_s, std::nullopt)));
    EXPECT_EQ(service->compactCalls.size(), 3u);
}

} // namespace context_usage_mapper_test
