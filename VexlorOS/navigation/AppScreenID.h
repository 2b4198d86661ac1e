#pragma once

#include "VexlorOS/model/Enumeration.h"

namespace vexlor {

// The stable identifier of each screen, which the screen also carries as its objectName. Building
// one from text is an exact, case-sensitive match (`fromRaw<AppScreenID>`).
VEXLOR_ENUM(AppScreenID, workspaces, "S-WORKSPACES", addRepo, "S-ADD-REPO", sessionsAll, "S-SESSIONS-ALL", sessionsRepo,
            "S-SESSIONS-REPO", conversation, "S-CONVERSATION", subagent, "S-SUBAGENT", context, "S-CONTEXT",
            sessionInfo, "S-SESSION-INFO", automations, "S-AUTOMATIONS", automationEdit, "S-AUTOMATION-EDIT", settings,
            "S-SETTINGS", keyOnboard, "S-KEY-ONBOARD", projectSettings, "S-PROJECT-SETTINGS")

} // namespace vexlor
