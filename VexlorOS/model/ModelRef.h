#pragma once

#include "VexlorOS/model/Fields.h"

#include <QString>

#include <optional>

namespace vexlor {

// One model of one provider. Sessions, transcript items, subagents, automations, context usage
// and the default model all name their model with it. The keys end in a capital "ID".
struct ModelRef {
    QString modelID{};
    QString providerID{};
    std::optional<QString> variant{};

    VEXLOR_RECORD_EQUALITY(ModelRef)
    VEXLOR_FIELDS(ModelRef, modelID, providerID, variant)
};

} // namespace vexlor
