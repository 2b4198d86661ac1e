#pragma once

#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/sessions/ComposerTypes.h"

#include <QString>

#include <exception>
#include <optional>

namespace vexlor {

// How a failed send leaves the composer: its phase, the footnote under it, and whether the user
// first has to set up where a session on this computer runs.
struct ComposerSendFailure {
    ComposerUIPhase phase;
    QString footnote;
    bool needsLocalSetup = false;
};

// The texts the composer shows for its failures. Every part of the composer that talks to the
// control plane words a failure the same way, so the user reads one voice.
struct ComposerErrorText {
    static inline const QString textOffline = QStringLiteral("You're offline. Draft preserved - retry when connected.");

    // The composer's text for a failure.
    static QString userMessage(const std::exception_ptr &error);
    // The first errors[].params.additionalProperty of a control-plane error's details.
    static std::optional<QString> additionalPropertyName(const std::optional<JSONObject> &details);
    // Sorts a failed send: offline keeps the draft for a retry once connected, a start that needs
    // a local folder waits for the user's choice, and anything else can be retried at once.
    static ComposerSendFailure sendFailure(const std::exception_ptr &error);
    // Whether the service refused a request because its idempotency key already stands for
    // another one (409, its message naming the key).
    static bool isKeyReuseRefusal(const std::exception_ptr &error);
    // Whether a request that failed this way may still have been carried out: only a refusal the
    // service itself gave (a status from 400 to 499) says that it was not. A connection that
    // broke off, a gateway's 5xx or an answer that could not be read leave it open.
    static bool mayHaveBeenCarriedOut(const std::exception_ptr &error);
};

} // namespace vexlor
