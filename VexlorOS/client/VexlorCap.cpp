/*
 * Builds the shared set on first call; later calls return the same object.
 */
#include "VexlorOS/client/VexlorCap.h"

namespace vexlor {

const QSet<QString> &VexlorCap::chatCapabilities()
{
    static const QSet<QString> capabilities{askQuestion.toString(), chatSecrets.toString(), suggestionPills.toString()};
    return capabilities;
}

} // namespace vexlor
