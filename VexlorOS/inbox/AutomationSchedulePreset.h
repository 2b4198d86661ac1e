#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vexlor {

// The ready-made schedules that the automation editor offers, in menu order, and the way back
// from a cron text to the one it came from. Raw values equal the case names.
class AutomationSchedulePreset {
public:
    enum Case { weekdays9am, dailyMorning, dailyNoon, hourly, every5min, every10min, every15min, monday9am, custom };

    // The cron of a new automation: weekdays at 9 AM.
    static inline const QString defaultCron = QStringLiteral("0 9 * * 1-5");

    constexpr AutomationSchedulePreset(Case value) : m_value(value) {}

    // Every case in menu order.
    static const std::array<AutomationSchedulePreset, 9> &allCases();
    // Exactly one of the nine raw values, compared exactly; anything else gives nothing.
    static std::optional<AutomationSchedulePreset> fromRaw(QStringView raw);
    // The first preset whose cron equals `cron` character for character, else `custom`. Nothing is
    // trimmed or normalised, so "0 9 * * 1,2,3,4,5" is custom.
    static AutomationSchedulePreset matching(QStringView cron);

    constexpr Case value() const { return m_value; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    // None for `custom`.
    std::optional<QString> cron() const;

    constexpr bool operator==(const AutomationSchedulePreset &) const = default;

private:
    Case m_value;
};

size_t qHash(AutomationSchedulePreset preset, size_t seed = 0) noexcept;

} // namespace vexlor
