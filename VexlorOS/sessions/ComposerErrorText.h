#pragma once

#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <exception>
#include <optional>

namespace vexlor {

// The texts the composer shows for its failures. Every part of the composer that talks to the
// control plane words a failure the same way, so the user reads one voice.
struct ComposerErrorText {
    // The composer's text for a failure.
    static QString userMessage(const std::exception_ptr &error);
    // The first errors[].params.additionalProperty of a control-plane error's details.
    static std::optional<QString> additionalPropertyName(const std::optional<JSONObject> &details);
};

} // namespace vexlor
