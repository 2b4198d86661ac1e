/*
 * Holds the single definition behind the header's declaration of the logging category.
 */
#include "VexlorOS/platform/PlatformLogging.h"

Q_LOGGING_CATEGORY(lcPlatform, "vexlor.platform", QtWarningMsg)
