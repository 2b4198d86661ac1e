#pragma once

#include "VexlorOS/model/JSONValue.h"

#include <QString>
#include <QStringList>

namespace vexlor {

// The 13 tool definitions offered to the model in a local session, in their fixed order. The
// descriptions are what the model reads, so their texts are part of the product's behaviour.
class LocalToolSchemas {
public:
    // The definitions, built afresh on every call: six folder tools answered by the executor,
    // then the seven the session runner answers itself.
    static JSONArray all();

    // One definition: {"type": "function", "function": {"name", "description", "parameters":
    // {"type": "object", "properties", "required"}}}.
    static JSONValue toolDefinition(const QString &name, const QString &description, JSONObject properties,
                                    const QStringList &required);
};

} // namespace vexlor
