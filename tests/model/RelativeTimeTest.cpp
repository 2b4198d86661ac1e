/*
 * Checks how timestamp texts are parsed and how a stamp is shown relative to a given moment, as a
 * short label or as the day group it falls in. The label and bucket calls take a fixed now, so
 * results do not depend on the clock of the machine. The zone is passed in as well, except in the
 * last test, which leaves it out and changes the TZ variable of the process instead. Labels go
 * first by elapsed time and then by calendar day, while buckets go by calendar day, and several
 * tests pin where the two part.
 */
#include "VexlorOS/model/RelativeTime.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <ctime>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

QDateTime utc(const char *text)
{
    // The texts end in Z, which makes Qt read them as UTC; without an offset they would be taken
    // as local time. A malformed text gives an invalid QDateTime, not an error.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

QString iso(const QDateTime &moment)
{
    // Converting to UTC first makes Qt end the text in Z, the offset that parseInternetDateTime
    // insists on.
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

TEST(RelativeTime, ParsesInternetDateTimesOnly)
{
    const auto plain = parseInternetDateTime(u"2026-03-01T10:00:00Z"_s);
    const auto fraction = parseInternetDateTime(u"2026-03-01T10:00:00.000Z"_s);
    const auto offset = parseInternetDateTime(u"2026-03-01T11:00:00+01:00"_s);
    // Stops the test here if one is refused, since the lines below dereference all three.
    ASSERT_TRUE(plain && fraction && offset);
    EXPECT_EQ(*plain, *fraction);
    EXPECT_EQ(*plain, *offset);
    // Digits after the third are dropped: .123456 leaves 123 ms.
    EXPECT_EQ(parseInternetDateTime(u"2026-03-01T10:00:00.123456Z"_s)->toMSecsSinceEpoch() % 1000, 123);
    // A time without an offset is refused, not read as local time, and a space does not stand in
    // for the T.
    for (const auto &bad : {u"yesterday"_s, u"2026-03-01"_s, u"2026-03-01T10:00:00"_s, u"2026-03-01 10:00:00Z"_s, u""_s,
                            u"2026-13-01T10:00:00Z"_s})
        EXPECT_FALSE(parseInternetDateTime(bad)) << bad.toStdString();
}

// Fractions are cut, not rounded: 23:59:59.9999 gives 999 ms, so the last moment of 2026 does not
// slip into 2027. The offset is subtracted, so 10:00 at -03:30 is 13:30 UTC. Hour 24, second 60
// and 29 February outside a leap year are refused, not carried over.
TEST(RelativeTime, ReadsEachFieldWithinItsRange)
{
    // Milliseconds since the epoch of each text, or nothing when the text is refused.
    const std::vector<std::pair<const char *, std::optional<qint64>>> cases = {
        {"2026-12-31T23:59:59.9999Z", utc("2026-12-31T23:59:59.999Z").toMSecsSinceEpoch()},
        {"2026-12-31T23:59:59.9995+01:00", utc("2026-12-31T22:59:59.999Z").toMSecsSinceEpoch()},
        {"2026-12-31T23:59:59.5Z", utc("2026-12-31T23:59:59.500Z").toMSecsSinceEpoch()},
        {"2026-02-28T10:00:00-03:30", utc("2026-02-28T13:30:00Z").toMSecsSinceEpoch()},
        {"2028-02-29T00:00:00Z", utc("2028-02-29T00:00:00Z").toMSecsSinceEpoch()},
        {"2026-12-12T24:00:00Z", std::nullopt},
        {"2026-12-12T23:60:00Z", std::nullopt},
        {"2026-12-12T23:59:60Z", std::nullopt},
        {"2026-02-29T10:00:00Z", std::nullopt},
        {"2026-12-12T10:00:00.Z", std::nullopt},
        {"2026-12-12T10:00:00+24:00", std::nullopt},
        {"2026-12-12T10:00:00+01:60", std::nullopt},
        {"2026-12-12T10:00:00+0100", std::nullopt},
        {"2026-12-12T10:00:00Zjunk", std::nullopt},
        {"2026-12-12t10:00:00Z", std::nullopt},
        {"2026-12-1２T10:00:00Z", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        // One row holds a full-width digit, which is three bytes of UTF-8; reading it as Latin-1
        // would test three other characters instead.
        const auto parsed = parseInternetDateTime(QString::fromUtf8(text));
        // Mapping to an optional number lets a refusal and a moment go through the same
        // comparison.
        EXPECT_EQ(parsed ? std::optional(parsed->toMSecsSinceEpoch()) : std::nullopt, expected) << text;
    }
    // A fraction just short of the next year stays in its own day.
    const QDateTime now = utc("2026-12-31T23:59:59.999Z");
    EXPECT_EQ(RelativeTime::bucket(u"2026-12-31T23:59:59.9999Z"_s, now, QTimeZone::utc()), u"Today"_s);
}

TEST(RelativeTime, LabelsByElapsedTime)
{
    const QDateTime now = utc("2026-06-15T12:00:00.500Z");
    const QTimeZone zone(QByteArrayLiteral("UTC"));
    // The rows sit on both sides of each step: 59 and 60 seconds, 3599 and 3600, 86399 and 86400.
    // A negative count is a stamp in the future, which reads "Just now".
    const std::vector<std::pair<qint64, QString>> cases = {
        {-30, u"Just now"_s}, {0, u"Just now"_s}, {59, u"Just now"_s},     {60, u"1m"_s},        {3599, u"59m"_s},
        {3600, u"1h"_s},      {86399, u"23h"_s},  {86400, u"Yesterday"_s}, {3 * 86400, u"3d"_s}, {6 * 86400, u"6d"_s},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(RelativeTime::label(iso(now.addSecs(-seconds)), now, zone), expected) << seconds;

    // Truncated toward zero: 59.9 seconds is still "Just now".
    EXPECT_EQ(RelativeTime::label(iso(now.addMSecs(-59'900)), now, zone), u"Just now"_s);
    // A text that cannot be parsed comes back unchanged as its own label.
    EXPECT_EQ(RelativeTime::label(u"yesterday"_s, now, zone), u"yesterday"_s);
    // Ten days is past the range of day counts, so the label is a date; the locale is passed to
    // fix its wording.
    const QString tenDays =
        RelativeTime::label(u"2026-06-05T12:00:00Z"_s, now, zone, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(tenDays, u"Jun 5, 2026"_s);
}

TEST(RelativeTime, BucketsByCalendarDay)
{
    const QDateTime now = utc("2026-06-15T12:00:00Z");
    const QTimeZone zone(QByteArrayLiteral("UTC"));
    // Today and Yesterday go by date, but the week ends by whole days: at 12:00:01 on the 8th a
    // second is missing from seven days, at 12:00:00 they are complete and the stamp is Older. A
    // stamp five days ahead lands in "Previous 7 Days", and an unreadable one in "Older".
    const std::vector<std::pair<const char *, QString>> cases = {
        {"2026-06-15T00:00:00Z", u"Today"_s},
        {"2026-06-15T23:00:00Z", u"Today"_s},
        {"2026-06-14T23:59:59Z", u"Yesterday"_s},
        {"2026-06-12T12:00:00Z", u"Previous 7 Days"_s},
        {"2026-06-08T12:00:01Z", u"Previous 7 Days"_s},
        {"2026-06-08T12:00:00Z", u"Older"_s},
        {"2026-06-05T12:00:00Z", u"Older"_s},
        {"2026-06-20T12:00:00Z", u"Previous 7 Days"_s},
        {"not a date", u"Older"_s},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(RelativeTime::bucket(QString::fromLatin1(text), now, zone), expected) << text;
}

TEST(RelativeTime, HourRuleComesBeforeYesterday)
{
    // 23 hours ago falls on yesterday's date but reads 23h.
    const QDateTime now = utc("2026-06-15T10:00:00Z");
    const QTimeZone zone(QByteArrayLiteral("UTC"));
    EXPECT_EQ(RelativeTime::label(u"2026-06-14T11:00:00Z"_s, now, zone), u"23h"_s);
    // Buckets have no hour rule, so the date alone decides: the 14th against the 15th.
    EXPECT_EQ(RelativeTime::bucket(u"2026-06-14T11:00:00Z"_s, now, zone), u"Yesterday"_s);
}

TEST(RelativeTime, CalendarDaysFollowTheZoneAcrossDaylightSaving)
{
    // Berlin moves its clocks forward on 2026-03-29 at 02:00 (UTC+1 → UTC+2).
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const QTimeZone utcZone(QByteArrayLiteral("UTC"));
    // The zone rules come from the time zone data Qt finds at run time; without Berlin the checks
    // below would mean nothing.
    ASSERT_TRUE(berlin.isValid());

    // 00:30 Berlin on the 30th is 22:30 UTC on the 29th: "Today" in UTC, "Yesterday" in Berlin
    // for a stamp at 23:00 UTC on the 28th (00:00 Berlin on the 29th).
    const QDateTime now = utc("2026-03-29T22:30:00Z");
    EXPECT_EQ(RelativeTime::bucket(u"2026-03-29T21:00:00Z"_s, now, utcZone), u"Today"_s);
    // 21:00 UTC is 23:00 in Berlin on the 29th, and now is already 00:30 on the 30th, though just
    // 90 minutes have passed.
    EXPECT_EQ(RelativeTime::bucket(u"2026-03-29T21:00:00Z"_s, now, berlin), u"Yesterday"_s);
    EXPECT_EQ(RelativeTime::bucket(u"2026-03-28T23:00:00Z"_s, now, berlin), u"Yesterday"_s);
    EXPECT_EQ(RelativeTime::bucket(u"2026-03-28T23:00:00Z"_s, now, utcZone), u"Yesterday"_s);
    // 24.5 hours before: the day before in UTC, two calendar days back (one whole day) in Berlin.
    EXPECT_EQ(RelativeTime::label(u"2026-03-28T22:00:00Z"_s, now, utcZone), u"Yesterday"_s);
    // In Berlin the stamp is 23:00 on the 28th and now is 00:30 on the 30th: two dates apart, so
    // not "Yesterday", but one whole day and a rest, so "1d".
    EXPECT_EQ(RelativeTime::label(u"2026-03-28T22:00:00Z"_s, now, berlin), u"1d"_s);

    // Whole calendar days keep the wall-clock time. From 12:00 Berlin on the 25th to 12:30 Berlin
    // on 1 April is a full calendar week, though only 167.5 hours passed (the week lost an hour);
    // in UTC the same interval is 6 whole days.
    const QString stamp = u"2026-03-25T11:00:00Z"_s;
    const QDateTime april = QDateTime(QDate(2026, 4, 1), QTime(12, 30), berlin);
    EXPECT_EQ(april.toUTC(), utc("2026-04-01T10:30:00Z"));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(RelativeTime::label(stamp, april, berlin, english), u"Mar 25, 2026"_s);
    EXPECT_EQ(RelativeTime::bucket(stamp, april, berlin), u"Older"_s);
    // 167.5 hours are 6.98 days of 24 hours, cut to 6.
    EXPECT_EQ(RelativeTime::label(stamp, april, utcZone, english), u"6d"_s);
    EXPECT_EQ(RelativeTime::bucket(stamp, april, utcZone), u"Previous 7 Days"_s);
}

TEST(RelativeTime, LocalTimeFollowsTheTZVariable)
{
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so the guard can restore either state.
    const QByteArray saved = qgetenv("TZ");
    // The environment belongs to the whole process; the guard puts it back on every way out of the
    // test, or later tests would run in Berlin time.
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
    });
    const QDateTime now = utc("2026-03-29T22:30:00Z");
    qputenv("TZ", "UTC");
    // Makes the C library read TZ again; changing the variable alone need not reach its local time
    // functions.
    tzset();
    EXPECT_EQ(RelativeTime::bucket(u"2026-03-29T21:00:00Z"_s, now), u"Today"_s);
    EXPECT_EQ(RelativeTime::label(u"2026-03-28T22:00:00Z"_s, now), u"Yesterday"_s);
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // The same calls now give the Berlin answers, so a local zone remembered from the UTC calls
    // above would fail here.
    EXPECT_EQ(RelativeTime::bucket(u"2026-03-29T21:00:00Z"_s, now), u"Yesterday"_s);
    EXPECT_EQ(RelativeTime::label(u"2026-03-28T22:00:00Z"_s, now), u"1d"_s);
}
