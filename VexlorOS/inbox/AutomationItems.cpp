/*
 * Turns automation states, model choices and drafts into the words, keys and status colours that
 * the screens show. Each function works only from the value it is given and stores nothing.
 * Outside statusKey, the switches leave their last case to the return after them and have no
 * default, so a compiler that checks enum switches can point out a state added later.
 */
#include "VexlorOS/inbox/AutomationItems.h"

#include "VexlorOS/inbox/AutomationScheduleSummary.h"

using namespace Qt::StringLiterals;

namespace vexlor {

AutomationModelPolicy AutomationModelPolicy::fromBinding(const AutomationModelBinding &binding)
{
    // A null pointer stands for an inherit binding. The chosen model is copied into the policy, so
    // the policy does not depend on the binding staying alive.
    if (const ModelRef *chosen = binding.model())
        return explicitModel(*chosen);
    return inheritDefault();
}

QString AutomationModelPolicy::label() const
{
    if (!m_model)
        return u"Use default model"_s;
    QString text = m_model->providerID + u'/' + m_model->modelID;
    if (m_model->variant && !m_model->variant->isEmpty())
        text += u" ("_s + *m_model->variant + u')';
    return text;
}

QString AutomationListItem::enabledLabel() const
{
    return enabled ? u"Enabled"_s : u"Disabled"_s;
}

// Pending and launching share the colour of a running run, so only runStatusLabel, with "Starting"
// against "Running", tells those stages apart.
VexlorStatusKind AutomationRunItem::statusKind() const
{
    switch (status) {
    case AutomationRunStatus::pending:
    case AutomationRunStatus::launching:
    case AutomationRunStatus::running:
        return VexlorStatusKind::running;
    case AutomationRunStatus::succeeded:
        return VexlorStatusKind::success;
    case AutomationRunStatus::failed:
        return VexlorStatusKind::danger;
    case AutomationRunStatus::skipped:
        return VexlorStatusKind::waiting;
    case AutomationRunStatus::cancelled:
        break;
    }
    return VexlorStatusKind::idle;
}

QString AutomationEditorDraft::scheduleSummary() const
{
    return AutomationScheduleSummary::summary(cron, timeZone);
}

namespace AutomationStatusCopy {

QString runStatusLabel(AutomationRunStatus status)
{
    switch (status) {
    case AutomationRunStatus::pending:
    case AutomationRunStatus::launching:
        return u"Starting"_s;
    case AutomationRunStatus::running:
        return u"Running"_s;
    case AutomationRunStatus::succeeded:
        return u"Succeeded"_s;
    case AutomationRunStatus::failed:
        return u"Failed"_s;
    case AutomationRunStatus::skipped:
        return u"Skipped"_s;
    case AutomationRunStatus::cancelled:
        break;
    }
    return u"Cancelled"_s;
}

// Only two states get a shortened key. The rest take the text of toRaw, so a change to those raw
// values also changes the keys.
QString statusKey(const AutomationRunItem &run)
{
    switch (run.status) {
    case AutomationRunStatus::failed:
        return u"fail"_s;
    case AutomationRunStatus::skipped:
        return u"skip"_s;
    default:
        return toRaw(run.status);
    }
}

QString skipReasonLabel(AutomationSkipReason reason)
{
    switch (reason) {
    case AutomationSkipReason::overlap:
        return u"Skipped — already running"_s;
    case AutomationSkipReason::missed:
        return u"Skipped — missed schedule"_s;
    case AutomationSkipReason::disabled:
        break;
    }
    return u"Skipped — disabled"_s;
}

} // namespace AutomationStatusCopy

} // namespace vexlor
