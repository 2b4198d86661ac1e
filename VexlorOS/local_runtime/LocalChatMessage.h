#pragma once

#include "VexlorOS/model/Enumeration.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

class JSONWriter;

VEXLOR_ENUM(LocalChatRole, system, "system", user, "user", assistant, "assistant", tool, "tool")

// One tool call the model asked for. The arguments stay the exact text the model wrote: the loop
// guard compares them letter for letter, and the tools parse them themselves.
struct LocalToolCall {
    QString id;
    QString name;
    QString argumentsJSON;
    bool operator==(const LocalToolCall &) const = default;
};

// One message of the conversation sent to the model.
struct LocalChatMessage {
    using Role = LocalChatRole;

    Role role = Role::user;
    std::optional<QString> content;
    std::vector<LocalToolCall> toolCalls; // only on an assistant message that asked for tools
    std::optional<QString> toolCallId;    // on a tool message: the call it answers
    std::optional<QString> name;          // on a tool message: the tool's name

    bool operator==(const LocalChatMessage &) const = default;

    // Writes the message in the chat-completions form.
    void encode(JSONWriter &writer) const;
};

} // namespace vexlor
