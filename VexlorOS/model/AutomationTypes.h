#pragma once

// Automations, prompts that the control plane starts as sessions on a cron schedule, their runs,
// and the model binding of an automation, the one wire value with a coding of its own.

#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/ModelRef.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vexlor {

// Which model an automation's sessions use: an explicit model, or the account's default model.
// On the wire it is one object tagged by "kind": {"kind":"explicit","model":{…}} or
// {"kind":"inherit","inheritDefault":true}.
class AutomationModelBinding {
public:
    struct Explicit {
        ModelRef model{};
        bool operator==(const Explicit &) const = default;
    };
    struct Inherit {
        bool inheritDefault = true;
        bool operator==(const Inherit &) const = default;
    };

    // Follows the default model.
    AutomationModelBinding() = default;
    AutomationModelBinding(Explicit value) : m_value(std::move(value)) {}
    AutomationModelBinding(Inherit value) : m_value(value) {}

    static AutomationModelBinding explicitModel(ModelRef model) { return Explicit{std::move(model)}; }
    static AutomationModelBinding inherit(bool inheritDefault = true) { return Inherit{inheritDefault}; }

    bool isExplicit() const noexcept { return std::holds_alternative<Explicit>(m_value); }
    bool isInherit() const noexcept { return std::holds_alternative<Inherit>(m_value); }
    // The model of the explicit case; nullptr for inherit.
    const ModelRef *model() const noexcept
    {
        const auto *chosen = std::get_if<Explicit>(&m_value);
        return chosen ? &chosen->model : nullptr;
    }
    // The flag of the inherit case; nothing for explicit.
    std::optional<bool> inheritDefault() const noexcept
    {
        const auto *inherited = std::get_if<Inherit>(&m_value);
        return inherited ? std::optional<bool>(inherited->inheritDefault) : std::nullopt;
    }

    // Same case with equal payloads.
    bool operator==(const AutomationModelBinding &) const = default;

private:
    std::variant<Explicit, Inherit> m_value{Inherit{}};
};

template <> struct JSONCoding<AutomationModelBinding> {
    static AutomationModelBinding decode(JSONElement element);
    static void encode(JSONWriter &writer, const AutomationModelBinding &binding);
};

struct Automation {
    QString createdAt{};
    QString cron{};
    bool enabled = false;
    QString id{};
    AutomationModelBinding model{};
    QString name{};
    QString prompt{};
    QString timezone{};
    QString updatedAt{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(Automation)
    VEXLOR_FIELDS(Automation, createdAt, cron, enabled, id, model, name, prompt, timezone, updatedAt, workspaceId)
};

struct AutomationCreateRequest {
    QString cron{};
    std::optional<bool> enabled{};
    AutomationModelBinding model{};
    QString name{};
    QString prompt{};
    QString timezone{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(AutomationCreateRequest)
    VEXLOR_FIELDS(AutomationCreateRequest, cron, enabled, model, name, prompt, timezone, workspaceId)
};

// Names only the fields it carries; an empty patch is {}.
struct AutomationPatchRequest {
    std::optional<QString> cron{};
    std::optional<bool> enabled{};
    std::optional<AutomationModelBinding> model{};
    std::optional<QString> name{};
    std::optional<QString> prompt{};
    std::optional<QString> timezone{};

    VEXLOR_RECORD_EQUALITY(AutomationPatchRequest)
    VEXLOR_FIELDS(AutomationPatchRequest, cron, enabled, model, name, prompt, timezone)
};

struct AutomationList {
    CursorPage cursor{};
    std::vector<Automation> data{};

    VEXLOR_RECORD_EQUALITY(AutomationList)
    VEXLOR_FIELDS(AutomationList, cursor, data)
};

// One firing of an automation, scheduled or started by hand.
struct AutomationRun {
    QString automationId{};
    QString createdAt{};
    std::optional<ErrorCode> errorCode{};
    std::optional<QString> errorMessage{};
    QString id{};
    std::optional<QString> occurrenceKey{};
    std::optional<QString> sessionId{};
    std::optional<AutomationSkipReason> skipReason{};
    AutomationRunStatus status{};
    QString updatedAt{};

    VEXLOR_RECORD_EQUALITY(AutomationRun)
    VEXLOR_FIELDS(AutomationRun, automationId, createdAt, errorCode, errorMessage, id, occurrenceKey, sessionId,
                  skipReason, status, updatedAt)
};

struct AutomationRunList {
    CursorPage cursor{};
    std::vector<AutomationRun> data{};

    VEXLOR_RECORD_EQUALITY(AutomationRunList)
    VEXLOR_FIELDS(AutomationRunList, cursor, data)
};

} // namespace vexlor
