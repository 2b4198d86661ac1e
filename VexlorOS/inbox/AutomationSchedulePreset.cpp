/*
 * Keeps the ready-made schedules in one table and finds them by case, raw value or cron text. The
 * number of a case is its index in that table, so the Case enum, rows() and allCases() must change
 * together; a row moved alone would give a preset the title and cron of another. Both searches
 * walk allCases() and take the first match.
 */
#include "VexlorOS/inbox/AutomationSchedulePreset.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

struct PresetRow {
    QString raw;
    QString title;
    std::optional<QString> cron;
};

// One row per case, in case order.
const std::array<PresetRow, 9> &rows()
{
    // The first row uses defaultCron itself, so matching() recognises the schedule of a new
    // automation as weekdays9am even if that text is changed.
    static const std::array<PresetRow, 9> table{{
        {u"weekdays9am"_s, u"Weekdays 9 AM"_s, AutomationSchedulePreset::defaultCron},
        {u"dailyMorning"_s, u"Daily 9 AM"_s, u"0 9 * * *"_s},
        {u"dailyNoon"_s, u"Daily noon"_s, u"0 12 * * *"_s},
        {u"hourly"_s, u"Hourly"_s, u"0 * * * *"_s},
        {u"every5min"_s, u"Every 5 min"_s, u"*/5 * * * *"_s},
        {u"every10min"_s, u"Every 10 min"_s, u"*/10 * * * *"_s},
        {u"every15min"_s, u"Every 15 min"_s, u"*/15 * * * *"_s},
        {u"monday9am"_s, u"Mondays 9 AM"_s, u"0 9 * * 1"_s},
        {u"custom"_s, u"Custom…"_s, std::nullopt},
    }};
    return table;
}

} // namespace

const std::array<AutomationSchedulePreset, 9> &AutomationSchedulePreset::allCases()
{
    static const std::array<AutomationSchedulePreset, 9> cases{weekdays9am, dailyMorning, dailyNoon, hourly, every5min,
                                                               every10min,  every15min,   monday9am, custom};
    return cases;
}

std::optional<AutomationSchedulePreset> AutomationSchedulePreset::fromRaw(QStringView raw)
{
    for (const AutomationSchedulePreset preset : allCases())
        if (rows()[preset.m_value].raw == raw)
            return preset;
    return std::nullopt;
}

AutomationSchedulePreset AutomationSchedulePreset::matching(QStringView cron)
{
    for (const AutomationSchedulePreset preset : allCases()) {
        const std::optional<QString> &presetCron = rows()[preset.m_value].cron;
        // The custom row has no cron and is passed over here, so it is reached only as the
        // fallback: "0 9 * * 1" gives monday9am, "0 10 * * *" gives custom.
        if (presetCron && *presetCron == cron)
            return preset;
    }
    return custom;
}

QString AutomationSchedulePreset::rawValue() const
{
    return rows()[m_value].raw;
}

QString AutomationSchedulePreset::title() const
{
    return rows()[m_value].title;
}

std::optional<QString> AutomationSchedulePreset::cron() const
{
    return rows()[m_value].cron;
}

size_t qHash(AutomationSchedulePreset preset, size_t seed) noexcept
{
    // Equal presets have equal raw values, so they hash alike. The leading :: names the Qt
    // overload for strings.
    return ::qHash(preset.rawValue(), seed);
}

} // namespace vexlor
