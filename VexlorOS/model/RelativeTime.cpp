#include "VexlorOS/model/RelativeTime.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Reads `count` ASCII digits at `at`; false when any of them is something else.
bool readDigits(const QString &text, qsizetype at, int count, int &value)
{
    value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

} // namespace

std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    // Read field by field rather than with Qt's ISO reader, which is lenient where this must not
    // be: it takes date-only texts, reads a missing offset as local time, takes hour 24 as the next
    // day's midnight and rounds a fraction up, so "…T23:59:59.9999Z" would land in the next day
    // (or year) and the inbox would file the session under the wrong day.
    const qsizetype size = text.size();
    if (size < 20)
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, year) || text[4] != u'-' || !readDigits(text, 5, 2, month) || text[7] != u'-' ||
        !readDigits(text, 8, 2, day) || text[10] != u'T' || !readDigits(text, 11, 2, hour) || text[13] != u':' ||
        !readDigits(text, 14, 2, minute) || text[16] != u':' || !readDigits(text, 17, 2, second))
        return std::nullopt;

    qsizetype pos = 19;
    int msecs = 0;
    if (text[pos] == u'.') {
        // Only milliseconds are kept; further digits are cut off, never rounded.
        const qsizetype start = ++pos;
        int digit = 0;
        while (pos < size && readDigits(text, pos, 1, digit)) {
            if (pos - start < 3)
                msecs = msecs * 10 + digit;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
        for (qsizetype kept = pos - start; kept < 3; ++kept)
            msecs *= 10;
    }

    int offsetSeconds = 0;
    bool utc = false;
    if (pos + 1 == size && text[pos] == u'Z') {
        utc = true;
    } else if (pos + 6 == size && (text[pos] == u'+' || text[pos] == u'-')) {
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos + 1, 2, offsetHours) || text[pos + 3] != u':' ||
            !readDigits(text, pos + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[pos] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    // Hours run from 00 to 23: "24:00:00" is no time of day here.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    const QTime time(hour, minute, second, msecs);
    if (utc)
        return QDateTime(date, time, Qt::UTC);
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
}

namespace {

QDateTime inZone(const QDateTime &moment, const std::optional<QTimeZone> &zone)
{
    return zone ? moment.toTimeZone(*zone) : moment.toLocalTime();
}

// Whole calendar days from `from` to `to`: the largest count of days that, added to `from` on
// the calendar (wall-clock time kept across daylight-saving changes), does not pass `to`.
qint64 wholeDaysBetween(const QDateTime &from, const QDateTime &to)
{
    qint64 days = from.date().daysTo(to.date());
    if (days > 0 && from.addDays(days) > to)
        --days;
    else if (days < 0 && from.addDays(days) < to)
        ++days;
    return days;
}

} // namespace

QString RelativeTime::label(const QString &timestamp, const QDateTime &now, const std::optional<QTimeZone> &zone,
                            const QLocale &locale)
{
    const auto parsed = parseInternetDateTime(timestamp);
    if (!parsed)
        return timestamp;
    const qint64 seconds = parsed->msecsTo(now) / 1000;
    if (seconds <= 59)
        return u"Just now"_s;
    if (seconds <= 3599)
        return QString::number(seconds / 60) + u'm';
    if (seconds < 86400)
        return QString::number(seconds / 3600) + u'h';

    const QDateTime date = inZone(*parsed, zone);
    const QDateTime current = inZone(now, zone);
    if (date.date() == current.date().addDays(-1))
        return u"Yesterday"_s;
    const qint64 days = wholeDaysBetween(date, current);
    if (days > 6)
        return mediumDate(date.date(), locale);
    return QString::number(std::max<qint64>(days, 1)) + u'd';
}

QString RelativeTime::bucket(const QString &timestamp, const QDateTime &now, const std::optional<QTimeZone> &zone)
{
    return bucket(parseInternetDateTime(timestamp), now, zone);
}

QString RelativeTime::bucket(const std::optional<QDateTime> &parsed, const QDateTime &now,
                             const std::optional<QTimeZone> &zone)
{
    if (!parsed)
        return u"Older"_s;
    const QDateTime date = inZone(*parsed, zone);
    const QDateTime current = inZone(now, zone);
    if (date.date() == current.date())
        return u"Today"_s;
    if (date.date() == current.date().addDays(-1))
        return u"Yesterday"_s;
    if (wholeDaysBetween(date, current) > 6)
        return u"Older"_s;
    return u"Previous 7 Days"_s;
}

QString RelativeTime::mediumDate(const QDate &date, const QLocale &locale)
{
    // Qt has no medium style; the long one without its weekday and with abbreviated month names
    // is what a medium date reads like in each locale ("Dec 3, 2026", "3. Dez. 2026").
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(u"d{4}[,.]?\\s*"_s);
    format.remove(weekday);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, format.trimmed());
}

} // namespace vexlor
