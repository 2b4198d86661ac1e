#pragma once

#include "VexlorOS/model/Enumeration.h"

namespace vexlor {

// The credentials an operation needs; each operation's requirement comes from the operation
// catalogue.
VEXLOR_ENUM(VexlorAuthRequirement, deployment, "deployment", modelKey, "modelKey", deploymentPlusModel,
            "deploymentPlusModel", noneOrDeployment, "noneOrDeployment")

} // namespace vexlor
