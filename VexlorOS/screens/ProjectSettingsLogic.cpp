/*
 * Turns an engine's raw numbers and timestamps into the label and value rows a settings screen
 * shows. statRows() sets the order and leaves out what is absent, relying on percentText() and
 * formatTimestampForDisplay() for the values that need checking or conversion.
 */
#include "VexlorOS/screens/ProjectSettingsLogic.h"

#include "VexlorOS/model/RelativeTime.h"
#include "VexlorOS/projects/EngineStat.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor::ProjectSettingsLogic {

QString formatTimestampForDisplay(const QString &text, const QLocale &locale)
{
    const std::optional<QDateTime> moment = parseInternetDateTime(text);
    if (!moment)
        return text;
    // Converted before it is split, so that date and time belong to the same local day: 23:30 UTC
    // reads as 01:30 on the next day at UTC+2.
    const QDateTime local = moment->toLocalTime();
    return RelativeTime::mediumDate(local.date(), locale) + u", "_s +
           locale.toString(local.time(), QLocale::ShortFormat);
}

std::optional<QString> percentText(double percent)
{
    if (!std::isfinite(percent))
        return std::nullopt;
    const double rounded = std::round(percent);
    // 2^63 is exactly representable; every double below it (and at or above -2^63) fits.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because the 64-bit range does: -2^63 itself fits, 2^63 does not.
    if (rounded >= limit || rounded < -limit)
        return std::nullopt;
    return QString::number(static_cast<qint64>(rounded)) + u'%';
}

std::vector<StatRow> statRows(const EngineStat &stat, const QString &processedLabel,
                              const std::optional<QString> &totalLabel, const QLocale &locale)
{
    std::vector<StatRow> rows;
    if (stat.processed)
        rows.push_back({processedLabel, QString::number(*stat.processed), true});
    if (stat.total && totalLabel)
        rows.push_back({*totalLabel, QString::number(*stat.total), true});
    // An unusable percent drops the row. The divider is drawn only when an "Updated" row follows.
    if (stat.percent)
        if (const auto text = percentText(*stat.percent))
            rows.push_back({u"Progress"_s, *text, stat.updatedAt.has_value()});
    if (stat.updatedAt)
        rows.push_back({u"Updated"_s, formatTimestampForDisplay(*stat.updatedAt, locale), false});
    return rows;
}

} // namespace vexlor::ProjectSettingsLogic
