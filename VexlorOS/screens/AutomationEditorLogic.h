#pragma once

// The automation editor's derived values, kept free of widgets so they are tested on their own.

#include "VexlorOS/inbox/AutomationItems.h"
#include "VexlorOS/inbox/AutomationSchedulePreset.h"
#include "VexlorOS/model/ContextTypes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vexlor {

// The preset the schedule menu shows as chosen: custom while the user holds it there, otherwise the
// preset whose cron equals `cron` exactly (custom when none does).
AutomationSchedulePreset selectedPreset(bool forceCustomSchedule, const QString &cron);

// The identifiers of `identifiers`, in their order, that match `query` (trimmed; blank keeps all):
// the identifier, its picker label or its identifier with "_" shown as spaces contains the query,
// case-insensitively.
QStringList filterTimeZones(const QStringList &identifiers, const QString &query);

// The rows of "All time zones": every zone the database lists, sorted, filtered by `query`, without
// any of the common zones (all of them, not only those the query keeps). The database's list also
// holds bare "UTC±hh:mm" offsets, which are not zone names: they are left out.
QStringList otherTimeZones(const QString &query);
// The same over a given list of known identifiers.
QStringList otherTimeZones(const QStringList &known, const QStringList &common, const QString &query);

// The model picker's value: none for the default model, "provider/model" for a chosen one (its
// variant plays no part).
std::optional<QString> modelSelection(const AutomationModelPolicy &model);
// The policy a picked value stands for: the first catalog entry with that value, without a variant;
// the default model for none or a value no entry has.
AutomationModelPolicy modelPolicyFor(const std::optional<QString> &selection, const std::vector<CatalogEntry> &catalog);
// "provider/model" of a catalog entry.
QString catalogValue(const CatalogEntry &entry);

// The list item that Run now hands to the store for the draft's automation (the store reads only
// its id); none for a draft without an id.
std::optional<AutomationListItem> runNowItem(const AutomationEditorDraft &draft);

} // namespace vexlor
