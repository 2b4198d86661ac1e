#pragma once

#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// Reading the arguments a model wrote for a tool. The model's JSON is taken as it comes: text
// that does not parse, or is not an object, is an empty argument map, and each tool then answers
// with its own "missing" text. Values of the wrong JSON kind count as absent; nothing is trimmed.
namespace LocalToolArguments {

// The arguments object, or an empty map.
JSONObject parse(const QString &argumentsJSON);

// A JSON string member.
std::optional<QString> text(const JSONObject &arguments, const QString &key);
// A JSON string member of at least one character.
std::optional<QString> nonEmptyText(const JSONObject &arguments, const QString &key);
// An array member every element of which is an object (an array holding anything else is no
// list at all). The pointers point into `arguments`.
std::optional<std::vector<const JSONObject *>> listOfObjects(const JSONObject &arguments, const QString &key);

} // namespace LocalToolArguments

} // namespace vexlor
