/*
 * Decodes a tool call's JSON text into a map, then answers typed lookups on it, so malformed JSON
 * surfaces as missing arguments rather than an exception.
 */
#include "VexlorOS/local_runtime/LocalToolArguments.h"

#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/JSONReaders.h"

namespace vexlor::LocalToolArguments {

JSONObject parse(const QString &argumentsJSON)
{
    try {
        JSONValue value = decodeJSONValue(QByteArrayView(argumentsJSON.toUtf8()));
        // An array, string or number at the top level gives null here and falls through to the
        // empty map.
        if (JSONObject *object = value.asObject())
            return std::move(*object);
    } catch (const std::exception &) {
        // Not JSON: the tool sees no arguments.
    }
    return {};
}

std::optional<QString> text(const JSONObject &arguments, const QString &key)
{
    return json::optionalStringAt(arguments, key);
}

std::optional<QString> nonEmptyText(const JSONObject &arguments, const QString &key)
{
    auto value = text(arguments, key);
    // "" becomes nullopt, while " " is returned as it is.
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

// `arguments` must outlive the returned list and stay unmodified while it is used.
std::optional<std::vector<const JSONObject *>> listOfObjects(const JSONObject &arguments, const QString &key)
{
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->second.isArray())
        return std::nullopt;
    std::vector<const JSONObject *> list;
    for (const JSONValue &element : *it->second.asArray()) {
        const JSONObject *object = element.asObject();
        // [{}, 1] gives nullopt, whereas [] gives an empty list.
        if (!object)
            return std::nullopt;
        list.push_back(object);
    }
    return list;
}

} // namespace vexlor::LocalToolArguments
