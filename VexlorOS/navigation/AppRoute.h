#pragma once

#include "VexlorOS/navigation/AppScreenID.h"

#include <QString>

#include <optional>
#include <variant>

namespace vexlor {

// One screen a user can stand on, with everything the screen needs to find its data. The cases
// follow AppScreenID one to one and in the same order. Equality is structural: an absent optional
// field differs from an empty one.
struct AppRoute {
    struct Workspaces {
        bool operator==(const Workspaces &) const = default;
    };
    // A GitHub App callback carried into the add-a-project flow.
    struct AddRepo {
        std::optional<QString> state;
        std::optional<QString> installationId;
        std::optional<QString> setupAction;
        std::optional<QString> error;
        bool operator==(const AddRepo &) const = default;
    };
    struct SessionsAll {
        bool operator==(const SessionsAll &) const = default;
    };
    struct SessionsRepo {
        QString workspaceId;
        QString displayName;
        bool operator==(const SessionsRepo &) const = default;
    };
    struct Conversation {
        QString sessionId;
        bool operator==(const Conversation &) const = default;
    };
    struct Subagent {
        QString sessionId;
        QString subagentId;
        bool operator==(const Subagent &) const = default;
    };
    struct Context {
        QString sessionId;
        std::optional<QString> subagentId;
        bool operator==(const Context &) const = default;
    };
    struct SessionInfo {
        QString sessionId;
        bool operator==(const SessionInfo &) const = default;
    };
    struct Automations {
        std::optional<QString> workspaceId;
        bool operator==(const Automations &) const = default;
    };
    // No automation id: a new automation.
    struct AutomationEdit {
        std::optional<QString> automationId;
        std::optional<QString> workspaceId;
        bool operator==(const AutomationEdit &) const = default;
    };
    struct Settings {
        bool operator==(const Settings &) const = default;
    };
    struct KeyOnboard {
        bool operator==(const KeyOnboard &) const = default;
    };
    struct ProjectSettings {
        QString workspaceId;
        QString displayName;
        bool operator==(const ProjectSettings &) const = default;
    };

    // Same order as AppScreenID: the index of a case is its screen id.
    using Value = std::variant<Workspaces, AddRepo, SessionsAll, SessionsRepo, Conversation, Subagent, Context,
                               SessionInfo, Automations, AutomationEdit, Settings, KeyOnboard, ProjectSettings>;

    Value value = Workspaces{};

    AppRoute() = default;
    template <class T>
    requires std::is_constructible_v<Value, T> AppRoute(T payload) : value(std::move(payload)) {}

    AppScreenID screenID() const { return static_cast<AppScreenID>(value.index()); }
    template <class T> const T *as() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const AppRoute &) const = default;
};

// Agrees with equality: the case number, then each payload field in order, an optional field as a
// presence flag followed by its text when present.
size_t qHash(const AppRoute &route, size_t seed = 0) noexcept;

} // namespace vexlor
