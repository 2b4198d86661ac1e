#include "VexlorOS/sessions/AgentsInboxRelativeTime.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vexlor {

std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    // Qt's ISO reader is lenient (date-only texts, missing offsets read as local time), so the
    // shape is checked first.
    static const QRegularExpression shape(
        u"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]+)?(?:Z|[+-][0-9]{2}:[0-9]{2})$"_s);
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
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

QString mediumDate(const QDate &date, const QLocale &locale)
{
    // Qt has no medium style; the long one without its weekday and with abbreviated month names
    // is what a medium date reads like in each locale ("Dec 3, 2026", "3. Dez. 2026").
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(u"d{4}[,.]?\\s*"_s);
    format.remove(weekday);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, format.trimmed());
}

} // namespace

QString AgentsInboxRelativeTime::label(const QString &timestamp, const QDateTime &now,
                                       const std::optional<QTimeZone> &zone, const QLocale &locale)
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

QString AgentsInboxRelativeTime::bucket(const QString &timestamp, const QDateTime &now,
                                        const std::optional<QTimeZone> &zone)
{
    return bucket(parseInternetDateTime(timestamp), now, zone);
}

QString AgentsInboxRelativeTime::bucket(const std::optional<QDateTime> &parsed, const QDateTime &now,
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

} // namespace vexlor
