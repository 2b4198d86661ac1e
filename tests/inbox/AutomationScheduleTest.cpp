/*
 * Checks the path from cron text to the words shown for a schedule, together with the presets and
 * time zone lists around it. parseField reads one field, parse a whole expression, and summary
 * gives the sentence or quotes the text when it is invalid; tables pin these stages, from the
 * finished sentence back to single fields. Presets are checked both ways, from preset to cron and
 * back. Because the zone lists and picker labels depend on the system's current zone, the tests
 * share a fixed one and switch to another where they need it.
 */
#include "VexlorOS/inbox/AutomationSchedulePreset.h"
#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"
#include "tests/inbox/AutomationTestZone.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::ScopedSystemZone;
namespace Summary = vexlor::AutomationScheduleSummary;

namespace {

// Every schedule test runs with one fixed current zone, whatever the machine's own is.
struct ScheduleTest : ::testing::Test {
    ScopedSystemZone zone{"Asia/Tokyo"};
};

struct SummaryRow {
    QString cron;
    QString zone;
    QString summary;
    // Judges the cron text only: the row with an empty zone is still valid.
    bool valid;
};

TEST_F(ScheduleTest, SummariesReadEachScheduleInWords)
{
    // Where runs are counted, the number is minutes times hours: 1-5/2 is 1, 3 and 5, so 3 x 24
    // gives 72 times/day. A single minute with four hours is still listed as clock times, while
    // the five hours of 8-12 become a count. Weekday 7 folds into 0, so 0,7 names Sunday once.
    // With both a day of month and a weekday set, the text is quoted after "Cron", though it is
    // valid.
    const std::vector<SummaryRow> rows{
        {u"0 9 * * 1-5"_s, u"America/New_York"_s, u"Every weekday at 9:00 AM (Eastern)"_s, true},
        {u"0 9 * * *"_s, u"America/New_York"_s, u"Every day at 9:00 AM (Eastern)"_s, true},
        {u"0 12 * * *"_s, u"UTC"_s, u"Every day at 12:00 PM (UTC)"_s, true},
        {u"0 0 * * *"_s, u"UTC"_s, u"Every day at 12:00 AM (UTC)"_s, true},
        {u"45 23 * * *"_s, u"UTC"_s, u"Every day at 11:45 PM (UTC)"_s, true},
        {u"0 * * * *"_s, u"Europe/London"_s, u"Every hour (London)"_s, true},
        {u"*/5 * * * *"_s, u"America/Los_Angeles"_s, u"Every 5 minutes (Pacific)"_s, true},
        {u"*/1 * * * *"_s, u"UTC"_s, u"Every minute (UTC)"_s, true},
        {u"*/60 * * * *"_s, u"UTC"_s, u"Every 60 minutes (UTC)"_s, true},
        {u"0 */2 * * *"_s, u"UTC"_s, u"Every 2 hours (UTC)"_s, true},
        {u"00 */3 * * *"_s, u"UTC"_s, u"Every 3 hours (UTC)"_s, true},
        {u"0 */1 * * *"_s, u"UTC"_s, u"Every hour (UTC)"_s, true},
        {u"00 * * * *"_s, u"UTC"_s, u"Every day at :00 every hour (UTC)"_s, true},
        {u"15 * * * *"_s, u"UTC"_s, u"Every day at :15 every hour (UTC)"_s, true},
        {u"+5 * * * *"_s, u"UTC"_s, u"Every day at :05 every hour (UTC)"_s, true},
        {u"* * * * *"_s, u"UTC"_s, u"Every day at 1440 times/day (UTC)"_s, true},
        {u"30 */2 * * *"_s, u"UTC"_s, u"Every day at 12 times/day (UTC)"_s, true},
        {u"0 9,17 * * *"_s, u"UTC"_s, u"Every day at 9:00 AM, 5:00 PM (UTC)"_s, true},
        {u"30 8,12,16,20 * * *"_s, u"UTC"_s, u"Every day at 8:30 AM, 12:30 PM, 4:30 PM, 8:30 PM (UTC)"_s, true},
        {u"0 8-12 * * *"_s, u"UTC"_s, u"Every day at 5 times/day (UTC)"_s, true},
        {u"0,30 9 * * *"_s, u"UTC"_s, u"Every day at 2 times/day (UTC)"_s, true},
        {u"*/5 9 * * *"_s, u"UTC"_s, u"Every day at 12 times/day (UTC)"_s, true},
        {u"* 9 * * *"_s, u"UTC"_s, u"Every day at every minute past 9 AM (UTC)"_s, true},
        {u"* 0 * * *"_s, u"UTC"_s, u"Every day at every minute past 12 AM (UTC)"_s, true},
        {u"0 9 * * 1"_s, u"Asia/Tokyo"_s, u"Every Monday at 9:00 AM (Tokyo)"_s, true},
        {u"0 9 * * 7"_s, u"UTC"_s, u"Every Sunday at 9:00 AM (UTC)"_s, true},
        {u"0 9 * * 0,7"_s, u"UTC"_s, u"Every Sunday at 9:00 AM (UTC)"_s, true},
        {u"0 12 * * 0,6"_s, u"UTC"_s, u"Sunday, Saturday at 12:00 PM (UTC)"_s, true},
        {u"0 9 * * 1,3,5"_s, u"UTC"_s, u"Monday, Wednesday, Friday at 9:00 AM (UTC)"_s, true},
        {u"0 9 * * */2"_s, u"UTC"_s, u"Sunday, Tuesday, Thursday, Saturday at 9:00 AM (UTC)"_s, true},
        {u"0 9 * * 0-6"_s, u"UTC"_s,
         u"Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday at 9:00 AM (UTC)"_s, true},
        {u"0 9 1 * *"_s, u"UTC"_s, u"Monthly on day 1 at 9:00 AM (UTC)"_s, true},
        {u"0 9 1 1 *"_s, u"UTC"_s, u"Monthly on day 1 at 9:00 AM (UTC)"_s, true},
        {u"0 9 1,15 * *"_s, u"UTC"_s, u"On days 1,15 at 9:00 AM (UTC)"_s, true},
        {u"0 9 */10 * *"_s, u"UTC"_s, u"On days 1,11,21,31 at 9:00 AM (UTC)"_s, true},
        {u"*/5 * 1 * *"_s, u"UTC"_s, u"Monthly on day 1 at 288 times/day (UTC)"_s, true},
        {u"0 9 1 * 1"_s, u"UTC"_s, u"Cron 0 9 1 * 1 at 9:00 AM (UTC)"_s, true},
        {u"*/15 * * * 1-5"_s, u"America/New_York"_s, u"Every 15 minutes, weekdays (Eastern)"_s, true},
        {u"*/15 * * * 1"_s, u"America/New_York"_s, u"Every 15 minutes, Mondays (Eastern)"_s, true},
        {u"0 */2 * * 0,6"_s, u"UTC"_s, u"Every 2 hours (Sunday, Saturday) (UTC)"_s, true},
        {u"1-5/2 * * * *"_s, u"UTC"_s, u"Every day at 72 times/day (UTC)"_s, true},
        {u"10/15 * * * *"_s, u"UTC"_s, u"Every day at 96 times/day (UTC)"_s, true},
        {u"1,,2 * * * *"_s, u"UTC"_s, u"Every day at 48 times/day (UTC)"_s, true},
        {u"1--5 9 * * *"_s, u"UTC"_s, u"Every day at 5 times/day (UTC)"_s, true},
        // No hours: an empty time part, so two spaces before the bracket.
        {u"0 , * * *"_s, u"UTC"_s, u"Every day at  (UTC)"_s, true},
        {u"0 9 , * *"_s, u"UTC"_s, u"On days  at 9:00 AM (UTC)"_s, true},
        {u"0 9 * * ,"_s, u"UTC"_s, u" at 9:00 AM (UTC)"_s, true},
        {u"*/5 * * * ,"_s, u"UTC"_s, u"Every 5 minutes () (UTC)"_s, true},
        {u"0 9 * * 1-5"_s, u"America/Sao_Paulo"_s, u"Every weekday at 9:00 AM (America/Sao Paulo)"_s, true},
        {u"0 9 * * 1-5"_s, u"Etc/UTC"_s, u"Every weekday at 9:00 AM (UTC)"_s, true},
        {u"0 9 * * 1-5"_s, u"Asia/Kolkata"_s, u"Every weekday at 9:00 AM (Asia/Kolkata)"_s, true},
        {u"0 9 * * 1-5"_s, u""_s, u"Every weekday at 9:00 AM ()"_s, true},
        {u"0 9 * * MON"_s, u"UTC"_s, u"Schedule 0 9 * * MON (UTC)"_s, false},
        {u"0 9 * *"_s, u"UTC"_s, u"Schedule 0 9 * * (UTC)"_s, false},
        {u"0 9 * * 1-5 *"_s, u"UTC"_s, u"Schedule 0 9 * * 1-5 * (UTC)"_s, false},
        {u"*/0 * * * *"_s, u"UTC"_s, u"Schedule */0 * * * * (UTC)"_s, false},
        {u"0 24 * * *"_s, u"UTC"_s, u"Schedule 0 24 * * * (UTC)"_s, false},
        {u"5-1 * * * *"_s, u"UTC"_s, u"Schedule 5-1 * * * * (UTC)"_s, false},
        {u"*,5 * * * *"_s, u"UTC"_s, u"Schedule *,5 * * * * (UTC)"_s, false},
        {u"0 9 L * *"_s, u"UTC"_s, u"Schedule 0 9 L * * (UTC)"_s, false},
        // Spaces and tabs around and between the fields change nothing; a line break is part of a field.
        {u"0   9\t*  * 1-5"_s, u"America/New_York"_s, u"Every weekday at 9:00 AM (Eastern)"_s, true},
        {u" \t0 9 * * 1-5\t "_s, u"America/New_York"_s, u"Every weekday at 9:00 AM (Eastern)"_s, true},
        {u"0 9 * * 1-5\n"_s, u"America/New_York"_s, u"Schedule 0 9 * * 1-5\n (Eastern)"_s, false},
        // The sentence quotes the text exactly as given, blanks included.
        {u" 0 9 1 * 1"_s, u"UTC"_s, u"Cron  0 9 1 * 1 at 9:00 AM (UTC)"_s, true},
    };
    for (const SummaryRow &row : rows) {
        // Some expressions appear with more than one zone, so the trace needs both to name the
        // failing row.
        SCOPED_TRACE(row.cron.toStdString() + " in " + row.zone.toStdString());
        // An invalid expression still gets a sentence, so a caller has to ask isValidCron to tell
        // the two apart.
        EXPECT_EQ(Summary::summary(row.cron, row.zone), row.summary);
        EXPECT_EQ(Summary::isValidCron(row.cron), row.valid);
    }
}

struct FieldRow {
    QString field;
    int lowest;
    int highest;
    // Empty when the field is rejected. That differs from a parsed field without values, which is
    // what a lone comma gives.
    std::optional<Summary::ParsedField> parsed;
};

std::set<int> range(int first, int last)
{
    std::set<int> values;
    for (int value = first; value <= last; ++value)
        values.insert(value);
    return values;
}

TEST_F(ScheduleTest, FieldsParseToTheirValues)
{
    using F = Summary::ParsedField;
    const std::optional<F> invalid;
    const std::vector<FieldRow> rows{
        {u"*"_s, 0, 59, F{range(0, 59), true}},
        {u"5"_s, 0, 59, F{{5}, false}},
        {u"05"_s, 0, 59, F{{5}, false}},
        {u"+5"_s, 0, 59, F{{5}, false}},
        {u"1,,2"_s, 0, 59, F{{1, 2}, false}},
        {u",1"_s, 0, 59, F{{1}, false}},
        {u"1-5"_s, 0, 59, F{range(1, 5), false}},
        {u"1--5"_s, 0, 59, F{range(1, 5), false}},
        {u"-5"_s, 0, 59, invalid},
        {u"5-"_s, 0, 59, invalid},
        {u"5-1"_s, 0, 59, invalid},
        {u"*/15"_s, 0, 59, F{{0, 15, 30, 45}, false}},
        {u"*//15"_s, 0, 59, F{{0, 15, 30, 45}, false}},
        {u"*/15/"_s, 0, 59, F{{0, 15, 30, 45}, false}},
        {u"*/+20"_s, 0, 59, F{{0, 20, 40}, false}},
        {u"/15"_s, 0, 59, invalid},
        {u"15/"_s, 0, 59, invalid},
        {u"1/2/3"_s, 0, 59, invalid},
        {u"10/15"_s, 0, 59, F{{10, 25, 40, 55}, false}},
        {u"10-30/10"_s, 0, 59, F{{10, 20, 30}, false}},
        {u"1,*/20"_s, 0, 59, F{{0, 1, 20, 40}, false}},
        {u"*,5"_s, 0, 59, invalid},
        {u"*-5"_s, 0, 59, invalid},
        {u"*/0"_s, 0, 59, invalid},
        {u"60"_s, 0, 59, invalid},
        {u","_s, 0, 59, F{{}, false}},
        {u"*"_s, 0, 7, F{range(0, 7), true}},
        {u"*/3"_s, 1, 31, F{{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31}, false}},
        {u"5/9223372036854775807"_s, 0, 59, F{{5}, false}},
        {u"*/9223372036854775807"_s, 1, 31, F{{1}, false}},
        {u"MON"_s, 0, 7, invalid},
        // Numbers past the signed 64-bit range are invalid rather than wrapped.
        {u"*/9223372036854775808"_s, 0, 59, invalid},
        {u"99999999999999999999"_s, 0, 59, invalid},
        {u"0-99999999999999999999"_s, 0, 59, invalid},
    };
    // The two rows with a step of 9223372036854775807 expect just the start value. Adding that
    // step to 5 or 1 would pass the signed 64-bit range, so the parser has to stop before it adds.
    for (const FieldRow &row : rows) {
        SCOPED_TRACE(row.field.toStdString() + " in " + std::to_string(row.lowest) + "…" + std::to_string(row.highest));
        EXPECT_EQ(Summary::parseField(row.field, row.lowest, row.highest), row.parsed);
    }
}

TEST_F(ScheduleTest, ParseKeepsSundayAsSevenAndFlagsOnlyAStar)
{
    // The weekday set keeps 7 here; only the sentence turns it into Sunday, as in the summary
    // table, where 0 9 * * 7 reads "Every Sunday".
    const auto parsed = Summary::parse(u"0-59 * 1-31 * 7"_s);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->minute, range(0, 59));
    EXPECT_FALSE(parsed->minuteAny); // a range that covers everything is not "any"
    EXPECT_EQ(parsed->hour, range(0, 23));
    EXPECT_FALSE(parsed->dayOfMonthAny);
    EXPECT_EQ(parsed->month, range(1, 12));
    EXPECT_EQ(parsed->dayOfWeek, std::set<int>{7});
    EXPECT_FALSE(parsed->dayOfWeekAny);

    const auto stars = Summary::parse(u"* * * * *"_s);
    ASSERT_TRUE(stars);
    EXPECT_TRUE(stars->minuteAny && stars->dayOfMonthAny && stars->dayOfWeekAny);
    // The month field is checked even though no sentence uses it.
    EXPECT_FALSE(Summary::parse(u"0 9 * 13 *"_s));
}

TEST_F(ScheduleTest, StepValuesAndClockTimes)
{
    // A step counts only when the whole field is a star, a slash and a positive number. 0/5 has
    // none here even though parseField accepts a start with a step, in line with the summary
    // table, where 10/15 reads "96 times/day" and not "Every 15 minutes".
    const std::vector<std::pair<QString, std::optional<qint64>>> steps{
        {u"*/15"_s, 15},
        {u"*/05"_s, 5},
        {u"*/+3"_s, 3},
        {u"*/0"_s, std::nullopt},
        {u"*/"_s, std::nullopt},
        {u"*"_s, std::nullopt},
        {u"*/5,10"_s, std::nullopt},
        {u"*/-3"_s, std::nullopt},
        {u"0/5"_s, std::nullopt},
    };
    for (const auto &[field, step] : steps)
        EXPECT_EQ(Summary::stepValue(field), step) << field.toStdString();

    // Hours 0 and 12 both show as 12, later hours lose 12, and minutes keep two digits: 13 and 5
    // give "1:05 PM".
    EXPECT_EQ(Summary::clockTime(0, 0), u"12:00 AM"_s);
    EXPECT_EQ(Summary::clockTime(11, 59), u"11:59 AM"_s);
    EXPECT_EQ(Summary::clockTime(12, 30), u"12:30 PM"_s);
    EXPECT_EQ(Summary::clockTime(13, 5), u"1:05 PM"_s);
}

TEST_F(ScheduleTest, PresetsInMenuOrder)
{
    using P = AutomationSchedulePreset;
    // Each position is checked against allCases, so a new preset has to be added here at its menu
    // position. Custom has no cron, as it stands for text that matches no other preset.
    const std::vector<std::tuple<P, QString, QString, std::optional<QString>>> presets{
        {P::weekdays9am, u"weekdays9am"_s, u"Weekdays 9 AM"_s, u"0 9 * * 1-5"_s},
        {P::dailyMorning, u"dailyMorning"_s, u"Daily 9 AM"_s, u"0 9 * * *"_s},
        {P::dailyNoon, u"dailyNoon"_s, u"Daily noon"_s, u"0 12 * * *"_s},
        {P::hourly, u"hourly"_s, u"Hourly"_s, u"0 * * * *"_s},
        {P::every5min, u"every5min"_s, u"Every 5 min"_s, u"*/5 * * * *"_s},
        {P::every10min, u"every10min"_s, u"Every 10 min"_s, u"*/10 * * * *"_s},
        {P::every15min, u"every15min"_s, u"Every 15 min"_s, u"*/15 * * * *"_s},
        {P::monday9am, u"monday9am"_s, u"Mondays 9 AM"_s, u"0 9 * * 1"_s},
        {P::custom, u"custom"_s, u"Custom\u2026"_s, std::nullopt},
    };
    // The loop indexes allCases with this table's size, so a shorter list must end the test here.
    ASSERT_EQ(P::allCases().size(), presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        const auto &[preset, raw, title, cron] = presets[i];
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(P::allCases()[i], preset);
        EXPECT_EQ(preset.rawValue(), raw);
        EXPECT_EQ(preset.id(), raw);
        EXPECT_EQ(preset.title(), title);
        EXPECT_EQ(preset.cron(), cron);
        EXPECT_EQ(P::fromRaw(raw), preset);
        // Custom is skipped because it has no cron to look up. The others must lead back to
        // themselves, which needs a distinct cron for each preset.
        if (cron) {
            EXPECT_EQ(P::matching(*cron), preset);
        }
    }
    // The default is the cron of the first preset, so matching it yields weekdays9am.
    EXPECT_EQ(P::defaultCron, u"0 9 * * 1-5"_s);
    EXPECT_EQ(P(P::custom).title().size(), 7); // one ellipsis character, not three dots

    // Matching is exact: nothing is trimmed or normalised, and nothing matches custom itself.
    for (const QString &cron :
         {u"0 9 * * 1-5 "_s, u"0 9 * * 1,2,3,4,5"_s, u""_s, u"0 9 * * MON-FRI"_s, u"custom"_s, u"Custom\u2026"_s})
        EXPECT_EQ(P::matching(cron), P::custom) << cron.toStdString();
    // Unlike matching, which falls back to custom, fromRaw returns nothing for unknown text. Case
    // and trailing blanks count.
    for (const QString &raw : {u"Weekdays9am"_s, u"weekdays9am "_s, u""_s, u"Custom"_s})
        EXPECT_EQ(P::fromRaw(raw), std::nullopt) << raw.toStdString();
}

TEST_F(ScheduleTest, CommonZonesStartWithTheCurrentZone)
{
    const QStringList common = AutomationTimeZones::common();
    ASSERT_EQ(common.size(), 15);
    EXPECT_EQ(common.first(), u"America/New_York"_s);
    EXPECT_EQ(common.last(), u"Pacific/Auckland"_s);

    ASSERT_EQ(AutomationTimeZones::currentIdentifier(), u"Asia/Tokyo"_s);
    QStringList expected = common;
    // Removing before prepending keeps the current zone from appearing twice: a zone already in
    // the list moves to the front and the rest keep their order.
    expected.removeAll(u"Asia/Tokyo"_s);
    expected.prepend(u"Asia/Tokyo"_s);
    EXPECT_EQ(AutomationTimeZones::commonIdentifiers(), expected);
    EXPECT_EQ(AutomationTimeZones::commonIdentifiers().mid(0, 2),
              (QStringList{u"Asia/Tokyo"_s, u"America/New_York"_s}));

    // Takes over from the fixture's zone until the end of this test. Nairobi is not in the common
    // list, so it is added in front: 15 + 1 gives 16 entries.
    const ScopedSystemZone nairobi("Africa/Nairobi");
    const QStringList withOutsideZone = AutomationTimeZones::commonIdentifiers();
    EXPECT_EQ(withOutsideZone.size(), 16);
    EXPECT_EQ(withOutsideZone.first(), u"Africa/Nairobi"_s);
    EXPECT_EQ(withOutsideZone.mid(1), common);
}

TEST_F(ScheduleTest, ZoneLabels)
{
    // Only exact identifiers have a short name. Other text is kept with its underscores turned
    // into spaces and need not be a real zone; the lower-case New York shows that case matters.
    const std::vector<std::pair<QString, QString>> labels{
        {u"America/New_York"_s, u"Eastern"_s},
        {u"America/Chicago"_s, u"Central"_s},
        {u"America/Denver"_s, u"Mountain"_s},
        {u"America/Los_Angeles"_s, u"Pacific"_s},
        {u"UTC"_s, u"UTC"_s},
        {u"Etc/UTC"_s, u"UTC"_s},
        {u"Europe/London"_s, u"London"_s},
        {u"Europe/Paris"_s, u"Paris"_s},
        {u"Asia/Tokyo"_s, u"Tokyo"_s},
        {u"America/Sao_Paulo"_s, u"America/Sao Paulo"_s},
        {u"Asia/Kolkata"_s, u"Asia/Kolkata"_s},
        {u"america/new_york"_s, u"america/new york"_s},
        {u"A_B_C"_s, u"A B C"_s},
        {u""_s, u""_s},
    };
    for (const auto &[identifier, label] : labels)
        EXPECT_EQ(AutomationTimeZones::shortLabel(identifier), label) << identifier.toStdString();
    // The same zone has the short label "Eastern"; displayName only replaces the underscore.
    EXPECT_EQ(AutomationTimeZones::displayName(u"America/New_York"_s), u"America/New York"_s);

    EXPECT_EQ(AutomationTimeZones::pickerLabel(u"Asia/Tokyo"_s), u"Tokyo (Local)"_s);
    // From here New York is the current zone, so it gains the "(Local)" mark, while Chicago has
    // none.
    const ScopedSystemZone newYork("America/New_York");
    EXPECT_EQ(AutomationTimeZones::pickerLabel(u"America/New_York"_s), u"Eastern (Local)"_s);
    EXPECT_EQ(AutomationTimeZones::pickerLabel(u"America/Chicago"_s), u"Central"_s);
    // An alias of the current zone is not marked.
    EXPECT_EQ(AutomationTimeZones::pickerLabel(u"US/Eastern"_s), u"US/Eastern"_s);
}

TEST_F(ScheduleTest, ZoneValidityAndTheFullList)
{
    // The check cannot be a lookup in the full list, because Etc/UTC has to pass without being in
    // it.
    const std::vector<std::pair<QString, bool>> zones{
        {u"UTC"_s, true},
        {u"Etc/UTC"_s, true}, // valid although the database's list leaves it out
        {u"Asia/Tokyo"_s, true},
        {u""_s, false},
        {u"Not/AZone"_s, false},
        {u"Mars/Olympus_Mons"_s, false},
        // A path out of the zone database is refused, even where it names a real zone file.
        {u"../../../etc/localtime"_s, false},
        {u"Asia/../../../../etc/localtime"_s, false},
    };
    for (const auto &[identifier, valid] : zones)
        EXPECT_EQ(Summary::isValidTimeZone(identifier), valid) << identifier.toStdString();

    // The contents depend on the machine's zone database, so only the order and two well-known
    // zones are checked. An empty list would count as sorted; the two lookups rule that out.
    const QStringList all = AutomationTimeZones::allIdentifiers();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_TRUE(all.contains(u"Asia/Tokyo"_s));
    EXPECT_TRUE(all.contains(u"America/New_York"_s));
}

} // namespace
