#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <set>

namespace vexlor {

// The one cron grammar of the application (five fields: minute, hour, day of month, month, day
// of week) and the sentence that tells a user what a schedule does. The control plane does the
// firing and judges every schedule again on save; this only helps to write, check and read one.
// Nothing here fails or throws.
//
// The reader is written by hand, one character at a time, with every number and every step
// checked against 64-bit overflow, so no text can make it slow or wrap around.
namespace AutomationScheduleSummary {

struct ParsedCron {
    std::set<int> minute;     // 0…59
    std::set<int> hour;       // 0…23
    std::set<int> dayOfMonth; // 1…31
    std::set<int> month;      // 1…12
    std::set<int> dayOfWeek;  // 0…7; 0 and 7 are both Sunday, and 7 stays 7 here
    // The field was exactly "*" (a range or step that covers everything is not).
    bool minuteAny = false;
    bool dayOfMonthAny = false;
    bool dayOfWeekAny = false;

    bool operator==(const ParsedCron &) const = default;
};

// One field's values, and whether the field was exactly "*".
struct ParsedField {
    std::set<int> values;
    bool isAny = false;

    bool operator==(const ParsedField &) const = default;
};

// The expression's five fields, or nothing when it is not a valid expression.
std::optional<ParsedCron> parse(QStringView cron);
// One field with the bounds `lowest`…`highest`, or nothing when the field is invalid.
std::optional<ParsedField> parseField(QStringView field, int lowest, int highest);
// N of a field written "*/N" with N at least 1, else nothing.
std::optional<qint64> stepValue(QStringView field);
// "Every 5 minutes", "Every hour", … for a regular interval, else nothing.
std::optional<QString> intervalPhrase(QStringView cron, const ParsedCron &parsed);
// "9:05 AM" for hour 9 and minute 5; hour 0 is 12 AM, hour 12 is 12 PM.
QString clockTime(int hour, int minute);
// The schedule in words, ending with the zone's short label in brackets. An expression that
// cannot be read gives "Schedule <cron> (<label>)". The zone is not checked.
QString summary(const QString &cron, const QString &timeZone);

bool isValidCron(QStringView cron);
// Whether the zone database can make a zone of `identifier`, taken as written (not trimmed).
bool isValidTimeZone(const QString &identifier);

} // namespace AutomationScheduleSummary

} // namespace vexlor
