#pragma once

#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <optional>

namespace vexlor {

// Loose readers of a free-form map (a transcript item's "meta", an event's "data"): a key that is
// missing, or holds a value of another JSON kind, reads as absent and never fails.
namespace json {
const QString *stringAt(const JSONObject &map, const QString &key);
const QString *stringAt(const std::optional<JSONObject> &map, const QString &key);
// The same text as a copy, for a caller that keeps it or falls back with value_or.
std::optional<QString> optionalStringAt(const JSONObject &map, const QString &key);
const JSONArray *arrayAt(const JSONObject &map, const QString &key);
const JSONObject *objectAt(const JSONObject &map, const QString &key);
std::optional<double> numberAt(const JSONObject &map, const QString &key);
std::optional<bool> boolAt(const JSONObject &map, const QString &key);
inline bool has(const JSONObject &map, const QString &key)
{
    return map.find(key) != map.end();
}
} // namespace json

} // namespace vexlor
