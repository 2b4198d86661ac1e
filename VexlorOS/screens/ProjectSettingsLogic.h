#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

struct EngineStat;

// What a project's settings screen shows, as plain functions (tested without widgets).
namespace ProjectSettingsLogic {

// An internet date-time (with or without fractional seconds) as a medium date and a short time in
// the local time zone; any other text unchanged.
QString formatTimestampForDisplay(const QString &text, const QLocale &locale = QLocale());

// "43%" for 42.5, "-1%" for -0.5 (halves away from zero). A percent that is not finite, or whose
// rounded value does not fit a 64-bit integer, has no text: the screen shows no "Progress" row
// rather than an undefined number.
std::optional<QString> percentText(double percent);

struct StatRow {
    QString label;
    QString value;
    bool divider = false;
    bool operator==(const StatRow &) const = default;
};

// The rows of one engine: the processed count, the total (only with a label for it), the progress
// and the last update, each when present.
std::vector<StatRow> statRows(const EngineStat &stat, const QString &processedLabel,
                              const std::optional<QString> &totalLabel, const QLocale &locale = QLocale());

} // namespace ProjectSettingsLogic

} // namespace vexlor
