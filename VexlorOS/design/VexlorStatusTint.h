#pragma once

#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/model/VexlorStatusKind.h"

namespace vexlor {

// The colour token a status kind is drawn in (dots, chips, rows).
VexlorColorToken tint(VexlorStatusKind kind);

} // namespace vexlor
