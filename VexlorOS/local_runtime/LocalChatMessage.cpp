/*
 * Turns one conversation message into a JSON object through the caller's writer, choosing between
 * two shapes: an assistant message that calls tools, and everything else.
 */
#include "VexlorOS/local_runtime/LocalChatMessage.h"

#include "VexlorOS/model/JSONWriter.h"

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;

namespace vexlor {

void LocalChatMessage::encode(JSONWriter &writer) const
{
    writer.beginObject();
    writer.key("role"sv);
    writer.string(rawView(role));
    // Both conditions matter: an assistant message without calls takes the plain branch, and calls
    // set on any other role are not written.
    if (role == Role::assistant && !toolCalls.empty()) {
        // The API wants null, not empty text, for an assistant turn that only calls tools.
        writer.key("content"sv);
        if (content && !content->isEmpty())
            writer.string(*content);
        else
            writer.null();
        writer.key("tool_calls"sv);
        writer.beginArray();
        for (const LocalToolCall &call : toolCalls) {
            writer.beginObject();
            writer.key("id"sv);
            writer.string(call.id);
            writer.key("type"sv);
            writer.string("function"sv);
            writer.key("function"sv);
            writer.beginObject();
            writer.key("name"sv);
            writer.string(call.name);
            writer.key("arguments"sv);
            // Written as a JSON string, not a nested object, so the model's text need not parse
            // here.
            writer.string(call.argumentsJSON);
            writer.endObject();
            writer.endObject();
        }
        writer.endArray();
    } else {
        writer.key("content"sv);
        // Absent content becomes an empty string here, never null.
        writer.string(content.value_or(QString()));
        if (role == Role::tool) {
            // Matches the "id" written for the call being answered; when unset, the key is left
            // out.
            if (toolCallId) {
                writer.key("tool_call_id"sv);
                writer.string(*toolCallId);
            }
            if (name) {
                writer.key("name"sv);
                writer.string(*name);
            }
        }
    }
    writer.endObject();
}

} // namespace vexlor
