#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vexlor {

// Reads an internet date-time ("2026-12-12T18:30:00Z", "…T18:30:00.123+01:00"): full date, the
// letter T, time with colons, then Z or a numeric offset; fractional seconds are optional.
std::optional<QDateTime> parseInternetDateTime(const QString &text);

// Two texts for a moment seen from now: an elapsed-time label and a calendar-day bucket (the
// inbox's row times and day sections). `zone` is the calendar's time zone; none means the
// process's local time (which follows TZ).
namespace RelativeTime {

// "Just now", "5m", "3h", "Yesterday", "4d", or a medium-style date; text that is no date is
// returned unchanged.
QString label(const QString &timestamp, const QDateTime &now, const std::optional<QTimeZone> &zone = {},
              const QLocale &locale = QLocale());

// A date in the medium style of `locale` ("Dec 3, 2026"), as labels show older moments.
QString mediumDate(const QDate &date, const QLocale &locale = QLocale());

// "Today", "Yesterday", "Previous 7 Days" or "Older".
QString bucket(const QString &timestamp, const QDateTime &now, const std::optional<QTimeZone> &zone = {});
// The same for a timestamp already read with parseInternetDateTime (absent when it was no date),
// for callers that place many rows and keep what they have read.
QString bucket(const std::optional<QDateTime> &moment, const QDateTime &now, const std::optional<QTimeZone> &zone = {});

} // namespace RelativeTime

} // namespace vexlor
