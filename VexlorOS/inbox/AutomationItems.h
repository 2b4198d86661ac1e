#pragma once

// The automation screens' own values: built from the wire records by AutomationMapper and the
// service adapters, shown by the screens, and edited through the draft. Plain values; nothing
// here parses a date (timestamps stay the wire's ISO-8601 texts) or fails.

#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/ModelRef.h"
#include "VexlorOS/model/VexlorStatusKind.h"

#include <QString>

#include <optional>

namespace vexlor {

// Which model an automation runs with: a chosen model, or the account's default.
class AutomationModelPolicy {
public:
    // The default model.
    AutomationModelPolicy() = default;

    static AutomationModelPolicy explicitModel(ModelRef model) { return AutomationModelPolicy(std::move(model)); }
    static AutomationModelPolicy inheritDefault() { return {}; }
    // The chosen model of an explicit binding; the default for an inherit binding, whatever its flag.
    static AutomationModelPolicy fromBinding(const AutomationModelBinding &binding);

    bool isExplicit() const noexcept { return m_model.has_value(); }
    bool isInheritDefault() const noexcept { return !m_model; }
    // The chosen model; nullptr for the default.
    const ModelRef *model() const noexcept { return m_model ? &*m_model : nullptr; }

    // "Use default model", or "provider/model", with " (variant)" when a variant is set and not empty.
    QString label() const;

    bool operator==(const AutomationModelPolicy &) const = default;

private:
    explicit AutomationModelPolicy(ModelRef model) : m_model(std::move(model)) {}

    std::optional<ModelRef> m_model;
};

// One automation as the list and the editor show it.
struct AutomationListItem {
    QString id;
    QString workspaceId;
    QString name;
    QString cron; // as stored
    QString timeZone;
    QString scheduleSummary; // the schedule in words, made when the item is made
    QString prompt;
    AutomationModelPolicy model;
    bool enabled = false;
    std::optional<QString> nextRunAt; // never set for a disabled automation by the mapper
    std::optional<AutomationRunStatus> lastRunStatus;
    std::optional<AutomationSkipReason> lastRunSkipReason;
    QString createdAt;
    QString updatedAt;

    // "Enabled" or "Disabled".
    QString enabledLabel() const;

    bool operator==(const AutomationListItem &) const = default;
};

// One run of an automation.
struct AutomationRunItem {
    QString id;
    QString automationId;
    AutomationRunStatus status = AutomationRunStatus::pending;
    std::optional<AutomationSkipReason> skipReason;
    std::optional<QString> sessionId;
    std::optional<QString> errorMessage;
    QString createdAt;
    QString updatedAt;

    bool isSkipped() const { return status == AutomationRunStatus::skipped; }
    bool isFailed() const { return status == AutomationRunStatus::failed; }
    bool hasSession() const { return sessionId.has_value(); }
    // The colour of the run's status dot.
    VexlorStatusKind statusKind() const;

    bool operator==(const AutomationRunItem &) const = default;
};

// The editable form of an automation; a new automation has no id. Sent as written: validation
// trims fields only to test them.
struct AutomationEditorDraft {
    std::optional<QString> id;
    QString workspaceId;
    QString name;
    QString prompt;
    QString cron;
    QString timeZone;
    AutomationModelPolicy model;
    bool enabled = true;

    // The schedule in words, worked out on each call.
    QString scheduleSummary() const;

    bool operator==(const AutomationEditorDraft &) const = default;
};

// The words for run states and skip reasons.
namespace AutomationStatusCopy {

// "Starting" for pending and launching, "Running", "Succeeded", "Failed", "Skipped", "Cancelled".
QString runStatusLabel(AutomationRunStatus status);
// A short key per state for the run rows' object names; "fail" and "skip" for failed and skipped.
QString statusKey(const AutomationRunItem &run);
// "Skipped — already running", "Skipped — missed schedule", "Skipped — disabled".
QString skipReasonLabel(AutomationSkipReason reason);

} // namespace AutomationStatusCopy

} // namespace vexlor
