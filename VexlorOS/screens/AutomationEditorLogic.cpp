/*
 * Derives what the automation editor shows and writes back, from the draft, the model catalog and
 * the time-zone lists. A model travels as one "provider/model" string: catalogValue and
 * modelSelection must spell it alike, because modelPolicyFor finds the catalog entry by comparing
 * that text. The time-zone functions narrow a list in steps and keep its order.
 */
#include "VexlorOS/screens/AutomationEditorLogic.h"

#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vexlor {

AutomationSchedulePreset selectedPreset(bool forceCustomSchedule, const QString &cron)
{
    // The flag wins before the cron is looked at, so custom stays chosen even while the text
    // equals a preset's cron.
    if (forceCustomSchedule)
        return AutomationSchedulePreset::custom;
    return AutomationSchedulePreset::matching(cron);
}

QStringList filterTimeZones(const QStringList &identifiers, const QString &query)
{
    const QString needle = query.trimmed();
    // A blank query returns early, without looking up a label or name for each zone.
    if (needle.isEmpty())
        return identifiers;
    QStringList kept;
    for (const QString &identifier : identifiers) {
        if (identifier.contains(needle, Qt::CaseInsensitive) ||
            AutomationTimeZones::pickerLabel(identifier).contains(needle, Qt::CaseInsensitive) ||
            AutomationTimeZones::displayName(identifier).contains(needle, Qt::CaseInsensitive))
            kept.append(identifier);
    }
    return kept;
}

QStringList otherTimeZones(const QStringList &known, const QStringList &common, const QString &query)
{
    // "UTC+05:30" and the like: fixed offsets the database offers beside its zones.
    static const QRegularExpression offset(u"^UTC[+-]\\d\\d:\\d\\d$"_s);
    // The pattern is anchored and needs a sign and digits, so plain "UTC" stays in the list.
    QStringList zones;
    zones.reserve(known.size());
    for (const QString &identifier : known)
        if (!offset.match(identifier).hasMatch())
            zones.append(identifier);
    // Sorting once here is enough, as the filter keeps the order it is given.
    std::sort(zones.begin(), zones.end());
    QStringList rest;
    for (const QString &identifier : filterTimeZones(zones, query))
        if (!common.contains(identifier))
            rest.append(identifier);
    return rest;
}

QStringList otherTimeZones(const QString &query)
{
    return otherTimeZones(AutomationTimeZones::allIdentifiers(), AutomationTimeZones::commonIdentifiers(), query);
}

QString catalogValue(const CatalogEntry &entry)
{
    return entry.providerID + u'/' + entry.modelID;
}

std::optional<QString> modelSelection(const AutomationModelPolicy &model)
{
    // A null pointer here stands for the default model and becomes an empty selection.
    if (const ModelRef *ref = model.model())
        return ref->providerID + u'/' + ref->modelID;
    return std::nullopt;
}

AutomationModelPolicy modelPolicyFor(const std::optional<QString> &selection, const std::vector<CatalogEntry> &catalog)
{
    if (!selection)
        return AutomationModelPolicy::inheritDefault();
    // The value is compared whole and never split, so a model id that itself contains "/" still
    // finds its entry.
    for (const CatalogEntry &entry : catalog)
        if (catalogValue(entry) == *selection)
            return AutomationModelPolicy::explicitModel(ModelRef{entry.modelID, entry.providerID, std::nullopt});
    // An explicit model missing from the catalog ends here too, so pass a choice just made, not
    // the draft's present model.
    return AutomationModelPolicy::inheritDefault();
}

std::optional<AutomationListItem> runNowItem(const AutomationEditorDraft &draft)
{
    // The id is dereferenced below, so a draft without one must leave here.
    if (!draft.id)
        return std::nullopt;
    AutomationListItem item;
    item.id = *draft.id;
    item.workspaceId = draft.workspaceId;
    item.name = draft.name;
    item.cron = draft.cron;
    item.timeZone = draft.timeZone;
    item.scheduleSummary = AutomationScheduleSummary::summary(draft.cron, draft.timeZone);
    item.prompt = draft.prompt;
    item.model = draft.model;
    item.enabled = draft.enabled;
    // Placeholders: the store reads only the id.
    item.createdAt = u"-"_s;
    item.updatedAt = u"-"_s;
    return item;
}

} // namespace vexlor
