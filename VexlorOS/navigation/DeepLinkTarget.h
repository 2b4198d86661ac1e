#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace vexlor {

// A place a link can lead to. The router produces it; the environment completes the browser
// callbacks it carries and applies it to the navigation. Ids in a target are always usable as a
// route or a request path segment (the router refuses the others).
struct DeepLinkTarget {
    // A GitHub App installation callback.
    struct AddRepo {
        std::optional<QString> state;
        std::optional<QString> installationId;
        std::optional<QString> setupAction;
        std::optional<QString> error;
        bool operator==(const AddRepo &) const = default;
    };
    // The account sign-in callback.
    struct VexlorOAuth {
        std::optional<QString> state;
        std::optional<QString> code;
        std::optional<QString> error;
        bool operator==(const VexlorOAuth &) const = default;
    };
    struct Conversation {
        QString sessionId;
        std::optional<QString> workspaceId;
        bool operator==(const Conversation &) const = default;
    };
    struct Subagent {
        QString sessionId;
        QString subagentId;
        std::optional<QString> workspaceId;
        bool operator==(const Subagent &) const = default;
    };
    struct Automations {
        std::optional<QString> workspaceId;
        bool operator==(const Automations &) const = default;
    };
    struct Workspaces {
        bool operator==(const Workspaces &) const = default;
    };
    struct Settings {
        bool operator==(const Settings &) const = default;
    };
    struct KeyOnboard {
        bool operator==(const KeyOnboard &) const = default;
    };
    // The link matched no rule.
    struct Unavailable {
        bool operator==(const Unavailable &) const = default;
    };

    using Value = std::variant<AddRepo, VexlorOAuth, Conversation, Subagent, Automations, Workspaces, Settings,
                               KeyOnboard, Unavailable>;

    Value value = Unavailable{};

    DeepLinkTarget() = default;
    template <class T>
    requires std::is_constructible_v<Value, T> DeepLinkTarget(T payload) : value(std::move(payload)) {}

    template <class T> const T *as() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const DeepLinkTarget &) const = default;
};

} // namespace vexlor
