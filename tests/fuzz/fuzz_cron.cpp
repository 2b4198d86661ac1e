// Cron expressions typed by the user or stored by the control plane: a parsed expression holds
// only values within each field's bounds, the validity check agrees with the parser, and every
// expression gets a sentence.

#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

void checkBounds(const std::set<int> &values, int lowest, int highest, const char *field)
{
    for (const int value : values)
        VEXLOR_FUZZ_CHECK(value >= lowest && value <= highest, std::string(field) + " holds " + std::to_string(value));
}

} // namespace

VEXLOR_FUZZ_PROPERTY(cron)
{
    const QString cron = QString::fromUtf8(input);
    const auto parsed = AutomationScheduleSummary::parse(cron);
    VEXLOR_FUZZ_CHECK(parsed.has_value() == AutomationScheduleSummary::isValidCron(cron),
                      "the check and the parser disagree on " + fuzz::describe(cron));
    if (parsed) {
        checkBounds(parsed->minute, 0, 59, "minute");
        checkBounds(parsed->hour, 0, 23, "hour");
        checkBounds(parsed->dayOfMonth, 1, 31, "day of month");
        checkBounds(parsed->month, 1, 12, "month");
        checkBounds(parsed->dayOfWeek, 0, 7, "day of week");
    }
    if (const auto field = AutomationScheduleSummary::parseField(cron, 0, 59))
        checkBounds(field->values, 0, 59, "field");
    VEXLOR_FUZZ_CHECK(!AutomationScheduleSummary::summary(cron, u"Etc/UTC"_s).isEmpty(), "no sentence");
}
