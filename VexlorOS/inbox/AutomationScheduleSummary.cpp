/*
 * Reads a five-field cron expression and words it as a short English phrase ending in the time
 * zone's label. parse turns each field into the set of numbers it allows, plus flags for fields
 * written as a plain "*". summary first tries intervalPhrase for regular steps such as "Every 5
 * minutes"; otherwise it joins dayPart and timePart. Text that does not parse is shown as it
 * stands, and isValidCron accepts exactly what parse accepts, so a change to the parser alters
 * both the wording and the validation.
 */
#include "VexlorOS/inbox/AutomationScheduleSummary.h"

#include "VexlorOS/inbox/AutomationTimeZones.h"

#include <QStringList>
#include <QTimeZone>

#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace vexlor::AutomationScheduleSummary {

namespace {

constexpr qint64 largest = std::numeric_limits<qint64>::max();

// The fields of an expression: separated by spaces and tabs only, in any number, with none at
// either end counting. A line break or a non-breaking space belongs to its field.
std::vector<QStringView> splitFields(QStringView cron)
{
    std::vector<QStringView> fields;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= cron.size(); ++i) {
        // The position just past the end counts as a separator, so a last field with nothing after
        // it is still closed and stored.
        const bool separator = i == cron.size() || cron[i] == u' ' || cron[i] == u'\t';
        if (!separator && start < 0)
            start = i;
        else if (separator && start >= 0) {
            fields.push_back(cron.sliced(start, i - start));
            start = -1;
        }
    }
    return fields;
}

// The pieces of `text` between occurrences of `separator`, without the empty ones.
std::vector<QStringView> splitDroppingEmpty(QStringView text, QChar separator)
{
    std::vector<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != separator)
            continue;
        // Two separators in a row, or one at either end, leave an empty piece that is dropped
        // here. A list such as "1,,5" therefore reads as 1 and 5.
        if (i > start)
            pieces.push_back(text.sliced(start, i - start));
        start = i + 1;
    }
    return pieces;
}

// ASCII digits with at most one leading sign; nothing when the value leaves the signed 64-bit range.
std::optional<qint64> parseNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign.
    const quint64 limit = negative ? quint64(largest) + 1 : quint64(largest);
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tested before multiplying, so the magnitude never passes the limit. For
        // 9223372036854775808 the last digit 8 makes the right side 922337203685477579, below the
        // 922337203685477580 read so far, and the number is refused; with a minus sign the limit
        // is one higher and it passes.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // The lowest value has no positive counterpart in qint64, so it is returned directly instead
    // of being negated.
    return magnitude == quint64(largest) + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

// from, from + step, … while not above `to`; stops instead of overflowing.
void addStepped(std::set<int> &values, qint64 from, qint64 to, qint64 step)
{
    for (qint64 value = from; value <= to;) {
        // The cast loses nothing because callers pass bounds already checked against the field's
        // small range.
        values.insert(int(value));
        // The step has no upper bound of its own and may be close to the 64-bit maximum, where
        // adding it would overflow. Such a step yields just the starting value.
        if (step > largest - value)
            break;
        value += step;
    }
}

struct Range {
    qint64 first;
    qint64 last;
};

// "A-B" (a doubled "-" reads as one) with lowest ≤ A ≤ B ≤ highest.
std::optional<Range> parseRange(QStringView text, int lowest, int highest)
{
    const std::vector<QStringView> ends = splitDroppingEmpty(text, u'-');
    if (ends.size() != 2)
        return std::nullopt;
    const std::optional<qint64> first = parseNumber(ends[0]);
    const std::optional<qint64> last = parseNumber(ends[1]);
    if (!first || !last || *first < lowest || *last > highest || *first > *last)
        return std::nullopt;
    return Range{*first, *last};
}

std::optional<qint64> parseBounded(QStringView text, int lowest, int highest)
{
    const std::optional<qint64> value = parseNumber(text);
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return value;
}

// One item of a list: "B/S" with B "*", a range or a number; a range; or a number.
bool addItem(std::set<int> &values, QStringView item, int lowest, int highest)
{
    // The slash is tested before the dash because a stepped item may hold a range as its base:
    // "10-30/10" gives 10, 20 and 30. A single number as base runs on to the top of the field, so
    // "5/20" in the minute field gives 5, 25 and 45.
    if (item.contains(u'/')) {
        const std::vector<QStringView> pieces = splitDroppingEmpty(item, u'/');
        if (pieces.size() != 2)
            return false;
        const std::optional<qint64> step = parseNumber(pieces[1]);
        if (!step || *step < 1)
            return false;
        const QStringView base = pieces[0];
        if (base == u"*") {
            addStepped(values, lowest, highest, *step);
        } else if (base.contains(u'-')) {
            const std::optional<Range> range = parseRange(base, lowest, highest);
            if (!range)
                return false;
            addStepped(values, range->first, range->last, *step);
        } else {
            const std::optional<qint64> start = parseBounded(base, lowest, highest);
            if (!start)
                return false;
            addStepped(values, *start, highest, *step);
        }
        return true;
    }
    if (item.contains(u'-')) {
        const std::optional<Range> range = parseRange(item, lowest, highest);
        if (!range)
            return false;
        addStepped(values, range->first, range->last, 1);
        return true;
    }
    const std::optional<qint64> value = parseBounded(item, lowest, highest);
    if (!value)
        return false;
    values.insert(int(*value));
    return true;
}

const QString weekdayNames[7] = {u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s,
                                 u"Thursday"_s, u"Friday"_s, u"Saturday"_s};

// Expects days already folded to 0 to 6; a 7 would read past the end of weekdayNames. The set is
// sorted, so Sunday is named first.
QStringList namesOf(const std::set<int> &weekdays)
{
    QStringList names;
    for (const int day : weekdays)
        names.append(weekdayNames[day]);
    return names;
}

bool isMondayToFriday(const std::set<int> &weekdays)
{
    return weekdays == std::set<int>{1, 2, 3, 4, 5};
}

QString twoDigits(int value)
{
    return QString::asprintf("%02d", value);
}

// Ends a phrase such as "Every 2 hours" with the days it is limited to.
QString weekdayEnding(const ParsedCron &parsed, const std::set<int> &weekdays)
{
    if (parsed.dayOfWeekAny)
        return {};
    // One day is put in the plural, as in "Every 2 hours, Mondays"; a mixed set is listed in
    // brackets, as in "Every 2 hours (Monday, Wednesday)".
    if (weekdays.size() == 1)
        return u", "_s + weekdayNames[*weekdays.begin()] + u's';
    if (isMondayToFriday(weekdays))
        return u", weekdays"_s;
    return u" ("_s + namesOf(weekdays).join(u", "_s) + u')';
}

QString timePart(const ParsedCron &parsed)
{
    const qsizetype hours = qsizetype(parsed.hour.size());
    const qsizetype minutes = qsizetype(parsed.minute.size());
    // Each allowed minute occurs in each allowed hour, so "0,30 8-10 * * *" gives 3 hours times 2
    // minutes, "6 times/day".
    const QString timesPerDay = QString::number(hours * minutes) + u" times/day"_s;
    if (hours == 24 && minutes == 1)
        return u':' + twoDigits(*parsed.minute.begin()) + u" every hour"_s;
    if (hours == 24)
        return timesPerDay;
    if (hours == 1 && minutes == 1)
        return clockTime(*parsed.hour.begin(), *parsed.minute.begin());
    if (hours == 1 && !parsed.minuteAny)
        return timesPerDay;
    // Only a minute field of plain "*" is left at this point. The ":00" is cut from the clock
    // time, so hour 9 reads "every minute past 9 AM".
    if (hours == 1)
        return u"every minute past "_s + clockTime(*parsed.hour.begin(), 0).replace(u":00 "_s, u" "_s);
    // Up to four times are spelled out: "0 9,17 * * *" gives "9:00 AM, 5:00 PM", while five hours
    // become "5 times/day".
    if (hours > 4 || minutes != 1)
        return timesPerDay;
    QStringList times;
    for (const int hour : parsed.hour)
        times.append(clockTime(hour, *parsed.minute.begin()));
    return times.join(u", "_s);
}

QString dayPart(const QString &cron, const ParsedCron &parsed, const std::set<int> &weekdays)
{
    if (parsed.dayOfWeekAny && parsed.dayOfMonthAny)
        return u"Every day at "_s;
    if (parsed.dayOfWeekAny && parsed.dayOfMonth.size() == 1)
        return u"Monthly on day "_s + QString::number(*parsed.dayOfMonth.begin()) + u" at "_s;
    if (parsed.dayOfWeekAny) {
        QStringList days;
        for (const int day : parsed.dayOfMonth)
            days.append(QString::number(day));
        return u"On days "_s + days.join(u',') + u" at "_s;
    }
    // Both the day of the month and the weekday are limited here, so the expression itself is
    // shown in place of a day phrase.
    if (!parsed.dayOfMonthAny)
        return u"Cron "_s + cron + u" at "_s;
    if (weekdays.size() == 1)
        return u"Every "_s + weekdayNames[*weekdays.begin()] + u" at "_s;
    if (isMondayToFriday(weekdays))
        return u"Every weekday at "_s;
    return namesOf(weekdays).join(u", "_s) + u" at "_s;
}

} // namespace

std::optional<ParsedField> parseField(QStringView field, int lowest, int highest)
{
    ParsedField parsed;
    if (field == u"*") {
        addStepped(parsed.values, lowest, highest, 1);
        parsed.isAny = true;
        return parsed;
    }
    for (const QStringView item : splitDroppingEmpty(field, u','))
        if (!addItem(parsed.values, item, lowest, highest))
            return std::nullopt;
    return parsed;
}

std::optional<ParsedCron> parse(QStringView cron)
{
    const std::vector<QStringView> fields = splitFields(cron);
    if (fields.size() != 5)
        return std::nullopt;
    const auto minute = parseField(fields[0], 0, 59);
    if (!minute)
        return std::nullopt;
    const auto hour = parseField(fields[1], 0, 23);
    if (!hour)
        return std::nullopt;
    const auto dayOfMonth = parseField(fields[2], 1, 31);
    if (!dayOfMonth)
        return std::nullopt;
    const auto month = parseField(fields[3], 1, 12);
    if (!month)
        return std::nullopt;
    const auto dayOfWeek = parseField(fields[4], 0, 7);
    if (!dayOfWeek)
        return std::nullopt;
    // The order must match the members of ParsedCron: five sets of one type, then three flags, so
    // a swap would compile unnoticed.
    return ParsedCron{minute->values,    hour->values,  dayOfMonth->values, month->values,
                      dayOfWeek->values, minute->isAny, dayOfMonth->isAny,  dayOfWeek->isAny};
}

std::optional<qint64> stepValue(QStringView field)
{
    if (!field.startsWith(u"*/"))
        return std::nullopt;
    const std::optional<qint64> step = parseNumber(field.sliced(2));
    if (!step || *step <= 0)
        return std::nullopt;
    return step;
}

std::optional<QString> intervalPhrase(QStringView cron, const ParsedCron &parsed)
{
    const std::vector<QStringView> fields = splitFields(cron);
    if (fields.size() != 5 || !parsed.dayOfMonthAny)
        return std::nullopt;
    const QStringView minuteField = fields[0];
    const QStringView hourField = fields[1];
    if (const auto minutes = stepValue(minuteField); minutes && hourField == u"*")
        return *minutes == 1 ? u"Every minute"_s : u"Every "_s + QString::number(*minutes) + u" minutes"_s;
    if (minuteField == u"0" || parsed.minute == std::set<int>{0}) {
        if (const auto hours = stepValue(hourField))
            return *hours == 1 ? u"Every hour"_s : u"Every "_s + QString::number(*hours) + u" hours"_s;
    }
    if (minuteField == u"0" && hourField == u"*")
        return u"Every hour"_s;
    return std::nullopt;
}

QString clockTime(int hour, int minute)
{
    // Hours 0 and 12 both show as 12, so 0:05 becomes "12:05 AM" and 13:05 becomes "1:05 PM".
    const int twelveHour = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(twelveHour) + u':' + twoDigits(minute) + (hour < 12 ? u" AM"_s : u" PM"_s);
}

QString summary(const QString &cron, const QString &timeZone)
{
    const QString zone = u" ("_s + AutomationTimeZones::shortLabel(timeZone) + u')';
    const std::optional<ParsedCron> parsed = parse(cron);
    if (!parsed)
        return u"Schedule "_s + cron + zone;
    // Cron allows both 0 and 7 for Sunday. Folding 7 into 0 makes "0,7" a single day, keeps "5-7"
    // to Sunday, Friday and Saturday, and keeps the lookups in weekdayNames within its seven
    // entries.
    std::set<int> weekdays;
    for (const int day : parsed->dayOfWeek)
        weekdays.insert(day == 7 ? 0 : day);
    if (const std::optional<QString> phrase = intervalPhrase(cron, *parsed))
        return *phrase + weekdayEnding(*parsed, weekdays) + zone;
    return dayPart(cron, *parsed, weekdays) + timePart(*parsed) + zone;
}

bool isValidCron(QStringView cron)
{
    return parse(cron).has_value();
}

bool isValidTimeZone(const QString &identifier)
{
    // Qt makes the system's own zone of an empty identifier, and reads the zone file at the path
    // the identifier names, so ".." segments would reach files outside the zone database.
    if (identifier.isEmpty())
        return false;
    // Only a whole segment equal to ".." is refused here; other names are left for QTimeZone to
    // judge.
    for (const QStringView segment : splitDroppingEmpty(identifier, u'/'))
        if (segment == u"..")
            return false;
    return QTimeZone(identifier.toUtf8()).isValid();
}

} // namespace vexlor::AutomationScheduleSummary
