#pragma once

#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"

#include <optional>

namespace vexlor {

// The body of every failed control-plane response.
struct ErrorEnvelope {
    ErrorCode code{};
    std::optional<JSONObject> details{};
    QString message{};
    std::optional<QString> requestID{};

    VEXLOR_RECORD_EQUALITY(ErrorEnvelope)
    VEXLOR_FIELDS(ErrorEnvelope, code, details, message, requestID)
};

} // namespace vexlor
