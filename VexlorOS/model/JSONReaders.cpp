/*
 * Lookups use the const find, which leaves a frozen map frozen, then take a typed view of the
 * value, so a JSON null reads like a missing key. Returned pointers refer into the map's storage
 * and can dangle once it is changed or destroyed.
 */
#include "VexlorOS/model/JSONReaders.h"

namespace vexlor {

namespace json {

const QString *stringAt(const JSONObject &map, const QString &key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.asString();
}

const QString *stringAt(const std::optional<JSONObject> &map, const QString &key)
{
    // Dereferencing selects the JSONObject overload, so this does not recurse.
    return map ? stringAt(*map, key) : nullptr;
}

std::optional<QString> optionalStringAt(const JSONObject &map, const QString &key)
{
    if (const QString *text = stringAt(map, key))
        return *text;
    return std::nullopt;
}

const JSONArray *arrayAt(const JSONObject &map, const QString &key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.asArray();
}

const JSONObject *objectAt(const JSONObject &map, const QString &key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.asObject();
}

std::optional<double> numberAt(const JSONObject &map, const QString &key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    // Tests the pointer, not the number: a stored 0 comes back as 0.0, not as absent.
    if (const double *number = it->second.asNumber())
        return *number;
    return std::nullopt;
}

std::optional<bool> boolAt(const JSONObject &map, const QString &key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    // A stored false yields an engaged optional, which itself tests true.
    if (const bool *flag = it->second.asBool())
        return *flag;
    return std::nullopt;
}

} // namespace json

} // namespace vexlor
